/*
 * Tests the foundation job in three areas: how it averages frame times, how start-up fails, and
 * its frame loop running on a thread of its own. Every test calls qmMemory::Init before it builds
 * a job on g_engineHeap. Tests that never call Init pop the heap stack once themselves after
 * building the job, as the end of start-up does. The frame-loop fixture installs free functions as
 * the update callback and the pause query. These count into global atomics while the test releases
 * frames by hand, so the test alone decides how far the game may run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/qmWaitLimits.h"
#include "files/qmFileSystemJob.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"
#include "shell/qmFoundationJob.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// A foundation job as the pool would hold it, for driving its pieces directly.
class FoundationJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        m_job = qmJobRef<qmFoundationJob>(QM_NEW(g_engineHeap) qmFoundationJob());
        ASSERT_TRUE(m_job);
    }
    // Releasing the job here means every test starts with a fresh job built by SetUp.
    void TearDown() override { m_job.Reset(); }

    // What the end of start-up does with the heap stack.
    void PopStartupHeap() { qmHeapStack::GetSingleton()->Pop(); }

    // FrameLoopTest hands the loop thread a raw pointer taken from this reference, so the
    // reference must outlive the thread's join.
    qmJobRef<qmFoundationJob> m_job;
};

// Each case gets a fresh job, and the name is streamed into the failure message.
struct FrameTimeCase {
    const char* name;
    std::vector<float> measured;  // oldest first
    float expected;
};

TEST(FoundationJob, FrameTimeIsTheClampedMeanOfTheLastFive)
{
    qmMemory::Init();
    // These two values bound every measured time before it is averaged. For example, {0.2, 0.001}
    // clamps to 1/30 and 1/60, giving a mean of (0.0333 + 0.0167) / 2 = 0.025.
    const float kMin = 1.0f / 60.0f;
    const float kMax = 1.0f / 30.0f;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // "mean of five" is (3 * 0.02 + 2 * 0.03) / 5 = 0.024. The eight-value case keeps only its
    // last five, which are all 0.02.
    const FrameTimeCase cases[] = {
        {"no frame measured yet", {}, kMin},
        {"first frame alone", {0.02f}, 0.02f},
        {"long stall counts 1/30", {0.2f}, kMax},
        {"short frame counts 1/60", {0.001f}, kMin},
        {"each value clamped before the mean", {0.2f, 0.001f}, (kMax + kMin) / 2.0f},
        {"mean of five", {0.02f, 0.02f, 0.02f, 0.03f, 0.03f}, 0.024f},
        {"oldest dropped after five", {0.2f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f}, 0.02f},
        {"ring keeps the newest five", {0.03f, 0.03f, 0.03f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f}, 0.02f},
        {"not a number counts 1/60", {kNaN}, kMin},
        {"negative counts 1/60", {-1.0f}, kMin},
    };
    for (const FrameTimeCase& c : cases) {
        // A new job per case keeps earlier cases' times out of the ring.
        qmJobRef<qmFoundationJob> job(QM_NEW(g_engineHeap) qmFoundationJob());
        ASSERT_TRUE(job);
        qmHeapStack::GetSingleton()->Pop();  // as the end of start-up does
        for (float t : c.measured)
            job->RecordFrameTime(t);
        // The 1e-6 tolerance covers float rounding in the sum and the division.
        EXPECT_NEAR(job->GetFrameTime(), c.expected, 1e-6f) << c.name;
    }
}

// With no file system job, Init must fail and still leave the heap stack empty. No assert may fire
// across Init, Shutdown or destruction.
TEST_F(FoundationJobTest, StartUpWithoutFileSystemFailsAndLeavesTheHeapStackBalanced)
{
    AssertRecorder rec;
    EXPECT_FALSE(m_job->Init());
    EXPECT_TRUE(m_job->HasFailed());
    EXPECT_FALSE(m_job->IsReady());
    EXPECT_EQ(qmHeapStack::GetSingleton()->GetSize(), 0u);
    m_job->Shutdown();
    // The job is released before the recorder is read, so asserts raised while it is destroyed are
    // also counted.
    m_job.Reset();
    EXPECT_EQ(rec.Count(), 0u);
}

// A file system job that never runs: the packages start-up waits for never
// arrive, so only a quit or the start-up limit ends the wait.
struct StartUpWaitCase {
    const char* name;
    bool quitFirst;
    const char* report;  // expected in the output; null for no "(ERROR)" at all
};

TEST(FoundationJob, StartUpWaitsEndOnQuitOrAtTheLimitNamingWhatTheyWaitedFor)
{
    qmMemory::Init();
    const StartUpWaitCase cases[] = {
        {"quit asked before the wait", true, nullptr},
        {"package never arrives", false,
         "qmFoundationJob::Init(ERROR) Start-up waited 50 ms for the package \"autoload.pak\", start-up cannot "
         "continue."},
    };
    // A file system job has to exist for start-up to get as far as waiting on packages.
    qmJobRef<qmFileSystemJob> files(QM_NEW(g_engineHeap) qmFileSystemJob(false));
    ASSERT_TRUE(files);
    // The expected report quotes this 50 ms. The limit is set back to 0 after the cases so it does
    // not reach later tests.
    qmWaitLimits::SetStartupMs(50);
    for (const StartUpWaitCase& c : cases) {
        qmJobRef<qmFoundationJob> job(QM_NEW(g_engineHeap) qmFoundationJob());
        ASSERT_TRUE(job) << c.name;
        // With a quit already requested, Init still fails but reports no "(ERROR)".
        if (c.quitFirst)
            job->RequestQuit();
        // A capture per case means the text holds only that case's Init and Shutdown output.
        DebugOutputCapture output;
        EXPECT_FALSE(job->Init()) << c.name;
        EXPECT_TRUE(job->HasFailed()) << c.name;
        // The heap stack must balance on both failure paths, as it does without a file system.
        EXPECT_EQ(qmHeapStack::GetSingleton()->GetSize(), 0u) << c.name;
        job->Shutdown();
        const std::string text = output.Text();
        if (c.report)
            EXPECT_NE(text.find(c.report), std::string::npos) << c.name << ": " << text;
        else
            EXPECT_EQ(text.find("(ERROR)"), std::string::npos) << c.name << ": " << text;
    }
    qmWaitLimits::SetStartupMs(0);
}

// The test plays the render side: it releases the frame semaphore by hand.
std::atomic<int> g_framesStarted{0};
std::atomic<int> g_framesReleased{0};
std::atomic<int> g_aheadViolations{0};
std::atomic<int> g_updates{0};
std::atomic<bool> g_interrupt{false};

void CountingUpdate()
{
    // fetch_add returns the old value, so frames are numbered from 0. With nothing released,
    // frames 0 and 1 pass, and frame 2 would count as a violation because 2 > 0 + 1.
    int frame = g_framesStarted.fetch_add(1);
    // Frame n (0-based) may start only once n - 1 frames were released.
    if (frame > g_framesReleased.load() + 1)
        g_aheadViolations.fetch_add(1);
    g_updates.fetch_add(1);
}

// The loop polls this to decide whether to pause the game update.
bool InterruptQuery() { return g_interrupt.load(); }

// The wait spins with yield and has no timeout, so a loop that stalls hangs the test rather than
// failing it.
void WaitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::yield();
}

class FrameLoopTest : public FoundationJobTest {
protected:
    void SetUp() override
    {
        FoundationJobTest::SetUp();
        // The counters are reset before the thread starts, because the loop may call
        // CountingUpdate at once.
        g_framesStarted = 0;
        g_framesReleased = 0;
        g_aheadViolations = 0;
        g_updates = 0;
        g_interrupt = false;
        m_job->SetRenderSideReleasesFrames(true);
        m_job->SetUpdateCallback(&CountingUpdate);
        m_job->SetPauseQuery(&InterruptQuery);
        // RunLoop is reached without Init, so the heap stack is popped by hand.
        PopStartupHeap();
        m_thread = std::thread([job = m_job.Get()] { job->RunLoop(); });
    }
    void TearDown() override
    {
        // The thread is joined before the base TearDown releases the job, so the loop never
        // outlives it.
        if (m_thread.joinable()) {
            m_job->RequestQuit();
            // The frame in flight and the quit frame's extra wait.
            for (int i = 0; i < 3; ++i)
                Release();
            m_thread.join();
        }
        FoundationJobTest::TearDown();
    }
    // The counter goes up before the semaphore, so the frame this release allows already sees the
    // raised count in CountingUpdate.
    void Release()
    {
        g_framesReleased.fetch_add(1);
        m_job->ReleaseFrame();
    }

    std::thread m_thread;
};

TEST_F(FrameLoopTest, GameNeverRunsMoreThanTwoFramesAhead)
{
    for (int released = 0; released < 20; ++released) {
        // With `released` frames finished by the render side, the game gets
        // exactly two frames further, then blocks.
        WaitUntil([&] { return g_framesStarted.load() >= released + 2; });
        Release();
    }
    // After 20 releases the loop may start exactly 22 frames, which is 20 + 2. An exact 22 shows
    // it blocked rather than running further.
    WaitUntil([] { return g_framesStarted.load() >= 22; });
    EXPECT_EQ(g_aheadViolations.load(), 0);
    EXPECT_EQ(g_framesStarted.load(), 22);
}

TEST_F(FrameLoopTest, SystemInterruptSkipsTheGameUpdateButFramesGoOn)
{
    // Frames 0 and 1 ran; the loop now waits for the render side.
    WaitUntil([] { return g_updates.load() == 2; });
    g_interrupt = true;
    for (int i = 0; i < 5; ++i)
        Release();
    // 2 + 5 released frames give 7. The frame count rises while the update count stays at 2, so
    // paused frames still pass through the semaphore.
    WaitUntil([&] { return m_job->GetFrameCount() >= 7; });
    EXPECT_TRUE(m_job->IsPaused());
    EXPECT_EQ(g_updates.load(), 2);

    g_interrupt = false;
    Release();
    WaitUntil([] { return g_updates.load() == 3; });
    EXPECT_FALSE(m_job->IsPaused());
}

// This holds the next frame number the observer expects, starting from 0.
std::atomic<u32> g_observed{0};
std::atomic<u32> g_observedOutOfOrder{0};

void ObserveFrame(u32 frame, f32)
{
    // fetch_add hands back the expected number and advances it in a single step.
    if (frame != g_observed.fetch_add(1))
        g_observedOutOfOrder.fetch_add(1);
}

TEST_F(FrameLoopTest, TheFrameObserverSeesEveryFrameInOrder)
{
    g_observed = 0;
    g_observedOutOfOrder = 0;
    qmFoundationJob::SetFrameObserver(&ObserveFrame);
    for (int i = 0; i < 6; ++i)
        Release();
    // 8 frames are the two run before the first block plus the six released.
    WaitUntil([&] { return m_job->GetFrameCount() >= 8; });
    WaitUntil([] { return g_observed.load() >= 8; });
    // The observer is set on the class, not the job, so it is cleared before the test ends.
    qmFoundationJob::SetFrameObserver(nullptr);
    EXPECT_EQ(g_observedOutOfOrder.load(), 0u);
}

}  // namespace
