// The rumble manager: the motor levels and the weakest accepted intensity
// (worked by hand: 0.3 i and 0.5 i + 0.05, together at least 0.18), the
// strongest request driving a pad, the pool of twenty, and StopAll.
#include <gtest/gtest.h>

#include "input/frRumbleManager.h"
#include "base/qmSystem.h"
#include "input/qmControllerData.h"
#include "support/AssertRecorder.h"

namespace {

class frRumbleManagerTest : public testing::Test {
protected:
    void SetUp() override { qmSystem::Init(); }  // the tick frequency of the requests' times
};

TEST_F(frRumbleManagerTest, IntensityGivesTheMotorLevelsAndTooWeakAskingsAreIgnored)
{
    struct Case {
        f32 intensity;
        bool accepted;
        f32 low;
        f32 high;
    };
    const Case cases[] = {
        {0.0f, false, 0.0f, 0.0f},    {0.1f, false, 0.0f, 0.0f},  // 0.03 + 0.10 = 0.13
        {0.17f, true, 0.051f, 0.135f},                            // 0.186
        {1.0f, true, 0.3f, 0.55f},
    };
    qmControllerData data;
    for (const Case& c : cases) {
        // A fresh manager for each case keeps earlier requests out of the count, and StopAll
        // zeroes the motor levels read through data before the next case.
        frRumbleManager rumble;
        rumble.Rumble(0, c.intensity, 2.0f);
        ASSERT_EQ(rumble.GetRequestCount(0), c.accepted ? 1u : 0u) << c.intensity;
        EXPECT_NEAR(data.GetLowMotorLevel(0), c.low, 1e-6f) << c.intensity;
        EXPECT_NEAR(data.GetHighMotorLevel(0), c.high, 1e-6f) << c.intensity;
        rumble.StopAll();
    }
}

TEST_F(frRumbleManagerTest, TheStrongestRequestDrivesItsPad)
{
    qmControllerData data;
    frRumbleManager rumble;
    // Three requests go to pad 2 and one to pad 3: 1.0 is the strongest on pad 2 and gives low 0.3
    // and high 0.55, while pad 3 gets 0.5 × 0.5 + 0.05 = 0.3; pad 1 has no request and stays at 0.
    rumble.Rumble(2, 0.4f, 5.0f);
    rumble.Rumble(2, 1.0f, 5.0f);
    rumble.Rumble(2, 0.6f, 5.0f);
    rumble.Rumble(3, 0.5f, 5.0f);
    EXPECT_EQ(rumble.GetRequestCount(2), 3u);
    ASSERT_NE(rumble.GetStrongest(2), nullptr);
    EXPECT_FLOAT_EQ(rumble.GetStrongest(2)->m_low, 0.3f);
    EXPECT_FLOAT_EQ(data.GetHighMotorLevel(2), 0.55f);
    EXPECT_FLOAT_EQ(data.GetHighMotorLevel(3), 0.3f);
    EXPECT_EQ(data.GetHighMotorLevel(1), 0.0f);

    // Pad 4 is out of range and takes no pool slot, so only the four accepted requests are gone
    // from the pool.
    rumble.Rumble(4, 1.0f, 1.0f);  // not a pad
    EXPECT_EQ(rumble.GetFreeCount(), frRumbleManager::kRequestCount - 4);
}

TEST_F(frRumbleManagerTest, ThePoolHoldsTwentyRequestsAndStopAllReturnsThem)
{
    qmControllerData data;
    frRumbleManager rumble;
    // There are 25 requests of 0.5, spread round-robin over pads 0 to 3; only 20 fit in the pool
    // and the rest are not held.
    for (u32 i = 0; i < 25; ++i)
        rumble.Rumble(i % 4, 0.5f, 60.0f);
    EXPECT_EQ(rumble.GetFreeCount(), 0u);
    EXPECT_EQ(rumble.GetRequestCount(0) + rumble.GetRequestCount(1) + rumble.GetRequestCount(2) +
                  rumble.GetRequestCount(3),
              20u);
    rumble.StopAll();
    EXPECT_EQ(rumble.GetFreeCount(), 20u);
    for (u32 pad = 0; pad < 4; ++pad) {
        EXPECT_EQ(rumble.GetRequestCount(pad), 0u);
        EXPECT_EQ(data.GetLowMotorLevel(pad), 0.0f);
        EXPECT_EQ(data.GetHighMotorLevel(pad), 0.0f);
    }
}

TEST_F(frRumbleManagerTest, AnUnknownRequestOrderIsReported)
{
    AssertRecorder asserts;
    frRumbleManager rumble;
    frRumbleManager::Request a = {0.3f, 0.55f, 1.0f, 0, true};
    frRumbleManager::Request b = {0.1f, 0.1f, 1.0f, 0, true};
    // In sort mode 0 a request comes first only when it is stronger, so the order is strict and a
    // compared with itself is false.
    EXPECT_TRUE(frRumbleManager::CompareRequests(&rumble, &a, &b));
    EXPECT_FALSE(frRumbleManager::CompareRequests(&rumble, &b, &a));
    EXPECT_FALSE(frRumbleManager::CompareRequests(&rumble, &a, &a));
    EXPECT_EQ(asserts.Count(), 0u);
    // Mode 1 is not a known order: the comparison reports it and answers false.
    rumble.SetSortMode(1);
    EXPECT_FALSE(frRumbleManager::CompareRequests(&rumble, &a, &b));
    EXPECT_TRUE(asserts.Saw("0"));
}

}  // namespace
