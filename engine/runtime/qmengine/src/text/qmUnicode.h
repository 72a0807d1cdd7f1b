// UTF-8 decoding for the engine's texts (all of them are UTF-8).
//
// Only well-formed sequences decode to their code point: every continuation
// byte is checked, and overlong forms, surrogates (U+D800..U+DFFF) and values
// above U+10FFFF are refused. A malformed or truncated sequence decodes to
// U+FFFD and consumes its maximal subpart: the lead byte and the continuation
// bytes that were still valid for it (one byte for a byte that cannot start a
// sequence). The byte that broke the sequence is left for the next decode, so
// one damaged character never swallows the character after it, and the
// terminator is never stepped over.
#pragma once

#include "base/qmTypes.h"

namespace qmUnicode {

constexpr u32 kReplacementCharacter = 0xFFFD;

// Decodes one code point at cursor and advances past its bytes. The
// terminator yields 0 and leaves the cursor on it, so repeated calls at the
// end of a text keep yielding 0.
u32 DecodeUtf8(const char*& cursor);

// As DecodeUtf8, reading no more than bytesLeft bytes (-1 = unlimited, up to
// the terminator) and counting the bytes consumed off it. An empty budget
// yields 0; a sequence cut by the budget yields U+FFFD and consumes the bytes
// of it that were inside the budget.
u32 DecodeUtf8(const char*& cursor, s32& bytesLeft);

}  // namespace qmUnicode
