/*
 * Keeps an axis-aligned box as centre and half extents. Operations that work on corners read
 * GetMin and GetMax and write the result back through FromMinMax, which is why out may alias this.
 * Other methods build enclosing boxes from rotated boxes or matrices, test points and overlaps,
 * and draw random points inside the box or on its faces.
 */
#include "math/qmBox.h"

#include <cmath>
#include <cstdlib>

#include "math/qmMath.h"
#include "math/qmMatrix44.h"
#include "math/qmOrientedBox.h"
#include "math/qmRandom.h"

void qmBox::InitCentreExtents(const qmVec& centre, f32 hx, f32 hy, f32 hz)
{
    m_centre = centre;
    m_halfExtents.Set(hx, hy, hz);
}

void qmBox::FromMinMax(const qmVec& min, const qmVec& max)
{
    // For min (0,0,0) and max (2,4,6) the centre is (1,2,3) and the half extents (1,2,3); a min
    // above the max gives negative half extents.
    const qmVec centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
    const qmVec half((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f);
    m_centre = centre;
    m_halfExtents = half;
}

void qmBox::SetFromOriented(const qmOrientedBox& box)
{
    // The matrix takes box space to world space (column vectors), so the
    // extent along world axis i is the sum over j of |R[i][j]| e[j]: the
    // result encloses every corner whatever the turn.
    const f32* r = box.m_rotation.m;
    const qmVec& e = box.m_halfExtents;
    const f32 ex = qmFabs(e.x), ey = qmFabs(e.y), ez = qmFabs(e.z);
    m_centre = box.m_centre;
    // Row i of the rotation sits at r[4i] to r[4i+2].
    m_halfExtents.Set(qmFabs(r[0]) * ex + qmFabs(r[1]) * ey + qmFabs(r[2]) * ez,
                      qmFabs(r[4]) * ex + qmFabs(r[5]) * ey + qmFabs(r[6]) * ez,
                      qmFabs(r[8]) * ex + qmFabs(r[9]) * ey + qmFabs(r[10]) * ez);
}

f32 qmBox::GetVolume() const
{
    const qmVec size = GetSize();
    return size.x * size.y * size.z;
}

bool qmBox::ContainsPoint(const qmVec& p) const
{
    // Each axis is tested on its own, with <= so that points on a face count as inside.
    return qmFabs(m_centre.x - p.x) <= m_halfExtents.x && qmFabs(m_centre.y - p.y) <= m_halfExtents.y &&
           qmFabs(m_centre.z - p.z) <= m_halfExtents.z;
}

bool qmBox::Contains(const qmVec& p) const
{
    return ContainsPoint(p);
}

bool qmBox::Overlaps(const qmBox& other) const
{
    // The boxes overlap only if their centres are close enough on all three axes: on each one the
    // gap may be at most the sum of the two half extents.
    return qmFabs(m_centre.x - other.m_centre.x) <= m_halfExtents.x + other.m_halfExtents.x &&
           qmFabs(m_centre.y - other.m_centre.y) <= m_halfExtents.y + other.m_halfExtents.y &&
           qmFabs(m_centre.z - other.m_centre.z) <= m_halfExtents.z + other.m_halfExtents.z;
}

bool qmBox::OverlapsBox(const qmBox& other) const
{
    return Overlaps(other);
}

bool qmBox::operator!=(const qmBox& other) const
{
    return m_centre != other.m_centre || m_halfExtents != other.m_halfExtents;
}

void qmBox::SetMin(const qmVec& p)
{
    const qmVec max = GetMax();
    FromMinMax(p, max);
}

void qmBox::SetMax(const qmVec& p)
{
    const qmVec min = GetMin();
    FromMinMax(min, p);
}

void qmBox::Intersection(const qmBox& other, qmBox& out) const
{
    qmVec min;
    qmVec max;
    // The larger of the two minimums and the smaller of the two maximums bound the shared region.
    qmVecMax(GetMin(), other.GetMin(), min);
    qmVecMin(GetMax(), other.GetMax(), max);
    out.FromMinMax(min, max);
}

qmBox& qmBox::IntersectionOf(qmBox& out, const qmBox& a, const qmBox& b)
{
    a.Intersection(b, out);
    return out;
}

void qmBox::Merge(const qmBox& other)
{
    qmVec min;
    qmVec max;
    qmVecMin(GetMin(), other.GetMin(), min);
    qmVecMax(GetMax(), other.GetMax(), max);
    FromMinMax(min, max);
}

void qmBox::AddPoint(const qmVec& p)
{
    qmVec min;
    qmVec max;
    qmVecMin(GetMin(), p, min);
    qmVecMax(GetMax(), p, max);
    FromMinMax(min, max);
}

void qmBox::Transform(const qmMatrix44& m, qmBox& out) const
{
    const qmVec oldMin = GetMin();
    const qmVec oldMax = GetMax();
    const f32 mins[3] = {oldMin.x, oldMin.y, oldMin.z};
    const f32 maxs[3] = {oldMax.x, oldMax.y, oldMax.z};
    // The new bounds start at the translation column. Each matrix entry then adds whichever of
    // entry x min or entry x max is smaller (or larger), so a negative entry swaps the corners.
    // For a scale of -1 on x with old x from 1 to 3, the products are -1 and -3, giving new x from
    // -3 to -1.
    f32 newMin[3] = {m.m[3], m.m[7], m.m[11]};
    f32 newMax[3] = {m.m[3], m.m[7], m.m[11]};
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            const f32 a = m.m[4 * i + j] * mins[j];
            const f32 b = m.m[4 * i + j] * maxs[j];
            newMin[i] = newMin[i] + qmMin(a, b);
            newMax[i] = newMax[i] + qmMax(a, b);
        }
    }
    out.FromMinMax(qmVec(newMin[0], newMin[1], newMin[2]), qmVec(newMax[0], newMax[1], newMax[2]));
}

