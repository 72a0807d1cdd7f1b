/*
 * Implements the matrix operations on 16 floats kept row by row, with element (r, c) at 4r + c.
 * Multiply and Transpose build their result in a local array before storing it, and Invert
 * computes every cofactor before writing. That is what lets out alias an input. Determinant and
 * Invert share the Minor and Cofactor helpers and expand along row 0. LookAt builds on FromAxes
 * and then fills the translation column. TransformPoint and RotateVector read only the upper three
 * rows.
 */
#include "math/qmMatrix44.h"

#include <cmath>

#include "base/qmAssert.h"

void qmMatrix44::SetIdentity()
{
    for (u32 i = 0; i < 16; ++i) {
        m[i] = 0.0f;
    }
    // Element (i, i) sits at 4i + i, so the diagonal is at 0, 5, 10 and 15.
    m[0] = 1.0f;
    m[5] = 1.0f;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

void qmMatrix44::Copy(const qmMatrix44& src, qmMatrix44& dst)
{
    for (u32 i = 0; i < 16; ++i) {
        dst.m[i] = src.m[i];
    }
}

void qmMatrix44::Multiply(const qmMatrix44& a, qmMatrix44& out, const qmMatrix44& b)
{
    // The products collect in result first, so out may be a or b. Writing out.m inside the loop
    // would change entries that later terms still read.
    f32 result[16];
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            // Element (r, c) is row r of a dotted with column c of b. The k = 0 term seeds the
            // sum.
            f32 sum = a.m[4 * r] * b.m[c];
            for (u32 k = 1; k < 4; ++k) {
                sum = sum + a.m[4 * r + k] * b.m[4 * k + c];
            }
            result[4 * r + c] = sum;
        }
    }
    for (u32 i = 0; i < 16; ++i) {
        out.m[i] = result[i];
    }
}

void qmMatrix44::Transpose(const qmMatrix44& src, qmMatrix44& dst)
{
    f32 result[16];
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            result[4 * c + r] = src.m[4 * r + c];
        }
    }
    for (u32 i = 0; i < 16; ++i) {
        dst.m[i] = result[i];
    }
}

namespace {

// Determinant of the 3x3 minor of m that leaves out row skipRow and column
// skipColumn.
f32 Minor(const f32* m, u32 skipRow, u32 skipColumn)
{
    f32 e[9];
    u32 n = 0;
    for (u32 r = 0; r < 4; ++r) {
        if (r == skipRow) {
            continue;
        }
        for (u32 c = 0; c < 4; ++c) {
            if (c != skipColumn) {
                e[n++] = m[4 * r + c];
            }
        }
    }
    // Cofactor expansion of the 3x3 along its first row. e holds the nine kept elements row by
    // row.
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
}

f32 Cofactor(const f32* m, u32 row, u32 column)
{
    const f32 minor = Minor(m, row, column);
    // The sign is (-1)^(row + column): the minor for (0, 1) is negated, the one for (1, 1) is
    // kept.
    return ((row + column) & 1u) ? -minor : minor;
}

}  // namespace

f32 qmMatrix44::Determinant() const
{
    f32 det = 0.0f;
    for (u32 c = 0; c < 4; ++c) {
        det = det + m[c] * Cofactor(m, 0, c);
    }
    return det;
}

bool qmMatrix44::Invert(const qmMatrix44& src, qmMatrix44& out)
{
    // All sixteen cofactors come from src before out is written, so out may be src.
    f32 cofactors[16];
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            cofactors[4 * r + c] = Cofactor(src.m, r, c);
        }
    }
    f32 det = 0.0f;
    for (u32 c = 0; c < 4; ++c) {
        det = det + src.m[c] * cofactors[c];
    }
    // Only an exact zero is rejected; a nearly singular matrix still divides by its tiny
    // determinant.
    if (det == 0.0f) {
        return false;
    }
    // The inverse is the transposed cofactor matrix over the determinant.
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            out.m[4 * r + c] = cofactors[4 * c + r] / det;
        }
    }
    return true;
}

