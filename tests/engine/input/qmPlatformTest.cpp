// Platform hooks: the callback registry and the interrupt flag that follows
// the platform overlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/qmPlatform.h"
#include "steam/SteamApi.h"
#include "support/AssertRecorder.h"
#include "support/SteamTestProfile.h"

namespace {

// Each callback appends its name and argument, so the vector shows both the order and the value
// every raise delivered.
std::vector<std::string> s_calls;
void First(s32 value) { s_calls.push_back("first " + std::to_string(value)); }
void Second(s32 value) { s_calls.push_back("second " + std::to_string(value)); }
void Filler(s32) {}
// Unregisters Second from type 1 while type 1's callbacks are being raised.
void RemovesSecond(s32)
{
    s_calls.push_back("remover");
    qmPlatform::UnregisterCallback(1, Second);
}

class PlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_calls.clear();
        qmPlatform::Init();
        // Baseline taken after Init so TearDown can check the test gave back every slot it took.
        m_free = qmPlatform::GetFreeCallbackSlots();
    }
    void TearDown() override
    {
        for (u32 type = 0; type < qmPlatform::kCallbackTypeCount; ++type) {
            for (qmPlatformCallback f : {First, Second, Filler, RemovesSecond}) {
                // Unregister removes one matching record per call, so this repeats until the count
                // stops falling; before starts at ~0u so the body runs at least once.
                for (u32 before = ~0u; before != qmPlatform::GetCallbackCount(type);) {
                    before = qmPlatform::GetCallbackCount(type);
                    qmPlatform::UnregisterCallback(type, f);
                }
            }
        }
        EXPECT_EQ(qmPlatform::GetFreeCallbackSlots(), m_free);
    }
    u32 m_free = 0;
};

TEST_F(PlatformTest, CallbacksAreKeptPerTypeInOrder)
{
    qmPlatform::RegisterCallback(3, First);
    qmPlatform::RegisterCallback(3, Second);
    qmPlatform::RegisterCallback(3, First);
    qmPlatform::RegisterCallback(0, Second);
    qmPlatform::RaiseCallbacks(3, 7);
    // Registration order is kept, and a duplicate registration is stored and called again.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"first 7", "second 7", "first 7"}));

    // Unregistering removes the first matching record of that type only;
    // an unknown registration changes nothing.
    qmPlatform::UnregisterCallback(3, First);
    qmPlatform::UnregisterCallback(2, First);
    qmPlatform::UnregisterCallback(0, First);
    // Type 3 lost one First of three; type 0 keeps its Second since only First was named there.
    EXPECT_EQ(qmPlatform::GetCallbackCount(3), 2u);
    EXPECT_EQ(qmPlatform::GetCallbackCount(0), 1u);
    s_calls.clear();
    qmPlatform::RaiseCallbacks(3, 1);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"second 1", "first 1"}));

    // A callback may change the registry while callbacks run.
    qmPlatform::RegisterCallback(1, RemovesSecond);
    qmPlatform::RegisterCallback(1, Second);
    // RemovesSecond runs first and takes Second out; one record is expected to remain.
    qmPlatform::RaiseCallbacks(1, 0);
    EXPECT_EQ(qmPlatform::GetCallbackCount(1), 1u);

    AssertRecorder rec;
    qmPlatform::RegisterCallback(4, First);
    qmPlatform::RaiseCallbacks(9, 0);
    // The test expects one report each for registering on type 4 and raising type 9.
    EXPECT_EQ(rec.Count(), 2u);
}

TEST_F(PlatformTest, TheRegistryHoldsAtMost128Callbacks)
{
    const u32 free = qmPlatform::GetFreeCallbackSlots();
    // Fills every free slot, spread over types 0 to 3 by i % 4.
    for (u32 i = 0; i < free; ++i)
        qmPlatform::RegisterCallback(i % 4, Filler);
    EXPECT_EQ(qmPlatform::GetFreeCallbackSlots(), 0u);
    {
        AssertRecorder rec;
        qmPlatform::RegisterCallback(2, First);
        EXPECT_TRUE(rec.Saw("qmPlatform::RegisterCallback(ERROR) : Out of callback slots, does "
                            "qmPlatform::s_maxCallbacks need to be raised?"));
    }
    // The refused registration left nothing on type 2 but Filler, which records nothing.
    qmPlatform::RaiseCallbacks(2, 5);
    EXPECT_TRUE(s_calls.empty());
    // A freed slot can be taken again.
    qmPlatform::UnregisterCallback(2, Filler);
    qmPlatform::RegisterCallback(2, First);
    qmPlatform::RaiseCallbacks(2, 5);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"first 5"}));
    EXPECT_EQ(qmPlatform::s_maxCallbacks, 128u);
}

TEST_F(PlatformTest, InterruptFlagFollowsTheOverlay)
{
    SteamTestProfile profile;
    ASSERT_TRUE(profile.Ok());
    ASSERT_TRUE(SteamAPI_Init());

    EXPECT_FALSE(qmPlatform::IsInterruptActive());
    steam::GameOverlayActivated_t shown = {1};
    steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));
    // SteamAPI_RunCallbacks delivers the posted overlay-shown event, which is expected to set the
    // flag.
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(qmPlatform::IsInterruptActive());
    qmPlatform::Init();  // clears the flag, keeps one registration
    EXPECT_FALSE(qmPlatform::IsInterruptActive());
    steam::PostCallback(steam::kCallbackGameOverlayActivated, &shown, sizeof(shown));
    steam::GameOverlayActivated_t hidden = {0};
    steam::PostCallback(steam::kCallbackGameOverlayActivated, &hidden, sizeof(hidden));
    // Shown then hidden in one pump: the flag follows the last event.
    SteamAPI_RunCallbacks();
    EXPECT_FALSE(qmPlatform::IsInterruptActive());
}

}  // namespace
