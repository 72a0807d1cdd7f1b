// qmMCP: the job pool. One dispatch thread and six worker threads per logical
// core; each worker runs one job at a time to completion.
//
// A queued job is handed straight to an idle worker when one is free (one
// compare-exchange and one event signal, no lock); otherwise it waits in the
// public queue, which the dispatch thread drains whenever a worker becomes
// free. The dispatch thread also brackets the life of the pool with the
// platform services' start and shutdown and runs the registered shutdown
// callbacks, last registered first.
//
// Life: constructed (workers blocked) -> DispatchThread started (workers
// released, jobs queued so far start running) -> Quit -> shutdown callbacks
// -> workers joined -> DispatchThread ends -> destroyed on the main thread.
#pragma once

#include <atomic>

#include "base/qmCircularArray.h"
#include "base/qmCriticalSection.h"
#include "base/qmEvent.h"
#include "base/qmSemaphore.h"
#include "base/qmSingleton.h"
#include "base/qmTypes.h"
#include "jobs/qmJob.h"
#include "win32/Thread.h"

// After a job is appended the public queue must hold fewer than this many jobs.
#define QM_MCP_MAX_QUEUE_SIZE 800u

class qmMCP;
class qmLogicalCore;

// One worker thread of a logical core.
struct qmWorkerSlot {
    qmWorkerSlot() : m_wakeEvent(false) {}
    qmWorkerSlot(const qmWorkerSlot&) = delete;
    qmWorkerSlot& operator=(const qmWorkerSlot&) = delete;

    qmLogicalCore* m_core = nullptr;
    int m_slotIdx = 0;
    std::atomic<qmJob*> m_job{nullptr};  // written by the thread that won the busy flag
    DWORD m_threadId = 0;
    HANDLE m_thread = nullptr;
    LONG m_busy = 0;              // 0 free, 1 taken (interlocked)
    qmEvent m_wakeEvent;          // manual reset
};

class qmLogicalCore {
public:
    static const u32 kNumWorkers = 6;

    qmLogicalCore() = default;
    qmLogicalCore(const qmLogicalCore&) = delete;
    qmLogicalCore& operator=(const qmLogicalCore&) = delete;

    // Creates the core's worker threads; they block at once in the pool's
    // start protocol.
    void Init(qmMCP* pool, int coreIdx);

    // Takes the first free slot (0..5) of this core, or null when all are busy.
    qmWorkerSlot* ClaimSlot();

    int GetCoreIndex() const { return m_coreIdx; }
    qmWorkerSlot& GetSlot(u32 i) { return m_slots[i < kNumWorkers ? i : 0]; }
    qmMCP* GetPool() const { return m_pool; }

private:
    qmMCP* m_pool = nullptr;
    int m_coreIdx = 0;
    qmWorkerSlot m_slots[kNumWorkers];
};

class qmMCP : public qmSingleton<qmMCP> {
public:
    typedef void (*ShutdownCallback)(void* user);
    static const u32 kMaxShutdownCallbacks = 16;
    // Stack of every worker thread. Linux stacks are hard limits and any
    // worker may be handed the game loop or the render thread, so each gets
    // room for those; the reservation costs address space, not memory.
    static const u32 kWorkerStackSize = 8u * 1024u * 1024u;

    // One logical core per core of qmSystem::GetNumCores.
    qmMCP();
    // numCores logical cores (at least 1).
    explicit qmMCP(u32 numCores);
    // Main thread, after the dispatch thread ended (or was never started).
    ~qmMCP();

    // Takes a reference for the pool and hands the job to a worker, or puts
    // it in the public queue. Any thread.
    void QueueJob(qmJobRef<qmJob> job);

    // Sets the quit flag and wakes the dispatch thread.
    void Quit();
    bool IsQuitting() const { return m_quit.load(std::memory_order_acquire) != 0; }
    // Set once the dispatch thread has started the platform services, cleared
    // when it ends.
    static bool IsRunning() { return s_running.load(std::memory_order_acquire) != 0; }

    // Registers a function run on the dispatch thread when the pool quits.
    // Holds 16; a seventeenth is reported and dropped. A callback must not
    // register callbacks.
    void AddShutdownCallback(ShutdownCallback callback, void* user);
    // A step run before the shutdown callbacks (the engine releases its text
    // table there); null for none.
    void SetShutdownPrologue(void (*step)()) { m_shutdownPrologue = step; }

    // Thread entry of the dispatch thread; the argument is the pool.
    static DWORD DispatchThread(LPVOID pool);

    u32 GetNumCores() const { return m_numCores; }
    u32 GetPublicQueueSize();
    // Logical core of the calling worker thread, or -1 on any other thread.
    static int GetCurrentCoreIndex();

private:
    friend class qmLogicalCore;

    struct ShutdownEntry {
        ShutdownCallback m_callback = nullptr;
        void* m_user = nullptr;
    };

    static DWORD WorkerThread(LPVOID slot);

    void Construct(u32 numCores);
    void Dispatch();
    // Claims a slot for a job of this core index (any core: rotating start,
    // numCores + 1 attempts), or null.
    qmWorkerSlot* ClaimSlotFor(int coreIndex);
    static void HandOver(qmWorkerSlot* slot, qmJob* job);
    void StartWorkers();
    void StopWorkers();
    void RunShutdownCallbacks();

    void (*m_shutdownPrologue)() = nullptr;
    qmCriticalSection m_queueLock;
    qmJobList* m_publicJobQueue = nullptr;
    qmJobList* m_spareJobQueue = nullptr;
    qmJobList m_jobLists[2];
    qmEvent m_poolEvent;          // auto reset: wakes the dispatch thread
    qmLogicalCore* m_cores = nullptr;
    u32 m_numCores = 0;
    qmCriticalSection m_shutdownCallbackLock;
    qmCircularArray<ShutdownEntry, kMaxShutdownCallbacks> m_shutdownCallbacks;
    std::atomic<u8> m_quit{0};
    std::atomic<u8> m_workersStarted{0};
    std::atomic<u8> m_workersStopped{0};  // no hand-over to a slot after this is set
    std::atomic<u32> m_rotation{0};
    qmSemaphore m_workerStartedSemaphore;
    qmSemaphore m_workerGoSemaphore;

    static std::atomic<u8> s_running;
};
