/*
 * Checks qmSystem's timing, thread ids, thread names, thread joins and debug output, and that
 * qmLog writes only to an installed output.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"

namespace {

// The thread's exit code equals STILL_ACTIVE, so a join that trusted the exit code alone would
// think the thread still ran.
DWORD ReturnStillActive(LPVOID) { return STILL_ACTIVE; }

}  // namespace

TEST(qmSystem, CountsCoresAndConvertsTicksToSeconds)
{
    qmSystem::Init();
    EXPECT_GE(qmSystem::GetNumCores(), 1u);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const u64 second = static_cast<u64>(frequency.QuadPart);
    // Half a second of ticks gives 0.5, and swapping start and end gives a negative result, here
    // -1.
    EXPECT_FLOAT_EQ(qmSystem::TicksToSeconds(1000, 1000 + second / 2), 0.5f);
    EXPECT_FLOAT_EQ(qmSystem::TicksToSeconds(1000 + second, 1000), -1.0f);
    u64 before = qmSystem::GetTicks();
    EXPECT_GE(qmSystem::GetTicks(), before);
}

TEST(qmSystem, ThreadIdsCarryTheSystemIdInTheLowerHalf)
{
    u64 mine = qmSystem::GetCurrentThreadId();
    EXPECT_EQ(static_cast<DWORD>(mine), GetCurrentThreadId());
    // The upper 32 bits must not be zero.
    EXPECT_NE(mine >> 32, 0u);
    u64 other = 0;
    std::thread([&] { other = qmSystem::GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
}

TEST(qmSystem, LongThreadNamesStayReadableInFull)
{
    qmSystem::SetThreadName(0xFFFFFFFFu, GetCurrentThread(), "qmJobThread : Quitting");
    char name[64];
    ASSERT_TRUE(qmSystem::GetThreadName(GetCurrentThreadId(), name, sizeof(name)));
    EXPECT_STREQ(name, "qmJobThread : Quitting");
}

TEST(qmSystem, JoinWaitsForTheThreadEvenWhenItsExitCodeLooksActive)
{
    HANDLE thread = CreateThread(nullptr, 0, ReturnStillActive, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    DebugOutputCapture capture;
    // The join must wait, print nothing and close the handle, which the failing GetExitCodeThread
    // confirms.
    qmSystem::JoinThread(0, thread);
    EXPECT_EQ(capture.Text(), "");
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(thread, &code));  // the handle was closed

    // The second join gets a closed handle and must report the failed wait.
    qmSystem::JoinThread(0, thread);  // a stale handle is reported, not touched
    EXPECT_NE(capture.Text().find("qmSystem::JoinThread() failed while waiting on a thread to exit"),
              std::string::npos);
}

TEST(qmSystem, DebugPrintWritesLongTextsWhole)
{
    DebugOutputCapture capture;
    std::string longText(3000, 'x');
    // The formatted text is 3003 characters and must reach the debug output in one piece.
    qmSystem::DebugPrint("%s|%d", longText.c_str(), 42);
    EXPECT_EQ(capture.Text(), longText + "|42");
}

TEST(qmLog, GoesToTheInstalledOutputOnly)
{
    qmLogSetOutput(nullptr);
    // With no output installed, the message is dropped and 0 is returned.
    EXPECT_EQ(qmLog("dropped %d\n", 1), 0);
    {
        LogCapture log;
        // 25 is the length of the formatted text, counting the trailing newline.
        EXPECT_EQ(qmLog("SteamAPI Init - %s!\n", "SUCCESS"), 25);
        EXPECT_EQ(log.Text(), "SteamAPI Init - SUCCESS!\n");
    }
    // Destroying the capture puts back the null output that was set before it.
    EXPECT_EQ(qmLogGetOutput(), nullptr);
}
