/*
 * Implements the job base: the constructor falls back to any core for an invalid index, an
 * interlocked count deletes the job when it reaches zero, and Execute runs the job, then publishes
 * completion.
 */
#include "jobs/qmJob.h"

#include <atomic>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

// ---------------------------------------------------------------- qmJob

qmJob::qmJob() : qmJob(-1, 0) {}

qmJob::qmJob(int coreIndex, int priority) : m_coreIndex(coreIndex), m_priority(priority), m_doneEvent(false)
{
    m_node.SetData(this);
    if (coreIndex < -1) {
        QM_ASSERT_MSG(coreIndex >= -1, "qmJob::qmJob(ERROR) Invalid core index %d, the job runs on any core\n", coreIndex);
        m_coreIndex = -1;
    }
}

qmJob::~qmJob() {}

void qmJob::AddRef() { InterlockedIncrement(&m_refCount); }

void qmJob::Release()
{
    LONG count = InterlockedDecrement(&m_refCount);
    QM_ASSERT(count >= 0);
    if (count == 0)
        QM_DELETE(this);
}

int qmJob::GetRefCount() const
{
    return std::atomic_ref<LONG>(const_cast<LONG&>(m_refCount)).load(std::memory_order_acquire);
}

void qmJob::Execute(qmWorkerSlot* slot)
{
    (void)slot;
    Run();
    // The flag is stored before the event is set, so a thread woken by the event also reads IsDone
    // as true.
    m_done.store(1, std::memory_order_release);
    m_doneEvent.Set();
}
