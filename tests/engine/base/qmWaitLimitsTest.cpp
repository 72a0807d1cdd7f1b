// Bounded waits: the timed forms of the sync objects and the thread join, and
// what a shut-down wait that passes its limit does to the process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/qmEvent.h"
#include "base/qmSemaphore.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "win32/Thread.h"

namespace {

TEST(WaitLimits, TimedWaitsGiveUpUnsignalledAndSucceedOnceSignalled)
{
    qmEvent event(false);
    EXPECT_FALSE(event.Wait(20u));
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(10000u));
    setter.join();

    qmSemaphore semaphore(0, 16, 10);
    EXPECT_FALSE(semaphore.Wait(20u));
    semaphore.Release(1);
    EXPECT_TRUE(semaphore.Wait(20u));
    EXPECT_FALSE(semaphore.Wait(0u));  // the one count was taken
}

std::atomic<bool> g_release{false};

DWORD WaitForRelease(LPVOID)
{
    while (!g_release.load())
        Sleep(1);
    return 7;
}

TEST(WaitLimits, ABoundedJoinOfARunningThreadKeepsItsHandle)
{
    g_release = false;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &WaitForRelease, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(qmSystem::JoinThread(id, thread, 20u));
    g_release = true;
    // The handle is still good: a second join ends the thread and closes it.
    EXPECT_TRUE(qmSystem::JoinThread(id, thread, 10000u));
}

TEST(WaitLimits, LimitsDefaultAndZeroRestoresTheDefault)
{
    qmWaitLimits::SetShutdownMs(250);
    EXPECT_EQ(qmWaitLimits::GetShutdownMs(), 250u);
    qmWaitLimits::SetShutdownMs(0);
    EXPECT_EQ(qmWaitLimits::GetShutdownMs(), qmWaitLimits::kDefaultShutdownMs);
    qmWaitLimits::SetStartupMs(0);
    EXPECT_EQ(qmWaitLimits::GetStartupMs(), qmWaitLimits::kDefaultStartupMs);
}

TEST(WaitLimitsDeathTest, AnAbandonedShutdownNamesTheWaitAndEndsWithFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(qmWaitLimits::AbandonShutdown("qmTest::Stop", "the test thread to end"), testing::ExitedWithCode(1),
                "qmTest::Stop\\(ERROR\\) Shut-down waited 4000 ms for the test thread to end and cannot finish; "
                "ending the process\\.");
}

}  // namespace
