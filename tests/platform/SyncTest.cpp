/*
 * Checks the layer's Win32 synchronisation and timing calls one at a time: a semaphore's count and
 * maximum, waits on handles that name no object, a timed wait, a recursive critical section,
 * interlocked exchange and increment across threads, and a performance counter that ticks in
 * nanoseconds. Each test makes its own objects and closes them, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/Win32.h"

TEST(Win32Sync, SemaphoreCountsAndRefusesPastMaximum)
{
    // Initial count 1 and maximum 2. The first wait takes the one unit, and the second finds none
    // and times out at once.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // Count 0 plus 2 reaches the maximum exactly, and previous reports the count before the
    // release, which is 0.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    // A count of 2 plus 1 would pass the maximum of 2, so the whole release is refused.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(Win32Sync, WaitOnClosedOrBogusHandleFails)
{
    // These are zeroed bytes that no creation call returned, so a wait on them must fail rather
    // than act on them.
    alignas(16) unsigned char notAnObject[64] = {};
    EXPECT_EQ(WaitForSingleObject(notAnObject, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Win32Sync, TimedWaitTimesOut)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    // The spin count has its high bit set, and initialisation must still succeed with it.
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 0x80000400));
    EnterCriticalSection(&section);
    // The owning thread enters a second time and succeeds, so the section must be left twice
    // below.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    bool otherEntered = true;
    // TryEnter from another thread does not block. It reports FALSE while this thread holds the
    // section.
    std::thread other([&] { otherEntered = TryEnterCriticalSection(&section) != FALSE; });
    other.join();
    EXPECT_FALSE(otherEntered);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST(Win32Sync, InterlockedCompareExchangeReturnsInitialValue)
{
    volatile LONG value = 5;
    // Comparand 4 does not match 5, so nothing is stored. Either way the call answers the value it
    // found.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
    std::vector<std::thread> threads;
    volatile LONG counter = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&counter);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads each make 10000 increments, so the total is 40000 only if no increment was
    // lost.
    EXPECT_EQ(counter, 40000);
}

TEST(Win32Time, PerformanceCounterIsMonotonicNanoseconds)
{
    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    // A frequency of 1e9 means one count per nanosecond, so a 2 ms sleep must move the counter by
    // at least 2,000,000.
    EXPECT_EQ(frequency.QuadPart, 1000000000LL);
    QueryPerformanceCounter(&a);
    Sleep(2);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 2000000LL);
}
