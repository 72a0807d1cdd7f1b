/*
 * Implements the bounded writes of qmFixedString: Init binds a caller buffer and clears it, and
 * every append checks the room left against the buffer size before copying, so the terminator
 * always fits.
 */
#include "base/qmFixedString.h"

#include <string.h>

#include "base/qmAssert.h"

void qmFixedString::Init(char* pBuffer, s32 nBufferSize)
{
    QM_ASSERT(pBuffer);
    QM_ASSERT(nBufferSize > 0);
    if (!pBuffer || nBufferSize <= 0) {
        // Unusable: every later write is refused.
        m_pBuffer = nullptr;
        m_nBufferSize = 0;
        m_nStringLength = 0;
        return;
    }
    m_pBuffer = pBuffer;
    m_nBufferSize = nBufferSize;
    Clear();
}

void qmFixedString::Clear()
{
    m_nStringLength = 0;
    if (!m_pBuffer) {
        QM_ASSERT(m_pBuffer);
        return;
    }
    m_pBuffer[0] = '\0';
}

void qmFixedString::AppendChar(char ch)
{
    // One character needs two free bytes, itself and the new terminator: with a buffer size of 8
    // and length 6 it fits (7 < 8), and at length 7 it is refused.
    if (!(m_nStringLength + 1 < m_nBufferSize)) {
        QM_ASSERT(m_nStringLength + 1 < m_nBufferSize);
        return;
    }
    m_pBuffer[m_nStringLength] = ch;
    ++m_nStringLength;
    m_pBuffer[m_nStringLength] = '\0';
}

void qmFixedString::Append(const char* text, s32 nLength)
{
    if (nLength < 0 || (!text && nLength > 0)) {
        QM_ASSERT_TEXT(text != nullptr && nLength >= 0, "text != NULL && nLength >= 0");
        return;
    }
    // Checked in 64 bits so that a huge length cannot wrap past the test.
    const s64 needed = static_cast<s64>(m_nStringLength) + nLength + 1;
    if (!(needed < m_nBufferSize)) {
        QM_ASSERT_TEXT(false, "m_nStringLength + nLength + 1 < m_nBufferSize");
        return;
    }
    // memmove rather than memcpy, so text may overlap the destination, such as a part of this
    // buffer's own text.
    if (nLength > 0)
        memmove(m_pBuffer + m_nStringLength, text, static_cast<size_t>(nLength));
    m_nStringLength += nLength;
    m_pBuffer[m_nStringLength] = '\0';
}

void qmFixedString::Append(const qmFixedString& other)
{
    Append(other.m_pBuffer, other.m_nStringLength);
}
