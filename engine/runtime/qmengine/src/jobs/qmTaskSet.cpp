#include "jobs/qmTaskSet.h"

#include <atomic>

#include "base/qmAssert.h"
#include "jobs/qmJob.h"
#include "jobs/qmMCP.h"
#include "jobs/qmTaskInstance.h"
#include "memory/qmMemory.h"

namespace {
// Tries to take a count this many times before a worker goes to sleep.
const int kWorkSpins = 2000;
// Tries to enter the command lock this many times before blocking on it
// (the spin count that engine critical sections are made with).
const int kLockSpins = 1024;

void EnterSpinning(qmCriticalSection& lock)
{
    for (int spin = 0; spin < kLockSpins; ++spin) {
        if (lock.TryEnter())
            return;
        __builtin_ia32_pause();
    }
    lock.Enter();
}
}

// A worker job: runs the set's worker loop until it meets the quit command.
class qmTaskSet::Worker : public qmJob {
public:
    Worker(qmTaskSet* set, int coreIndex, int priority) : qmJob(coreIndex, priority), m_set(set) {}
    void Run() override { m_set->WorkerLoop(); }

private:
    qmTaskSet* m_set;
};

void qmTaskSet::WorkSemaphore::Release(LONG count)
{
    const LONG before = InterlockedExchangeAdd(&m_count, count);
    if (before < 0)
        m_sleepers.Release(-before < count ? -before : count);
}

void qmTaskSet::WorkSemaphore::Wait()
{
    for (int spin = 0; spin < kWorkSpins; ++spin) {
        const LONG count = std::atomic_ref<LONG>(m_count).load(std::memory_order_relaxed);
        if (count > 0 && InterlockedCompareExchange(&m_count, count - 1, count) == count)
            return;
        __builtin_ia32_pause();
    }
    if (InterlockedDecrement(&m_count) < 0)
        m_sleepers.Wait();
}

qmTaskSet::qmTaskSet(u32 maxParallel, int threadPriority, const int* coreAffinities)
    : m_maxParallel(maxParallel), m_coreAffinities(), m_threadPriority(threadPriority),
      m_doneSemaphore(0, 16, 100000), m_quitCommand(nullptr), m_numStarted(0), m_quitting(false), m_joined(false)
{
    QM_ASSERT_TEXT(QM_ARRAY_COUNT(m_coreAffinities) >= maxParallel, "QM_ARRAY_SIZE( m_coreAffinities ) >= maxParallel",
                   "qmTaskSet::qmTaskSet(ERROR) A task set has at most %u workers, %u were asked for.\n",
                   static_cast<u32>(kMaxParallel), maxParallel);
    if (m_maxParallel > kMaxParallel)
        m_maxParallel = kMaxParallel;
    QM_ASSERT(maxParallel > 0);
    if (m_maxParallel == 0)
        m_maxParallel = 1;
    for (u32 i = 0; i < kMaxParallel; ++i)
        m_coreAffinities[i] = (coreAffinities && i < m_maxParallel) ? coreAffinities[i] : -1;
}

qmTaskSet::~qmTaskSet()
{
    if (m_numStarted != 0 && !m_joined) {
        if (!m_quitting)
            Quit();
        Join();
    }
    DeletePendingCommands();
    m_commandLock.Enter();
    while (Command* spare = m_spareCommands.GetFront()) {
        m_spareCommands.Remove(&spare->m_node);
        QM_DELETE(spare);
    }
    m_commandLock.Leave();
}

void qmTaskSet::Start()
{
    QM_ASSERT(m_numStarted == 0);
    if (m_numStarted != 0)
        return;
    qmMCP* pool = qmMCP::GetSingleton();
    if (!pool)
        return;
    for (u32 i = 0; i < m_maxParallel; ++i) {
        Worker* worker = QM_NEW(g_mcpHeap) Worker(this, m_coreAffinities[i], m_threadPriority);
        if (!worker)
            break;
        qmJobRef<qmJob> ref(worker);
        pool->QueueJob(ref);
        ++m_numStarted;
    }
}

qmTaskSet::Command* qmTaskSet::NewCommand(int kind, qmTaskInstance* task)
{
    EnterSpinning(m_commandLock);
    Command* command = m_spareCommands.GetFront();
    if (command)
        m_spareCommands.Remove(&command->m_node);
    m_commandLock.Leave();
    if (!command)
        command = QM_NEW(g_mcpHeap) Command(kind, task);
    if (command) {
        command->m_kind = kind;
        command->m_task = task;
    }
    return command;
}

void qmTaskSet::PostCommand(Command* command, LONG wakeCount)
{
    EnterSpinning(m_commandLock);
    m_commands.PushBack(&command->m_node);
    m_commandLock.Leave();
    m_workSemaphore.Release(wakeCount);
}

