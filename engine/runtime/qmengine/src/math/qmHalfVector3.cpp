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

// Drops the low `shift` bits of value (shift < 32), rounding to nearest with
// ties to even. `sticky` tells whether non-zero bits were already dropped
// below those.
u32 ShiftRound(u32 value, u32 shift, bool sticky)
{
    if (shift == 0) {
        return value;
    }
    const u32 kept = value >> shift;
    const u32 dropped = value & ((1u << shift) - 1u);
    const u32 halfway = 1u << (shift - 1);
    if (dropped > halfway || (dropped == halfway && (sticky || (kept & 1u)))) {
        return kept + 1u;
    }
    return kept;
}

}  // namespace

u16 qmHalfVector3::FloatToHalf(f32 value)
{
    const u32 bits = FloatBits(value);
    const u32 sign = (bits >> 16) & 0x8000u;
    const u32 magnitude = bits & 0x7FFFFFFFu;

    // Everything that would round past 131008, with the infinities and NaNs.
    if (magnitude > 0x47FFEFFFu) {
        return static_cast<u16>(sign | 0x7FFFu);
    }

    const u32 exponent = magnitude >> 23;
    const u32 mantissa = magnitude & 0x007FFFFFu;
    if (exponent >= 113) {
        // Normal half: re-bias the exponent and round the 13 dropped bits; a
        // carry out of the mantissa moves into the exponent as it should.
        const u32 rebased = ((exponent - 112u) << 23) | mantissa;
        return static_cast<u16>(sign | ShiftRound(rebased, 13, false));
    }
    if (exponent < 102) {
        // Below half of the smallest subnormal half (2^-25): rounds to zero.
        return static_cast<u16>(sign);
    }
    // Subnormal half: the mantissa with its hidden bit, shifted right by
    // 113 - exponent (1..11 places), then the 13 low bits rounded off. Bits
    // lost in the first shift still count when breaking a tie.
    const u32 full = mantissa | 0x00800000u;
    const u32 shift = 113u - exponent;
    const bool sticky = (full & ((1u << shift) - 1u)) != 0;
    return static_cast<u16>(sign | ShiftRound(full >> shift, 13, sticky));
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
