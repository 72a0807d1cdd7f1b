/*
 * Evaluates a cubic bezier from its four control points with Bernstein weights, and estimates its
 * length by sampling the curve at even steps of t.
 */
#include "math/qmBezierSegment.h"

#include "base/qmAssert.h"

void qmBezierSegment::GetPoint(f32 t, qmVec& out) const
{
    const f32 u = 1.0f - t;
    const f32 b0 = u * u * u;
    // At t 0.5 the weights are 0.125, 0.375, 0.375 and 0.125; t is not clamped.
    const f32 b1 = 3.0f * t * u * u;
    const f32 b2 = 3.0f * t * t * u;
    const f32 b3 = t * t * t;
    out.Set(b0 * m_p0.x + b1 * m_p1.x + b2 * m_p2.x + b3 * m_p3.x,
            b0 * m_p0.y + b1 * m_p1.y + b2 * m_p2.y + b3 * m_p3.y,
            b0 * m_p0.z + b1 * m_p1.z + b2 * m_p2.z + b3 * m_p3.z);
}

f32 qmBezierSegment::GetLength(u32 chordCount) const
{
    QM_ASSERT(chordCount > 0);
    if (chordCount == 0) {
        return 0.0f;
    }
    f32 length = 0.0f;
    qmVec previous;
    GetPoint(0.0f, previous);
    // The chord sum never exceeds the true arc length and approaches it as chordCount grows.
    for (u32 i = 1; i <= chordCount; ++i) {
        qmVec point;
        GetPoint(static_cast<f32>(i) / static_cast<f32>(chordCount), point);
        length = length + qmVecDistance(previous, point);
        previous = point;
    }
    return length;
}