void qmTaskSet::AddTask(qmTaskInstance* task)
{
    QM_ASSERT(task);
    if (!task)
        return;
    if (m_quitting) {
        // No worker takes commands behind the quit command.
        QM_ASSERT_MSG(!m_quitting, "qmTaskSet::AddTask(ERROR) The set has quit; the task runs on the caller.\n");
        task->Execute();
        return;
    }
    // One pass under the lock: take a spare node and queue it.
    EnterSpinning(m_commandLock);
    Command* command = m_spareCommands.GetFront();
    if (command) {
        m_spareCommands.Remove(&command->m_node);
        command->m_kind = kCommandTask;
        command->m_task = task;
        m_commands.PushBack(&command->m_node);
    }
    m_commandLock.Leave();
    if (!command) {
        command = NewCommand(kCommandTask, task);
        if (!command) {
            task->Execute();  // out of memory (reported by the heap): still do the work
            return;
        }
        PostCommand(command, 1);
        return;
    }
    m_workSemaphore.Release(1);
}

void qmTaskSet::RunQueuedTasks()
{
    for (;;) {
        m_commandLock.Enter();
        Command* command = m_commands.GetFront();
        qmTaskInstance* task = nullptr;
        if (command) {
            m_commands.Remove(&command->m_node);
            if (command->m_kind == kCommandTask)
                task = command->m_task;
            RecycleLocked(command);
        }
        m_commandLock.Leave();
        if (!command)
            break;
        if (task)
            task->Execute();
    }
}

void qmTaskSet::Sync()
{
    Command* barrier = nullptr;
    if (m_numStarted != 0 && !m_quitting)
        barrier = NewCommand(kCommandBarrier, nullptr);
    if (!barrier) {
        if (m_numStarted != 0 && m_quitting) {
            // Ending workers run every task before the quit command.
            Join();
            return;
        }
        // No worker takes commands: run the queued tasks on this thread, so
        // the caller still finds every task done.
        QM_ASSERT_MSG(m_numStarted != 0, "qmTaskSet::Sync(ERROR) The set has no workers; its tasks run on the caller.\n");
        if (m_numStarted == 0)
            RunQueuedTasks();
        return;
    }

    m_barrierLock.Enter();
    PostCommand(barrier, static_cast<LONG>(m_numStarted));
    // Every worker has reached the barrier once all have signalled; a worker
    // takes the next command only after finishing its task, so every task
    // before the barrier has finished.
    for (u32 i = 0; i < m_numStarted; ++i)
        m_doneSemaphore.Wait();
    m_commandLock.Enter();
    m_commands.Remove(&barrier->m_node);
    RecycleLocked(barrier);
    m_commandLock.Leave();
    m_barrierLock.Leave();
    // Wait until no worker still refers to the barrier.
    for (u32 i = 0; i < m_numStarted; ++i)
        m_doneSemaphore.Wait();
}

void qmTaskSet::Quit()
{
    QM_ASSERT(!m_quitting);
    if (m_quitting)
        return;
    Command* quit = NewCommand(kCommandQuit, nullptr);
    if (!quit)
        return;
    m_quitting = true;
    m_quitCommand = quit;
    PostCommand(quit, static_cast<LONG>(m_maxParallel));
}

void qmTaskSet::Join()
{
    if (m_joined || m_numStarted == 0)
        return;
    QM_ASSERT_MSG(m_quitting, "qmTaskSet::Join(ERROR) Quit must come first.\n");
    if (!m_quitting)
        return;
    for (u32 i = 0; i < m_numStarted; ++i)
        m_doneSemaphore.Wait();
    m_joined = true;
    DeletePendingCommands();
}

u32 qmTaskSet::GetNumQueuedCommands()
{
    qmScopedCriticalSection lock(m_commandLock);
    return m_commands.GetSize();
}

void qmTaskSet::DeletePendingCommands()
{
    // Once every worker has ended (or none ever ran) nothing looks at the
    // commands any more. Only the quit command is normally left; tasks of a
    // set that never started are reported as lost.
    u32 lostTasks = 0;
    m_commandLock.Enter();
    while (Command* command = m_commands.GetFront()) {
        m_commands.Remove(&command->m_node);
        if (command->m_kind == kCommandTask)
            ++lostTasks;
        QM_DELETE(command);
    }
    m_commandLock.Leave();
    m_quitCommand = nullptr;
    QM_ASSERT_MSG(lostTasks == 0, "qmTaskSet::~qmTaskSet(ERROR) %u task(s) were added but never ran.\n", lostTasks);
}

void qmTaskSet::WorkerLoop()
{
    for (;;) {
        m_workSemaphore.Wait();
        EnterSpinning(m_commandLock);
        Command* cmd = m_commands.GetFront();
        if (!cmd) {
            QM_ASSERT(cmd);
            m_commandLock.Leave();
            continue;
        }
        if (cmd->m_kind == kCommandTask) {
            m_commands.Remove(&cmd->m_node);
            qmTaskInstance* task = cmd->m_task;
            RecycleLocked(cmd);
            m_commandLock.Leave();
            if (task)
                task->Execute();
        } else if (cmd->m_kind == kCommandBarrier) {
            m_commandLock.Leave();
            m_doneSemaphore.Release(1);
            // Blocks until the owner has finished the barrier.
            m_barrierLock.Enter();
            m_barrierLock.Leave();
            m_doneSemaphore.Release(1);
        } else {
            // Quit: the node stays for the other workers. This is the last
            // touch of the set: the owner may destroy it once every worker
            // has signalled.
            m_commandLock.Leave();
            m_doneSemaphore.Release(1);
            return;
        }
    }
}
