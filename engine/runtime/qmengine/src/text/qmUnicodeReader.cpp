/*
 * Reads a UTF-8 text as a cursor with two budgets, one in bytes and one in code points, plus a
 * ring of up to four decoded code points. Produce is the only source: it continues a pending
 * mutation sequence, or else decodes one code point and may start a new sequence. Peek fills the
 * ring from Produce on demand, and Advance drains the ring before calling Produce, so peeked and
 * consumed code points come in the same order. Each queued code point keeps the cursor as it was
 * after its production, which Advance reports as the current position.
 */
#include "text/qmUnicodeReader.h"

#include "base/qmAssert.h"
#include "text/qmUnicode.h"

qmUnicodeReader::qmUnicodeReader()
{
    Init(nullptr);
}

qmUnicodeReader::qmUnicodeReader(const char* text, s32 byteCount, u32 maxCodePoints, qmTextMutationCallback mutation)
{
    Init(text, byteCount, maxCodePoints, mutation);
}

void qmUnicodeReader::Init(const char* text, s32 byteCount, u32 maxCodePoints, qmTextMutationCallback mutation)
{
    m_cursor = text;
    // Without a text there is nothing to read.
    m_codePointsLeft = text ? maxCodePoints : 0;
    // Any negative count becomes the -1 that DecodeUtf8 treats as unlimited.
    m_bytesLeft = byteCount < 0 ? -1 : byteCount;
    m_current = 0;
    m_currentPosition = text;
    m_previous = 0;
    for (u32 i = 0; i < kLookAheadQueueSize; ++i) {
        m_queue[i] = 0;
        m_queuePositions[i] = text;
    }
    m_head = 0;
    m_queued = 0;
    m_mutation = mutation;
    m_replacementCursor = nullptr;
}

u32 qmUnicodeReader::Produce()
{
    if (m_replacementCursor) {
        // The cursor points at the element returned last, so it steps forward before reading.
        ++m_replacementCursor;
        if (*m_replacementCursor != 0)
            return *m_replacementCursor;
        m_replacementCursor = nullptr;
    }

    // The code point budget counts source code points; replacement elements after the first cost
    // nothing.
    if (m_codePointsLeft == 0)
        return 0;
    const u32 codePoint = qmUnicode::DecodeUtf8(m_cursor, m_bytesLeft);
    if (codePoint == 0) {
        // The end of the text: later calls stop here without decoding.
        m_codePointsLeft = 0;
        return 0;
    }
    --m_codePointsLeft;

    if (m_mutation) {
        const u32* rep = m_mutation(codePoint);
        if (rep) {
            QM_ASSERT_MSG(*rep, "Invalid text mutation.");
            // An empty sequence keeps the code point as it is.
            if (*rep != 0) {
                m_replacementCursor = rep;
                return *rep;
            }
        }
    }
    return codePoint;
}

u32 qmUnicodeReader::Peek(u32 index)
{
    QM_ASSERT(index < kLookAheadQueueSize);
    if (index >= kLookAheadQueueSize)
        return 0;
    while (m_queued < index + 1) {
        const u32 slot = (m_head + m_queued) % kLookAheadQueueSize;
        m_queue[slot] = Produce();
        // While a replacement sequence is being emitted the cursor does not move, so each element
        // records the position past the code point it replaces.
        m_queuePositions[slot] = m_cursor;
        ++m_queued;
    }
    return m_queue[(m_head + index) % kLookAheadQueueSize];
}

u32 qmUnicodeReader::Advance()
{
    m_previous = m_current;
    if (m_queued > 0) {
        m_current = m_queue[m_head];
        m_currentPosition = m_queuePositions[m_head];
        // The head steps around the ring: with head 3, the next slot is 0.
        m_head = (m_head + 1) % kLookAheadQueueSize;
        --m_queued;
    } else {
        m_current = Produce();
        m_currentPosition = m_cursor;
    }
    return m_current;
}
