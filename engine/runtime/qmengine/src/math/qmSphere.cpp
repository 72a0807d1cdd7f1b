/*
 * Builds bounding spheres from boxes and carries them through affine matrices. The radius is
 * scaled by the longest axis column, so the result still encloses the transformed sphere.
 */
#include "math/qmSphere.h"

#include <cmath>

#include "math/qmBox.h"
#include "math/qmMatrix44.h"

void qmSphere::FromBox(const qmBox& box)
{
    m_centre = box.GetCentre();
    m_radius = box.GetExtents().Length();
}

void qmSphere::Transform(const qmMatrix44& m, qmSphere& out) const
{
    f32 longest = 0.0f;
    for (u32 column = 0; column < 3; ++column) {
        const f32 length = m(0, column) * m(0, column) + m(1, column) * m(1, column) + m(2, column) * m(2, column);
        if (length > longest)
            longest = length;
    }
    // Example: scale (2, 3, 1) gives squared columns 4, 9 and 1, so the radius triples.
    const f32 radius = m_radius * std::sqrt(longest);
    qmMatrix44::TransformPoint(m, m_centre, out.m_centre);
    out.m_radius = radius;
}
