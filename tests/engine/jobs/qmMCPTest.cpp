#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "base/qmLog.h"
#include "support/JobTestPool.h"
#include "support/AssertRecorder.h"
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

// Everything the pool prints through qmLog while in scope.
class LogCapture {
public:
    LogCapture()
    {
        Clear();
        qmLogSetOutput(&LogCapture::Output);
    }
    ~LogCapture() { qmLogSetOutput(nullptr); }
    static std::string Text()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_text;
    }
    static size_t Count(const std::string& what)
    {
        std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text.clear();
    }

private:
    static int Output(const char* format, va_list args)
    {
        char buffer[512];
        int n = vsnprintf(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text += buffer;
        return n;
    }
    static inline std::mutex s_mutex;
    static inline std::string s_text;
};

const char* const kSaturated =
    "qmMCP( WARNING ): Thread pool is saturated;  a job was added and no thread was immediately available.";

// A pool with its dispatch thread, as the message pump runs it.
class Pool {
public:
    explicit Pool(u32 cores)
    {
        // The pool runs without the platform services' local store.
        setenv("BRASSVALE_STEAM", "0", 1);
        qmMemory::Init();
        m_pool = QM_NEW(g_mcpHeap) qmMCP(cores);
    }
    ~Pool()
    {
        if (m_dispatch)
            Stop();
        QM_DELETE(m_pool);
    }
    void Start()
    {
        m_dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, m_pool, 0, nullptr);
        ASSERT_NE(m_dispatch, nullptr);
    }
    void Stop()
    {
        m_pool->Quit();
        WaitForSingleObject(m_dispatch, INFINITE);
        CloseHandle(m_dispatch);
        m_dispatch = nullptr;
    }
    qmMCP* operator->() { return m_pool; }

private:
    qmMCP* m_pool = nullptr;
    HANDLE m_dispatch = nullptr;
};

TEST(qmMCP, JobsQueuedBeforeStartRunOnceTheWorkersAreReleased)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    std::string threadName;
    Pool pool(2);

    qmJobRef<qmJob> kept = MakeJob(-1, [&] {
        char name[64] = {};
        win32::GetThreadName(GetCurrentThreadId(), name, sizeof(name));
        threadName = name;
        ran.fetch_add(1);
    }, &destroyed);
    kept->SetName("qmTestJob : Kept");
    pool->QueueJob(kept);
    pool->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }, &destroyed));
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
    EXPECT_EQ(destroyed.load(), 2);
}

struct CoreCase {
    const char* name;
    int coreIndex;
    int expectedCore;  // -1: any
    size_t expectedReports;
};

TEST(qmMCP, JobsRunOnlyOnTheCoreTheyAskFor)
{
    const CoreCase cases[] = {
        {"any core", -1, -1, 0},
        {"core 1", 1, 1, 0},
        {"core beyond the machine folds onto an existing core", 5, 2, 0},
        {"bad core index is reported and runs anywhere", -7, -1, 1},
    };
    for (const CoreCase& c : cases) {
        Pool pool(3);
        pool.Start();
        AssertRecorder rec;
        TestGate gate;
        std::atomic<int> done{0};
        std::atomic<int> wrongCore{0};
        const int kJobs = 20;  // more than one core's six workers
        for (int i = 0; i < kJobs; ++i) {
            pool->QueueJob(MakeJob(c.coreIndex, [&] {
                int core = qmMCP::GetCurrentCoreIndex();
                if (core < 0 || (c.expectedCore >= 0 && core != c.expectedCore))
                    wrongCore.fetch_add(1);
                gate.Pass();
                done.fetch_add(1);
            }));
        }
        // The other cores stay idle while the core's own workers are busy.
        gate.Open();
        WaitUntil([&] { return done.load() == kJobs; });
        EXPECT_EQ(wrongCore.load(), 0) << c.name;
        EXPECT_EQ(rec.Count(), c.expectedReports * kJobs) << c.name;
    }
}

