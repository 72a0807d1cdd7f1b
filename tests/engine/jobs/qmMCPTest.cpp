/*
 * Drives qmMCP through JobTestPool: FnJob wraps a lambda in a qmJob, MakeJob allocates it on
 * s_miscHeap inside a qmJobRef, and the optional counter shows when the last reference goes. Jobs
 * are queued with QueueJob either before Start, where they wait, or to a running pool, and jobs
 * that find no free worker wait in queue order. WaitUntil spins without a timeout, so a pool that
 * never meets a condition hangs the test rather than failing it. The cases cover start, core
 * choice, saturation, the public queue limit, shutdown callbacks, quit and a worker that never
 * ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/qmWaitLimits.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"
#include "support/LogCapture.h"
#include "win32/Thread.h"

namespace {

void WaitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::yield();
}

class FnJob : public qmJob {
public:
    FnJob(int coreIndex, std::function<void()> body, std::atomic<int>* destroyed = nullptr)
        : qmJob(coreIndex, 0), m_body(std::move(body)), m_destroyed(destroyed)
    {
    }
    ~FnJob() override
    {
        // Counts deletions so a test can see when the pool dropped its reference.
        if (m_destroyed)
            m_destroyed->fetch_add(1);
    }
    void Run() override
    {
        if (m_body)
            m_body();
    }

private:
    std::function<void()> m_body;
    std::atomic<int>* m_destroyed;
};

qmJobRef<qmJob> MakeJob(int coreIndex, std::function<void()> body, std::atomic<int>* destroyed = nullptr)
{
    return qmJobRef<qmJob>(QM_NEW(s_miscHeap) FnJob(coreIndex, std::move(body), destroyed));
}

const char* const kSaturated =
    "qmMCP( WARNING ): Thread pool is saturated;  a job was added and no thread was immediately available.";

TEST(qmMCP, JobsQueuedBeforeStartRunOnceTheWorkersAreReleased)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    std::string threadName;
    JobTestPool pool(2, JobTestPool::kNotStarted);

    qmJobRef<qmJob> kept = MakeJob(-1, [&] {
        char name[64] = {};
        // Read from inside the job: the worker thread is expected to carry the job's name.
        win32::GetThreadName(GetCurrentThreadId(), name, sizeof(name));
        threadName = name;
        ran.fetch_add(1);
    }, &destroyed);
    kept->SetName("qmTestJob : Kept");
    pool.Get()->QueueJob(kept);
    pool.Get()->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }, &destroyed));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(kept->IsDone());

    pool.Start();
    kept->WaitUntilDone();
    // The job that only the pool referenced goes right after its run; the one
    // we hold survives with our reference alone.
    WaitUntil([&] { return destroyed.load() == 1 && kept->GetRefCount() == 1; });
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(threadName, "qmTestJob : Kept");
    kept.Reset();
    // Dropping the last reference deletes the job.
    EXPECT_EQ(destroyed.load(), 2);
}

struct CoreCase {
    const char* name;
    int coreIndex;
    int expectedCore;  // -1: any
    // Reports expected per job.
    size_t expectedReports;
};

TEST(qmMCP, JobsRunOnlyOnTheCoreTheyAskFor)
{
    // Index 5 on a three-core pool is expected on core 2; a negative index other than -1 is
    // reported once per job.
    const CoreCase cases[] = {
        {"any core", -1, -1, 0},
        {"core 1", 1, 1, 0},
        {"core beyond the machine folds onto an existing core", 5, 2, 0},
        {"bad core index is reported and runs anywhere", -7, -1, 1},
    };
    for (const CoreCase& c : cases) {
        JobTestPool pool(3);
        AssertRecorder rec;
        TestGate gate;
        std::atomic<int> done{0};
        std::atomic<int> wrongCore{0};
        const int kJobs = 20;  // more than one core's six workers
        for (int i = 0; i < kJobs; ++i) {
            pool.Get()->QueueJob(MakeJob(c.coreIndex, [&] {
                int core = qmMCP::GetCurrentCoreIndex();
                if (core < 0 || (c.expectedCore >= 0 && core != c.expectedCore))
                    wrongCore.fetch_add(1);
                // Each job blocks here until the gate opens, so the core's workers stay occupied
                // while the rest wait for them.
                gate.Pass();
                done.fetch_add(1);
            }));
        }
        // The other cores stay idle while the core's own workers are busy.
        gate.Open();
        WaitUntil([&] { return done.load() == kJobs; });
        EXPECT_EQ(wrongCore.load(), 0) << c.name;
        // For the bad index this is 20 reports.
        EXPECT_EQ(rec.Count(), c.expectedReports * kJobs) << c.name;
    }
}

TEST(qmMCP, SaturatedPoolWarnsAndRunsWaitingJobsInQueueOrder)
{
    LogCapture log;
    JobTestPool pool(1);  // six workers
    TestGate gates[6];
    std::atomic<int> blocking{0};
    for (TestGate& gate : gates) {
        pool.Get()->QueueJob(MakeJob(-1, [&] {
            blocking.fetch_add(1);
            gate.Pass();
        }));
    }
    WaitUntil([&] { return blocking.load() == 6; });
    // Six jobs found six idle workers, so no saturation warning yet.
    EXPECT_EQ(LogCapture::Count(kSaturated), 0u);

    std::mutex orderMutex;
    std::string order;
    std::atomic<int> done{0};
    for (char name : std::string("XYZ")) {
        pool.Get()->QueueJob(MakeJob(-1, [&, name] {
            std::lock_guard<std::mutex> lock(orderMutex);
            order += name;
            done.fetch_add(1);
        }));
    }
    // X, Y and Z found every worker blocked, which is expected to log the warning.
    WaitUntil([&] { return LogCapture::Count(kSaturated) >= 1; });
    EXPECT_EQ(order, "");

    // One worker comes free at a time: the waiting jobs take it in turn.
    gates[0].Open();
    WaitUntil([&] { return done.load() == 3; });
    EXPECT_EQ(order, "XYZ");
    // Releasing the blockers lets their workers finish before the pool is destroyed.
    for (TestGate& gate : gates)
        gate.Open();
}

TEST(qmMCP, PublicQueueReportsWhenItReachesItsLimit)
{
    JobTestPool pool(1, JobTestPool::kNotStarted);
    std::atomic<int> ran{0};
    // Before the dispatch thread runs, the six slots take the first six jobs
    // and everything else waits in the public queue.
    for (int i = 0; i < 6; ++i)
        pool.Get()->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
    {
        AssertRecorder rec;
        for (u32 i = 0; i < QM_MCP_MAX_QUEUE_SIZE - 1; ++i)
            pool.Get()->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(pool.Get()->GetPublicQueueSize(), QM_MCP_MAX_QUEUE_SIZE - 1);

        // This job reaches the limit; the test expects a report and still counts it among the runs
        // below.
        pool.Get()->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Reports()[0].expression, "m_publicJobQueue->GetSize() < QM_MCP_MAX_QUEUE_SIZE");
        EXPECT_EQ(rec.Reports()[0].message, "Maximum MCP job queue size reached. Queue size: 800");
    }
    pool.Start();
    // 6 + (limit - 1) + 1 runs: the job queued at the limit is run too.
    WaitUntil([&] { return ran.load() == 6 + static_cast<int>(QM_MCP_MAX_QUEUE_SIZE); });
    EXPECT_EQ(pool.Get()->GetPublicQueueSize(), 0u);
}

// Written on the dispatch thread and read only after Stop returns.
std::vector<int> g_callbackOrder;
DWORD g_callbackThread = 0;

void RecordCallback(void* user)
{
    g_callbackOrder.push_back(static_cast<int>(reinterpret_cast<intptr_t>(user)));
    g_callbackThread = GetCurrentThreadId();
}

TEST(qmMCP, ShutdownCallbacksRunLastRegisteredFirstOnTheDispatchThread)
{
    g_callbackOrder.clear();
    JobTestPool pool(1, JobTestPool::kNotStarted);
    AssertRecorder rec;
    for (intptr_t i = 0; i < 17; ++i)
        pool.Get()->AddShutdownCallback(&RecordCallback, reinterpret_cast<void*>(i));
    // The array holds sixteen: the seventeenth is reported and dropped.
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "GetSize() < GetMaxItems()");

    pool.Start();
    pool.Stop();
    std::vector<int> expected;
    // Reverse registration order, from 15 down to 0; the dropped seventeenth never runs.
    for (int i = 15; i >= 0; --i)
        expected.push_back(i);
    EXPECT_EQ(g_callbackOrder, expected);
    EXPECT_NE(g_callbackThread, GetCurrentThreadId());
}

TEST(qmMCP, QuitEndsTheDispatchThreadAfterTheWorkersFinished)
{
    LogCapture log;
    JobTestPool pool(2, JobTestPool::kNotStarted);
    EXPECT_FALSE(qmMCP::IsRunning());
    std::atomic<bool> sawQuit{false};
    qmJobRef<qmJob> longJob = MakeJob(-1, [&] {
        // Stays busy until Stop sets the quitting state, so Stop has a running job to wait for.
        WaitUntil([] { return qmMCP::GetSingleton()->IsQuitting(); });
        sawQuit = true;
    });
    pool.Get()->QueueJob(longJob);
    pool.Start();
    WaitUntil([] { return qmMCP::IsRunning(); });
    // Start is expected to log a SteamAPI Init line.
    EXPECT_NE(LogCapture::Text().find("SteamAPI Init - "), std::string::npos);

    pool.Stop();
    EXPECT_FALSE(qmMCP::IsRunning());
    // Stop returned only after the job saw the quit and finished.
    EXPECT_TRUE(longJob->IsDone());
    EXPECT_TRUE(sawQuit.load());
}

TEST(qmMCP, PoolThatNeverStartedDropsItsJobsWithoutRunningThem)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    {
        JobTestPool pool(1, JobTestPool::kNotStarted);
        for (int i = 0; i < 8; ++i)  // six in slots, two in the public queue
            pool.Get()->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }, &destroyed));
    }
    EXPECT_EQ(ran.load(), 0);
    // All eight references are released without a single run, from the slots and the public queue
    // alike.
    EXPECT_EQ(destroyed.load(), 8);
}

// A job that ignores the quit keeps its worker: the pool's shut-down cannot
// join it, reports which worker it waited for and ends the process.
TEST(qmMCPDeathTest, AWorkerStuckInItsJobEndsTheProcessAtTheShutdownLimit)
{
    // The threadsafe style runs the death test in a fresh process, needed because the pool's
    // threads are live.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child limits shut-down to 100 ms, so Stop gives up on the looping job, exits with code 1
    // and prints the message the regex matches.
    EXPECT_EXIT(
        {
            qmWaitLimits::SetShutdownMs(100);
            JobTestPool pool(1);
            std::atomic<bool> running{false};
            qmJobRef<qmJob> stuck = MakeJob(-1, [&] {
                // Set so Stop is called only once the job holds its worker.
                running = true;
                for (;;)
                    Sleep(10);
            });
            stuck->SetName("StuckJob");
            pool.Get()->QueueJob(stuck);
            while (!running.load())
                Sleep(1);
            pool.Stop();
        },
        testing::ExitedWithCode(1),
        "qmMCP::StopWorkers\\(ERROR\\) Shut-down waited 100 ms for worker [0-9]+ of core 0 \\(StuckJob\\) to end");
}

}  // namespace
