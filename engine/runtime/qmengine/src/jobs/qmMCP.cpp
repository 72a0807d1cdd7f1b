/*
 * Runs a fixed set of worker threads per logical core plus a dispatch thread that feeds them jobs.
 * QueueJob first tries to claim a free slot and hand the job straight to its worker; otherwise the
 * job goes onto the locked public list and the pool event wakes Dispatch, which swaps the list
 * with a spare, offers each job once and puts back what no slot took. Workers pass a start
 * protocol with the dispatch thread, then loop: wait on their wake event, run the job, drop the
 * pool's reference, free the slot and set the pool event. At shutdown Dispatch runs the registered
 * callbacks last first, then StopWorkers joins every worker.
 */
#include "jobs/qmMCP.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/qmAssert.h"
#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "memory/qmMemory.h"
#include "steam/SteamApi.h"

// 1 from the start of Dispatch until its end.
std::atomic<u8> qmMCP::s_running{0};

namespace {
// The worker slot of the calling thread (null on threads that are not workers).
thread_local qmWorkerSlot* t_currentSlot = nullptr;

const char* const kIdleName = "qmJobThread : Idle";
const char* const kWorkingName = "qmJobThread : Working";
const char* const kQuittingName = "qmJobThread : Quitting";

void NameThisThread(const char* name) { qmSystem::SetThreadName(GetCurrentThreadId(), GetCurrentThread(), name); }
}  // namespace

// ---------------------------------------------------------------- qmLogicalCore

void qmLogicalCore::Init(qmMCP* pool, int coreIdx)
{
    m_pool = pool;
    m_coreIdx = coreIdx;
    for (u32 i = 0; i < kNumWorkers; ++i) {
        qmWorkerSlot& slot = m_slots[i];
        slot.m_core = this;
        slot.m_slotIdx = static_cast<int>(i);
        // The thread starts at once with its slot and blocks in the start protocol until
        // StartWorkers releases it.
        slot.m_thread = CreateThread(nullptr, qmMCP::kWorkerStackSize, &qmMCP::WorkerThread, &slot, 0, &slot.m_threadId);
        QM_ASSERT_MSG(slot.m_thread != nullptr, "qmLogicalCore::qmLogicalCore(ERROR) could not create worker %u of core %d\n",
                      i, coreIdx);
        if (slot.m_thread)
            SetThreadIdealProcessor(slot.m_thread, 0);
    }
}

