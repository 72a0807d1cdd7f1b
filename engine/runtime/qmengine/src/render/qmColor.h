// qmColor: the packed 32-bit colour of every render object. One word, bytes
// in memory order B, G, R, A, so that as a number it reads 0xAARRGGBB
// (0xFFFFFFFF is opaque white). An alpha byte of 0 hides 2D animations and
// texts.
#pragma once

#include "base/qmTypes.h"

class qmColor {
public:
    qmColor() : m_value(0xFFFFFFFFu) {}
    explicit qmColor(u32 argb) : m_value(argb) {}

    static u32 Make(u8 a, u8 r, u8 g, u8 b)
    {
        return (static_cast<u32>(a) << 24) | (static_cast<u32>(r) << 16) | (static_cast<u32>(g) << 8) | b;
    }

    static u8 GetA(u32 colour) { return static_cast<u8>(colour >> 24); }
    static u8 GetR(u32 colour) { return static_cast<u8>(colour >> 16); }
    static u8 GetG(u32 colour) { return static_cast<u8>(colour >> 8); }
    static u8 GetB(u32 colour) { return static_cast<u8>(colour); }
    static u32 WithAlpha(u32 colour, u8 alpha) { return (colour & 0x00FFFFFFu) | (static_cast<u32>(alpha) << 24); }

    // (r, g, b, a) in 0..1: bytes 2, 1, 0 and 3 over 255.
    static void ToVec4(u32 colour, f32 out[4]);
    // Each component times 255, truncated; components outside 0..1 (and
    // NaN) are held to 0..255 first.
    static u32 FromVec4(f32 r, f32 g, f32 b, f32 a);
    // In place: each byte = (byte / 255) x (other byte / 255) x 255, truncated.
    static void Multiply(u32& colour, u32 other);
    // True when any byte differs.
    static bool Differs(u32 colour, u32 other) { return colour != other; }
    // Each byte = min(255, sum).
    static u32 SaturatingAdd(u32 colour, u32 other);
    // out[0] = (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3), out[1] = 0.
    static void ToRGB565(u32 colour, u32 out[2]);

    u32 m_value;
};
