/*
 * Exercises `qmPlane` as (a, b, c, d), with a*x + b*y + c*z + d as the signed distance once the
 * normal is a unit vector. All the geometric cases use `kFloor`, the plane y = 2, whose inner side
 * lies above it. `Normalize` is checked for its returned length and its zero-normal case. The
 * `IntersectLine` and `ClipSegment` cases fix which point is written for each direction and side.
 */
#include <gtest/gtest.h>

#include "math/qmPlane.h"
#include "support/MathExpect.h"

namespace {

// The plane y = 2 with its inner side above.
const qmPlane kFloor(0.0f, 1.0f, 0.0f, -2.0f);

}  // namespace

TEST(qmPlane, NormalizeScalesAllFourTermsAndLeavesAZeroNormalAlone)
{
    qmPlane p(0.0f, 3.0f, 4.0f, 10.0f);
    // The normal (0, 3, 4) has length 5, and all four terms are divided by it, so d = 10 / 5 = 2.
    EXPECT_FLOAT_EQ(p.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(p.a, 0.0f);
    EXPECT_FLOAT_EQ(p.b, 0.6f);
    EXPECT_FLOAT_EQ(p.c, 0.8f);
    EXPECT_FLOAT_EQ(p.d, 2.0f);

    qmPlane flat(0.0f, 0.0f, 0.0f, 7.0f);
    EXPECT_EQ(flat.Normalize(), 0.0f);
    EXPECT_EQ(flat.d, 7.0f);  // no division by zero
}

TEST(qmPlane, DistanceProjectionAndContainment)
{
    // The distance is y - 2, so a height of 5 gives 3 and a height of -1 gives -3.
    EXPECT_FLOAT_EQ(kFloor.Distance(qmVec(1.0f, 5.0f, 3.0f)), 3.0f);
    EXPECT_FLOAT_EQ(kFloor.Distance(qmVec(1.0f, -1.0f, 3.0f)), -3.0f);

    qmVec foot;
    // The foot is the point minus its distance times the normal: (1, 5, 3) minus 3 * (0, 1, 0).
    kFloor.ProjectPoint(qmVec(1.0f, 5.0f, 3.0f), foot);
    ExpectVecNear(foot, qmVec(1.0f, 2.0f, 3.0f));

    EXPECT_TRUE(kFloor.ContainsPoint(qmVec(7.0f, 2.0f, -1.0f)));
    // An offset of only 0.001 already counts as off the plane.
    EXPECT_FALSE(kFloor.ContainsPoint(qmVec(7.0f, 2.001f, -1.0f)));
}

TEST(qmPlane, IntersectLineCases)
{
    const qmVec kUntouched(9.0f, 9.0f, 9.0f);
    struct Case {
        const char* what;
        qmVec origin;
        qmVec direction;
        u32 result;
        qmVec out;
    };
    // A direction against the normal yields a point even when the crossing lies behind the origin.
    // A direction along the normal yields none unless the origin is on the plane. A parallel line
    // gives `OnPlane` with the origin copied, or `None` with the output zeroed.
    const Case cases[] = {
        {"falling onto the plane", qmVec(0, 5, 0), qmVec(0, -1, 0), qmPlane::kIntersect_Point, qmVec(0, 2, 0)},
        {"falling, crossing behind the origin", qmVec(0, 0, 0), qmVec(0, -1, 0), qmPlane::kIntersect_Point,
         qmVec(0, 2, 0)},
        {"slanted", qmVec(1, 6, 0), qmVec(1, -2, 0), qmPlane::kIntersect_Point, qmVec(3, 2, 0)},
        {"rising along the normal", qmVec(0, 0, 0), qmVec(0, 1, 0), qmPlane::kIntersect_None, kUntouched},
        {"rising from the plane", qmVec(0, 2, 0), qmVec(0, 1, 0), qmPlane::kIntersect_Point, qmVec(0, 2, 0)},
        {"parallel on the plane", qmVec(1, 2, 1), qmVec(1, 0, 0), qmPlane::kIntersect_OnPlane, qmVec(1, 2, 1)},
        {"parallel off the plane", qmVec(1, 3, 1), qmVec(1, 0, 0), qmPlane::kIntersect_None, qmVec(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Presetting the output shows which cases leave it unwritten.
        qmVec out = kUntouched;
        EXPECT_EQ(kFloor.IntersectLine(c.origin, c.direction, out), c.result);
        ExpectVecNear(out, c.out);
    }
}

TEST(qmPlane, ClipSegmentCases)
{
    struct Case {
        const char* what;
        qmVec start;
        qmVec end;
        qmVec out;
    };
    // Crossing downwards from (1, 5) to (4, -1), the plane is reached at t = (5 - 2) / 6 = 0.5,
    // which gives x = 2.5. In the other cases, the foot of the end or of the start is written
    // instead. The float-maximum case must still land on (3, 2, -2) without overflow.
    const Case cases[] = {
        {"crossing downwards", qmVec(1, 5, 0), qmVec(4, -1, 0), qmVec(2.5f, 2, 0)},
        {"ending above the plane: the end's foot", qmVec(1, 5, 0), qmVec(4, 3, 0), qmVec(4, 2, 0)},
        {"starting above the plane going up: the start's foot", qmVec(1, 3, 0), qmVec(4, 5, 0), qmVec(1, 2, 0)},
        {"rising through the plane: the start's foot", qmVec(1, 0, 0), qmVec(4, 4, 0), qmVec(1, 2, 0)},
        {"starting on the plane", qmVec(1, 2, 0), qmVec(3, 5, 0), qmVec(1, 2, 0)},
        {"to the largest float", qmVec(3, 7, -2), qmVec(3, -3.4028235e38f, -2), qmVec(3, 2, -2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmVec out;
        kFloor.ClipSegment(c.start, c.end, out);
        ExpectVecNear(out, c.out);
    }
}
