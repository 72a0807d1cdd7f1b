/*
 * Checks qmBoxVolume through a subclass whose position is fixed. GetWorldBox adds the minimum and
 * maximum offsets to that position and does not reorder them. Destroying a volume unlinks its
 * m_listNode from the list that holds it.
 */
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "framework/qmBoxVolume.h"

namespace {

// Overrides GetPosition to return a stored point, so the world box depends only on that point and
// the extents. The base is built with true and 2.5, which the first test reads back through
// IsActive and GetValue.
class PointVolume : public qmBoxVolume {
public:
    explicit PointVolume(const qmVec& position) : qmBoxVolume(true, 2.5f), m_position(position) {}
    void GetPosition(qmVec& out) const override { out = m_position; }
    qmVec m_position;
};

}  // namespace

TEST(qmBoxVolumeTest, WorldBoxIsThePositionPlusTheOffsets)
{
    struct Case {
        qmVec minOffset, maxOffset, expectedMin, expectedMax;
    };
    const qmVec p(10.0f, -2.0f, 1.0f);
    const Case cases[] = {
        // Zero offsets: a box of zero size at the position.
        {qmVec(), qmVec(), p, p},
        {qmVec(-1.0f, 0.0f, -0.5f), qmVec(1.0f, 3.0f, 0.5f), qmVec(9.0f, -2.0f, 0.5f), qmVec(11.0f, 1.0f, 1.5f)},
        // A minimum above the maximum is not reordered: negative half extent on x.
        {qmVec(2.0f, 0.0f, 0.0f), qmVec(-2.0f, 1.0f, 1.0f), qmVec(12.0f, -2.0f, 1.0f), qmVec(8.0f, -1.0f, 2.0f)},
    };
    // One volume serves every case, and each SetExtents call replaces the previous offsets.
    PointVolume volume(p);
    for (const Case& c : cases) {
        volume.SetExtents(c.minOffset, c.maxOffset);
        qmBox box;
        volume.GetWorldBox(box);
        ExpectVecNear(box.GetMin(), c.expectedMin, kFrameTolerance);
        ExpectVecNear(box.GetMax(), c.expectedMax, kFrameTolerance);
    }
    EXPECT_TRUE(volume.IsActive());
    EXPECT_FLOAT_EQ(volume.GetValue(), 2.5f);
}

TEST(qmBoxVolumeTest, DestroyedVolumeLeavesItsList)
{
    qmList<qmBoxVolume> list;
    PointVolume kept{qmVec()};
    list.PushBack(&kept.m_listNode);
    {
        // Destroyed when this block ends, with no call to remove it from the list, so the
        // destructor alone must unlink it.
        PointVolume gone{qmVec()};
        list.PushBack(&gone.m_listNode);
        EXPECT_EQ(list.GetSize(), 2u);
    }
    EXPECT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.GetFront(), &kept);
}