void qmBox::RandomPoint(qmVec& point, qmVec& direction) const
{
    qmVec offset;
    offset.z = qmRandomRange(-m_halfExtents.z, m_halfExtents.z);
    offset.y = qmRandomRange(-m_halfExtents.y, m_halfExtents.y);
    offset.x = qmRandomRange(-m_halfExtents.x, m_halfExtents.x);
    point = m_centre + offset;
    qmVec::Normalize(offset, direction);
}

void qmBox::RandomSurfacePoint(f32 margin, qmVec& point, qmVec& normal) const
{
    // u and v are drawn from about -1 to 1 and place the point across the face.
    const f32 u = static_cast<f32>(qmRandom::Next()) * 2.0f / 2147483647.0f - 1.0f;
    const f32 v = static_cast<f32>(qmRandom::Next()) * 2.0f / 2147483647.0f - 1.0f;

    // Faces: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
    const qmVec& h = m_halfExtents;
    s32 face;
    // A face is drawn only among axes with non-zero extent. A flat x picks a y or z face (2 to 5).
    // A box with no flat axis picks any of the six, and a flat z only gives x and y faces. The
    // remaining case flips a coin between the z faces and the x faces.
    if (h.x == 0.0f) {
        face = std::rand() % 4 + 2;
    } else if (h.y != 0.0f && h.z != 0.0f) {
        face = std::rand() % 6;
    } else if (h.y != 0.0f) {
        // Only z is flat.
        face = std::rand() % 4;
    } else if ((std::rand() & 1) == 0) {
        // y is flat: a z face or an x face.
        face = 4 + std::rand() % 2;
    } else {
        face = std::rand() % 2;
    }

    // The face index gives the axis (face / 2) and the side (odd is negative). For example, face 3
    // is axis 1 (y), side -1.
    const u32 axis = static_cast<u32>(face) / 2;
    const f32 sign = (face & 1) ? -1.0f : 1.0f;
    const f32 half[3] = {h.x, h.y, h.z};
    f32 offset[3];
    offset[axis] = sign * (half[axis] + qmRandomRange(-margin, margin));
    // first and second are the two axes other than axis, in order: axis 0 gives 1 and 2, axis 1
    // gives 0 and 2, and axis 2 gives 0 and 1.
    const u32 first = (axis == 0) ? 1 : 0;
    const u32 second = (axis == 2) ? 1 : 2;
    offset[first] = u * (margin + half[first]);
    offset[second] = v * (margin + half[second]);

    f32 n[3] = {0.0f, 0.0f, 0.0f};
    n[axis] = sign;
    normal.Set(n[0], n[1], n[2]);
    point.Set(m_centre.x + offset[0], m_centre.y + offset[1], m_centre.z + offset[2]);
}
