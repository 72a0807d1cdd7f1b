/*
 * Checks that a frustum built from a perspective projection yields six inward-facing unit planes
 * and culls spheres correctly. `MakeFrustum` supplies one shared test frustum, and `Box` with
 * `BoundingSphere` turns cubes into the spheres the culling tests take. `TestSphere` is compared
 * with `TestSphereSides` case by case: the near and far cases show that only the first uses the
 * depth planes. A camera-derived frustum and a default-constructed one are checked last.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/qmBox.h"
#include "math/qmFrustum.h"
#include "math/qmMatrix44.h"
#include "render/qmCamera.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

// This is 1/sqrt(2), so (1, 0, 1) scaled by it is the unit normal of the plane x = -z.
const f32 kRoot2 = 0.70710678f;

// Eye at the origin looking along +z: 90-degree field of view, square
// aspect, depth 1..100. The side planes are x = +-z and y = +-z.
qmFrustum MakeFrustum()
{
    qmFrustum frustum;
    frustum.SetFromMatrix(qmCamera::PerspectiveFov(kHalfPi, 1.0f, 1.0f, 100.0f));
    return frustum;
}

qmSphere BoundingSphere(const qmBox& box)
{
    // The radius is the half-diagonal, so the sphere holds every corner; for half 2 that is
    // 2*sqrt(3), about 3.46.
    return qmSphere(box.GetCentre(), box.GetExtents().Length());
}

qmBox Box(f32 x, f32 y, f32 z, f32 half)
{
    qmBox box;
    box.InitCentreExtents(qmVec(x, y, z), half, half, half);
    return box;
}

}  // namespace

TEST(qmFrustum, PlanesOfAPerspectiveViewPointInwardsWithUnitNormals)
{
    const qmFrustum frustum = MakeFrustum();
    // The entries follow the index order that `GetPlane` uses, and a point is inside when a*x +
    // b*y + c*z + d >= 0; for near, z - 1 >= 0.
    const qmPlane expected[qmFrustum::kPlane_Count] = {
        qmPlane(kRoot2, 0.0f, kRoot2, 0.0f),   // left: x >= -z
        qmPlane(-kRoot2, 0.0f, kRoot2, 0.0f),  // right: x <= z
        qmPlane(0.0f, -kRoot2, kRoot2, 0.0f),  // top: y <= z
        qmPlane(0.0f, kRoot2, kRoot2, 0.0f),   // bottom: y >= -z
        qmPlane(0.0f, 0.0f, 1.0f, -1.0f),      // near: z >= 1
        qmPlane(0.0f, 0.0f, -1.0f, 100.0f),    // far: z <= 100
    };
    for (u32 i = 0; i < qmFrustum::kPlane_Count; ++i) {
        SCOPED_TRACE(i);
        qmPlane plane;
        frustum.GetPlane(plane, i);
        EXPECT_NEAR(plane.a, expected[i].a, 1e-5f);
        EXPECT_NEAR(plane.b, expected[i].b, 1e-5f);
        EXPECT_NEAR(plane.c, expected[i].c, 1e-5f);
        // `d` gets a looser tolerance because the far plane's `d` is 100, and float error grows
        // with magnitude.
        EXPECT_NEAR(plane.d, expected[i].d, 1e-3f);
    }
}

TEST(qmFrustum, GetPlanePastTheLastPlaneIsReportedAndLeavesTheOutputAlone)
{
    const qmFrustum frustum = MakeFrustum();
    AssertRecorder rec;
    qmPlane plane(1.0f, 2.0f, 3.0f, 4.0f);
    // An index equal to the count is one past the last plane.
    frustum.GetPlane(plane, qmFrustum::kPlane_Count);
    EXPECT_TRUE(rec.Saw("planeIdx < kPlane_Count"));
    EXPECT_EQ(plane.a, 1.0f);
    EXPECT_EQ(plane.d, 4.0f);
}

TEST(qmFrustum, CullsPointsSpheresAndBoxes)
{
    const qmFrustum frustum = MakeFrustum();
    struct Case {
        const char* what;
        qmSphere sphere;
        bool inside;
        bool insideSides;
    };
    // Left plane distance is kRoot2 * (x + z). At (-49.9, 0, 50) it is +0.07, inside. At (-50.5,
    // 0, 50) with radius 1 it is -0.35, within the radius. At (-52, 0, 50) it is -1.41, beyond it.
    // The cube at x = 70 lies 14.1 outside the right plane, well past its 3.46 radius.
    const Case cases[] = {
        {"point inside", qmSphere(0, 0, 50, 0), true, true},
        {"point just inside the left plane", qmSphere(-49.9f, 0, 50, 0), true, true},
        {"point just left of it", qmSphere(-50.1f, 0, 50, 0), false, false},
        {"sphere inside", qmSphere(10, -10, 50, 5), true, true},
        {"sphere straddling the left plane by less than its radius", qmSphere(-50.5f, 0, 50, 1), true, true},
        {"sphere beyond the left plane by more than its radius", qmSphere(-52, 0, 50, 1), false, false},
        {"sphere straddling the top plane", qmSphere(0, 51, 50, 1), true, true},
        {"sphere below the bottom plane", qmSphere(0, -60, 50, 1), false, false},
        {"sphere beyond the far plane", qmSphere(0, 0, 150, 1), false, true},
        {"sphere straddling the far plane", qmSphere(0, 0, 100.5f, 1), true, true},
        {"sphere in front of the near plane, on the axis", qmSphere(0, 0, 0.5f, 0.25f), false, true},
        {"sphere behind the eye", qmSphere(0, 0, -10, 1), false, false},
        {"box inside", BoundingSphere(Box(0, 0, 50, 2)), true, true},
        {"box straddling the right plane", BoundingSphere(Box(51, 0, 50, 2)), true, true},
        {"box outside the right plane", BoundingSphere(Box(70, 0, 50, 2)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The z = 150 and z = 0.5 cases fail here but pass `TestSphereSides`, so only this test
        // applies the near and far planes.
        EXPECT_EQ(frustum.TestSphere(c.sphere), c.inside);
        EXPECT_EQ(frustum.TestSphereSides(c.sphere), c.insideSides);
    }
}

TEST(qmFrustum, ACameraFrustumFollowsTheViewAndAClearedOneLetsEverythingPass)
{
    qmFrustum cleared;
    // A default frustum accepts even a point a million units out on every axis.
    EXPECT_TRUE(cleared.TestSphere(qmSphere(1e6f, -1e6f, 1e6f, 0.0f)));

    // The same view moved to x = 100: what was inside is now left of it.
    qmCamera camera;
    camera.m_projection = qmCamera::PerspectiveFov(kHalfPi, 1.0f, 1.0f, 100.0f);
    // The eye moves to x = 100 while the view direction stays +z, so the side planes become x -
    // 100 = +-z.
    camera.m_view = qmMatrix44::LookAt(qmVec(100, 0, 0), qmVec(100, 0, 1), qmVec(0, 1, 0));
    camera.UpdateViewProjection();
    // At (0, 0, 50) the left distance is kRoot2 * (-100 + 50), about -35, so the sphere is culled.
    EXPECT_FALSE(camera.GetFrustum().TestSphere(qmSphere(0, 0, 50, 1)));
    EXPECT_TRUE(camera.GetFrustum().TestSphere(qmSphere(100, 0, 50, 1)));
}
