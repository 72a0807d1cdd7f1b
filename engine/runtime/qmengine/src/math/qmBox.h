// Axis-aligned box stored as centre and half extents (the centre first).
// Minimum corner = centre - half extents, maximum = centre + half extents.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmMatrix44;
struct qmOrientedBox;

struct qmBox {
    qmVec m_centre;
    qmVec m_halfExtents;

    // All zero.
    qmBox() {}

    void InitCentreExtents(const qmVec& centre, f32 hx, f32 hy, f32 hz);
    void FromMinMax(const qmVec& min, const qmVec& max);
    void InitCopy(const qmBox& other) { *this = other; }
    void Assign(const qmBox& other) { *this = other; }
    // The box around an oriented box.
    void SetFromOriented(const qmOrientedBox& box);
    void SetExtents(const qmVec& halfExtents) { m_halfExtents = halfExtents; }

    const qmVec& GetCentre() const { return m_centre; }
    const qmVec& GetExtents() const { return m_halfExtents; }
    qmVec GetMin() const { return m_centre - m_halfExtents; }
    qmVec GetMax() const { return m_centre + m_halfExtents; }
    // 2 x half extents.
    qmVec GetSize() const { return m_halfExtents * 2.0f; }
    f32 GetVolume() const;
    void ScaleExtents(f32 factor) { m_halfExtents *= factor; }

    // Points on the faces are inside.
    bool ContainsPoint(const qmVec& p) const;
    bool Contains(const qmVec& p) const;
    // Boxes that touch overlap.
    bool Overlaps(const qmBox& other) const;
    bool OverlapsBox(const qmBox& other) const;
    // True when any of the six floats differ.
    bool operator!=(const qmBox& other) const;
    bool operator==(const qmBox& other) const { return !(*this != other); }

    // Make p the minimum (maximum) corner, keeping the other corner.
    void SetMin(const qmVec& p);
    void SetMax(const qmVec& p);

    // The overlap of this box and other into out (out may be this). Disjoint
    // boxes give negative half extents.
    void Intersection(const qmBox& other, qmBox& out) const;
    static qmBox& IntersectionOf(qmBox& out, const qmBox& a, const qmBox& b);
    // Grow to enclose other / p.
    void Merge(const qmBox& other);
    void AddPoint(const qmVec& p);
    // The box around this box under the affine matrix m (out may be this).
    void Transform(const qmMatrix44& m, qmBox& out) const;

    // A point drawn uniformly per axis inside the box, and the direction from
    // the centre to it (direction is left untouched when the point is the
    // centre).
    void RandomPoint(qmVec& point, qmVec& direction) const;
    // A point on a face of the box, pushed out or in by up to margin along
    // the face normal and spread over the face grown by margin; normal is the
    // face's outward unit axis. Faces of flat axes are not picked, except as
    // noted in the source.
    void RandomSurfacePoint(f32 margin, qmVec& point, qmVec& normal) const;
};
