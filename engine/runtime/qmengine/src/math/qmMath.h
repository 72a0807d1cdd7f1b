// Scalar helpers shared by the math classes and the rest of the engine.
// All arithmetic is single precision.
#pragma once

#include <cmath>

#include "base/qmTypes.h"

// b when a > b, else a.
template <typename T>
inline T qmMin(T a, T b)
{
    return (a > b) ? b : a;
}

// b when b > a, else a.
template <typename T>
inline T qmMax(T a, T b)
{
    return (b > a) ? b : a;
}

inline f32 qmFabs(f32 a)
{
    return std::fabs(a);
}

// Float clamp: max(min, min(value, max)); when min > max the result is min.
inline f32 qmClamp(f32 value, f32 min, f32 max)
{
    return qmMax(min, qmMin(value, max));
}

// Clamp for every other type: min below the range, max above it, else value.
template <typename T>
inline T qmClamp(T value, T min, T max)
{
    if (value < min) {
        return min;
    }
    if (value > max) {
        return max;
    }
    return value;
}

// Real roots of a x^2 + b x + c = 0. Returns how many there are (0, 1 or 2);
// one root is written to both outputs, none leaves both at 0. With two roots
// r1 = (sqrt(d) - b) / 2a and r2 = (-b - sqrt(d)) / 2a. A zero a solves the
// linear equation b x + c = 0 instead (one root, or none when b is also 0).
s32 qmSolveQuadratic(f32 a, f32 b, f32 c, f32& r1, f32& r2);

// A power of two (0 is none).
inline bool qmIsPowerOfTwo(u32 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// A value unequal to itself.
inline bool qmIsNaN(f32 value)
{
    return value != value;
}

// x to the power n by repeated squaring, every product rounded to float;
// the reciprocal for negative n.
f32 qmPowInt(f32 x, s32 n);
