/*
 * Checks that qmSemaphore hands out counts until none are left, takes them back up to a limit,
 * reports a release past that limit, and lets Wait block until another thread releases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/qmSemaphore.h"
#include "support/AssertRecorder.h"

namespace {

TEST(SemaphoreTest, CountsAreTakenAndGivenBackUpToTheMaximum)
{
    // Two takes succeed and a third fails, so the start count is 2; releasing 3 refills it, and
    // one more release goes over the limit.
    qmSemaphore semaphore(2, 16, 3);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_FALSE(semaphore.TryWait());
    semaphore.Release(3);
    AssertRecorder rec;
    semaphore.Release(1);  // past the maximum
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("qmSemaphore::Release(ERROR) failed, error code: 298", rec.Reports()[0].message);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());

    std::thread releaser([&] { semaphore.Release(1); });
    EXPECT_TRUE(semaphore.Wait());
    releaser.join();
}

}  // namespace
