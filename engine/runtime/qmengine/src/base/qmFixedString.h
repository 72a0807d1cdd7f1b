// qmFixedString: builds text in a caller's buffer (not owned). The length
// plus one never exceeds the buffer size and the byte at the length is zero;
// a write that would break this is reported and not performed.
#pragma once

#include "base/qmTypes.h"

class qmFixedString {
public:
    qmFixedString() : m_pBuffer(nullptr), m_nBufferSize(0), m_nStringLength(0) {}
    qmFixedString(char* pBuffer, s32 nBufferSize) : qmFixedString() { Init(pBuffer, nBufferSize); }

    // Uses pBuffer (nBufferSize bytes, terminator included) and clears it.
    void Init(char* pBuffer, s32 nBufferSize);
    void Clear();
    void AppendChar(char ch);
    // Appends the first nLength characters of text.
    void Append(const char* text, s32 nLength);
    void Append(const qmFixedString& other);

    const char* CStr() const { return m_pBuffer; }
    s32 GetLength() const { return m_nStringLength; }
    s32 GetBufferSize() const { return m_nBufferSize; }

private:
    char* m_pBuffer;
    s32 m_nBufferSize;
    s32 m_nStringLength;
};
