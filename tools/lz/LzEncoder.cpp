#include "lz/LzEncoder.h"

#include <algorithm>
#include <cstring>

#include "qmLZBlock.h"

namespace bvlz {
namespace {

const uint32_t kHashBits = 16;
const uint32_t kWindow = 1u << 16;  // ring of chain links; distances stay below it

inline uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint32_t Hash4(const uint8_t* p) { return (Read32(p) * 2654435761u) >> (32 - kHashBits); }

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

class MatchFinder {
public:
    explicit MatchFinder(uint32_t depth) : m_head(1u << kHashBits), m_prev(kWindow), m_depth(depth ? depth : 1) {}

    void Reset(const uint8_t* data, size_t size)
    {
        m_data = data;
        m_size = size;
        std::fill(m_head.begin(), m_head.end(), -1);
    }

    void Insert(size_t pos)
    {
        if (pos + 4 > m_size)
            return;
        const uint32_t h = Hash4(m_data + pos);
        m_prev[pos & (kWindow - 1)] = m_head[h];
        m_head[h] = static_cast<int64_t>(pos);
    }

    // The longest match (at least kLZMinMatch) for pos among earlier
    // positions within reach; 0 when there is none.
    uint32_t Find(size_t pos, uint32_t& distance) const
    {
        if (pos + kLZMinMatch > m_size)
            return 0;
        const size_t limit = std::min<size_t>(m_size - pos, kLZMaxMatch);
        const uint8_t* cur = m_data + pos;
        uint32_t best = 0;
        int64_t cand = m_head[Hash4(cur)];
        for (uint32_t tries = m_depth; cand >= 0 && tries != 0; --tries) {
            const size_t dist = pos - static_cast<size_t>(cand);
            if (dist > kLZMaxDistance)
                break;
            const uint8_t* m = m_data + cand;
            if (m[best] == cur[best] && Read32(m) == Read32(cur)) {
                size_t len = 4;
                while (len < limit && m[len] == cur[len])
                    ++len;
                if (len > best) {
                    best = static_cast<uint32_t>(len);
                    distance = static_cast<uint32_t>(dist);
                    if (len == limit)
                        break;
                }
            }
            cand = m_prev[static_cast<size_t>(cand) & (kWindow - 1)];
        }
        return best >= kLZMinMatch ? best : 0;
    }

private:
    std::vector<int64_t> m_head;
    std::vector<int64_t> m_prev;
    uint32_t m_depth;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

void EncodeChunk(const uint8_t* data, size_t size, MatchFinder& finder, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    out.resize(start + kLZHeaderSize, 0);
    memcpy(&out[start], "QMLZ", 4);

    finder.Reset(data, size);
    ChunkWriter writer(out, start);
    // The first byte is always a literal: the first token carries at least one.
    size_t literalStart = 0;
    finder.Insert(0);
    size_t pos = 1;
    while (pos < size) {
        uint32_t distance = 0;
        const uint32_t length = finder.Find(pos, distance);
        if (length == 0) {
            finder.Insert(pos);
            ++pos;
            continue;
        }
        writer.Literals(data + literalStart, pos - literalStart);
        writer.Match(distance, length);
        for (size_t end = pos + length; pos < end; ++pos)
            finder.Insert(pos);
        literalStart = pos;
    }
    writer.Literals(data + literalStart, pos - literalStart);
    writer.End();

    PutLE32(&out[start + 4], static_cast<uint32_t>(out.size() - start - kLZHeaderSize));
    PutLE32(&out[start + 8], static_cast<uint32_t>(size));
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
    MatchFinder finder(options.searchDepth);
    std::vector<uint8_t> block;
    block.reserve(MaxContainerSize(size, options));
    EncodeChunk(static_cast<const uint8_t*>(data), size, finder, block);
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

    MatchFinder finder(options.searchDepth);
    for (size_t i = 0; i < chunks; ++i) {
        const size_t offset = block.size();
        if (offset > 0xFFFFFFFFull)
            return false;
        PutLE32(&block[kLZHeaderSize + 4 * i], static_cast<uint32_t>(offset));
        const size_t begin = i * options.chunkSize;
        const size_t n = size - begin < options.chunkSize ? size - begin : options.chunkSize;
        EncodeChunk(src + begin, n, finder, block);
    }
    if (block.size() - kLZHeaderSize > 0xFFFFFFFFull)
        return false;
    PutLE32(&block[4], static_cast<uint32_t>(block.size() - kLZHeaderSize));
    out.insert(out.end(), block.begin(), block.end());
    return true;
}

}  // namespace bvlz
