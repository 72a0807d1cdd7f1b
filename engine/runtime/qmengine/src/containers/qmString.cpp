/*
 * Implements heap strings whose buffer holds exactly the length plus a terminator, and is null
 * whenever the length is zero. Every allocation goes through AllocBuffer, which uses the heap
 * given to SetStringHeap or else s_miscHeap. Copies and appends fill a new buffer before the old
 * one is freed, while moves hand the buffer over and leave the source empty.
 */
#include "containers/qmString.h"

#include <string.h>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

namespace {

// Shared by every string; while it is null, AllocBuffer falls back to s_miscHeap.
qmHeap* s_stringHeap = nullptr;

inline char LowerAscii(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

// Length of a C string as a string length; longer texts are refused.
bool TextLength(const char* text, s32* outLength)
{
    // Only lengths below 0x7FFFFFFF pass, so the length plus the terminator still fits an s32.
    const size_t n = strlen(text);
    if (!(n < 0x7FFFFFFFu)) {
        QM_ASSERT(n < 0x7FFFFFFFu);
        return false;
    }
    *outLength = static_cast<s32>(n);
    return true;
}

}  // namespace

void qmString::SetStringHeap(qmHeap* heap)
{
    s_stringHeap = heap;
}

qmHeap* qmString::GetStringHeap()
{
    return s_stringHeap;
}

char* qmString::AllocBuffer(u32 size)
{
    // With neither heap set, no buffer is made and the caller sees null.
    qmHeap* heap = s_stringHeap ? s_stringHeap : s_miscHeap;
    char* pBuffer = heap ? static_cast<char*>(QM_ALLOC(heap, size)) : nullptr;
    QM_ASSERT(pBuffer);
    return pBuffer;
}

void qmString::FreeBuffer(char* buffer)
{
    QM_FREE(buffer);
}

qmString::qmString(const char* text) : m_pBuffer(nullptr), m_nLength(0)
{
    Set(text);
}

qmString::qmString(const qmString& other) : m_pBuffer(nullptr), m_nLength(0)
{
    InitCopy(other);
}

qmString::qmString(qmString&& other) noexcept : m_pBuffer(other.m_pBuffer), m_nLength(other.m_nLength)
{
    other.m_pBuffer = nullptr;
    other.m_nLength = 0;
}

qmString& qmString::operator=(const qmString& other)
{
    if (this != &other)
        InitCopy(other);
    return *this;
}

qmString& qmString::operator=(qmString&& other) noexcept
{
    if (this != &other) {
        // The old buffer is freed before this string takes over the other's; the self-move check
        // keeps a string from freeing its own buffer.
        Clear();
        m_pBuffer = other.m_pBuffer;
        m_nLength = other.m_nLength;
        other.m_pBuffer = nullptr;
        other.m_nLength = 0;
    }
    return *this;
}

void qmString::InitCopy(const qmString& other)
{
    if (this == &other)
        return;
    Assign(other.m_pBuffer, other.m_nLength);
}

void qmString::Set(const char* text)
{
    s32 n = 0;
    // A text too long to measure is treated as null, so Set leaves the string cleared.
    if (text && !TextLength(text, &n))
        text = nullptr;
    Assign(text, n);
}

void qmString::Assign(const char* text, s32 n)
{
    // The new buffer is filled before the old one goes, so text may point
    // into this string.
    char* pBuffer = nullptr;
    // A null text or a length of zero leaves pBuffer null, so the string ends up cleared; a failed
    // allocation does the same.
    if (text && n > 0) {
        pBuffer = AllocBuffer(static_cast<u32>(n) + 1);
        if (pBuffer) {
            memcpy(pBuffer, text, static_cast<size_t>(n));
            pBuffer[n] = '\0';
        }
    }
    Clear();
    if (pBuffer) {
        m_pBuffer = pBuffer;
        m_nLength = n;
    }
}

void qmString::Append(const char* text)
{
    if (!text)
        return;
    // An empty string has no buffer to extend, so appending is the same as setting.
    if (m_nLength == 0) {
        Set(text);
        return;
    }
    s32 n = 0;
    if (!TextLength(text, &n) || n == 0)
        return;
    // Keeps the new length plus terminator within an s32; with a length of 10, n must stay below
    // 0x7FFFFFF5.
    if (!(n < 0x7FFFFFFF - m_nLength)) {
        QM_ASSERT(n < 0x7FFFFFFF - m_nLength);
        return;
    }
    char* pBuffer = AllocBuffer(static_cast<u32>(m_nLength) + static_cast<u32>(n) + 1);
    if (!pBuffer)
        return;
    memcpy(pBuffer, m_pBuffer, static_cast<size_t>(m_nLength));
    // The n + 1 bytes include the text's terminator.
    memcpy(pBuffer + m_nLength, text, static_cast<size_t>(n) + 1);
    // The old buffer goes only after the new one is filled, so a failed allocation leaves the
    // string unchanged.
    FreeBuffer(m_pBuffer);
    m_pBuffer = pBuffer;
    m_nLength += n;
}

void qmString::AppendChar(char ch)
{
    const char text[2] = {ch, '\0'};
    Append(text);
}

void qmString::Clear()
{
    if (m_pBuffer)
        FreeBuffer(m_pBuffer);
    m_pBuffer = nullptr;
    m_nLength = 0;
}

bool qmString::operator==(const char* text) const
{
    if (m_nLength == 0 || !text)
        return false;
    return strcmp(m_pBuffer, text) == 0;
}

void qmString::Split(const char* delimiters, SplitArray& out) const
{
    if (m_nLength == 0)
        return;
    if (!delimiters)
        delimiters = "";
    // Tokens are cut straight from the buffer (no shared tokenizer state, no
    // scratch copy).
    const char* p = m_pBuffer;
    for (;;) {
        // Skipping every run of delimiters means adjacent delimiters make no empty tokens: "a,,b"
        // split on "," gives "a" and "b".
        p += strspn(p, delimiters);
        if (*p == '\0')
            break;
        const size_t n = strcspn(p, delimiters);
        qmString token;
        token.Assign(p, static_cast<s32>(n));
        out.PushBack(static_cast<qmString&&>(token));
        p += n;
    }
}

bool qmString::EqualsNoCase(const char* a, const char* b)
{
    // Two nulls are equal; a single null is not.
    if (!a || !b)
        return a == b;
    for (;; ++a, ++b) {
        // Characters are compared before the end test, so a shorter string differs at its
        // terminator and true comes only when both end together.
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool StrContainsNoCase(const char* text, const char* word)
{
    if (!text || !word)
        return false;
    for (; *text != '\0'; ++text) {
        const char* t = text;
        const char* w = word;
        // Tries the word at each start of text in turn; "aBcd" with "bc" fails at the first start
        // and matches at the second.
        while (*w != '\0' && LowerAscii(*t) == LowerAscii(*w)) {
            ++t;
            ++w;
        }
        if (*w == '\0')
            return true;
    }
    return false;
}
