// qmTextTokenTable: up to 64 (token, replacement) pairs, sorted by token, and
// the translation that replaces every token written between two '|'
// characters by its replacement ("Press |A1| now"). The game settings fill it
// with the button pictures of the current button assignment.
//
// The table keeps the pair list, not copies of the texts: the texts must live
// as long as the table holds them.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "containers/qmString.h"

struct qmTextTokenPair {
    const char* m_token;
    const char* m_replacement;
};

class qmTextTokenTable {
public:
    static constexpr u32 kMaxPairs = 64;

    qmTextTokenTable() {}
    virtual ~qmTextTokenTable() {}

    // Replaces the content by a copy of the list, sorted by token (stable,
    // byte-wise). Pairs beyond 64 are reported by the list and dropped; a pair
    // without a token is reported and skipped.
    void SetPairs(const qmTextTokenPair* pairs, u32 count);
    // The replacement of a token, or null.
    const char* Find(const char* token) const;
    u32 GetPairCount() const { return m_pairs.GetSize(); }

    // The input with every known |token| replaced; unknown tokens and a '|'
    // without a partner stay as written.
    virtual qmString Translate(const char* input) const;

private:
    const char* FindRange(const char* token, u32 length) const;

    qmFixedList<qmTextTokenPair, kMaxPairs> m_pairs;
};
