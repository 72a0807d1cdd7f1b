// Little-endian reads from file images: byte by byte, so any alignment and
// any host order read the same value.
#pragma once

#include <cstring>

#include "base/qmTypes.h"

inline u16 qmReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

inline u32 qmReadU32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

inline f32 qmReadF32(const u8* p)
{
    const u32 bits = qmReadU32(p);
    f32 value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
