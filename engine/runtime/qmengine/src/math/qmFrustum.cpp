/*
 * Builds the six clipping planes of a view-projection matrix and tests spheres against them. The
 * plane order puts the four side planes first, so TestSphereSides reuses the loop by counting only
 * those.
 */
#include "math/qmFrustum.h"

#include "base/qmAssert.h"
#include "math/qmMatrix44.h"

qmFrustum::qmFrustum() {}

void qmFrustum::SetFromMatrix(const qmMatrix44& viewProjection)
{
    const f32* m = viewProjection.m;
    const f32* r0 = m;
    const f32* r1 = m + 4;
    const f32* r2 = m + 8;
    const f32* r3 = m + 12;
    // Each plane combines two matrix rows and is normalised below, so the distances in TestPlanes
    // are true distances.
    m_planes[kPlane_Left].Set(r3[0] + r0[0], r3[1] + r0[1], r3[2] + r0[2], r3[3] + r0[3]);
    m_planes[kPlane_Right].Set(r3[0] - r0[0], r3[1] - r0[1], r3[2] - r0[2], r3[3] - r0[3]);
    m_planes[kPlane_Top].Set(r3[0] - r1[0], r3[1] - r1[1], r3[2] - r1[2], r3[3] - r1[3]);
    m_planes[kPlane_Bottom].Set(r3[0] + r1[0], r3[1] + r1[1], r3[2] + r1[2], r3[3] + r1[3]);
    m_planes[kPlane_Near].Set(r2[0], r2[1], r2[2], r2[3]);
    m_planes[kPlane_Far].Set(r3[0] - r2[0], r3[1] - r2[1], r3[2] - r2[2], r3[3] - r2[3]);
    for (u32 i = 0; i < kPlane_Count; ++i) {
        m_planes[i].Normalize();
    }
}

void qmFrustum::GetPlane(qmPlane& out, u32 planeIdx) const
{
    QM_ASSERT(planeIdx < kPlane_Count);
    if (planeIdx >= kPlane_Count) {
        return;
    }
    out = m_planes[planeIdx];
}

bool qmFrustum::TestPlanes(const qmSphere& sphere, u32 planeCount) const
{
    for (u32 i = 0; i < planeCount; ++i) {
        // A sphere fails only when it is wholly behind a plane. With radius 1, a centre 0.5 behind
        // the plane still passes.
        if (m_planes[i].Distance(sphere.m_centre) < -sphere.m_radius) {
            return false;
        }
    }
    return true;
}

bool qmFrustum::TestSphere(const qmSphere& sphere) const
{
    return TestPlanes(sphere, kPlane_Count);
}

bool qmFrustum::TestSphereSides(const qmSphere& sphere) const
{
    return TestPlanes(sphere, kPlane_Bottom + 1);
}
