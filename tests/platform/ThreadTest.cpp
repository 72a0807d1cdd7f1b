/*
 * Exercises the layer's CreateThread and the calls around it: exit codes and waits, suspended
 * start, closing a running thread's handle, stack sizes, names, and the priority and
 * ideal-processor hints. Gate parks created threads inside their entry on a manual-reset event and
 * counts how many threads entered and left. MeasureOwnStack reads, through pthread attributes, the
 * stack size the thread really got. This lets a test check the real allocation beside what the
 * layer reports for the handle.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "win32/Win32.h"

namespace {

// Manual-reset, so one SetEvent frees every thread parked on it, including threads that arrive
// after it was set.
struct Gate {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};
    ~Gate() { CloseHandle(release); }
};

DWORD WaitForGateThenReturn42(LPVOID parameter)
{
    Gate* gate = static_cast<Gate*>(parameter);
    gate->runs.fetch_add(1);
    WaitForSingleObject(gate->release, INFINITE);
    gate->finished.fetch_add(1);
    return 42;
}

DWORD MeasureOwnStack(LPVOID parameter)
{
    pthread_attr_t attr;
    size_t size = 0;
    // pthread_getattr_np reads the attributes of the running thread. If it fails, the size stays 0
    // and the caller's lower bound fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    *static_cast<size_t*>(parameter) = size;
    return 0;
}

DWORD ReturnZero(LPVOID) { return 0; }

}  // namespace

TEST(Win32Thread, ExitCodeIsStillActiveUntilTheEntryReturnsAndTheHandleIsWaitable)
{
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The handle and the id returned at creation name the same thread.
    EXPECT_EQ(win32::GetThreadIdOf(thread), id);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // Until the entry returns, the exit code reads STILL_ACTIVE and a zero-timeout wait times out.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    // Once closed, the handle no longer names the thread, so the query fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Thread, SuspendedThreadWaitsForResume)
{
    Gate gate;
    // The gate is open before the thread exists, so only the suspension can keep runs at 0.
    SetEvent(gate.release);
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(gate.runs.load(), 0);
    // ResumeThread answers the suspend count before it decrements, which is 1 for a thread created
    // suspended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(gate.runs.load(), 1);
    CloseHandle(thread);
}

TEST(Win32Thread, ClosingTheHandleOfARunningThreadLetsItFinish)
{
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread is still parked on the gate when its handle goes, and closing the handle must not
    // end it.
    EXPECT_TRUE(CloseHandle(thread));
    // A second thread proves the first one is still parked on the gate and
    // then runs to its end once released.
    HANDLE second = CreateThread(nullptr, 0, WaitForGateThenReturn42, &gate, 0, nullptr);
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(second, INFINITE), WAIT_OBJECT_0);
    CloseHandle(second);
    // Spins until both entries have counted themselves finished. This shows the first thread,
    // which has no handle left, also returned before gate leaves scope and its event is closed.
    while (gate.finished.load() < 2)
        SwitchToThread();
}

TEST(Win32Thread, StackNeverBelowTheMinimumAndBiggerRequestsHonoured)
{
    // Each requested stack size comes with the least the thread must get. Requests of 0x20000 and
    // 1 must come out at no less than the layer's minimum, and 32 MiB at no less than 32 MiB.
    struct Case {
        SIZE_T requested;
        SIZE_T atLeast;
    } cases[] = {
        {0x20000, win32::kMinimumThreadStack},
        {1, win32::kMinimumThreadStack},
        {32u * 1024u * 1024u, 32u * 1024u * 1024u},
    };
    for (const Case& c : cases) {
        size_t measured = 0;
        HANDLE thread = CreateThread(nullptr, c.requested, MeasureOwnStack, &measured, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        // Both the size pthread reports inside the thread and the size the layer records for the
        // handle must meet the bound.
        EXPECT_GE(measured, c.atLeast) << "requested " << c.requested;
        EXPECT_GE(win32::GetThreadStackSize(thread), c.atLeast);
        CloseHandle(thread);
    }
}

TEST(Win32Thread, LongNamesAreKeptWhole)
{
    // The name is 21 characters, more than the 15 that a Linux thread name can hold before its
    // terminator.
    const char* name = "qmJobThread : Working";
    win32::SetThreadName(GetCurrentThreadId(), name);
    char full[64];
    // The layer keeps the whole name. The kernel's copy, checked next, is cut to the first 15
    // characters.
    ASSERT_TRUE(win32::GetThreadName(GetCurrentThreadId(), full, sizeof(full)));
    EXPECT_STREQ(full, name);
    char kernel[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), kernel, sizeof(kernel)), 0);
    EXPECT_EQ(std::strlen(kernel), 15u);
    EXPECT_EQ(std::strncmp(kernel, name, 15), 0);

    // A 4-byte buffer gets the first 3 characters and a terminator: the name is cut, not refused.
    char small[4];
    ASSERT_TRUE(win32::GetThreadName(GetCurrentThreadId(), small, sizeof(small)));
    EXPECT_STREQ(small, "qmJ");
}

TEST(Win32Thread, PriorityAndIdealProcessorAreHintsThatNeverFailHard)
{
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    // 7 matches none of the priority levels the API defines, so it is refused.
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));

    // The call answers the previous ideal processor, so after setting 0 the second call answers 0.
    EXPECT_NE(SetThreadIdealProcessor(GetCurrentThread(), 0), static_cast<DWORD>(-1));
    EXPECT_EQ(SetThreadIdealProcessor(GetCurrentThread(), 0), 0u);
    // Processor 100000 is past any this machine has, so the call answers -1.
    EXPECT_EQ(SetThreadIdealProcessor(GetCurrentThread(), 100000), static_cast<DWORD>(-1));

    HANDLE thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // The handle was closed above, so this hint on it fails, and so does one on a null handle.
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(SetThreadIdealProcessor(nullptr, 0), static_cast<DWORD>(-1));
}
