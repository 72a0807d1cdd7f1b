// 4x4 matrix stored row by row (element (r, c) at index 4r + c), applied to
// column vectors: v' = M v. The translation sits in elements 3, 7 and 11;
// A x B applies B first, then A.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmMatrix44 {
    f32 m[16];

    // Identity.
    qmMatrix44() { SetIdentity(); }
    void SetIdentity();

    f32& operator()(u32 row, u32 column) { return m[4 * row + column]; }
    f32 operator()(u32 row, u32 column) const { return m[4 * row + column]; }

    void SetTranslation(const qmVec& t)
    {
        m[3] = t.x;
        m[7] = t.y;
        m[11] = t.z;
    }
    qmVec GetTranslation() const { return qmVec(m[3], m[7], m[11]); }

    static void Copy(const qmMatrix44& src, qmMatrix44& dst);
    // out = a x b (b applied first); out may be a or b.
    static void Multiply(const qmMatrix44& a, qmMatrix44& out, const qmMatrix44& b);
    // dst may be src.
    static void Transpose(const qmMatrix44& src, qmMatrix44& dst);
    // Full 4x4 determinant.
    f32 Determinant() const;
    // General inverse (cofactors over the determinant). A determinant of
    // exactly 0 leaves out untouched and returns false. out may be m.
    static bool Invert(const qmMatrix44& m, qmMatrix44& out);

    // Rows 0, 1, 2 are a, b, c with 0 in column 3; row 3 is (0, 0, 0, 1).
    [[nodiscard]] static qmMatrix44 FromAxes(const qmVec& a, const qmVec& b, const qmVec& c);
    // The upper 3x3 applied to v (no translation); out may be v.
    static void RotateVector(const qmMatrix44& m, const qmVec& v, qmVec& out);
    // The affine transform of point v (upper 3x3 and translation); out may be v.
    static void TransformPoint(const qmMatrix44& m, const qmVec& v, qmVec& out);
    // The angles of m = Rx(x) Ry(y) Rz(z); at the poles (m02 at +-1) z is 0.
    static void ToEuler(const qmMatrix44& m, f32& xAngle, f32& yAngle, f32& zAngle);

    // Orthographic projection centred on the view axis, depth 0 at near and
    // 1 at far.
    [[nodiscard]] static qmMatrix44 Orthographic(f32 width, f32 height, f32 nearZ, f32 farZ);
    // Left-handed view matrix looking from eye towards target.
    [[nodiscard]] static qmMatrix44 LookAt(const qmVec& eye, const qmVec& target, const qmVec& up);
};
