#include "lz/LzEncoder.h"

#include <algorithm>
#include <cstring>

#include "qmLZBlock.h"

namespace bvlz {
namespace {

const uint32_t kMaxHashBits = 16;
const uint32_t kMaxWindowBits = 16;  // ring of chain links; distances stay below its size

// Small inputs get small tables: the next power of two at or above the size.
uint32_t TableBits(size_t size, uint32_t maxBits)
{
    uint32_t bits = 8;
    while (bits < maxBits && (static_cast<size_t>(1) << bits) < size)
        ++bits;
    return bits;
}

inline uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint32_t Hash4(const uint8_t* p, uint32_t bits) { return (Read32(p) * 2654435761u) >> (32 - bits); }

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Builds one chunk's token stream. The current token is always the last one
// written, so literals can be added to it until its count is full.
class ChunkWriter {
public:
    ChunkWriter(std::vector<uint8_t>& out, size_t start) : m_out(out), m_token(start + kLZFirstTokenOffset) {}

    void Literals(const uint8_t* p, size_t n)
    {
        while (n != 0) {
            uint32_t have = m_out[m_token + 3];
            if (have == kLZMaxLiteralRun) {
                Token(0, 0);  // a literal-only token
                have = 0;
            }
            const size_t take = n < kLZMaxLiteralRun - have ? n : kLZMaxLiteralRun - have;
            m_out[m_token + 3] = static_cast<uint8_t>(have + take);
            m_out.insert(m_out.end(), p, p + take);
            p += take;
            n -= take;
        }
    }

    void Match(uint32_t distance, uint32_t length) { Token(distance, length - 4); }

    void End() { Token(0, 0); }

private:
    void Token(uint32_t distance, uint32_t lengthCode)
    {
        m_token = m_out.size();
        const uint8_t token[4] = {static_cast<uint8_t>(distance), static_cast<uint8_t>(distance >> 8),
                                  static_cast<uint8_t>(lengthCode), 0};
        m_out.insert(m_out.end(), token, token + 4);
    }

    std::vector<uint8_t>& m_out;
    size_t m_token;
};

// Hash chains over the whole input. Positions are stored plus one (0 is
// empty); a candidate before the current chunk's start ends the search, so
// the tables never need clearing between chunks.
class MatchFinder {
public:
    MatchFinder(const uint8_t* data, size_t size, uint32_t depth)
        : m_hashBits(TableBits(size, kMaxHashBits)),
          m_windowMask((1u << TableBits(size, kMaxWindowBits)) - 1),
          m_head(static_cast<size_t>(1) << m_hashBits, 0),
          m_prev(static_cast<size_t>(m_windowMask) + 1, 0),
          m_depth(depth ? depth : 1),
          m_data(data),
          m_size(size)
    {
    }

    void Insert(size_t pos)
    {
        if (pos + 4 > m_size)
            return;
        const uint32_t h = Hash4(m_data + pos, m_hashBits);
        m_prev[pos & m_windowMask] = m_head[h];
        m_head[h] = static_cast<uint32_t>(pos + 1);
    }

