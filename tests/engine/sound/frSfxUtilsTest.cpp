/*
 * Checks the sound-effect geometry helpers against hand-worked tables. These cover the distance
 * from a point or a second rectangle to a rectangle, divided by a radius, building and querying
 * rectangles from two corners, and points on a circle in 3D. Rectangles are written as centre x,
 * centre y, half width and half height, held in cx, cy, hw and hh. Each case runs through the
 * helper and is compared within a small float tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/frSfxUtils.h"
#include "support/AssertRecorder.h"

namespace {

// Rectangle: centre (0, 0), half extents (2, 1), so x in [-2, 2], y in [-1, 1].
TEST(frSfxUtils, PointDistanceFactorIsTheGapToTheRectangleOverTheRadius)
{
    const frSfxRect rect{0.0f, 0.0f, 2.0f, 1.0f};
    struct Case {
        f32 radius, px, py, expected;
    };
    // Worked traces: (-7, 0) lies 5 left of the edge at x = -2, and 5 / 10 = 0.5. For (5, 5) the
    // gaps are 5 - 2 = 3 and 5 - 1 = 4, so the distance is sqrt(9 + 16) = 5 and 5 / 10 = 0.5. The
    // last case gives 3 / 2 = 1.5, so the factor is not clamped to 1. Points inside or on the
    // boundary give 0.
    const Case cases[] = {
        {10.0f, 0.5f, 0.5f, 0.0f},   // inside
        {10.0f, 2.0f, 0.0f, 0.0f},   // on the right edge
        {10.0f, -2.0f, -1.0f, 0.0f}, // on a corner
        {10.0f, -7.0f, 0.0f, 0.5f},  // 5 units left of the left edge
        {10.0f, 5.0f, 5.0f, 0.5f},   // 3 right, 4 above: 5 away
        {2.0f, 0.0f, -4.0f, 1.5f},   // 3 below
    };
    // The failing point is streamed into the message so a bad row can be identified without an
    // index.
    for (const Case& c : cases)
        EXPECT_NEAR(frSfxUtils::GetPointDistanceFactor(c.radius, c.px, c.py, rect), c.expected, 1e-6f)
            << c.px << "," << c.py;
}

TEST(frSfxUtils, RectDistanceFactorIsTheGapBetweenTheRectanglesOverTheRadius)
{
    const frSfxRect a{0.0f, 0.0f, 1.0f, 1.0f};
    struct Case {
        f32 radius;
        frSfxRect b;
        f32 expected;
    };
    // Rectangle a spans [-1, 1] on both axes. The first b spans x in [3, 5], a gap of 2, and 2 / 4
    // = 0.5. The third spans [4, 6] by [5, 7], giving gaps of 3 and 4, a Euclidean gap of 5, and 5
    // / 5 = 1. Overlapping or touching rectangles give 0.
    const Case cases[] = {
        {4.0f, {4.0f, 0.0f, 1.0f, 1.0f}, 0.5f},  // 2 apart along x
        {3.0f, {0.0f, 5.0f, 1.0f, 1.0f}, 1.0f},  // 3 apart along y
        {5.0f, {5.0f, 6.0f, 1.0f, 1.0f}, 1.0f},  // 3 and 4 apart: 5
        {1.0f, {1.5f, 0.5f, 1.0f, 1.0f}, 0.0f},  // overlapping
        {1.0f, {2.0f, 0.0f, 1.0f, 1.0f}, 0.0f},  // touching
    };
    for (const Case& c : cases)
        EXPECT_NEAR(frSfxUtils::GetRectDistanceFactor(c.radius, a, c.b), c.expected, 1e-6f) << c.b.cx << "," << c.b.cy;
}

TEST(frSfxUtils, ARadiusOfZeroOrLessIsReported)
{
    const frSfxRect rect{0.0f, 0.0f, 1.0f, 1.0f};
    // A fresh recorder per radius means the count of 2 is one report from each helper for that
    // radius. Zero and negative radii both return 0 rather than dividing.
    for (f32 radius : {0.0f, -1.0f}) {
        AssertRecorder reports;
        EXPECT_EQ(frSfxUtils::GetPointDistanceFactor(radius, 9.0f, 0.0f, rect), 0.0f);
        EXPECT_EQ(frSfxUtils::GetRectDistanceFactor(radius, rect, frSfxRect{9.0f, 0.0f, 1.0f, 1.0f}), 0.0f);
        EXPECT_EQ(reports.Count(), 2u);
        EXPECT_TRUE(reports.Saw("fRadius > 0.f"));
    }
}

TEST(frSfxUtils, RectangleHelpersFromCorners)
{
    // Corners given either way round give the same rectangle.
    for (const frSfxRect& r : {frSfxUtils::MakeRect(1.0f, 0.0f, 3.0f, 4.0f), frSfxUtils::MakeRect(3.0f, 4.0f, 1.0f, 0.0f)}) {
        EXPECT_FLOAT_EQ(r.cx, 2.0f);
        EXPECT_FLOAT_EQ(r.cy, 2.0f);
        EXPECT_FLOAT_EQ(r.hw, 1.0f);
        EXPECT_FLOAT_EQ(r.hh, 2.0f);
        f32 x = 0, y = 0;
        frSfxUtils::GetMinCorner(r, x, y);
        EXPECT_FLOAT_EQ(x, 1.0f);
        EXPECT_FLOAT_EQ(y, 0.0f);
        frSfxUtils::GetMaxCorner(r, x, y);
        EXPECT_FLOAT_EQ(x, 3.0f);
        EXPECT_FLOAT_EQ(y, 4.0f);
        frSfxUtils::GetSize(r, x, y);
        EXPECT_FLOAT_EQ(x, 2.0f);
        EXPECT_FLOAT_EQ(y, 4.0f);
        frSfxRect copy{};
        frSfxUtils::CopyRect(copy, r);
        EXPECT_FLOAT_EQ(copy.hh, 2.0f);
        // Containment includes the boundary: (1, 4) is a corner and counts. Points 0.01 outside
        // either edge do not count.
        EXPECT_TRUE(frSfxUtils::ContainsPoint(r, 1.0f, 4.0f));
        EXPECT_TRUE(frSfxUtils::ContainsPoint(r, 2.5f, 1.0f));
        EXPECT_FALSE(frSfxUtils::ContainsPoint(r, 0.99f, 2.0f));
        EXPECT_FALSE(frSfxUtils::ContainsPoint(r, 2.0f, 4.01f));
    }
}

TEST(frSfxUtils, PointOnCircleAgainstHandWorkedBases)
{
    struct Case {
        frSfxCircle circle;
        f32 angle, scale;
        qmVec expected;
    };
    // Approximation of pi / 2, so cosines of these angles are only near 0. This is why components
    // are compared within 1e-5 rather than exactly.
    const f32 half = 1.5707963f;
    // Normal +z: w = z x y = (-1, 0, 0), u = z x w = (0, -1, 0).
    // Normal +y: w = y x z = (1, 0, 0) (y x y is zero), u = y x w = (0, 0, -1).
    const Case cases[] = {
        {{qmVec(1, 2, 3), 2.0f, qmVec(0, 0, 1)}, 0.0f, 1.0f, qmVec(-1, 2, 3)},
        {{qmVec(1, 2, 3), 2.0f, qmVec(0, 0, 1)}, half, 0.5f, qmVec(1, 1, 3)},
        {{qmVec(1, 2, 3), 2.0f, qmVec(0, 0, 5)}, 2.0f * half, 1.0f, qmVec(3, 2, 3)},
        {{qmVec(0, 0, 0), 3.0f, qmVec(0, 1, 0)}, 0.0f, 1.0f, qmVec(3, 0, 0)},
        {{qmVec(0, 0, 0), 3.0f, qmVec(0, 1, 0)}, half, 1.0f, qmVec(0, 0, -3)},
    };
    for (const Case& c : cases) {
        const qmVec p = frSfxUtils::GetPointOnCircle(c.circle, c.angle, c.scale);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
}

}  // namespace