qmWorkerSlot* qmLogicalCore::ClaimSlot()
{
    for (u32 i = 0; i < kNumWorkers; ++i) {
        // Compare-exchange from 0 to 1, so two threads can never claim the same slot; the first
        // free slot wins.
        if (InterlockedCompareExchange(&m_slots[i].m_busy, 1, 0) == 0)
            return &m_slots[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------- qmMCP

qmMCP::qmMCP() : m_poolEvent(true), m_workerStartedSemaphore(0, 16, 100000), m_workerGoSemaphore(0, 16, 100000)
{
    Construct(qmSystem::GetNumCores());
}

qmMCP::qmMCP(u32 numCores) : m_poolEvent(true), m_workerStartedSemaphore(0, 16, 100000), m_workerGoSemaphore(0, 16, 100000)
{
    Construct(numCores);
}

void qmMCP::Construct(u32 numCores)
{
    m_publicJobQueue = &m_jobLists[0];
    m_spareJobQueue = &m_jobLists[1];
    // A core count of 0 becomes 1.
    m_numCores = numCores ? numCores : 1;
    m_cores = QM_NEW_ARRAY(g_mcpHeap, qmLogicalCore, m_numCores);
    QM_ASSERT(m_cores);
    if (!m_cores) {
        m_numCores = 0;
        return;
    }
    qmHeap::SetAllocName(reinterpret_cast<u8*>(m_cores) - qmMemoryDetail::kArrayPrefix, "qmLogicalCore Array");
    for (u32 i = 0; i < m_numCores; ++i)
        m_cores[i].Init(this, static_cast<int>(i));
}

qmMCP::~qmMCP()
{
    if (!m_workersStopped.load(std::memory_order_relaxed) && m_cores) {
        // The dispatch thread never ran: the workers still wait in the start
        // protocol. Jobs handed to them have not run; the pool drops them.
        if (!m_workersStarted.load(std::memory_order_relaxed)) {
            m_quit.store(1, std::memory_order_release);
            for (u32 c = 0; c < m_numCores; ++c) {
                for (u32 s = 0; s < qmLogicalCore::kNumWorkers; ++s) {
                    qmWorkerSlot& slot = m_cores[c].GetSlot(s);
                    // Exchanged, so each handed-over job loses the pool's reference exactly once.
                    qmJob* job = slot.m_job.exchange(nullptr, std::memory_order_acq_rel);
                    if (job)
                        job->Release();
                }
            }
            // Lets every worker out of the start protocol; StopWorkers then wakes each with a null
            // job, and it returns.
            m_workerGoSemaphore.Release(static_cast<LONG>(m_numCores * qmLogicalCore::kNumWorkers));
        }
        StopWorkers();
    }

    QM_DELETE_ARRAY(m_cores);
    m_cores = nullptr;

    m_queueLock.Enter();
    // Jobs still queued drop the reference QueueJob added for the pool.
    while (qmJobNode* node = m_publicJobQueue->GetHead()) {
        m_publicJobQueue->Remove(node);
        node->GetData()->Release();
    }
    m_queueLock.Leave();
}

void qmMCP::QueueJob(qmJobRef<qmJob> job)
{
    QM_ASSERT(job);
    if (!job)
        return;
    qmJob* raw = job.Get();
    // Released by the worker after Execute, or by the destructor for a job that never ran.
    raw->AddRef();  // the pool's reference

    qmWorkerSlot* slot = nullptr;
    // After the workers are stopped, nothing is handed over and the job only waits on the list.
    if (!m_workersStopped.load(std::memory_order_acquire))
        slot = ClaimSlotFor(raw->GetCoreIndex());
    if (slot) {
        HandOver(slot, raw);
        return;
    }

    m_queueLock.Enter();
    m_publicJobQueue->PushBack(raw->GetNode());
    u32 size = m_publicJobQueue->GetSize();
    QM_ASSERT_MSG(m_publicJobQueue->GetSize() < QM_MCP_MAX_QUEUE_SIZE, "Maximum MCP job queue size reached. Queue size: %u",
                  size);
    m_queueLock.Leave();
    // A worker may have come free between the attempt above and the append;
    // waking the dispatch thread makes sure the job is offered again.
    m_poolEvent.Set();
}

qmWorkerSlot* qmMCP::ClaimSlotFor(int coreIndex)
{
    if (m_numCores == 0)
        return nullptr;
    if (coreIndex < 0) {
        // Rotating start core. Example: 4 cores and counter 5 give start (5 + 1) % 4 = 2, then
        // cores 2, 3, 0, 1 and 2 again are tried.
        u32 start = (m_rotation.fetch_add(1u, std::memory_order_relaxed) + 1u) % m_numCores;
        QM_ASSERT(start < m_numCores);
        for (u32 attempt = 0; attempt <= m_numCores; ++attempt) {
            qmWorkerSlot* slot = m_cores[(start + attempt) % m_numCores].ClaimSlot();
            if (slot)
                return slot;
        }
        return nullptr;
    }
    // A machine with fewer cores than the job asks for runs it on the core it
    // folds onto.
    return m_cores[static_cast<u32>(coreIndex) % m_numCores].ClaimSlot();
}

void qmMCP::HandOver(qmWorkerSlot* slot, qmJob* job)
{
    // The job is stored before the wake, with release order, so the worker's acquire load after
    // waking sees it.
    slot->m_job.store(job, std::memory_order_release);
    slot->m_wakeEvent.Set();
}

void qmMCP::Quit()
{
    // Dispatch checks for quit after each pool event, so setting the event makes it see the flag.
    m_quit.store(1, std::memory_order_release);
    m_poolEvent.Set();
}

void qmMCP::AddShutdownCallback(ShutdownCallback callback, void* user)
{
    QM_ASSERT(callback);
    if (!callback)
        return;
    ShutdownEntry entry;
    entry.m_callback = callback;
    entry.m_user = user;
    m_shutdownCallbackLock.Enter();
    m_shutdownCallbacks.PushBack(entry);  // reports and stores nothing when full
    m_shutdownCallbackLock.Leave();
}

u32 qmMCP::GetPublicQueueSize()
{
    m_queueLock.Enter();
    u32 size = m_publicJobQueue->GetSize();
    m_queueLock.Leave();
    return size;
}

int qmMCP::GetCurrentCoreIndex()
{
    qmWorkerSlot* slot = t_currentSlot;
    return slot ? slot->m_core->GetCoreIndex() : -1;
}

DWORD qmMCP::DispatchThread(LPVOID pool)
{
    static_cast<qmMCP*>(pool)->Dispatch();
    return 0;
}

void qmMCP::Dispatch()
{
    bool steam = SteamAPI_Init();
    qmLog("SteamAPI Init - %s!\n", steam ? "SUCCESS" : "FAILURE");
    s_running.store(1, std::memory_order_release);

    StartWorkers();

    for (;;) {
        // Set by QueueJob and by each worker that frees its slot, so queued jobs are offered
        // again.
        m_poolEvent.Wait();
        if (IsQuitting())
            break;

        m_queueLock.Enter();
        if (m_publicJobQueue->IsEmpty()) {
            m_queueLock.Leave();
            continue;
        }
        // The swap under the lock lets producers keep appending to a fresh list while the taken
        // jobs are offered without holding it.
        std::swap(m_publicJobQueue, m_spareJobQueue);
        qmJobList* taken = m_spareJobQueue;
        m_queueLock.Leave();

        // Offer each job once. The node leaves the taken list before the
        // hand-over: the worker may finish and destroy the job at once.
        qmJobNode* node = taken->GetHead();
        while (node) {
            qmJobNode* next = node->GetNext();
            qmJob* job = node->GetData();
            qmWorkerSlot* slot = ClaimSlotFor(job->GetCoreIndex());
            if (slot) {
                taken->Remove(node);
                HandOver(slot, job);
            }
            node = next;
        }

        if (!taken->IsEmpty()) {
            qmLog("qmMCP( WARNING ): Thread pool is saturated;  a job was added and no thread was immediately available.");
            // Back to the front of the public queue, in their order, ahead of
            // the jobs queued meanwhile.
            m_queueLock.Enter();
            // Moved from the tail with PushFront, so order is kept: taken A, B ahead of a queued C
            // give A, B, C.
            while (qmJobNode* last = taken->GetTail()) {
                taken->Remove(last);
                m_publicJobQueue->PushFront(last);
            }
            m_queueLock.Leave();
        }
    }

    // Callbacks run while the workers are still alive; the workers are joined only after.
    RunShutdownCallbacks();
    StopWorkers();
    SteamAPI_Shutdown();
    s_running.store(0, std::memory_order_release);
}

void qmMCP::StartWorkers()
{
    // Waits until every worker has reported in, then releases them all.
    u32 count = m_numCores * qmLogicalCore::kNumWorkers;
    for (u32 i = 0; i < count; ++i)
        m_workerStartedSemaphore.Wait();
    for (u32 i = 0; i < count; ++i)
        m_workerGoSemaphore.Release(1);
    m_workersStarted.store(1, std::memory_order_release);
}

void qmMCP::StopWorkers()
{
    m_workersStopped.store(1, std::memory_order_release);
    for (u32 c = 0; c < m_numCores; ++c) {
        for (u32 s = 0; s < qmLogicalCore::kNumWorkers; ++s) {
            qmWorkerSlot& slot = m_cores[c].GetSlot(s);
            // Keep the slot taken so that no late hand-over reaches a worker
            // that has gone.
            InterlockedExchange(&slot.m_busy, 1);
            // A null job makes a woken worker return instead of waiting again.
            slot.m_job.store(nullptr, std::memory_order_release);
            slot.m_wakeEvent.Set();
            if (slot.m_thread) {
                // Every long-lived job has been told to end by now; a worker
                // still busy past the limit is stuck in its job.
                if (!qmSystem::JoinThread(slot.m_threadId, slot.m_thread, qmWaitLimits::GetShutdownMs())) {
                    char name[64] = "a job";
                    char what[96];
                    qmSystem::GetThreadName(slot.m_threadId, name, sizeof(name));
                    snprintf(what, sizeof(what), "worker %u of core %u (%s) to end", s, c, name);
                    qmWaitLimits::AbandonShutdown("qmMCP::StopWorkers", what);
                }
                slot.m_thread = nullptr;
            }
        }
    }
}

void qmMCP::RunShutdownCallbacks()
{
    if (m_shutdownPrologue)
        m_shutdownPrologue();
    m_shutdownCallbackLock.Enter();
    while (m_shutdownCallbacks.GetSize() > 0) {
        // Removed from the end: the last callback added runs first.
        ShutdownEntry entry = m_shutdownCallbacks.RemoveAt(m_shutdownCallbacks.GetSize() - 1);
        entry.m_callback(entry.m_user);
    }
    m_shutdownCallbackLock.Leave();
}

DWORD qmMCP::WorkerThread(LPVOID param)
{
    qmWorkerSlot* slot = static_cast<qmWorkerSlot*>(param);
    qmMCP* pool = slot->m_core->GetPool();
    // Lets GetCurrentCoreIndex answer for this thread.
    t_currentSlot = slot;

    double seed = static_cast<double>(qmSystem::GetTicks()) * 1000003.0;
    srand(static_cast<unsigned>(static_cast<u64>(static_cast<s64>(seed))));

    // Start protocol: report in, then wait until the dispatch thread releases
    // every worker.
    pool->m_workerStartedSemaphore.Release(1);
    pool->m_workerGoSemaphore.Wait();

    NameThisThread(kIdleName);
    // A first wake with a null job, from StopWorkers, skips the loop.
    slot->m_wakeEvent.Wait();
    qmJob* job = slot->m_job.load(std::memory_order_acquire);
    while (job) {
        const char* name = job->GetName();
        NameThisThread(name ? name : kWorkingName);
        SetThreadPriority(GetCurrentThread(), job->GetPriority());
        job->Execute(slot);
        // This may delete the job, so it is not used after this line.
        job->Release();  // the pool's reference

        if (pool->IsQuitting())
            break;

        // Reset before the slot is freed, so a hand-over after the free sets the event again and
        // is not lost.
        slot->m_wakeEvent.Reset();
        // Cleared by the pool while it stops its workers.
        if (slot->m_job.load(std::memory_order_acquire) == nullptr)
            return 0;
        // Only now can ClaimSlot take this slot again.
        std::atomic_ref<LONG>(slot->m_busy).store(0, std::memory_order_release);
        // Wakes Dispatch so that queued jobs can go to this free slot.
        pool->m_poolEvent.Set();

        NameThisThread(kIdleName);
        slot->m_wakeEvent.Wait();
        job = slot->m_job.load(std::memory_order_acquire);
    }
    NameThisThread(kQuittingName);
    return 0;
}
