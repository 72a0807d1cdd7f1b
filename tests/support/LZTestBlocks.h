// Builds LZ chunks and containers token by token, and sample data, for the
// codec and decompress job tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "base/qmTypes.h"

namespace lztest {

typedef std::vector<u8> Bytes;

inline void PutLE32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}

inline u32 GetLE32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
}

struct Token {
    u16 distance;
    u8 lengthCode;
    std::string literals;  // the token's literal count is their number
};

// A chunk: the first token's literals, then the tokens, then (unless left
// out) the end token. decompressedSize is written as given.
inline Bytes Chunk(const std::string& first, std::initializer_list<Token> tokens, u32 decompressedSize,
                   bool endToken = true, const char* magic = "QMLZ")
{
    Bytes b(16, 0);
    memcpy(b.data(), magic, 4);
    b[15] = static_cast<u8>(first.size());
    b.insert(b.end(), first.begin(), first.end());
    for (const Token& t : tokens) {
        b.push_back(static_cast<u8>(t.distance));
        b.push_back(static_cast<u8>(t.distance >> 8));
        b.push_back(t.lengthCode);
        b.push_back(static_cast<u8>(t.literals.size()));
        b.insert(b.end(), t.literals.begin(), t.literals.end());
    }
    if (endToken)
        b.insert(b.end(), 4, 0);
    PutLE32(b, 4, static_cast<u32>(b.size() - 16));
    PutLE32(b, 8, decompressedSize);
    return b;
}

// A container ("ZLMQ") holding the chunks in order.
inline Bytes Container(const std::vector<Bytes>& chunks)
{
    Bytes b(16 + 4 * chunks.size(), 0);
    memcpy(b.data(), "ZLMQ", 4);
    u32 total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        PutLE32(b, 16 + 4 * i, static_cast<u32>(b.size()));
        b.insert(b.end(), chunks[i].begin(), chunks[i].end());
        total += GetLE32(chunks[i], 8);
    }
    PutLE32(b, 4, static_cast<u32>(b.size() - 16));
    PutLE32(b, 8, total);
    PutLE32(b, 12, static_cast<u32>(chunks.size()));
    return b;
}

inline Bytes RandomBytes(size_t n, u32 seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (u8& x : b)
        x = static_cast<u8>(rng());
    return b;
}

// Text-like data: words from a small vocabulary with random spacing, so
// matches of every length and distance occur.
inline Bytes WordySample(size_t n, u32 seed)
{
    static const char* const kWords[] = {"brass", "vale", "gear", "steam", "piston", "clockwork", "lantern",
                                         "the", "of", "and", "valve", "cog", "rivet", "boiler", "\n", "  "};
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n + 16);
    while (b.size() < n) {
        const char* w = kWords[rng() % QM_ARRAY_COUNT(kWords)];
        b.insert(b.end(), w, w + strlen(w));
        b.push_back(rng() % 7 == 0 ? static_cast<u8>('0' + rng() % 10) : ' ');
    }
    b.resize(n);
    return b;
}

}  // namespace lztest
