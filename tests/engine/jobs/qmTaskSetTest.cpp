/*
 * Drives qmTaskSet with real worker threads and checks its ordering rules: Sync returns only after
 * every task added before it has run, one worker runs tasks in the order added, several workers
 * run them at once, tasks added behind a queued barrier wait for it, and Quit lets the queue drain
 * before Join returns. Task bodies read their pointers through qmTaskInstance's static accessors
 * and write to the file-level records under g_mutex, which SetUp clears before each test. Further
 * tests cover construction limits, affinity cores, and the paths where AddTask after Quit or Sync
 * on a set never started run the work on the calling thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/qmMCP.h"
#include "jobs/qmTaskInstance.h"
#include "jobs/qmTaskSet.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"

namespace {

// What the task functions write to; the tests run one at a time.
std::mutex g_mutex;
std::vector<std::string> g_log;
std::set<std::thread::id> g_threads;
std::set<int> g_cores;
// Atomic so tests can read the count without taking g_mutex.
std::atomic<int> g_ran{0};
// Gated dereferences this, so a test must set it before adding a gated task and keep the gate
// alive until that task ends.
TestGate* g_gate = nullptr;
// Set by Gated as soon as a worker has taken it, so the test knows that worker is held at the gate
// before it queues more.
std::atomic<bool> g_gatedStarted{false};

void Log(const std::string& what)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(what);
}

void ResetRecords()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
    g_threads.clear();
    g_cores.clear();
    g_ran = 0;
    g_gatedStarted = false;
}

// out[0] = in[0] * 2 + 1; notes the thread and core it ran on.
void Doubler()
{
    // Both slots are read as int; every test that uses Doubler gives each task exactly one input
    // and one output.
    const int* in = static_cast<const int*>(qmTaskInstance::GetInput(0));
    int* out = static_cast<int*>(qmTaskInstance::GetOutput(0));
    *out += *in * 2 + 1;  // += shows a task that ran twice
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.insert(std::this_thread::get_id());
    // The core index lets the affinity test check where each run landed.
    g_cores.insert(qmMCP::GetCurrentCoreIndex());
    ++g_ran;
}

// Appends its input (a C string) to the log.
void Logger() { Log(static_cast<const char*>(qmTaskInstance::GetInput(0))); }

// Blocks on the test's gate.
void Gated()
{
    g_gatedStarted = true;
    g_gate->Pass();
    Log("gated task ended");
}

// Waits until every one of *in[0] tasks has arrived: only parallel workers get past it.
std::atomic<int> g_arrived{0};
std::atomic<bool> g_rendezvousMissed{false};
void Rendezvous()
{
    // The count to wait for comes from the task's input, so every Rendezvous task in one batch
    // must be given the same number.
    const int expected = *static_cast<const int*>(qmTaskInstance::GetInput(0));
    g_arrived.fetch_add(1);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With fewer workers running at once than expected tasks, the later tasks cannot start while
    // the earlier ones spin here, and only the 60 s bound ends the loop.
    while (g_arrived.load() < expected) {
        if (std::chrono::steady_clock::now() > giveUp) {
            g_rendezvousMissed = true;  // liveness bound only, not a timing check
            break;
        }
        std::this_thread::yield();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.insert(std::this_thread::get_id());
}

class TaskSetTest : public testing::Test {
protected:
    // Built once before the suite's first test and deleted after its last.
    static void SetUpTestSuite() { s_pool = new JobTestPool(4); }
    static void TearDownTestSuite()
    {
        delete s_pool;
        s_pool = nullptr;
    }
    void SetUp() override { ResetRecords(); }

    static JobTestPool* s_pool;
};
JobTestPool* TaskSetTest::s_pool = nullptr;

template <typename F>
void WaitUntil(F condition)
{
    // No time limit: a condition that never becomes true hangs the test.
    while (!condition())
        std::this_thread::yield();
}

}  // namespace

TEST_F(TaskSetTest, SyncReturnsAfterEveryTaskAddedBeforeItRoundAfterRound)
{
    // Arguments are worker count, thread priority and an optional affinity list.
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(4, 0, nullptr);
    set->Start();
    set->Sync();  // no tasks: every worker passes the barrier once
    set->Sync();

    const int kTasks = 300;
    std::vector<int> inputs(kTasks);
    std::vector<int> outputs(kTasks);
    std::vector<qmTaskInstance> tasks;
    tasks.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        inputs[i] = i;
        tasks.emplace_back(&Doubler, 1, 1);
        tasks[i].AddInput(&inputs[i]);
        tasks[i].AddOutput(&outputs[i]);
    }
    for (int round = 1; round <= 3; ++round) {
        for (qmTaskInstance& task : tasks)
            set->AddTask(&task);
        set->Sync();
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(outputs[i], round * (2 * i + 1)) << "round " << round << " task " << i;
    }
    EXPECT_EQ(g_ran.load(), 3 * kTasks);
    // Once Sync has returned no command is left queued, its own barrier included.
    EXPECT_EQ(set->GetNumQueuedCommands(), 0u);
    set->Quit();
    set->Join();
    QM_DELETE(set);
}

TEST_F(TaskSetTest, WorkersRunTasksInParallel)
{
    int expected = 4;
    g_arrived = 0;
    g_rendezvousMissed = false;
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(4, 0, nullptr);
    set->Start();
    std::vector<qmTaskInstance> tasks(4, qmTaskInstance(&Rendezvous, 1, 0));
    for (qmTaskInstance& task : tasks) {
        task.AddInput(&expected);
        set->AddTask(&task);
    }
    set->Sync();
    EXPECT_FALSE(g_rendezvousMissed.load());
    // Four distinct thread ids show that four workers each held one task at the same time; the set
    // is read without the lock because Sync has returned.
    EXPECT_EQ(g_threads.size(), 4u);
    QM_DELETE(set);  // quits and joins by itself
}

TEST_F(TaskSetTest, OneWorkerRunsTasksStrictlyInOrder)
{
    // A single worker cannot run two tasks at once or out of turn.
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(1, 0, nullptr);
    set->Start();
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back(std::to_string(i));
    std::vector<qmTaskInstance> tasks(names.size(), qmTaskInstance(&Logger, 1, 0));
    for (size_t i = 0; i < names.size(); ++i) {
        // names is not changed after this loop and outlives Sync, so each stored c_str pointer
        // stays readable while Logger runs.
        tasks[i].AddInput(const_cast<char*>(names[i].c_str()));
        set->AddTask(&tasks[i]);
    }
    set->Sync();
    // Logger appends under the lock, so an equal log proves the order 0 to 99.
    EXPECT_EQ(g_log, names);
    set->Quit();
    set->Join();
    QM_DELETE(set);
}

TEST_F(TaskSetTest, TasksAddedBehindABarrierWaitUntilItIsFinished)
{
    TestGate gate;
    g_gate = &gate;
    // Three workers: the gated task holds one, leaving two idle to take whatever comes next.
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(3, 0, nullptr);
    set->Start();
    qmTaskInstance gated(&Gated, 0, 0);
    set->AddTask(&gated);
    // Once Gated has started, its worker is blocked at the gate and the task is no longer in the
    // queue.
    WaitUntil([] { return g_gatedStarted.load(); });

    // Sync blocks until the gated task ends, so it runs on its own thread while this thread keeps
    // adding work.
    std::thread owner([&] {
        set->Sync();
        Log("sync returned");
    });
    // The barrier is queued once the gated task is taken and only one
    // command waits; the two idle workers now block at it.
    WaitUntil([&] { return set->GetNumQueuedCommands() == 1; });
    char later[] = "task behind the barrier";
    qmTaskInstance behind(&Logger, 1, 0);
    behind.AddInput(later);
    set->AddTask(&behind);
    // Releasing the gate lets the gated task finish; only then can the barrier complete and the
    // later task run.
    gate.Open();
    owner.join();
    // A second Sync waits for the task behind the barrier, which the owner's Sync did not have to
    // cover.
    set->Sync();

    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "gated task ended");  // the idle workers never took the later task early
    // The later task and the owner's log line may come in either order, so only presence is
    // checked.
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "task behind the barrier"), g_log.end());
    set->Quit();
    set->Join();
    QM_DELETE(set);
    g_gate = nullptr;
}

TEST_F(TaskSetTest, QuitRunsWhatWasQueuedAndJoinWaitsForEveryWorker)
{
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(4, 0, nullptr);
    set->Start();
    std::vector<int> inputs(200, 1);
    std::vector<int> outputs(200, 0);
    std::vector<qmTaskInstance> tasks(200, qmTaskInstance(&Doubler, 1, 1));
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].AddInput(&inputs[i]);
        tasks[i].AddOutput(&outputs[i]);
        set->AddTask(&tasks[i]);
    }
    // Quit follows the adds at once, with tasks still queued; Join returning with all 200 runs
    // done shows nothing was dropped.
    set->Quit();
    set->Join();
    EXPECT_EQ(g_ran.load(), 200);
    // Each input is 1, so each output is 1 * 2 + 1 = 3, and exactly once.
    EXPECT_EQ(outputs, std::vector<int>(200, 3));

    // After Quit no worker takes commands: a late task is reported and run
    // by the caller instead of being lost.
    AssertRecorder recorder;
    int late = 5, lateOut = 0;
    qmTaskInstance lateTask(&Doubler, 1, 1);
    lateTask.AddInput(&late);
    lateTask.AddOutput(&lateOut);
    // The set has quit, so AddTask reports and runs the task on this thread: 5 * 2 + 1 = 11.
    set->AddTask(&lateTask);
    EXPECT_TRUE(recorder.Saw("qmTaskSet::AddTask(ERROR)"));
    EXPECT_EQ(lateOut, 11);
    // Doubler recorded this test thread's id, which shows the caller ran it.
    EXPECT_TRUE(g_threads.count(std::this_thread::get_id()));
    set->Sync();  // nothing left; no hang
    QM_DELETE(set);
}

TEST_F(TaskSetTest, WorkersRunOnTheirAffinityCores)
{
    const int affinities[2] = {1, 1};
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(2, 0, affinities);
    set->Start();
    std::vector<int> inputs(50, 0), outputs(50, 0);
    std::vector<qmTaskInstance> tasks(50, qmTaskInstance(&Doubler, 1, 1));
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].AddInput(&inputs[i]);
        tasks[i].AddOutput(&outputs[i]);
        set->AddTask(&tasks[i]);
    }
    set->Sync();
    EXPECT_EQ(g_cores, std::set<int>{1});
    QM_DELETE(set);
}

TEST_F(TaskSetTest, ConstructionCapsWorkersAndCopiesAffinities)
{
    // Thirteen entries, so the case that asks for 13 workers has an entry for every asked slot.
    const int affinities[13] = {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3};
    struct Case {
        u32 asked;
        const int* affinities;
        u32 expectedWorkers;
        bool reported;
    } cases[] = {
        {3, affinities, 3, false},
        {12, affinities, 12, false},
        {13, affinities, 12, true},
        {4, nullptr, 4, false},
        {0, nullptr, 1, true},
    };
    for (const Case& c : cases) {
        AssertRecorder recorder;
        // Constructed only, never started: these checks read configuration and need no workers.
        qmTaskSet set(c.asked, 2, c.affinities);
        EXPECT_EQ(set.GetMaxParallel(), c.expectedWorkers) << c.asked;
        // Asking for 13 is capped at 12 and asking for 0 is raised to 1; both cases are reported.
        EXPECT_EQ(recorder.Count() != 0, c.reported) << c.asked;
        if (c.asked > 12)
            EXPECT_TRUE(recorder.Saw("QM_ARRAY_SIZE( m_coreAffinities ) >= maxParallel"));
        for (u32 i = 0; i < qmTaskSet::kMaxParallel; ++i)
            EXPECT_EQ(set.GetCoreAffinity(i), c.affinities && i < c.expectedWorkers ? c.affinities[i] : -1);
        EXPECT_EQ(set.GetThreadPriority(), 2);
    }
}

TEST_F(TaskSetTest, SyncWithoutWorkersRunsTheTasksOnTheCaller)
{
    AssertRecorder recorder;
    // Start is never called, so the set has no workers.
    qmTaskSet set(2, 0, nullptr);
    int in = 1, out = 0;
    qmTaskInstance task(&Doubler, 1, 1);
    task.AddInput(&in);
    task.AddOutput(&out);
    set.AddTask(&task);
    // Sync reports that it has no workers and runs the queued task itself: 1 * 2 + 1 = 3.
    set.Sync();
    EXPECT_TRUE(recorder.Saw("qmTaskSet::Sync(ERROR)"));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(set.GetNumQueuedCommands(), 0u);
}
