// qmString: a heap string {buffer, length}. The buffer is owned and comes from
// the string heap when one is installed, else from the Miscellaneous heap; an
// empty string never owns a buffer (CStr() is null then).
#pragma once

#include "base/qmCircularArray.h"
#include "base/qmTypes.h"

class qmHeap;

class qmString {
public:
    // Entries of Split: at most 32 tokens.
    typedef qmCircularArray<qmString, 32> SplitArray;

    qmString() : m_pBuffer(nullptr), m_nLength(0) {}
    // Copy of a C string; null or "" gives an empty string.
    explicit qmString(const char* text);
    qmString(const qmString& other);
    qmString(qmString&& other) noexcept;
    qmString& operator=(const qmString& other);
    qmString& operator=(qmString&& other) noexcept;
    ~qmString() { Clear(); }

    // Becomes a copy of other (an empty source copies as empty).
    void InitCopy(const qmString& other);
    // Becomes a copy of text (text may point into this string).
    void Set(const char* text);
    // Appends a C string; null changes nothing.
    void Append(const char* text);
    void AppendChar(char ch);
    // Frees the buffer: empty, no buffer.
    void Clear();

    const char* CStr() const { return m_pBuffer; }
    s32 GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }

    // False for an empty string (even against "") and for null; otherwise
    // true when the texts match exactly.
    bool operator==(const char* text) const;

    // Appends the tokens of this string, cut at any of the delimiter
    // characters, to out (runs of delimiters give no empty tokens). Tokens
    // beyond the array's capacity are reported and dropped.
    void Split(const char* delimiters, SplitArray& out) const;

    // Equal when the texts match character by character after lower-casing.
    static bool EqualsNoCase(const char* a, const char* b);

    // The heap of every string buffer; null selects the Miscellaneous heap.
    static void SetStringHeap(qmHeap* heap);
    static qmHeap* GetStringHeap();

private:
    // Copies n characters of text into a fresh buffer of its own.
    void Assign(const char* text, s32 n);
    static char* AllocBuffer(u32 size);
    static void FreeBuffer(char* buffer);

    char* m_pBuffer;
    s32 m_nLength;
};

// True when word occurs in text, ignoring case. An empty text yields false
// (also for an empty word); an empty word in a non-empty text yields true.
bool StrContainsNoCase(const char* text, const char* word);