qmMatrix44 qmMatrix44::FromAxes(const qmVec& a, const qmVec& b, const qmVec& c)
{
    qmMatrix44 out;
    // out starts as the identity, so row 3 stays (0, 0, 0, 1).
    const qmVec* rows[3] = {&a, &b, &c};
    for (u32 r = 0; r < 3; ++r) {
        out.m[4 * r + 0] = rows[r]->x;
        out.m[4 * r + 1] = rows[r]->y;
        out.m[4 * r + 2] = rows[r]->z;
        out.m[4 * r + 3] = 0.0f;
    }
    return out;
}

void qmMatrix44::RotateVector(const qmMatrix44& mat, const qmVec& v, qmVec& out)
{
    const f32* m = mat.m;
    // Locals hold the results until Set, so out may be v.
    const f32 x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
    const f32 y = m[4] * v.x + m[5] * v.y + m[6] * v.z;
    const f32 z = m[8] * v.x + m[9] * v.y + m[10] * v.z;
    out.Set(x, y, z);
}

void qmMatrix44::TransformPoint(const qmMatrix44& mat, const qmVec& v, qmVec& out)
{
    const f32* m = mat.m;
    // Elements 3, 7 and 11 add the translation, as for a point with w = 1.
    const f32 x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3];
    const f32 y = m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7];
    const f32 z = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11];
    out.Set(x, y, z);
}

void qmMatrix44::ToEuler(const qmMatrix44& mat, f32& xAngle, f32& yAngle, f32& zAngle)
{
    const f32* m = mat.m;
    // For Rx Ry Rz, m02 = sin y. At s = +1 the pair m10, m11 gives x + z, and at s = -1 it gives z
    // - x. With z fixed at 0, x takes that whole turn, negated at -1.
    const f32 s = m[2];
    if (s >= 1.0f) {
        yAngle = 1.5707964f;
        xAngle = std::atan2(m[4], m[5]);
        zAngle = 0.0f;
    } else if (s <= -1.0f) {
        yAngle = -1.5707964f;
        xAngle = -std::atan2(m[4], m[5]);
        zAngle = 0.0f;
    } else {
        yAngle = std::asin(s);
        // Here m12 = -sin x cos y, m22 = cos x cos y, m01 = -cos y sin z and m00 = cos y cos z, so
        // cos y cancels in each atan2.
        xAngle = std::atan2(-m[6], m[10]);
        zAngle = std::atan2(-m[1], m[0]);
    }
}

qmMatrix44 qmMatrix44::Orthographic(f32 width, f32 height, f32 nearZ, f32 farZ)
{
    qmMatrix44 out;
    QM_ASSERT_MSG(width != 0.0f && height != 0.0f && farZ != nearZ,
                  "qmMatrix44::Orthographic(ERROR) Degenerate view volume %f x %f, depth %f..%f\n",
                  static_cast<f64>(width), static_cast<f64>(height), static_cast<f64>(nearZ), static_cast<f64>(farZ));
    // The condition is tested again after the assertion. A degenerate volume returns out as
    // constructed, which is the identity.
    if (width == 0.0f || height == 0.0f || farZ == nearZ) {
        return out;
    }
    const f32 depth = farZ - nearZ;
    for (u32 i = 0; i < 16; ++i) {
        out.m[i] = 0.0f;
    }
    out.m[0] = 2.0f / width;
    out.m[5] = 2.0f / height;
    // z' = (z - nearZ) / depth. With near 1 and far 11, z = 6 maps to 0.5.
    out.m[10] = 1.0f / depth;
    out.m[11] = -nearZ / depth;
    out.m[15] = 1.0f;
    return out;
}

qmMatrix44 qmMatrix44::LookAt(const qmVec& eye, const qmVec& target, const qmVec& up)
{
    // zAxis points from eye to target. xAxis = up x zAxis, and yAxis completes the basis.
    const qmVec zAxis = (target - eye).Normalized();
    const qmVec xAxis = qmVec::Cross(up, zAxis).Normalized();
    const qmVec yAxis = qmVec::Cross(zAxis, xAxis);
    qmMatrix44 out = FromAxes(xAxis, yAxis, zAxis);
    // Each translation term is minus the eye measured along that axis, so TransformPoint maps eye
    // to the origin.
    out.m[3] = -qmVec::Dot(xAxis, eye);
    out.m[7] = -qmVec::Dot(yAxis, eye);
    out.m[11] = -qmVec::Dot(zAxis, eye);
    return out;
}
