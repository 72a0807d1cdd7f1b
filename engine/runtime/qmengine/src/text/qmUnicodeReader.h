// qmUnicodeReader: reads the code points of a UTF-8 text through a look-ahead
// queue of four, bounded by a byte count and a code point count, and lets a
// text mutation callback replace single code points by sequences. The
// formatter and the text component's character cache read their texts
// through it.
//
// The reader decodes with qmUnicode::DecodeUtf8 (malformed input yields
// U+FFFD and the terminator is never passed). A 0 code point means the text
// has ended: the terminator, the byte budget or the code point count reached.
#pragma once

#include "base/qmTypes.h"

// Returns the zero-terminated sequence that replaces the code point, or null
// to keep it. The sequence must not be empty and must stay valid while the
// reader emits it.
typedef const u32* (*qmTextMutationCallback)(u32 codePoint);

class qmUnicodeReader {
public:
    static constexpr u32 kLookAheadQueueSize = 4;
    static constexpr u32 kUnlimitedCodePoints = 0xFFFFFFFFu;

    qmUnicodeReader();
    // byteCount -1 reads up to the terminator.
    explicit qmUnicodeReader(const char* text, s32 byteCount = -1, u32 maxCodePoints = kUnlimitedCodePoints,
                             qmTextMutationCallback mutation = nullptr);

    // Starts over on a text; nothing is queued, current and previous are 0.
    void Init(const char* text, s32 byteCount = -1, u32 maxCodePoints = kUnlimitedCodePoints,
              qmTextMutationCallback mutation = nullptr);

    // The index-th code point ahead (0 = the one Advance consumes next),
    // decoded into the queue on first look. An index of 4 or more is
    // reported and yields 0.
    u32 Peek(u32 index);
    // Consumes one code point (the oldest queued, else a fresh one) and
    // returns it; it becomes the current code point.
    u32 Advance();

    u32 GetCurrent() const { return m_current; }
    u32 GetPrevious() const { return m_previous; }
    // The text position just past the bytes of the current code point (for a
    // replacement, past the code point it replaces).
    const char* GetCurrentPosition() const { return m_currentPosition; }
    // The next byte to decode (past everything queued).
    const char* GetCursor() const { return m_cursor; }
    s32 GetBytesLeft() const { return m_bytesLeft; }
    u32 GetCodePointsLeft() const { return m_codePointsLeft; }
    u32 GetQueuedCount() const { return m_queued; }

private:
    u32 Produce();

    const char* m_cursor;
    u32 m_codePointsLeft;
    s32 m_bytesLeft;
    u32 m_current;
    const char* m_currentPosition;
    u32 m_previous;
    u32 m_queue[kLookAheadQueueSize];
    const char* m_queuePositions[kLookAheadQueueSize];
    u32 m_head;
    u32 m_queued;
    qmTextMutationCallback m_mutation;
    const u32* m_replacementCursor;
};
