/*
 * Checks that a value stored through qmSyncFlag on one thread reads back on another after join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/qmSyncFlag.h"

namespace {

TEST(SyncFlagTest, OneThreadSetsAnotherSees)
{
    qmSyncFlag quit(0);
    std::thread setter([&] { quit.Set(1); });
    setter.join();
    EXPECT_EQ(1, quit.Get());
}

}  // namespace
