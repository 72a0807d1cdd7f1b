// The six planes of a view volume, normals pointing inwards, extracted from a
// view-projection matrix, with sphere tests for culling.
#pragma once

#include "base/qmTypes.h"
#include "math/qmPlane.h"
#include "math/qmSphere.h"

struct qmMatrix44;

class qmFrustum {
public:
    enum {
        kPlane_Left = 0,
        kPlane_Right,
        kPlane_Top,
        kPlane_Bottom,
        kPlane_Near,
        kPlane_Far,
        kPlane_Count
    };

    // All six planes cleared (every sphere passes until SetFromMatrix).
    qmFrustum();

    // Planes of the volume -w <= x <= w, -w <= y <= w, 0 <= z <= w of the
    // clip space of viewProjection (rows r0..r3): left r3 + r0, right r3 - r0,
    // top r3 - r1, bottom r3 + r1, near r2, far r3 - r2, each normalised.
    void SetFromMatrix(const qmMatrix44& viewProjection);

    // Copies plane planeIdx; an index past the last plane is reported and
    // leaves out untouched.
    void GetPlane(qmPlane& out, u32 planeIdx) const;

    // False as soon as the centre lies more than the radius outside a plane.
    bool TestSphere(const qmSphere& sphere) const;
    // The same against the left, right, top and bottom planes only (no depth
    // limits).
    bool TestSphereSides(const qmSphere& sphere) const;

private:
    bool TestPlanes(const qmSphere& sphere, u32 planeCount) const;

    qmPlane m_planes[kPlane_Count];
};
