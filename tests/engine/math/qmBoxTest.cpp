/*
 * Checks qmBox, an axis-aligned box kept as a centre and half extents, through its corner
 * accessors, inclusive containment and overlap, intersection, merging, growing by points,
 * enclosing a transformed box or a qmOrientedBox, and random interior and surface sampling. MinMax
 * builds boxes from corners so each case reads as a range. Transform and SetFromOriented are
 * checked by moving every corner through the same rotation and testing it lies in the result grown
 * by 1e-4, which absorbs float error. The random tests seed their generators first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "math/qmBox.h"
#include "math/qmMatrix44.h"
#include "math/qmOrientedBox.h"
#include "math/qmQuaternion.h"
#include "math/qmRandom.h"
#include "support/MathExpect.h"

namespace {

// Centre is the midpoint of the corners and half extents are half the span, which is what the
// m_centre and m_halfExtents checks below compare.
qmBox MinMax(const qmVec& min, const qmVec& max)
{
    qmBox box;
    box.FromMinMax(min, max);
    return box;
}

}  // namespace

TEST(qmBox, CentreAndHalfExtentsDescribeTheCorners)
{
    const qmBox empty;
    EXPECT_EQ(empty.m_centre, qmVec());
    EXPECT_EQ(empty.m_halfExtents, qmVec());

    qmBox box = MinMax(qmVec(-1, 2, 3), qmVec(3, 4, 9));
    EXPECT_EQ(box.m_centre, qmVec(1, 3, 6));
    EXPECT_EQ(box.m_halfExtents, qmVec(2, 1, 3));
    EXPECT_EQ(box.GetMin(), qmVec(-1, 2, 3));
    EXPECT_EQ(box.GetMax(), qmVec(3, 4, 9));
    EXPECT_EQ(box.GetSize(), qmVec(4, 2, 6));
    // Volume is the product of the full sizes: 4 * 2 * 6 = 48.
    EXPECT_EQ(box.GetVolume(), 48.0f);
    // Scales the half extents about the same centre, so every side halves: (4, 2, 6) becomes (2,
    // 1, 3).
    box.ScaleExtents(0.5f);
    EXPECT_EQ(box.GetSize(), qmVec(2, 1, 3));

    // Moving one corner keeps the other.
    box = MinMax(qmVec(0, 0, 0), qmVec(4, 4, 4));
    // The max corner stays put, so both centre and half extents change.
    box.SetMin(qmVec(2, -2, 0));
    EXPECT_EQ(box.GetMin(), qmVec(2, -2, 0));
    EXPECT_EQ(box.GetMax(), qmVec(4, 4, 4));
    box.SetMax(qmVec(10, 10, 10));
    EXPECT_EQ(box.GetMin(), qmVec(2, -2, 0));
    EXPECT_EQ(box.GetMax(), qmVec(10, 10, 10));

    qmBox other;
    // Centre (6, 4, 5) with half extents 4, 6 and 5 spans (2, -2, 0) to (10, 10, 10), the same box
    // as above.
    other.InitCentreExtents(qmVec(6, 4, 5), 4, 6, 5);
    EXPECT_FALSE(box != other);
    other.m_halfExtents.z = 5.5f;
    EXPECT_TRUE(box != other);
}

TEST(qmBox, FacesAreInsideAndTouchingBoxesOverlap)
{
    // Boundaries count as inside: x = 2 on the max face and the min corner (0, 0, 0) are
    // contained, while 0.001 beyond a face is not.
    const qmBox box = MinMax(qmVec(0, 0, 0), qmVec(2, 2, 2));
    struct Case {
        qmVec p;
        bool inside;
    } points[] = {
        {qmVec(1, 1, 1), true},   {qmVec(2, 1, 1), true},     {qmVec(0, 0, 0), true},
        {qmVec(2.001f, 1, 1), false}, {qmVec(1, -0.001f, 1), false}, {qmVec(1, 1, 3), false},
    };
    for (const Case& c : points) {
        EXPECT_EQ(box.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(box.Contains(c.p), c.inside);
    }

    struct Pair {
        qmBox other;
        bool overlaps;
    } boxes[] = {
        {MinMax(qmVec(2, 0, 0), qmVec(3, 2, 2)), true},       // touching face
        {MinMax(qmVec(2, 2, 2), qmVec(3, 3, 3)), true},       // touching corner
        {MinMax(qmVec(2.01f, 0, 0), qmVec(3, 2, 2)), false},
        {MinMax(qmVec(0.5f, 0.5f, -5), qmVec(1, 1, 5)), true},
        {MinMax(qmVec(0, 3, 0), qmVec(2, 4, 2)), false},      // apart on one axis only
    };
    // Checked in both directions; touching faces or corners overlap, and a gap on any single axis
    // separates the boxes.
    for (const Pair& p : boxes) {
        EXPECT_EQ(box.Overlaps(p.other), p.overlaps);
        EXPECT_EQ(p.other.OverlapsBox(box), p.overlaps);
    }
}

TEST(qmBox, IntersectionMergeAndAddPoint)
{
    const qmBox a = MinMax(qmVec(0, 0, 0), qmVec(4, 4, 4));
    const qmBox b = MinMax(qmVec(2, -1, 3), qmVec(6, 1, 5));
    qmBox out;
    // IntersectionOf returns the box it wrote, so calls can be chained.
    EXPECT_EQ(&qmBox::IntersectionOf(out, a, b), &out);
    // Per axis the larger min and the smaller max: x from max(0, 2) = 2 to min(4, 6) = 4, y 0..1,
    // z 3..4.
    EXPECT_EQ(out.GetMin(), qmVec(2, 0, 3));
    EXPECT_EQ(out.GetMax(), qmVec(4, 1, 4));

    // Disjoint boxes give a negative extent on the separating axis.
    a.Intersection(MinMax(qmVec(5, 0, 0), qmVec(6, 1, 1)), out);
    // x runs from max(0, 5) = 5 to min(4, 6) = 4, so its half extent is (4 - 5) / 2 = -0.5.
    EXPECT_LT(out.m_halfExtents.x, 0.0f);

    // In place.
    qmBox c = a;
    // The output may be the box itself; the result matches the separate-output case.
    c.Intersection(b, c);
    EXPECT_EQ(c.GetMin(), qmVec(2, 0, 3));

    qmBox merged = a;
    merged.Merge(b);
    EXPECT_EQ(merged.GetMin(), qmVec(0, -1, 0));
    EXPECT_EQ(merged.GetMax(), qmVec(6, 4, 5));
    // Only the axes the point lies outside change: x to -3 and z to 9.
    merged.AddPoint(qmVec(-3, 2, 9));
    EXPECT_EQ(merged.GetMin(), qmVec(-3, -1, 0));
    EXPECT_EQ(merged.GetMax(), qmVec(6, 4, 9));
    merged.AddPoint(qmVec(1, 1, 1));  // inside: no change
    EXPECT_EQ(merged.GetMax(), qmVec(6, 4, 9));
}

TEST(qmBox, TransformEnclosesTheMovedCorners)
{
    const qmBox box = MinMax(qmVec(1, 0, 0), qmVec(3, 1, 2));

    // Quarter turn about z, then a translation.
    qmMatrix44 m;
    qmQuaternion::ToMatrix(qmQuaternion::FromAxisAngle(1.5707964f, qmVec(0, 0, 1)), m);
    m.SetTranslation(qmVec(10, 20, 30));
    qmBox out;
    // The quarter turn maps (x, y) to (-y, x): x 1..3 becomes y 1..3 and y 0..1 becomes x -1..0,
    // then adding (10, 20, 30) gives (9, 21, 30) to (10, 23, 32).
    box.Transform(m, out);
    ExpectVecNear(out.GetMin(), qmVec(9, 21, 30));
    ExpectVecNear(out.GetMax(), qmVec(10, 23, 32));

    // A general turn: every moved corner is inside and the box is tight
    // (each face is reached by some corner).
    qmQuaternion::ToMatrix(qmQuaternion::FromEuler(0.4f, 1.0f, -0.7f), m);
    m.SetTranslation(qmVec(-1, 2, 0.5f));
    box.Transform(m, out);
    const qmVec lo = box.GetMin(), hi = box.GetMax();
    // Start far out of range so the first corner replaces both.
    qmVec reachedMin(1e9f, 1e9f, 1e9f), reachedMax(-1e9f, -1e9f, -1e9f);
    qmBox grown = out;
    grown.m_halfExtents += qmVec(1e-4f, 1e-4f, 1e-4f);
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick min or max on x, y and z, giving each of the eight corners
        // once.
        const qmVec corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        qmVec moved;
        qmMatrix44::TransformPoint(m, corner, moved);
        EXPECT_TRUE(grown.ContainsPoint(moved));
        qmVecMin(reachedMin, moved, reachedMin);
        qmVecMax(reachedMax, moved, reachedMax);
    }
    // Every face of the result is reached by some corner, so the box is no larger than it needs to
    // be.
    ExpectVecNear(reachedMin, out.GetMin(), 1e-4f);
    ExpectVecNear(reachedMax, out.GetMax(), 1e-4f);

    // In place.
    qmBox same = box;
    same.Transform(m, same);
    EXPECT_FALSE(same != out);
}

TEST(qmBox, BoxAroundAnOrientedBox)
{
    // The default has zero centre and extents, and rotation entries 0 and 15 start at 1.
    const qmOrientedBox defaults;
    EXPECT_EQ(defaults.m_centre, qmVec());
    EXPECT_EQ(defaults.m_halfExtents, qmVec());
    EXPECT_EQ(defaults.m_rotation.m[0], 1.0f);
    EXPECT_EQ(defaults.m_rotation.m[15], 1.0f);

    qmMatrix44 turn;
    qmQuaternion::ToMatrix(qmQuaternion::FromAxisAngle(1.5707964f, qmVec(0, 0, 1)), turn);
    qmOrientedBox oriented;
    oriented.Set(qmVec(1, 2, 3), qmVec(4, 1, 0.5f), turn);
    EXPECT_EQ(oriented.m_centre, qmVec(1, 2, 3));
    EXPECT_EQ(oriented.m_halfExtents, qmVec(4, 1, 0.5f));
    EXPECT_EQ(oriented.m_rotation.m[4], turn.m[4]);

    qmBox box;
    // A quarter turn about z swaps the x and y extents: (4, 1, 0.5) becomes (1, 4, 0.5).
    box.SetFromOriented(oriented);
    EXPECT_EQ(box.m_centre, qmVec(1, 2, 3));
    ExpectVecNear(box.m_halfExtents, qmVec(1, 4, 0.5f));  // never negative

    // A general turn: the box holds every corner of the oriented box.
    qmQuaternion::ToMatrix(qmQuaternion::FromEuler(0.9f, -0.3f, 2.0f), turn);
    oriented.Set(qmVec(0, 0, 0), qmVec(3, 1, 2), turn);
    box.SetFromOriented(oriented);
    qmBox grown = box;
    grown.m_halfExtents += qmVec(1e-4f, 1e-4f, 1e-4f);
    for (int i = 0; i < 8; ++i) {
        // The corners are plus or minus the half extents (3, 1, 2); with the centre at zero, a
        // rotated corner is its world position.
        const qmVec local((i & 1) ? 3.0f : -3.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 2.0f : -2.0f);
        qmVec world;
        qmMatrix44::RotateVector(turn, local, world);
        EXPECT_TRUE(grown.ContainsPoint(world)) << i;
    }
}

TEST(qmBox, RandomPointLiesInsideAndPointsAwayFromTheCentre)
{
    qmRandom::Seed(12345u);
    qmBox box;
    box.InitCentreExtents(qmVec(5, -5, 1), 2, 0.5f, 3);
    for (int i = 0; i < 200; ++i) {
        qmVec point, direction;
        box.RandomPoint(point, direction);
        ASSERT_TRUE(box.ContainsPoint(point));
        // The direction comes back unit length and pointing from the centre toward the point.
        EXPECT_NEAR(direction.Length(), 1.0f, 1e-5f);
        const qmVec offset = point - box.m_centre;
        EXPECT_GT(qmVec::Dot(offset, direction), 0.0f);
    }

    // A point box: the direction has nothing to follow and is left alone.
    qmBox dot;
    dot.InitCentreExtents(qmVec(1, 2, 3), 0, 0, 0);
    qmVec point, direction(0, 0, 7);
    dot.RandomPoint(point, direction);
    EXPECT_EQ(point, qmVec(1, 2, 3));
    EXPECT_EQ(direction, qmVec(0, 0, 7));
}

TEST(qmBox, RandomSurfacePointsStayOnTheFacesOfNonFlatAxes)
{
    struct Case {
        qmVec half;
        bool faceAllowed[6];  // +x -x +y -y +z -z
    } cases[] = {
        {qmVec(1, 2, 3), {true, true, true, true, true, true}},
        {qmVec(0, 2, 3), {false, false, true, true, true, true}},
        {qmVec(1, 2, 0), {true, true, true, true, false, false}},
        {qmVec(1, 0, 3), {true, true, false, false, true, true}},
    };
    const float margin = 0.25f;
    qmRandom::Seed(777u);
    std::srand(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "half " << c.half.x << " " << c.half.y << " " << c.half.z);
        qmBox box;
        box.InitCentreExtents(qmVec(10, 20, 30), c.half.x, c.half.y, c.half.z);
        bool seen[6] = {};
        for (int i = 0; i < 600; ++i) {
            qmVec point, normal;
            box.RandomSurfacePoint(margin, point, normal);
            const float n[3] = {normal.x, normal.y, normal.z};
            // face is axis * 2, plus 1 for a negative normal, matching the +x -x +y -y +z -z order
            // of faceAllowed; a normal of (0, -1, 0) gives face 3.
            int face = -1;
            for (int axis = 0; axis < 3; ++axis) {
                if (n[axis] != 0.0f) {
                    ASSERT_EQ(face, -1) << "one axis only";
                    ASSERT_EQ(std::fabs(n[axis]), 1.0f);
                    face = axis * 2 + (n[axis] < 0.0f ? 1 : 0);
                }
            }
            ASSERT_NE(face, -1);
            // A zero half extent flattens that axis, and its two faces must never be picked.
            ASSERT_TRUE(c.faceAllowed[face]) << "face " << face;
            seen[face] = true;

            // Within margin of the face plane, and over the face grown by the
            // margin on the other axes.
            const qmVec offset = point - box.m_centre;
            const float o[3] = {offset.x, offset.y, offset.z};
            const float h[3] = {c.half.x, c.half.y, c.half.z};
            const int axis = face / 2;
            // The offset along the normal's axis times the normal's sign is the distance past the
            // centre, which must be within margin of the half extent.
            EXPECT_NEAR(o[axis] * n[axis], h[axis], margin + 1e-4f);
            for (int other = 0; other < 3; ++other) {
                if (other != axis) {
                    // On the other two axes the point may spread past the face edge by at most the
                    // margin.
                    EXPECT_LE(std::fabs(o[other]), h[other] + margin + 1e-4f);
                }
            }
        }
        for (int face = 0; face < 6; ++face) {
            if (c.faceAllowed[face]) {
                // With 600 draws, each allowed face is expected to be hit at least once.
                EXPECT_TRUE(seen[face]) << "face " << face << " never picked";
            }
        }
    }
}
