/*
 * Builds, combines and converts rotation quaternions. The constructors from an axis and angle,
 * Euler angles, a matrix and a pair of vectors feed Multiply and Normalize. ToMatrix and
 * RotateVector share RotationRows, the 3x3 rotation. ToEuler goes through that matrix and
 * qmMatrix44::ToEuler. FromEuler, FromTo and Slerp finish with Normalize, which guards against
 * zero, non-finite and badly scaled input.
 */
#include "math/qmQuaternion.h"

#include <cfloat>
#include <cmath>

#include "math/qmMath.h"
#include "math/qmMatrix44.h"

qmQuaternion qmQuaternion::FromAxisAngle(f32 angle, const qmVec& axis)
{
    const f32 half = angle * 0.5f;
    const f32 s = std::sin(half);
    // Example: angle pi about (0, 0, 1) gives about (0, 0, 0, 1).
    return qmQuaternion(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

qmQuaternion qmQuaternion::FromEuler(f32 xAngle, f32 yAngle, f32 zAngle)
{
    const qmQuaternion qx = FromAxisAngle(xAngle, qmVec(1.0f, 0.0f, 0.0f));
    const qmQuaternion qy = FromAxisAngle(yAngle, qmVec(0.0f, 1.0f, 0.0f));
    const qmQuaternion qz = FromAxisAngle(zAngle, qmVec(0.0f, 0.0f, 1.0f));
    qmQuaternion q;
    // This computes q = (qx qy) qz, so qz is applied first. The second product writes into its own
    // input.
    Multiply(qx, qy, q);
    Multiply(q, qz, q);
    Normalize(q, q);
    return q;
}

void qmQuaternion::Multiply(const qmQuaternion& a, const qmQuaternion& b, qmQuaternion& out)
{
    // Every component goes into a local before any write, so out may alias a or b.
    const f32 w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    const f32 x = a.w * b.x + b.w * a.x + a.y * b.z - b.y * a.z;
    const f32 y = a.w * b.y + a.y * b.w + a.z * b.x - b.z * a.x;
    const f32 z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    out.w = w;
    out.x = x;
    out.y = y;
    out.z = z;
}

void qmQuaternion::Normalize(const qmQuaternion& q, qmQuaternion& out)
{
    const bool finite = std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    const bool zero = q.w == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
    if (!finite || zero) {
        // Nothing to normalise: dividing would only spread NaNs.
        out.SetIdentity();
        return;
    }
    const f32 lengthSquared = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (lengthSquared < FLT_MIN || lengthSquared > FLT_MAX) {
        // The squares underflow or overflow: scale by the largest component
        // first so the length is representable.
        const f32 largest = qmMax(qmMax(qmFabs(q.w), qmFabs(q.x)), qmMax(qmFabs(q.y), qmFabs(q.z)));
        // largest is nonzero here because the all-zero case returned above. After scaling, one
        // component is ±1, so the squared length lies in 1..4 and the recursive call takes the
        // plain path.
        const qmQuaternion scaled(q.w / largest, q.x / largest, q.y / largest, q.z / largest);
        Normalize(scaled, out);
        return;
    }
    const f32 length = std::sqrt(lengthSquared);
    out.w = q.w / length;
    out.x = q.x / length;
    out.y = q.y / length;
    out.z = q.z / length;
}

namespace {

// The rotation of q as three rows of three (the upper left of ToMatrix).
inline void RotationRows(const qmQuaternion& q, f32 r[9])
{
    // These entries form a rotation only when q has unit length.
    const f32 xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const f32 xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const f32 wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r[0] = 1.0f - 2.0f * yy - 2.0f * zz;
    r[1] = 2.0f * xy - 2.0f * wz;
    r[2] = 2.0f * xz + 2.0f * wy;
    r[3] = 2.0f * xy + 2.0f * wz;
    r[4] = 1.0f - 2.0f * xx - 2.0f * zz;
    r[5] = 2.0f * yz - 2.0f * wx;
    r[6] = 2.0f * xz - 2.0f * wy;
    r[7] = 2.0f * yz + 2.0f * wx;
    r[8] = 1.0f - 2.0f * xx - 2.0f * yy;
}

}  // namespace

void qmQuaternion::ToMatrix(const qmQuaternion& q, qmMatrix44& out)
{
    f32 r[9];
    RotationRows(q, r);
    // The rotation fills rows and columns 0..2. The translation and the last row are those of the
    // identity.
    f32* m = out.m;
    m[0] = r[0];
    m[1] = r[1];
    m[2] = r[2];
    m[3] = 0.0f;
    m[4] = r[3];
    m[5] = r[4];
    m[6] = r[5];
    m[7] = 0.0f;
    m[8] = r[6];
    m[9] = r[7];
    m[10] = r[8];
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void qmQuaternion::ToEuler(const qmQuaternion& q, f32& xAngle, f32& yAngle, f32& zAngle)
{
    qmMatrix44 m;
    ToMatrix(q, m);
    qmMatrix44::ToEuler(m, xAngle, yAngle, zAngle);
}

void qmQuaternion::RotateVector(const qmQuaternion& q, const qmVec& v, qmVec& out)
{
    f32 r[9];
    RotationRows(q, r);
    out.Set(r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z);
}

qmQuaternion qmQuaternion::FromMatrix(const qmMatrix44& mat)
{
    const f32* m = mat.m;
    qmQuaternion q;
    // Identity: trace 3, s = 2, w = 1 and inv = 0.25 (that is, 1 / 4w). The off-diagonal
    // differences are 0, so q = (1, 0, 0, 0).
    const f32 trace = m[0] + m[5] + m[10];
    if (trace > 0.0f) {
        const f32 s = std::sqrt(trace + 1.0f);
        const f32 inv = 0.5f / s;
        q.w = s * 0.5f;
        q.x = (m[9] - m[6]) * inv;
        q.y = (m[2] - m[8]) * inv;
        q.z = (m[4] - m[1]) * inv;
        return q;
    }
    // Largest diagonal element i, then j and k in cyclic order.
    u32 i = 0;
    if (m[5] > m[0]) {
        i = 1;
    }
    // m[5 * i] is the diagonal element (i, i) of the current choice.
    if (m[10] > m[5 * i]) {
        i = 2;
    }
    const u32 j = (i + 1) % 3;
    const u32 k = (j + 1) % 3;
    auto at = [m](u32 r, u32 c) { return m[4 * r + c]; };
    // Example: a half turn about x has diagonal (1, -1, -1) and trace -1. That picks i = 0 and s =
    // 2, giving x = 1 and y = z = w = 0.
    const f32 s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
    const f32 inv = 0.5f / s;
    f32 v[3];
    v[i] = s * 0.5f;
    v[j] = (at(j, i) + at(i, j)) * inv;
    v[k] = (at(k, i) + at(i, k)) * inv;
    q.w = (at(k, j) - at(j, k)) * inv;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

qmQuaternion qmQuaternion::FromTo(const qmVec& a, const qmVec& b)
{
    const f32 d = qmVec::Dot(a, b);
    const qmVec cross = qmVec::Cross(a, b);
    // Opposite vectors, also when the inputs are a rounding step off unit
    // length and their cross product vanished: a half turn about an axis
    // perpendicular to a.
    const bool opposite = (d <= -1.0f) || (d < -1.0f + 1e-6f && cross.LengthSquared() < 1e-12f);
    if (opposite) {
        const f32 halfAngle = 1.5707963705062866f;
        // Example: for a = (1, 0, 0), a.z is 0, so the axis is z. It is perpendicular to a, and
        // the result is a half turn about z.
        qmVec axis = (a.z <= 0.0f) ? qmVec(0.0f, 0.0f, 1.0f) : qmVec(0.0f, 1.0f, 0.0f);
        if (qmFabs(qmVec::Dot(a, axis)) > 1e-6f) {
            // The preferred axis is not perpendicular to a, so turning about
            // it would not reach b: take one that is.
            const qmVec helper = (qmFabs(a.x) < 0.9f) ? qmVec(1.0f, 0.0f, 0.0f) : qmVec(0.0f, 1.0f, 0.0f);
            // helper is the x axis unless a lies mostly along x, which keeps the cross product
            // away from zero.
            axis = qmVec::Cross(a, helper).Normalized();
        }
        const f32 s = std::sin(halfAngle);
        return qmQuaternion(std::cos(halfAngle), axis.x * s, axis.y * s, axis.z * s);
    }
    if (d >= 1.0f) {
        return qmQuaternion();
    }
    // Example: a = (1, 0, 0) and b = (0, 1, 0) give d = 0 and cross = (0, 0, 1). Then (1, 0, 0, 1)
    // normalises to (0.7071, 0, 0, 0.7071), a quarter turn about z. 1 + d and the cross product
    // equal 2cos²(θ/2) and 2sin(θ/2)cos(θ/2) times the axis, so normalising halves the angle.
    qmQuaternion q(1.0f + d, cross.x, cross.y, cross.z);
    Normalize(q, q);
    return q;
}

void qmQuaternion::Slerp(const qmQuaternion& a, const qmQuaternion& b, f32 t, qmQuaternion& out)
{
    const f32 c = Dot(a, b);
    const f32 absC = qmFabs(c);
    f32 wa;
    f32 wb;
    // As |c| nears 1, sinTheta nears 0, and it is exactly 0 when a equals b. The linear weights
    // avoid dividing by it.
    if (absC <= 0.97f) {
        const f32 theta = std::acos(absC);
        const f32 sinTheta = std::sin(theta);
        // Example: t = 0.5 and c = 0 give theta = pi/2 and wa = wb = sin(pi/4), about 0.7071.
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    // A negative dot blends towards -a, which is the same rotation as a, so the path follows the
    // shorter arc.
    if (c < 0.0f) {
        wa = -wa;
    }
    const qmQuaternion blend(wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z);
    // Normalising also corrects the length that the linear weights leave off unit.
    Normalize(blend, out);
}
