#include "text/qmTextTokenTable.h"

#include <string.h>

#include "base/qmAssert.h"

namespace {

// Byte-wise order of a token (pointer and length, no terminator needed)
// against a stored token.
int CompareToken(const char* token, u32 length, const char* stored)
{
    const u8* a = reinterpret_cast<const u8*>(token);
    const u8* b = reinterpret_cast<const u8*>(stored);
    for (u32 i = 0; i < length; ++i) {
        if (b[i] == 0)
            return 1;  // stored is a prefix of token
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return b[length] == 0 ? 0 : -1;
}

// Collects output text in a small buffer and hands it to the string in
// pieces, so a long text costs few reallocations.
class OutputBuilder {
public:
    explicit OutputBuilder(qmString& out) : m_out(out) {}
    ~OutputBuilder() { Flush(); }
    void Add(const char* text, u32 length)
    {
        for (u32 i = 0; i < length; ++i) {
            if (m_used == sizeof(m_buffer) - 1)
                Flush();
            m_buffer[m_used++] = text[i];
        }
    }
    void Add(const char* text) { Add(text, static_cast<u32>(strlen(text))); }
    void Flush()
    {
        if (m_used == 0)
            return;
        m_buffer[m_used] = '\0';
        m_out.Append(m_buffer);
        m_used = 0;
    }

private:
    qmString& m_out;
    char m_buffer[256];
    u32 m_used = 0;
};

}  // namespace

void qmTextTokenTable::SetPairs(const qmTextTokenPair* pairs, u32 count)
{
    m_pairs.Clear();
    for (u32 i = 0; pairs && i < count; ++i) {
        QM_ASSERT(pairs[i].m_token);
        if (!pairs[i].m_token)
            continue;
        if (m_pairs.full()) {
            m_pairs.PushBack(pairs[i]);  // reports the overflow
            break;
        }
        // Stable insertion: after every pair whose token is not greater.
        m_pairs.PushBack(pairs[i]);
        for (u32 k = m_pairs.GetSize() - 1; k > 0; --k) {
            if (strcmp(m_pairs[k - 1].m_token, m_pairs[k].m_token) <= 0)
                break;
            const qmTextTokenPair t = m_pairs[k - 1];
            m_pairs[k - 1] = m_pairs[k];
            m_pairs[k] = t;
        }
    }
}

const char* qmTextTokenTable::FindRange(const char* token, u32 length) const
{
    // The first pair whose token is not below the one asked for.
    u32 lo = 0;
    u32 hi = m_pairs.GetSize();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (CompareToken(token, length, m_pairs[mid].m_token) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == m_pairs.GetSize() || CompareToken(token, length, m_pairs[lo].m_token) != 0)
        return nullptr;
    return m_pairs[lo].m_replacement ? m_pairs[lo].m_replacement : "";
}

const char* qmTextTokenTable::Find(const char* token) const
{
    if (!token)
        return nullptr;
    return FindRange(token, static_cast<u32>(strlen(token)));
}

qmString qmTextTokenTable::Translate(const char* input) const
{
    qmString out;
    if (!input)
        return out;
    if (m_pairs.GetSize() == 0) {
        out.Set(input);
        return out;
    }
    {
        OutputBuilder builder(out);
        const char* p = input;
        while (*p) {
            const char* bar = strchr(p, '|');
            if (!bar) {
                builder.Add(p);
                break;
            }
            builder.Add(p, static_cast<u32>(bar - p));
            const char* token = bar + 1;
            const char* close = strchr(token, '|');
            if (!close) {
                // No partner: the rest stays as written.
                builder.Add(bar);
                break;
            }
            const u32 length = static_cast<u32>(close - token);
            const char* replacement = FindRange(token, length);
            if (replacement)
                builder.Add(replacement);
            else
                builder.Add(bar, length + 2);
            p = close + 1;
        }
    }
    return out;
}
