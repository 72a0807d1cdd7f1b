// A bounding sphere: centre and radius, in world units.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmBox;
struct qmMatrix44;

struct qmSphere {
    qmVec m_centre;
    f32 m_radius;

    qmSphere() : m_radius(0.0f) {}
    qmSphere(const qmVec& centre, f32 radius) : m_centre(centre), m_radius(radius) {}
    qmSphere(f32 x, f32 y, f32 z, f32 radius) : m_centre(x, y, z), m_radius(radius) {}

    // The sphere around box: its centre, radius the length of its half
    // extents.
    void FromBox(const qmBox& box);
    // out = this sphere under the affine matrix m: the centre transformed as a
    // point, the radius scaled by the longest of m's three axis columns (a
    // bound under non-uniform scale). out may be this.
    void Transform(const qmMatrix44& m, qmSphere& out) const;

    void SetRadius(f32 radius) { m_radius = radius; }
    f32 GetRadius() const { return m_radius; }
    const qmVec& GetCentre() const { return m_centre; }
};
