/*
 * Checks that a critical section lets its owner re-enter while a second thread's TryEnter fails,
 * and that scoped locks taken by two threads make 20000 increments each add up to exactly 40000.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/qmCriticalSection.h"

namespace {

TEST(CriticalSectionTest, ExcludesOtherThreadsAndNests)
{
    qmCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter());  // recursive
    section.Leave();
    bool otherEntered = true;
    std::thread other([&] { otherEntered = section.TryEnter(); });
    other.join();
    // TryEnter ran while this thread still held the section from the outer Enter, so it had to
    // fail.
    EXPECT_FALSE(otherEntered);
    section.Leave();

    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            qmScopedCriticalSection lock(section);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(40000, counter);
}

}  // namespace
