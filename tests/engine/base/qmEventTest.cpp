/*
 * Checks both reset modes of qmEvent: auto-reset releases one waiter per Set, and manual-reset
 * stays signalled through repeated waits until Reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/qmEvent.h"
#include "win32/Sync.h"

namespace {

TEST(EventTest, AutoResetWakesOneWaiterPerSet)
{
    qmEvent event(true);
    std::atomic<int> woken{0};
    std::thread a([&] { event.Wait(); ++woken; });
    std::thread b([&] { event.Wait(); ++woken; });
    event.Set();
    // The pause gives both waiters time to run, so a Set that freed both would show up as a count
    // of 2.
    Sleep(50);
    EXPECT_EQ(1, woken.load());
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(2, woken.load());
}

TEST(EventTest, ManualResetStaysSignalledUntilReset)
{
    qmEvent event(false);
    event.Set();
    event.Wait();
    event.Wait();  // still signalled
    event.Reset();
    std::atomic<bool> passed{false};
    std::thread waiter([&] { event.Wait(); passed = true; });
    // The pause gives the waiter time to pass if Reset had not taken effect.
    Sleep(50);
    EXPECT_FALSE(passed.load());
    event.Set();
    waiter.join();
    EXPECT_TRUE(passed.load());
}

}  // namespace
