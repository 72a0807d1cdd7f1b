// Frame shapes (animation pixels) to query shapes (world units), against
// hand-worked values: 96.25 pixels make one world unit.
#include <gtest/gtest.h>

#include <cmath>

#include "math/qmMatrix44.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"
#include "physics/qmPhysicsShapes.h"
#include "support/MathExpect.h"

namespace {

// Frame values are divided by this, so kPixelsPerUnit pixels is exactly one world unit and
// kPixelsPerUnit / 2 is half a unit.
constexpr f32 kPixelsPerUnit = 96.25f;
// Absolute per-component slack for centres, radii, half extents and matrix entries, since cos(30°)
// and sqrt(0.5) are not exact in f32.
constexpr f32 kShapeTolerance = 1e-4f;

// Passes the three vectors straight to qmMatrix44::FromAxes, so the case tables can spell expected
// rotations as three vectors.
qmMatrix44 Rows(const qmVec& r0, const qmVec& r1, const qmVec& r2)
{
    return qmMatrix44::FromAxes(r0, r1, r2);
}

qmMatrix44 TurnZ(f32 degrees)
{
    const f32 c = std::cos(degrees * kPi / 180.0f), s = std::sin(degrees * kPi / 180.0f);
    // A turn of the given degrees about z; for 30 the first vector is (0.866, -0.5, 0) and the
    // second (0.5, 0.866, 0).
    return Rows(qmVec(c, -s, 0), qmVec(s, c, 0), qmVec(0, 0, 1));
}

}  // namespace

TEST(qmPhysicsShapes, CircleBecomesASphereUnderOwnerAndInstanceScales)
{
    // In world units: centre (1, 2), radius 0.5.
    const qmFrameCircle circle{kPixelsPerUnit, 2 * kPixelsPerUnit, kPixelsPerUnit / 2};
    const struct {
        const char* name;
        qmVec ownerScale;
        qmFrameShapeInstance instance;
        qmVec extra;
        qmVec centre;
        f32 radius;
    } cases[] = {
        {"no instance", qmVec(1, 1, 1), {}, qmVec(), qmVec(2, 4, 3), 0.5f},
        {"scaled, offset instance and extra offset", qmVec(2, 3, 1), {qmVec(0.5f, -1, 0), 1.5f, 0.5f}, qmVec(0, 0, 1),
         qmVec(4.5f, 4, 4), 1.5f},
        {"facing left mirrors x, keeps the radius", qmVec(-1, 1, 1), {}, qmVec(), qmVec(0, 4, 3), 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmFrameShapeOwner owner;
        owner.position = qmVec(1, 2, 3);
        owner.scale = c.ownerScale;
        qmSphere sphere;
        // Second case: the instance scales act per axis and its offset is added after them, so x =
        // 1 + 1 × 1.5 × 2 + 0.5 = 4.5, y = 2 + 2 × 0.5 × 3 − 1 = 4, z = 3 + 1 from the extra
        // offset, and the radius is 0.5 × 1.5 × 2 = 1.5. Third case: x = 1 − 1 = 0 while the
        // radius stays positive.
        MakeSphereFromFrameShape(circle, owner, c.instance, c.extra, sphere);
        ExpectVecNear(sphere.GetCentre(), c.centre, kShapeTolerance);
        EXPECT_NEAR(sphere.GetRadius(), c.radius, kShapeTolerance);
    }
}

TEST(qmPhysicsShapes, BoxBecomesAnOrientedBoxTurnedByCallerAndOwner)
{
    // In world units: centre (1, 0), size 2 by 1 (half extents 1 and 0.5), turned 30 degrees.
    const qmFrameBox frameBox{kPixelsPerUnit, 0, 2 * kPixelsPerUnit, kPixelsPerUnit, 30.0f};
    // s30 is exact; c30 comes from cos, so it matches the rounding inside TurnZ.
    const f32 c30 = std::cos(kPi / 6), s30 = 0.5f;
    const qmQuaternion quarterY(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0);  // +90 degrees about y
    const qmQuaternion quarterZ(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));  // +90 degrees about z
    const struct {
        const char* name;
        qmVec ownerScale;
        qmQuaternion ownerRotation;
        qmFrameShapeInstance instance;
        qmVec extra;
        qmQuaternion callerRotation;
        f32 callerScaleX;
        qmVec centre;
        qmVec halfExtents;
        qmMatrix44 rotation;
    } cases[] = {
        {"plain", qmVec(1, 1, 1), {}, {}, qmVec(), {}, 1.0f, qmVec(11, 0, 0), qmVec(1, 0.5f, 5), TurnZ(30)},
        {"facing left negates the angle", qmVec(-1, 1, 1), {}, {}, qmVec(), {}, 1.0f, qmVec(9, 0, 0),
         qmVec(1, 0.5f, 5), TurnZ(-30)},
        {"owner turned about y", qmVec(1, 1, 1), quarterY, {}, qmVec(), {}, 1.0f, qmVec(10, 0, -1),
         qmVec(1, 0.5f, 5), Rows(qmVec(0, 0, 1), qmVec(s30, c30, 0), qmVec(-c30, s30, 0))},
        {"caller turn and scale", qmVec(1, 1, 1), {}, {}, qmVec(), quarterZ, 2.0f, qmVec(10, 2, 0),
         qmVec(2, 0.5f, 5), TurnZ(120)},
        {"instance offset, scale and extra offset", qmVec(1, 1, 1), {}, {qmVec(0, 1, 0), 1.0f, 2.0f},
         qmVec(0, 0, 2), {}, 1.0f, qmVec(11, 1, 2), qmVec(1, 1, 5), TurnZ(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmFrameShapeOwner owner;
        owner.position = qmVec(10, 0, 0);
        owner.scale = c.ownerScale;
        owner.rotation = c.ownerRotation;
        qmOrientedBox box;
        // Caller case: x scale 2 takes the offset (1, 0, 0) to (2, 0, 0), half extent x to 2, and
        // the quarter turn about z moves it to (0, 2, 0), with the angle 30 + 90 = 120.
        // Owner-about-y case: the offset goes to (0, 0, -1) and the expected matrix is that turn
        // applied after TurnZ(30). Instance case: y scale 2 doubles the 0.5 half extent, and the
        // offset adds 1 to y after scaling.
        MakeOrientedBoxFromFrameShape(frameBox, owner, c.instance, c.extra, c.callerRotation, c.callerScaleX, 1.0f,
                                      box);
        ExpectVecNear(box.m_centre, c.centre, kShapeTolerance);
        ExpectVecNear(box.m_halfExtents, c.halfExtents, kShapeTolerance);
        ExpectMatrixNear(box.m_rotation, c.rotation, kShapeTolerance);
    }
}
