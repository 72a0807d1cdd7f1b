// Rotation quaternion, stored w first: (w, x, y, z). The identity is
// (1, 0, 0, 0). Rotating by the product a b applies b first, then a.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmMatrix44;

struct qmQuaternion {
    f32 w;
    f32 x;
    f32 y;
    f32 z;

    qmQuaternion() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    qmQuaternion(f32 qw, f32 qx, f32 qy, f32 qz) : w(qw), x(qx), y(qy), z(qz) {}

    void SetIdentity()
    {
        w = 1.0f;
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }

    // w = cos(angle / 2), (x, y, z) = sin(angle / 2) axis. The axis is used
    // as given (not normalised).
    [[nodiscard]] static qmQuaternion FromAxisAngle(f32 angle, const qmVec& axis);
    // The rotation Rx(x) Ry(y) Rz(z): z is applied first. Normalised.
    [[nodiscard]] static qmQuaternion FromEuler(f32 xAngle, f32 yAngle, f32 zAngle);
    // Rotation part of m (trace method).
    [[nodiscard]] static qmQuaternion FromMatrix(const qmMatrix44& m);
    // The rotation taking unit vector a onto unit vector b.
    [[nodiscard]] static qmQuaternion FromTo(const qmVec& a, const qmVec& b);
    [[nodiscard]] static qmQuaternion FromTwoVectors(const qmVec& from, const qmVec& to) { return FromTo(from, to); }

    // out = a b (Hamilton product); out may be a or b.
    static void Multiply(const qmQuaternion& a, const qmQuaternion& b, qmQuaternion& out);
    // out = q divided by its four-component length. A zero (or non-finite)
    // quaternion has no rotation to keep and becomes the identity.
    static void Normalize(const qmQuaternion& q, qmQuaternion& out);
    // Rotation matrix of q, with the last row and column of the identity.
    static void ToMatrix(const qmQuaternion& q, qmMatrix44& out);
    // The angles of FromEuler, read back through the rotation matrix.
    static void ToEuler(const qmQuaternion& q, f32& xAngle, f32& yAngle, f32& zAngle);
    // out = v rotated by q (through the rotation matrix); out may be v.
    static void RotateVector(const qmQuaternion& q, const qmVec& v, qmVec& out);
    // Spherical blend along the shorter arc, normalised; a plain linear blend
    // when the two are nearly equal (|a . b| > 0.97).
    static void Slerp(const qmQuaternion& a, const qmQuaternion& b, f32 t, qmQuaternion& out);

    static f32 Dot(const qmQuaternion& a, const qmQuaternion& b)
    {
        return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    }

    // this = this other; returns a copy of the result.
    qmQuaternion operator*=(const qmQuaternion& other)
    {
        Multiply(*this, other, *this);
        return *this;
    }

    // Exact comparison of all four components.
    bool operator==(const qmQuaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
    bool operator!=(const qmQuaternion& o) const { return !(*this == o); }
};
