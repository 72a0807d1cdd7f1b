// Three 16-bit half floats (6 bytes): sign bit, 5 exponent bits (bias 15)
// and 10 mantissa bits. Exponent 31 is an ordinary exponent, so there are no
// infinities or non-numbers: magnitudes saturate at 131008 (0x7FFF).
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmHalfVector3 {
    u16 x;
    u16 y;
    u16 z;

    qmHalfVector3() : x(0), y(0), z(0) {}

    // Packs each component, rounding the low 13 bits to nearest (ties to
    // even); below the normal range the mantissa is shifted first, so the bits
    // shifted out do not take part in the rounding. Magnitudes past the largest
    // half, infinities and NaNs become 0x7FFF with their sign.
    void Set(const qmVec& v);
    // Unpacks exactly.
    void Get(qmVec& out) const;

    static u16 FloatToHalf(f32 value);
    static f32 HalfToFloat(u16 half);
};

static_assert(sizeof(qmHalfVector3) == 6, "qmHalfVector3 is three packed halves");
