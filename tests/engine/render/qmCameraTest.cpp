/*
 * Tests for qmCamera check its projection math against hand-computed matrices and projected
 * depths. Helpers compare matrices exactly to a default qmMatrix44, compute clip z over clip w for
 * a point, and build a camera at the origin looking along +z with depth 1..11. The tests show the
 * call order the camera needs: setting m_projection or m_view changes nothing derived until
 * UpdateViewProjection, and the inverse is only filled by UpdateInverseViewProjection. Degenerate
 * input and misuse are checked through AssertRecorder, which captures the reported assertion text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/qmCamera.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

// Compares every element exactly, with no tolerance, to a default-constructed qmMatrix44, which
// these tests also use as the identity when multiplying by the inverse.
bool IsIdentity(const qmMatrix44& m)
{
    const qmMatrix44 identity;
    for (int i = 0; i < 16; ++i) {
        if (m.m[i] != identity.m[i]) {
            return false;
        }
    }
    return true;
}

// Depth of p after the projection m (clip z / clip w).
f32 ProjectedDepth(const qmMatrix44& m, const qmVec& p)
{
    // Treats p as (x, y, z, 1) and takes rows 2 and 3 of m, so for the test projection (m22 1.1,
    // m23 -1.1, m32 1) a point at z 11 gives (12.1 - 1.1) / 11 = 1.
    const f32 z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
    const f32 w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    return z / w;
}

// Looking along +z from the origin: 90 degrees, square, depth 1..11.
qmCamera MakePerspectiveCamera()
{
    qmCamera camera;
    // The view stays identity, so after the update the view-projection equals this projection.
    camera.m_projection = qmCamera::PerspectiveFov(kHalfPi, 1.0f, 1.0f, 11.0f);
    camera.UpdateViewProjection();
    return camera;
}

}  // namespace

TEST(qmCamera, StartsAsAnIdentityCamera)
{
    qmCamera camera;
    EXPECT_TRUE(IsIdentity(camera.GetProjection()));
    EXPECT_TRUE(IsIdentity(camera.GetView()));
    EXPECT_TRUE(IsIdentity(camera.GetViewProjection()));
    EXPECT_TRUE(IsIdentity(camera.GetInverseViewProjection()));
    EXPECT_EQ(camera.GetPosition(), qmVec(0, 0, 0));
    // A default camera has a zero forward vector, and its identity projection does not count as
    // perspective.
    EXPECT_EQ(camera.m_forward, qmVec(0, 0, 0));
    EXPECT_FALSE(camera.IsPerspective());
    camera.SetPosition(qmVec(1, 2, 3));
    EXPECT_EQ(camera.GetPosition(), qmVec(1, 2, 3));
}

TEST(qmCamera, PerspectiveProjectionMatchesHandComputedMatrices)
{
    struct Case {
        f32 fovY, aspect, nearZ, farZ;
        f32 m00, m11, m22, m23;
    };
    // Expected terms follow m00 = 1 / (tan(fov/2) * aspect), m11 = 1 / tan(fov/2), m22 = far /
    // (far - near) and m23 = -near * far / (far - near); for the first case 1 / (1 * 2) = 0.5 and
    // 11 / 10 = 1.1.
    const Case cases[] = {
        {kHalfPi, 2.0f, 1.0f, 11.0f, 0.5f, 1.0f, 1.1f, -1.1f},
        // tan(fov / 2) = 0.5, 16:9, the gameplay camera's 100..2000.
        {2.0f * std::atan(0.5f), 16.0f / 9.0f, 100.0f, 2000.0f, 1.125f, 2.0f, 2000.0f / 1900.0f,
         -200000.0f / 1900.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farZ);
        const qmMatrix44 p = qmCamera::PerspectiveFov(c.fovY, c.aspect, c.nearZ, c.farZ);
        qmMatrix44 expected;
        for (int i = 0; i < 16; ++i) {
            expected.m[i] = 0.0f;
        }
        expected(0, 0) = c.m00;
        expected(1, 1) = c.m11;
        expected(2, 2) = c.m22;
        expected(2, 3) = c.m23;
        expected(3, 2) = 1.0f;
        ExpectMatrixNear(p, expected, 1e-4f);
        // Near must map to depth 0 and far to 1: with the first case, (1.1 * 1 - 1.1) / 1 = 0.
        EXPECT_NEAR(ProjectedDepth(p, qmVec(0, 0, c.nearZ)), 0.0f, 1e-5f);
        EXPECT_NEAR(ProjectedDepth(p, qmVec(0, 0, c.farZ)), 1.0f, 1e-5f);

        qmCamera camera;
        camera.m_projection = p;
        // Aspect and field of view are read back from the matrix terms alone, with no other state
        // set on this camera.
        EXPECT_TRUE(camera.IsPerspective());
        EXPECT_NEAR(camera.GetAspectRatio(), c.aspect, 1e-5f);
        EXPECT_NEAR(camera.GetFovY(), c.fovY, 1e-5f);
    }
}

TEST(qmCamera, DegeneratePerspectiveIsReportedAndGivesTheIdentity)
{
    const f32 cases[][4] = {
        {0.0f, 1.0f, 1.0f, 10.0f},   // no field of view
        {kHalfPi, 0.0f, 1.0f, 10.0f},  // no aspect
        {kHalfPi, 1.0f, 5.0f, 5.0f},   // no depth range
    };
    for (const auto& c : cases) {
        // A fresh recorder per case, so each degenerate input must raise its own report.
        AssertRecorder rec;
        EXPECT_TRUE(IsIdentity(qmCamera::PerspectiveFov(c[0], c[1], c[2], c[3])));
        EXPECT_TRUE(rec.Saw("qmCamera::PerspectiveFov(ERROR)"));
    }
}

TEST(qmCamera, PerspectiveQueriesOnAnOrthographicCameraAreReported)
{
    qmCamera camera;
    camera.InitDefault2D();
    AssertRecorder rec;
    EXPECT_EQ(camera.GetFovY(), 0.0f);
    EXPECT_EQ(camera.GetAspectRatio(), 0.0f);
    // Each of the two queries reports once, and the report text names the IsPerspective() check.
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(rec.Saw("IsPerspective()"));
}

TEST(qmCamera, Default2DCameraMapsTheVirtualScreen)
{
    qmCamera camera;
    camera.InitDefault2D();
    EXPECT_FALSE(camera.IsPerspective());
    EXPECT_TRUE(IsIdentity(camera.GetViewProjection()));  // until the owner updates it
    camera.UpdateViewProjection();

    struct Case {
        qmVec point;
        f32 width, height;
        f32 x, y;
    };
    // Output is the device coordinate times the given width and height, not half of it: (48, -27)
    // lands at 0.5 and -0.5, so 0.5 * 9.974026 = 4.987013 and -0.5 * 5.6103892 = -2.8051946.
    const Case cases[] = {
        {qmVec(96, 54, 0), 1.0f, 1.0f, 1.0f, 1.0f},
        {qmVec(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f},
        {qmVec(-96, -54, 0), 1.0f, 1.0f, -1.0f, -1.0f},
        {qmVec(48, -27, 0), 9.974026f, 5.6103892f, 4.987013f, -2.8051946f},
    };
    for (const Case& c : cases) {
        f32 x = -5.0f;
        f32 y = -5.0f;
        EXPECT_TRUE(camera.WorldToScreen(c.point, c.width, c.height, x, y));
        EXPECT_NEAR(x, c.x, 1e-5f);
        EXPECT_NEAR(y, c.y, 1e-5f);
        // Every point at z 0 gets the same depth, 99/199, whatever its x and y.
        EXPECT_NEAR(ProjectedDepth(camera.GetViewProjection(), c.point), 99.0f / 199.0f, 1e-6f);
    }
    qmMatrix44 copy;
    camera.CopyMatrix(copy);
    // CopyMatrix must give the view-projection bit for bit, hence the zero tolerance.
    ExpectMatrixNear(copy, camera.GetViewProjection(), 0.0f);
}

TEST(qmCamera, WorldToScreenOfAPointOnTheEyePlaneFails)
{
    const qmCamera camera = MakePerspectiveCamera();
    f32 x = 7.0f;
    f32 y = 7.0f;
    // At (1, 1, 0) clip w is 0, so the call fails and zeroes both outputs, overwriting the 7s.
    EXPECT_FALSE(camera.WorldToScreen(qmVec(1, 1, 0), 1.0f, 1.0f, x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // Clip w equals z = 4 here, so x = 2 / 4 = 0.5 and y = 1 / 4 = 0.25 with unit width and
    // height.
    EXPECT_TRUE(camera.WorldToScreen(qmVec(2, 1, 4), 1.0f, 1.0f, x, y));
    EXPECT_NEAR(x, 0.5f, 1e-5f);
    EXPECT_NEAR(y, 0.25f, 1e-5f);
}

TEST(qmCamera, ViewProjectionAndItsInverse)
{
    qmCamera camera;
    camera.m_projection = qmCamera::PerspectiveFov(kHalfPi, 1.0f, 1.0f, 11.0f);
    camera.m_view = qmMatrix44::LookAt(qmVec(0, 0, -10), qmVec(0, 0, 0), qmVec(0, 1, 0));
    camera.UpdateViewProjection();
    // The view applies first: world z = -9 is at the near distance, z = 1 at the far.
    EXPECT_NEAR(ProjectedDepth(camera.GetViewProjection(), qmVec(0, 0, -9)), 0.0f, 1e-5f);
    EXPECT_NEAR(ProjectedDepth(camera.GetViewProjection(), qmVec(0, 0, 1)), 1.0f, 1e-5f);
    EXPECT_TRUE(IsIdentity(camera.GetInverseViewProjection()));  // only on request

    camera.UpdateInverseViewProjection();
    qmMatrix44 product;
    qmMatrix44::Multiply(camera.GetViewProjection(), product, camera.GetInverseViewProjection());
    // The product with its inverse must be the identity within 1e-5.
    ExpectMatrixNear(product, qmMatrix44(), 1e-5f);

    // A singular projection keeps the last inverse.
    const qmMatrix44 before = camera.GetInverseViewProjection();
    for (int i = 0; i < 16; ++i) {
        camera.m_projection.m[i] = 0.0f;
    }
    camera.UpdateInverseViewProjection();
    ExpectMatrixNear(camera.GetInverseViewProjection(), before, 0.0f);
}

TEST(qmCamera, DepthBiasMovesTheDepthOfThePointsDistance)
{
    const qmCamera camera = MakePerspectiveCamera();
    struct Case {
        qmVec point;
        f32 bias;
        f32 m22;
    };
    // Moving a point at distance d to the depth of d + b with m23 kept needs m22 + 1.1 * b / (d *
    // (d + b)): for d 4 and b 1 that is 1.1 + 1.1 / 20, and for (3, 0, 4) d is the length 5, not
    // z.
    const Case cases[] = {
        {qmVec(0, 0, 4), 1.0f, 1.1f + 1.1f / 20.0f},   // d = 4
        {qmVec(3, 0, 4), 1.0f, 1.1f + 1.1f / 30.0f},   // d = 5, the full length
        {qmVec(0, 0, 4), -1.0f, 1.1f - 1.1f / 12.0f},  // towards the camera
        {qmVec(0, 0, 0), 1.0f, 1.1f},                  // at the eye: unchanged
        {qmVec(0, 0, 4), -4.0f, 1.1f},                 // bias + d = 0: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bias);
        qmMatrix44 out;
        // Only m22 differs from the plain projection; every other term must match.
        camera.GetProjectionWithDepthBias(out, c.bias, c.point);
        qmMatrix44 expected = camera.GetProjection();
        expected(2, 2) = c.m22;
        ExpectMatrixNear(out, expected, 1e-5f);
    }

    // With the view: the point at view distance 9 gets the depth of distance 10.
    qmCamera moved;
    moved.m_projection = camera.GetProjection();
    moved.m_view = qmMatrix44::LookAt(qmVec(0, 0, -5), qmVec(0, 0, 0), qmVec(0, 1, 0));
    moved.UpdateViewProjection();
    qmMatrix44 biased;
    moved.GetViewProjectionWithDepthBias(biased, 1.0f, qmVec(0, 0, 4));
    // The eye at z -5 puts (0, 0, 4) at distance 9, so a bias of 1 must give the unbiased depth of
    // distance 10.
    EXPECT_NEAR(ProjectedDepth(biased, qmVec(0, 0, 4)), ProjectedDepth(moved.GetProjection(), qmVec(0, 0, 10)), 1e-5f);
}

TEST(qmCamera, NearOffsetRebuildsTheDepthRange)
{
    const qmCamera camera = MakePerspectiveCamera();
    qmMatrix44 out;
    // The far plane moves to near + (1 - offset) * (far - near), 1 + 0.5 * 10 = 6, so m22 = 6 / 5
    // = 1.2 and m23 = -1 * 6 / 5 = -1.2.
    camera.GetProjectionWithNearOffset(out, 0.5f);  // far 11 -> 6
    qmMatrix44 expected = camera.GetProjection();
    expected(2, 2) = 1.2f;
    expected(2, 3) = -1.2f;
    ExpectMatrixNear(out, expected, 1e-5f);

    // Offset 0 keeps far at 11 and must reproduce the projection.
    camera.GetProjectionWithNearOffset(out, 0.0f);
    ExpectMatrixNear(out, camera.GetProjection(), 1e-5f);

    // Depth terms that give no depth range are copied as they are.
    qmCamera flat;
    flat.m_projection = qmMatrix44::Orthographic(10.0f, 10.0f, 0.0f, 1.0f);  // m22 = 1
    flat.GetProjectionWithNearOffset(out, 0.5f);
    ExpectMatrixNear(out, flat.GetProjection(), 0.0f);
    // When the rebuilt far is not beyond near, the projection is copied exactly rather than
    // rebuilt.
    for (f32 offset : {1.5f, 2.0f}) {  // far 11 -> -4 or -9: nothing left beyond near
        camera.GetProjectionWithNearOffset(out, offset);
        ExpectMatrixNear(out, camera.GetProjection(), 0.0f);
    }
}
