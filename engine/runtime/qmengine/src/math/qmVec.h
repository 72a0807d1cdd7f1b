// The engine's 3-vector. World space is left-handed: x right, y up, z into
// the screen.
#pragma once

#include "base/qmTypes.h"

struct qmVec {
    f32 x;
    f32 y;
    f32 z;

    qmVec() : x(0.0f), y(0.0f), z(0.0f) {}
    qmVec(f32 vx, f32 vy, f32 vz) : x(vx), y(vy), z(vz) {}

    void Set(f32 vx, f32 vy, f32 vz)
    {
        x = vx;
        y = vy;
        z = vz;
    }
    // Copies the three floats.
    void Assign(const qmVec& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
    }

    f32 Length() const;
    f32 LengthSquared() const { return x * x + y * y + z * z; }

    // out = src scaled to the given length. A zero source has no direction:
    // that is reported and out becomes the zero vector.
    static void SetLength(const qmVec& src, f32 length, qmVec& out);
    // A copy divided by its length; a zero vector stays zero.
    qmVec Normalized() const;
    // out = src divided by its length, which is returned. A zero source
    // leaves out untouched (callers use this to keep a previous direction).
    static f32 Normalize(const qmVec& src, qmVec& out);
    // out = a + t (b - a), per component.
    static void Lerp(const qmVec& a, const qmVec& b, f32 t, qmVec& out);

    static f32 Dot(const qmVec& a, const qmVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static qmVec Cross(const qmVec& a, const qmVec& b)
    {
        return qmVec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    // out = normalise(this x b), or the fallback when the cross product has
    // length 0. Returns out.
    qmVec& CrossNormalized(qmVec& out, const qmVec& b, const qmVec& fallback) const;

    // Exact component comparisons.
    bool operator==(const qmVec& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const qmVec& o) const { return x != o.x || y != o.y || z != o.z; }

    qmVec operator+(const qmVec& o) const { return qmVec(x + o.x, y + o.y, z + o.z); }
    qmVec operator-(const qmVec& o) const { return qmVec(x - o.x, y - o.y, z - o.z); }
    qmVec operator-() const { return qmVec(-x, -y, -z); }
    qmVec operator*(f32 s) const { return qmVec(x * s, y * s, z * s); }
    qmVec operator/(f32 s) const { return qmVec(x / s, y / s, z / s); }
    qmVec& operator+=(const qmVec& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    qmVec& operator-=(const qmVec& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    qmVec& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

inline qmVec operator*(f32 s, const qmVec& v)
{
    return v * s;
}

// Component-wise product.
inline qmVec qmVecMul(const qmVec& a, const qmVec& b)
{
    return qmVec(a.x * b.x, a.y * b.y, a.z * b.z);
}

// Component-wise minimum and maximum (qmMin / qmMax per component).
void qmVecMin(const qmVec& a, const qmVec& b, qmVec& out);
void qmVecMax(const qmVec& a, const qmVec& b, qmVec& out);

// Distance between two points.
f32 qmVecDistance(const qmVec& a, const qmVec& b);

// True when neither |p - a| nor |p - b| exceeds |b - a| (compared squared):
// p lies within the segment's reach from both ends.
bool IsWithinSegmentRange(const qmVec& p, const qmVec& a, const qmVec& b);

// Turns x and y by angle (radians): x' = x cos a - y sin a,
// y' = y cos a + x sin a. out.z is not written.
void qmRotate2D(f32 angle, const qmVec& v, qmVec& out);
