/*
 * Implements the name hash as one byte-wise template, HashBytes, run with either an identity or an
 * ASCII lower-casing transform; it absorbs the key twelve bytes at a time into three words, mixing
 * after each block, and finishes the last block with the final mix.
 */
#include "base/qmHash.h"

#include "base/qmAssert.h"

namespace {

inline u32 Rot(u32 x, int k)
{
    // Every call passes k between 4 and 25, so neither shift is by 0 or 32.
    return (x << k) | (x >> (32 - k));
}

inline void Mix(u32& a, u32& b, u32& c)
{
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
}

inline void Final(u32& a, u32& b, u32& c)
{
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}

struct AsIs {
    u8 operator()(u8 ch) const { return ch; }
};

struct Lower {
    u8 operator()(u8 ch) const { return (ch >= 'A' && ch <= 'Z') ? static_cast<u8>(ch + ('a' - 'A')) : ch; }
};

// Little-endian word of four key bytes (one plain load on little-endian hosts).
template <class Xform>
inline u32 Load32(const u8* p, Xform x)
{
    return static_cast<u32>(x(p[0])) | (static_cast<u32>(x(p[1])) << 8) | (static_cast<u32>(x(p[2])) << 16) |
           (static_cast<u32>(x(p[3])) << 24);
}

template <class Xform>
u32 HashBytes(const u8* k, size_t length, u32 seed, Xform x)
{
    u32 a, b, c;
    // All three words start from the same constant plus the length and seed, so keys that differ
    // only in length or seed start from different states.
    a = b = c = 0xdeadbeefu + static_cast<u32>(length) + seed;

    // Strictly greater than 12: a key of exactly 12 bytes leaves its whole block to the tail
    // switch, which is then followed by Final rather than Mix; a 13-byte key runs one Mix and
    // leaves 1 byte.
    while (length > 12) {
        a += Load32(k, x);
        b += Load32(k + 4, x);
        c += Load32(k + 8, x);
        Mix(a, b, c);
        length -= 12;
        k += 12;
    }

    // The last 1..12 bytes, zero-padded; an empty key returns c unmixed.
    switch (length) {
    case 12: c += static_cast<u32>(x(k[11])) << 24; [[fallthrough]];
    case 11: c += static_cast<u32>(x(k[10])) << 16; [[fallthrough]];
    case 10: c += static_cast<u32>(x(k[9])) << 8; [[fallthrough]];
    case 9: c += x(k[8]); [[fallthrough]];
    case 8: b += static_cast<u32>(x(k[7])) << 24; [[fallthrough]];
    case 7: b += static_cast<u32>(x(k[6])) << 16; [[fallthrough]];
    case 6: b += static_cast<u32>(x(k[5])) << 8; [[fallthrough]];
    case 5: b += x(k[4]); [[fallthrough]];
    case 4: a += static_cast<u32>(x(k[3])) << 24; [[fallthrough]];
    case 3: a += static_cast<u32>(x(k[2])) << 16; [[fallthrough]];
    case 2: a += static_cast<u32>(x(k[1])) << 8; [[fallthrough]];
    case 1: a += x(k[0]); break;
    case 0: return c;
    }
    Final(a, b, c);
    return c;
}

}  // namespace

u32 qmHash(const void* data, size_t length, u32 seed)
{
    QM_ASSERT_TEXT(data != nullptr || length == 0, "data != NULL || length == 0");
    // A null pointer is hashed as the empty key, so nothing is read through it after the report.
    if (data == nullptr) {
        length = 0;
    }
    return HashBytes(static_cast<const u8*>(data), length, seed, AsIs());
}

u32 qmHashNoCase(const void* data, size_t length, u32 seed)
{
    QM_ASSERT_TEXT(data != nullptr || length == 0, "data != NULL || length == 0");
    if (data == nullptr) {
        length = 0;
    }
    // Lower-cases on the fly rather than through a copy of the key, so a key
    // of any length is hashed without a scratch buffer.
    return HashBytes(static_cast<const u8*>(data), length, seed, Lower());
}
