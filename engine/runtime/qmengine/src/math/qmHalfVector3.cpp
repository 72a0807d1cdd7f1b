#include "math/qmHalfVector3.h"

#include <cstring>

namespace {

u32 FloatBits(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

f32 BitsFloat(u32 bits)
{
    f32 value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

u16 qmHalfVector3::FloatToHalf(f32 value)
{
    const u32 bits = FloatBits(value);
    const u32 sign = (bits >> 16) & 0x8000u;
    u32 a = bits & 0x7FFFFFFFu;

    // Everything that would round past 131008, with the infinities and NaNs.
    if (a > 0x47FFEFFFu) {
        return static_cast<u16>(sign | 0x7FFFu);
    }

    if (a > 0x387FFFFFu) {
        // Normal half: re-bias the exponent (127 -> 15); a carry out of the
        // mantissa in the rounding below moves into the exponent.
        a -= 0x38000000u;
    } else {
        // Subnormal half: the mantissa with its implicit bit, shifted right by
        // 113 - exponent. Bits shifted out here are gone: the rounding below
        // only sees the 13 low bits of what is left.
        const u32 shift = 113u - (a >> 23);
        a = shift < 32u ? ((a & 0x007FFFFFu) | 0x00800000u) >> shift : 0u;
    }
    // Round off the 13 low bits to nearest, ties to even.
    return static_cast<u16>(((a + 0x0FFFu + ((a >> 13) & 1u)) >> 13) | sign);
}

f32 qmHalfVector3::HalfToFloat(u16 half)
{
    const u32 sign = (static_cast<u32>(half) & 0x8000u) << 16;
    u32 exponent = (half >> 10) & 0x1Fu;
    u32 mantissa = half & 0x3FFu;
    if (exponent != 0) {
        return BitsFloat(sign | ((exponent + 112u) << 23) | (mantissa << 13));
    }
    if (mantissa == 0) {
        return BitsFloat(sign);
    }
    // Subnormal: shift until the hidden bit is set, one exponent step a shift.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    mantissa &= 0x3FFu;
    return BitsFloat(sign | (exponent << 23) | (mantissa << 13));
}

void qmHalfVector3::Set(const qmVec& v)
{
    x = FloatToHalf(v.x);
    y = FloatToHalf(v.y);
    z = FloatToHalf(v.z);
}

void qmHalfVector3::Get(qmVec& out) const
{
    out.Set(HalfToFloat(x), HalfToFloat(y), HalfToFloat(z));
}
