// qmTaskSet: spreads many small, independent tasks (qmTaskInstance) over a
// fixed group of worker jobs on the job pool. The owner adds tasks, waits for
// all of them with Sync (a barrier), and at the end calls Quit and Join.
//
//   qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(4, 0, nullptr);
//   set->Start();
//   set->AddTask(&task);   // the task instance lives until it has run
//   set->Sync();
//   set->Quit();
//   set->Join();
//   QM_DELETE(set);
//
// The workers occupy one pool slot each for the whole life of the set.
//
// Command nodes come from the MCP heap and are kept for reuse by the set;
// the work semaphore is counted in an interlocked word and only a worker
// that finds no work sleeps on the system semaphore, so a steady stream of
// tasks costs no system calls.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmSemaphore.h"
#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmTaskInstance;

class qmTaskSet {
public:
    static constexpr u32 kMaxParallel = 12;

    // maxParallel worker jobs (1 to 12), each with the given thread
    // priority; coreAffinities holds a core index (-1 = any) for each worker,
    // or is null for any core.
    qmTaskSet(u32 maxParallel, int threadPriority, const int* coreAffinities);
    // Quits and joins the workers when the owner has not done so.
    virtual ~qmTaskSet();
    qmTaskSet(const qmTaskSet&) = delete;
    qmTaskSet& operator=(const qmTaskSet&) = delete;

    // Queues one worker job per parallel slot on the pool.
    void Start();
    // Queues a task; the instance must stay alive until it has run.
    void AddTask(qmTaskInstance* task);
    // Returns once every task added before it has finished. One thread at
    // a time may sync a set.
    void Sync();
    // Tells the workers to end once they have run the tasks added before.
    void Quit();
    // Waits until every worker has ended.
    void Join();

    // Commands not yet taken by a worker (tasks, a barrier, the quit command).
    u32 GetNumQueuedCommands();

    u32 GetMaxParallel() const { return m_maxParallel; }
    int GetCoreAffinity(u32 worker) const { return worker < kMaxParallel ? m_coreAffinities[worker] : -1; }
    int GetThreadPriority() const { return m_threadPriority; }

private:
    enum CommandKind { kCommandTask = 0, kCommandBarrier = 2, kCommandQuit = 3 };

    struct Command {
        explicit Command(int kind, qmTaskInstance* task) : m_node(this), m_kind(kind), m_task(task) {}
        qmListNode<Command> m_node;
        int m_kind;
        qmTaskInstance* m_task;
    };

    class Worker;

    // A counting semaphore whose count lives in an interlocked word; the
    // system semaphore is touched only when a waiter has to sleep.
    class WorkSemaphore {
    public:
        WorkSemaphore() : m_count(0), m_sleepers(0, 16, 100000) {}
        void Release(LONG count);
        void Wait();

    private:
        LONG m_count;  // below 0: minus the number of sleeping waiters
        qmSemaphore m_sleepers;
    };

    // A node for the command, reused when one is spare. Null when out of memory.
    Command* NewCommand(int kind, qmTaskInstance* task);
    // Keeps an unlinked node for reuse; the command lock is held.
    void RecycleLocked(Command* command) { m_spareCommands.PushBack(&command->m_node); }
    void PostCommand(Command* command, LONG wakeCount);
    void WorkerLoop();
    void DeletePendingCommands();
    void RunQueuedTasks();

    u32 m_maxParallel;
    int m_coreAffinities[kMaxParallel];
    int m_threadPriority;
    qmCriticalSection m_commandLock;
    qmList<Command> m_commands;
    qmList<Command> m_spareCommands;
    WorkSemaphore m_workSemaphore;
    qmSemaphore m_doneSemaphore;
    qmCriticalSection m_barrierLock;
    Command* m_quitCommand;
    u32 m_numStarted;  // workers queued by Start
    bool m_quitting;   // Quit was called
    bool m_joined;
};
