/*
 * Converts packed 0xAARRGGBB colours to and from float components and combines colours byte by
 * byte. Every float-to-byte step goes through one clamping helper, so out-of-range input stays
 * within 0..255.
 */
#include "render/qmColor.h"

namespace {
u32 ComponentToByte(f32 value)
{
    const f32 scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;  // negative or NaN
    if (scaled >= 255.0f)
        return 255;
    // Truncation, not rounding: a value of 0.5 scales to 127.5 and is stored as 127.
    return static_cast<u32>(scaled);
}
}  // namespace

void qmColor::ToVec4(u32 colour, f32 out[4])
{
    out[0] = static_cast<f32>(GetR(colour)) / 255.0f;
    out[1] = static_cast<f32>(GetG(colour)) / 255.0f;
    out[2] = static_cast<f32>(GetB(colour)) / 255.0f;
    out[3] = static_cast<f32>(GetA(colour)) / 255.0f;
}

u32 qmColor::FromVec4(f32 r, f32 g, f32 b, f32 a)
{
    return (ComponentToByte(a) << 24) | (ComponentToByte(r) << 16) | (ComponentToByte(g) << 8) | ComponentToByte(b);
}

void qmColor::Multiply(u32& colour, u32 other)
{
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        // Each byte is scaled to 0..1 before multiplying. Example: 0xFF x 0xFF gives 1 x 1 x 255 =
        // 255 through the clamp's upper branch.
        const f32 x = static_cast<f32>((colour >> shift) & 0xFFu) / 255.0f;
        const f32 y = static_cast<f32>((other >> shift) & 0xFFu) / 255.0f;
        result |= ComponentToByte(x * y) << shift;
    }
    colour = result;
}

u32 qmColor::SaturatingAdd(u32 colour, u32 other)
{
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        // Two bytes sum to at most 510. The sum is held to 255 so it never carries into the
        // neighbouring byte.
        u32 sum = ((colour >> shift) & 0xFFu) + ((other >> shift) & 0xFFu);
        result |= (sum > 255u ? 255u : sum) << shift;
    }
    return result;
}

void qmColor::ToRGB565(u32 colour, u32 out[2])
{
    out[0] = (static_cast<u32>(GetR(colour) >> 3) << 11) | (static_cast<u32>(GetG(colour) >> 2) << 5) |
             static_cast<u32>(GetB(colour) >> 3);
    out[1] = 0;
}