    // The longest match (at least kLZMinMatch, inside [chunkStart, chunkEnd))
    // for pos among earlier positions within reach; 0 when there is none.
    uint32_t Find(size_t pos, size_t chunkStart, size_t chunkEnd, uint32_t& distance) const
    {
        if (pos + kLZMinMatch > chunkEnd)
            return 0;
        const size_t limit = std::min<size_t>(chunkEnd - pos, kLZMaxMatch);
        const uint8_t* cur = m_data + pos;
        uint32_t best = 0;
        uint32_t link = m_head[Hash4(cur, m_hashBits)];
        for (uint32_t tries = m_depth; link != 0 && tries != 0; --tries) {
            const size_t cand = link - 1;
            if (cand < chunkStart || pos - cand > kLZMaxDistance)
                break;
            const uint8_t* m = m_data + cand;
            if (m[best] == cur[best] && Read32(m) == Read32(cur)) {
                size_t len = 4;
                while (len < limit && m[len] == cur[len])
                    ++len;
                if (len > best) {
                    best = static_cast<uint32_t>(len);
                    distance = static_cast<uint32_t>(pos - cand);
                    if (len == limit)
                        break;
                }
            }
            link = m_prev[cand & m_windowMask];
        }
        return best >= kLZMinMatch ? best : 0;
    }

private:
    uint32_t m_hashBits;
    uint32_t m_windowMask;  // the ring holds at least the last 65536 positions, or all of them
    std::vector<uint32_t> m_head;
    std::vector<uint32_t> m_prev;
    uint32_t m_depth;
    const uint8_t* m_data;
    size_t m_size;
};

// Appends the chunk block for data[begin, end).
void EncodeChunk(const uint8_t* data, size_t begin, size_t end, MatchFinder& finder, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    out.resize(start + kLZHeaderSize, 0);
    memcpy(&out[start], "QMLZ", 4);

    ChunkWriter writer(out, start);
    // The first byte is always a literal: the first token carries at least one.
    size_t literalStart = begin;
    finder.Insert(begin);
    size_t pos = begin + 1;
    while (pos < end) {
        uint32_t distance = 0;
        const uint32_t length = finder.Find(pos, begin, end, distance);
        if (length == 0) {
            finder.Insert(pos);
            ++pos;
            continue;
        }
        writer.Literals(data + literalStart, pos - literalStart);
        writer.Match(distance, length);
        for (const size_t matchEnd = pos + length; pos < matchEnd; ++pos)
            finder.Insert(pos);
        literalStart = pos;
    }
    writer.Literals(data + literalStart, pos - literalStart);
    writer.End();

    PutLE32(&out[start + 4], static_cast<uint32_t>(out.size() - start - kLZHeaderSize));
    PutLE32(&out[start + 8], static_cast<uint32_t>(end - begin));
}

bool SizeFits(size_t size, const EncodeOptions& options)
{
    return size != 0 && options.chunkSize != 0 && static_cast<uint64_t>(size) < 0xFFFFFFFFull;
}

}  // namespace

size_t MaxContainerSize(size_t size, const EncodeOptions& options)
{
    const size_t chunkSize = options.chunkSize ? options.chunkSize : 1;
    const size_t chunks = (size + chunkSize - 1) / chunkSize;
    // Per chunk: header, one token per 255 literals plus one, end token.
    return kLZHeaderSize + chunks * (4 + kLZHeaderSize + 8) + size + 4 * (size / kLZMaxLiteralRun + chunks);
}

bool CompressChunk(const void* data, size_t size, std::vector<uint8_t>& out, const EncodeOptions& options)
{
    if (!SizeFits(size, options))
        return false;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    MatchFinder finder(src, size, options.searchDepth);
    std::vector<uint8_t> block;
    block.reserve(MaxContainerSize(size, options));
    EncodeChunk(src, 0, size, finder, block);
    if (block.size() > 0xFFFFFFFFull)
        return false;
    out.insert(out.end(), block.begin(), block.end());
    return true;
}

bool CompressContainer(const void* data, size_t size, std::vector<uint8_t>& out, const EncodeOptions& options)
{
    if (!SizeFits(size, options))
        return false;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    const size_t chunks = (size + options.chunkSize - 1) / options.chunkSize;

    std::vector<uint8_t> block(kLZHeaderSize + 4 * chunks, 0);
    block.reserve(MaxContainerSize(size, options));
    memcpy(&block[0], "ZLMQ", 4);
    PutLE32(&block[8], static_cast<uint32_t>(size));
    PutLE32(&block[12], static_cast<uint32_t>(chunks));

    MatchFinder finder(src, size, options.searchDepth);
    for (size_t i = 0; i < chunks; ++i) {
        const size_t offset = block.size();
        if (offset > 0xFFFFFFFFull)
            return false;
        PutLE32(&block[kLZHeaderSize + 4 * i], static_cast<uint32_t>(offset));
        const size_t begin = i * options.chunkSize;
        const size_t n = size - begin < options.chunkSize ? size - begin : options.chunkSize;
        EncodeChunk(src, begin, begin + n, finder, block);
    }
    if (block.size() - kLZHeaderSize > 0xFFFFFFFFull)
        return false;
    PutLE32(&block[4], static_cast<uint32_t>(block.size() - kLZHeaderSize));
    out.insert(out.end(), block.begin(), block.end());
    return true;
}

}  // namespace bvlz
