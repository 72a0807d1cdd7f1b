#include "math/qmMath.h"

#include <cmath>

s32 qmSolveQuadratic(f32 a, f32 b, f32 c, f32& r1, f32& r2)
{
    if (a == 0.0f) {
        // Not a quadratic: a division by 2a would yield infinities.
        if (b == 0.0f) {
            r1 = 0.0f;
            r2 = 0.0f;
            return 0;
        }
        const f32 root = -c / b;
        r1 = root;
        r2 = root;
        return 1;
    }

    const f32 bb = b * b;
    const f32 ac4 = 4.0f * a * c;
    const f32 d = bb - ac4;
    if (d <= -1e-6f) {
        r1 = 0.0f;
        r2 = 0.0f;
        return 0;
    }
    const f32 f = 1.0f / (2.0f * a);
    if (d < 1e-6f) {
        const f32 root = -b * f;
        r1 = root;
        r2 = root;
        return 1;
    }
    const f32 s = std::sqrt(d);
    r1 = (s - b) * f;
    r2 = (-b - s) * f;
    return 2;
}

f32 qmPowInt(f32 x, s32 n)
{
    // The magnitude of n as unsigned, so the most negative n stays defined.
    u32 bits = (n < 0) ? (0u - static_cast<u32>(n)) : static_cast<u32>(n);
    f32 result = 1.0f;
    f32 square = x;
    while (bits != 0) {
        if (bits & 1u) {
            result = result * square;
        }
        bits >>= 1;
        if (bits != 0) {
            square = square * square;
        }
    }
    return (n < 0) ? (1.0f / result) : result;
}