TEST(qmMCP, SaturatedPoolWarnsAndRunsWaitingJobsInQueueOrder)
{
    LogCapture log;
    Pool pool(1);  // six workers
    pool.Start();
    TestGate gates[6];
    std::atomic<int> blocking{0};
    for (TestGate& gate : gates) {
        pool->QueueJob(MakeJob(-1, [&] {
            blocking.fetch_add(1);
            gate.Pass();
        }));
    }
    WaitUntil([&] { return blocking.load() == 6; });
    EXPECT_EQ(LogCapture::Count(kSaturated), 0u);

    std::mutex orderMutex;
    std::string order;
    std::atomic<int> done{0};
    for (char name : std::string("XYZ")) {
        pool->QueueJob(MakeJob(-1, [&, name] {
            std::lock_guard<std::mutex> lock(orderMutex);
            order += name;
            done.fetch_add(1);
        }));
    }
    WaitUntil([&] { return LogCapture::Count(kSaturated) >= 1; });
    EXPECT_EQ(order, "");

    // One worker comes free at a time: the waiting jobs take it in turn.
    gates[0].Open();
    WaitUntil([&] { return done.load() == 3; });
    EXPECT_EQ(order, "XYZ");
    for (TestGate& gate : gates)
        gate.Open();
}

TEST(qmMCP, PublicQueueReportsWhenItReachesItsLimit)
{
    Pool pool(1);
    std::atomic<int> ran{0};
    // Before the dispatch thread runs, the six slots take the first six jobs
    // and everything else waits in the public queue.
    for (int i = 0; i < 6; ++i)
        pool->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
    {
        AssertRecorder rec;
        for (u32 i = 0; i < QM_MCP_MAX_QUEUE_SIZE - 1; ++i)
            pool->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(pool->GetPublicQueueSize(), QM_MCP_MAX_QUEUE_SIZE - 1);

        pool->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }));
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Reports()[0].expression, "m_publicJobQueue->GetSize() < QM_MCP_MAX_QUEUE_SIZE");
        EXPECT_EQ(rec.Reports()[0].message, "Maximum MCP job queue size reached. Queue size: 800");
    }
    pool.Start();
    WaitUntil([&] { return ran.load() == 6 + static_cast<int>(QM_MCP_MAX_QUEUE_SIZE); });
    EXPECT_EQ(pool->GetPublicQueueSize(), 0u);
}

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
    Pool pool(1);
    AssertRecorder rec;
    for (intptr_t i = 0; i < 17; ++i)
        pool->AddShutdownCallback(&RecordCallback, reinterpret_cast<void*>(i));
    // The array holds sixteen: the seventeenth is reported and dropped.
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "GetSize() < GetMaxItems()");

    pool.Start();
    pool.Stop();
    std::vector<int> expected;
    for (int i = 15; i >= 0; --i)
        expected.push_back(i);
    EXPECT_EQ(g_callbackOrder, expected);
    EXPECT_NE(g_callbackThread, GetCurrentThreadId());
}

TEST(qmMCP, QuitEndsTheDispatchThreadAfterTheWorkersFinished)
{
    LogCapture log;
    Pool pool(2);
    EXPECT_FALSE(qmMCP::IsRunning());
    std::atomic<bool> sawQuit{false};
    qmJobRef<qmJob> longJob = MakeJob(-1, [&] {
        WaitUntil([] { return qmMCP::GetSingleton()->IsQuitting(); });
        sawQuit = true;
    });
    pool->QueueJob(longJob);
    pool.Start();
    WaitUntil([] { return qmMCP::IsRunning(); });
    EXPECT_NE(LogCapture::Text().find("SteamAPI Init - "), std::string::npos);

    pool.Stop();
    EXPECT_FALSE(qmMCP::IsRunning());
    EXPECT_TRUE(longJob->IsDone());
    EXPECT_TRUE(sawQuit.load());
}

TEST(qmMCP, PoolThatNeverStartedDropsItsJobsWithoutRunningThem)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    {
        Pool pool(1);
        for (int i = 0; i < 8; ++i)  // six in slots, two in the public queue
            pool->QueueJob(MakeJob(-1, [&] { ran.fetch_add(1); }, &destroyed));
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 8);
}

}  // namespace
