#include "text/qmUnicode.h"

namespace {

inline bool IsContinuation(u8 byte, u8 low, u8 high)
{
    return byte >= low && byte <= high;
}

}  // namespace

namespace qmUnicode {

u32 DecodeUtf8(const char*& cursor, s32& bytesLeft)
{
    const bool bounded = bytesLeft >= 0;
    if (bounded && bytesLeft == 0)
        return 0;

    const u8* p = reinterpret_cast<const u8*>(cursor);
    const u8 lead = p[0];
    if (lead == 0)
        return 0;

    u32 length;
    u32 codePoint;
    // The range the second byte must fall in; it narrows for the leads whose
    // neighbours would make an overlong form, a surrogate or a value above
    // U+10FFFF. Every later byte is 80..BF.
    u8 low = 0x80;
    u8 high = 0xBF;
    if (lead < 0x80) {
        length = 1;
        codePoint = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A continuation byte, an overlong lead (C0, C1) or F5..FF.
        length = 0;
        codePoint = kReplacementCharacter;
    }

    u32 used = 1;
    if (length > 1) {
        for (; used < length; ++used) {
            // Budget checked before the byte is read; a 0 byte fails the
            // range test, so the terminator is never passed.
            if (bounded && static_cast<s32>(used) >= bytesLeft)
                break;
            const u8 byte = p[used];
            if (!IsContinuation(byte, low, high))
                break;
            codePoint = (codePoint << 6) | (byte & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        if (used < length)
            codePoint = kReplacementCharacter;
    }

    cursor += used;
    if (bounded)
        bytesLeft -= static_cast<s32>(used);
    return codePoint;
}

u32 DecodeUtf8(const char*& cursor)
{
    s32 unlimited = -1;
    return DecodeUtf8(cursor, unlimited);
}

}  // namespace qmUnicode
