// qmSphere's box and matrix conversions, and the segment-range test kept
// beside the vector.
#include <gtest/gtest.h>

#include "math/qmBox.h"
#include "math/qmMatrix44.h"
#include "math/qmSphere.h"
#include "support/MathExpect.h"

TEST(qmSphere, FromBoxTakesTheCentreAndTheHalfExtentLength)
{
    qmBox box;
    box.InitCentreExtents(qmVec(1, 2, 3), 2, 3, 6);
    qmSphere sphere(9, 9, 9, 9);
    sphere.FromBox(box);
    ExpectVecNear(sphere.GetCentre(), qmVec(1, 2, 3));
    EXPECT_FLOAT_EQ(sphere.GetRadius(), 7.0f);  // sqrt(4 + 9 + 36)
    sphere.SetRadius(0.5f);
    EXPECT_FLOAT_EQ(sphere.m_radius, 0.5f);
}

TEST(qmSphere, TransformMovesTheCentreAndScalesByTheLongestAxis)
{
    const qmSphere sphere(1, 0, 0, 2);
    const struct {
        const char* name;
        qmMatrix44 m;
        qmVec centre;
        f32 radius;
    } cases[] = {
        {"identity", qmMatrix44(), qmVec(1, 0, 0), 2.0f},
        // A quarter turn about z, then a move by (5, 0, 0): the radius keeps.
        {"turn and move", [] {
             qmMatrix44 m = qmMatrix44::FromAxes(qmVec(0, -1, 0), qmVec(1, 0, 0), qmVec(0, 0, 1));
             m.SetTranslation(qmVec(5, 0, 0));
             return m;
         }(),
         qmVec(5, 1, 0), 2.0f},
        // Scales 2, 3 and 0.5 on the axes: the longest, 3, bounds the sphere.
        {"non-uniform scale", qmMatrix44::FromAxes(qmVec(2, 0, 0), qmVec(0, 3, 0), qmVec(0, 0, 0.5f)),
         qmVec(2, 0, 0), 6.0f},
        // A column (0, 3, 4) is 5 long although no element exceeds 4.
        {"skewed column", qmMatrix44::FromAxes(qmVec(1, 0, 0), qmVec(0, 1, 3), qmVec(0, 0, 4)), qmVec(1, 0, 0),
         10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmSphere out;
        sphere.Transform(c.m, out);
        ExpectVecNear(out.GetCentre(), c.centre);
        EXPECT_NEAR(out.GetRadius(), c.radius, 1e-5f);
        qmSphere inPlace = sphere;
        inPlace.Transform(c.m, inPlace);
        ExpectVecNear(inPlace.GetCentre(), c.centre);
        EXPECT_NEAR(inPlace.GetRadius(), c.radius, 1e-5f);
    }
}

TEST(qmSphere, IsWithinSegmentRangeKeepsToTheSegmentsReachFromBothEnds)
{
    const qmVec a(0, 0, 0), b(4, 0, 0);
    const struct {
        qmVec p;
        bool within;
    } cases[] = {
        {qmVec(2, 0, 0), true},    // the middle
        {qmVec(0, 0, 0), true},    // an end: 0 and 4 from the ends
        {qmVec(4, 0, 0), true},
        {qmVec(2, 3, 0), true},    // off the line: 13 <= 16 from both ends
        {qmVec(2, 3.5f, 0), false},  // 16.25 > 16
        {qmVec(-0.5f, 0, 0), false},  // 4.5 from b
        {qmVec(4.5f, 0, 0), false},
        {qmVec(0, 4, 0), false},   // exactly 4 from a, sqrt(32) from b
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWithinSegmentRange(c.p, a, b), c.within) << c.p.x << " " << c.p.y;
    // A segment of no length holds only its own point.
    EXPECT_TRUE(IsWithinSegmentRange(a, a, a));
    EXPECT_FALSE(IsWithinSegmentRange(qmVec(0, 1e-3f, 0), a, a));
}
