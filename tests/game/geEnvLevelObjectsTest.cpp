// The level objects the level environment and the camera ask about: room
// bounds (the first listed room holding a point gives its box) and enemy
// patrol regions (does a box touch any of them).
#include <gtest/gtest.h>

#include "game/PatrolRegionComponent.h"
#include "game/RoomBound.h"

TEST(RoomBound, TheFirstRoomHoldingThePointGivesItsBox)
{
    f32 box[RoomBound::kBoundCount] = {-7, -7, -7, -7, -7, -7};
    EXPECT_FALSE(RoomBound::FindRoomBox(qmVec(1, 1, 0), box));
    EXPECT_EQ(box[RoomBound::kMinX], -7.0f);  // untouched

    // Given corner to corner the other way round; the second overlaps it.
    RoomBound hall(qmVec(10, 5, 2), qmVec(0, 0, -2));
    {
        RoomBound annex(qmVec(8, 0, -2), qmVec(20, 5, 2));
        ASSERT_TRUE(RoomBound::FindRoomBox(qmVec(9, 1, 0), box));
        const f32 hallBox[RoomBound::kBoundCount] = {0, 0, -2, 10, 5, 2};
        for (int i = 0; i < RoomBound::kBoundCount; ++i)
            EXPECT_EQ(box[i], hallBox[i]) << i;
        ASSERT_TRUE(RoomBound::FindRoomBox(qmVec(20, 5, 2), box));  // on the annex's corner
        EXPECT_EQ(box[RoomBound::kMaxX], 20.0f);
        EXPECT_FALSE(RoomBound::FindRoomBox(qmVec(15, 5.01f, 0), box));
    }
    // A room that has gone is not found.
    EXPECT_FALSE(RoomBound::FindRoomBox(qmVec(15, 1, 0), box));
    EXPECT_TRUE(RoomBound::FindRoomBox(qmVec(0, 0, 0), box));
}

TEST(PatrolRegionComponent, BoxesTouchingAnyRegion)
{
    EXPECT_FALSE(PatrolRegionComponent::IntersectsAnyRegion(qmVec(-100, -100, -100), qmVec(100, 100, 100)));
    PatrolRegionComponent left(qmVec(-4, 0, 0), qmVec(-2, 2, 1));
    PatrolRegionComponent right(qmVec(4, 2, 1), qmVec(2, 0, 0));  // corners either way round
    EXPECT_EQ(PatrolRegionComponent::GetRegionCount(), 2u);
    const struct {
        qmVec min, max;
        bool touches;
    } cases[] = {
        {{-0.5f, 0.5f, 0}, {0.5f, 1.5f, 1}, false},  // between the two
        {{-2.5f, 0.5f, 0}, {-1.5f, 1.5f, 1}, true},  // overlaps the left one
        {{-2, 0.5f, 0}, {-1.5f, 1.5f, 1}, true},     // meets its face
        {{1, 0, 0}, {1.99f, 1, 1}, false},
        {{4, 2, 1}, {5, 3, 2}, true},                // meets the right one's corner
        {{2.5f, 0.5f, 1.01f}, {3, 1, 2}, false},     // above it in z
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatrolRegionComponent::IntersectsAnyRegion(c.min, c.max), c.touches) << c.min.x << " " << c.max.x;
    right.SetRegion(qmVec(10, 10, 10), qmVec(11, 11, 11));
    EXPECT_FALSE(PatrolRegionComponent::IntersectsAnyRegion(qmVec(2.5f, 0.5f, 0), qmVec(3, 1, 1)));
}
