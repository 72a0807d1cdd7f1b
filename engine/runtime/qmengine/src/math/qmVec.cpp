/*
 * Out-of-line qmVec maths: length, rescaling, two normalisers with different zero-length rules,
 * interpolation, a normalised cross product with a fallback, per-component min and max, distance,
 * a squared-length segment test and a rotation in the x-y plane. None of the functions keeps any
 * state.
 */
#include "math/qmVec.h"

#include <cmath>

#include "base/qmAssert.h"
#include "math/qmMath.h"

f32 qmVec::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void qmVec::SetLength(const qmVec& src, f32 length, qmVec& out)
{
    const f32 current = src.Length();
    QM_ASSERT_MSG(current > 0.0f, "qmVec::SetLength(ERROR) A zero vector has no direction\n");
    // The test is negated so that a NaN length also takes this branch. The zero result does not
    // depend on the assert stopping execution.
    if (!(current > 0.0f)) {
        out.Set(0.0f, 0.0f, 0.0f);
        return;
    }
    const f32 scale = length / current;
    out.Set(src.x * scale, src.y * scale, src.z * scale);
}

qmVec qmVec::Normalized() const
{
    const f32 length = Length();
    if (length == 0.0f) {
        return *this;
    }
    return qmVec(x / length, y / length, z / length);
}

f32 qmVec::Normalize(const qmVec& src, qmVec& out)
{
    const f32 length = src.Length();
    if (length != 0.0f) {
        out.Set(src.x / length, src.y / length, src.z / length);
    }
    return length;
}

void qmVec::Lerp(const qmVec& a, const qmVec& b, f32 t, qmVec& out)
{
    out.Set(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

qmVec& qmVec::CrossNormalized(qmVec& out, const qmVec& b, const qmVec& fallback) const
{
    const qmVec c = Cross(*this, b);
    const f32 length = c.Length();
    if (length == 0.0f) {
        out = fallback;
    } else {
        out.Set(c.x / length, c.y / length, c.z / length);
    }
    return out;
}

void qmVecMin(const qmVec& a, const qmVec& b, qmVec& out)
{
    out.Set(qmMin(a.x, b.x), qmMin(a.y, b.y), qmMin(a.z, b.z));
}

void qmVecMax(const qmVec& a, const qmVec& b, qmVec& out)
{
    out.Set(qmMax(a.x, b.x), qmMax(a.y, b.y), qmMax(a.z, b.z));
}

f32 qmVecDistance(const qmVec& a, const qmVec& b)
{
    return (a - b).Length();
}

bool IsWithinSegmentRange(const qmVec& p, const qmVec& a, const qmVec& b)
{
    const f32 segment = (b - a).LengthSquared();
    // Example: with a = (0,0,0), b = (2,0,0) and p = (1,5,0), |p - a|² = 26 > 4, so the result is
    // false. With p = (1,1,0) both squared distances are 2, which is at most 4, so the result is
    // true.
    return (p - a).LengthSquared() <= segment && (p - b).LengthSquared() <= segment;
}

void qmRotate2D(f32 angle, const qmVec& v, qmVec& out)
{
    const f32 c = std::cos(angle);
    const f32 s = std::sin(angle);
    // Both results are computed from v before out is written, so out may be the same object as v.
    const f32 x = v.x * c - v.y * s;
    const f32 y = v.y * c + v.x * s;
    out.x = x;
    out.y = y;
}
