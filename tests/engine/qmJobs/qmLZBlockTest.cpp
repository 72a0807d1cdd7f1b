/*
 * Checks the LZ block decoder against hand-built chunks and containers, where a token with length
 * field L copies L + 4 bytes and L = 0 means no copy. It also round-trips data through the
 * encoder, including its 65535-byte reach back. A container with two chunks is damaged field by
 * field, and each damage must give a specific error code. Truncated and randomly damaged encoder
 * output must never decode outside its buffers. DecodeExact gives the decoder exactly sized source
 * and destination buffers, so ASan reports any stray access.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lz/LzEncoder.h"
#include "qmLZBlock.h"
#include "support/LZTestBlocks.h"

using namespace lztest;

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Decodes one container from an exactly sized copy of the source into an
// exactly sized destination, so any stray access shows up under ASan.
qmLZResult DecodeExact(const Bytes& src, size_t dstSize, Bytes& out)
{
    Bytes source(src);
    // The 0xCD fill makes any output byte the decoder left unwritten differ from the expected
    // data.
    out.assign(dstSize, 0xCD);
    return qmLZDecodeContainer(source.data(), source.size(), out.data(), out.size());
}

Bytes Compress(const Bytes& data, u32 chunkSize = 128 * 1024)
{
    bvlz::EncodeOptions options;
    options.chunkSize = chunkSize;
    Bytes out;
    EXPECT_TRUE(bvlz::CompressContainer(data.data(), data.size(), out, options));
    // The container must also stay within the encoder's own MaxContainerSize bound.
    EXPECT_LE(out.size(), bvlz::MaxContainerSize(data.size(), options));
    return out;
}

Bytes Periodic(size_t n, size_t period)
{
    Bytes b(n);
    // The precedence reads ((i % period) * 7) % 26. Period 3 gives "aho" repeated, and because 7
    // and 26 share no factor, every period up to 26 repeats exactly at that length.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<u8>('a' + (i % period) * 7 % 26);
    return b;
}

}  // namespace

TEST(qmLZBlock, DecodesHandWrittenTokenStreams)
{
    struct Case {
        const char* name;
        Bytes chunk;
        std::string expected;
    };
    std::string xy;
    for (int i = 0; i < 261; ++i)
        xy += (i % 2) ? 'y' : 'x';
    const std::string run256(256, 'r');
    const Case cases[] = {
        {"one literal run", Chunk("hello", {}, 5), "hello"},
        {"D=1 L=6 repeats the last byte ten times", Chunk("za", {{1, 6, ""}}, 12), "z" + std::string(11, 'a')},
        {"greatest length copies 259 bytes", Chunk("xy", {{2, 255, ""}}, 261), xy},
        {"literal-only token, then a match", Chunk("ab", {{0, 0, "cd"}, {4, 1, "!"}}, 10), "abcdabcda!"},
        {"distance-only token is skipped", Chunk("ab", {{7, 0, ""}, {0, 0, "c"}}, 3), "abc"},
        {"first count 0 stands for 256", Chunk(run256, {}, 256), run256},
        {"match then literals per token", Chunk("0123456789abcdefXYZ", {{19, 12, "-"}, {17, 1, "."}}, 42),
         "0123456789abcdefXYZ0123456789abcdef-01234."},
        {"either magic", Chunk("ok", {}, 2, true, "ZLMQ"), "ok"},
    };
    for (const Case& c : cases) {
        // Bytes 8 to 11 of a chunk hold its decompressed size, which must equal the expected
        // text's length.
        ASSERT_EQ(c.expected.size(), GetLE32(c.chunk, 8)) << c.name;
        Bytes out(c.expected.size());
        EXPECT_EQ(qmLZDecodeChunk(c.chunk.data(), c.chunk.size(), out.data(), out.size()), QMLZ_OK) << c.name;
        EXPECT_EQ(Str(out), c.expected) << c.name;
    }
}

TEST(qmLZBlock, EncoderRoundTrips)
{
    struct Case {
        const char* name;
        Bytes data;
        u32 chunkSize;
        double maxRatio;  // compressed / original must not exceed this
    };
    Bytes nearEnd = WordySample(5000, 3);
    // The last 300 bytes are appended again, so a 300-byte match ends exactly at the final input
    // byte.
    nearEnd.insert(nearEnd.end(), nearEnd.end() - 300, nearEnd.end());  // long match right at the end
    const Case cases[] = {
        {"one byte", Bytes{42}, 1024, 100.0},
        {"four bytes", Bytes{1, 2, 3, 4}, 1024, 100.0},
        {"five equal bytes", Bytes(5, 7), 1024, 100.0},
        {"incompressible", RandomBytes(100000, 1), 32768, 1.02},
        {"zeros", Bytes(1 << 20, 0), 1 << 20, 0.02},
        {"period 2", Periodic(70000, 2), 65536, 0.03},
        {"period 3", Periodic(70000, 3), 65536, 0.03},
        {"period 7", Periodic(70000, 7), 65536, 0.03},
        {"period 9", Periodic(70000, 9), 65536, 0.03},
        {"period 15", Periodic(70000, 15), 65536, 0.03},
        {"period 17", Periodic(70000, 17), 65536, 0.03},
        {"text-like, many chunks", WordySample(300000, 2), 16384, 0.5},
        {"text-like, one big chunk", WordySample(300000, 4), 1 << 20, 0.5},
        {"one-byte chunks", RandomBytes(40, 5), 1, 100.0},
        {"match ending at the last byte", nearEnd, 65536, 0.6},
        {"literal runs across 255", RandomBytes(255 * 3 + 1, 6), 255, 1.2},
    };
    for (const Case& c : cases) {
        const Bytes packed = Compress(c.data, c.chunkSize);
        // The extra 32 bytes leave room for container overhead on tiny inputs; one byte with ratio
        // 100 allows 132 bytes.
        EXPECT_LE(static_cast<double>(packed.size()), c.maxRatio * c.data.size() + 32) << c.name;
        Bytes out;
        EXPECT_EQ(DecodeExact(packed, c.data.size(), out), QMLZ_OK) << c.name;
        EXPECT_TRUE(out == c.data) << c.name;
    }
}

TEST(qmLZBlock, EncoderRefusesEmptyData)
{
    // The 9 is a marker showing that a refused call leaves the output vector untouched.
    Bytes out{9};
    EXPECT_FALSE(bvlz::CompressContainer(nullptr, 0, out));
    EXPECT_FALSE(bvlz::CompressChunk(nullptr, 0, out));
    EXPECT_EQ(out, Bytes{9});
}

TEST(qmLZBlock, MatchesReachBackAtMost65535Bytes)
{
    // The same random block twice: found when the copy is 65535 bytes back,
    // out of reach when it is 65536 back.
    for (size_t blockSize : {size_t(65535), size_t(65536)}) {
        Bytes data = RandomBytes(blockSize, 11);
        // The second copy starts blockSize bytes after the first, so every match distance equals
        // blockSize.
        data.insert(data.end(), data.begin(), data.end());
        const Bytes packed = Compress(data, 1 << 20);
        Bytes out;
        EXPECT_EQ(DecodeExact(packed, data.size(), out), QMLZ_OK);
        EXPECT_TRUE(out == data);
        if (blockSize == 65535)
            EXPECT_LT(packed.size(), data.size() * 6 / 10);
        else
            EXPECT_GT(packed.size(), data.size());
    }
}

TEST(qmLZBlock, RejectsCorruptContainers)
{
    // chunk 0: "abcdefgh" + match(8, 8) + "XY" + literal token "tail"; chunk 1: ten digits + match(10, 5).
    const Bytes chunk0 = Chunk("abcdefgh", {{8, 4, "XY"}, {0, 0, "tail"}}, 22);
    const Bytes chunk1 = Chunk("0123456789", {{10, 1, ""}}, 15);
    const Bytes base = Container({chunk0, chunk1});
    // The offsets of the two chunks sit in the table at bytes 16 and 20, after the chunk count at
    // byte 12.
    const size_t c0 = GetLE32(base, 16);
    const size_t c1 = GetLE32(base, 20);
    const size_t match0 = c0 + 24;  // first token after chunk 0's literals
    // Both token positions lie 16 bytes plus the literal count into their chunk: 16 + 8 = 24 and
    // 16 + 10 = 26.
    const size_t match1 = c1 + 26;

    Bytes good;
    ASSERT_EQ(DecodeExact(base, 37, good), QMLZ_OK);
    ASSERT_EQ(Str(good), "abcdefghabcdefghXYtail012345678901234");

    // Each mutator is a closure applied to a fresh copy. "both" changes a chunk size together with
    // the container total; for example, "chunk ends early" makes them 23 and 38, so only the check
    // inside the chunk fails.
    auto setU32 = [](size_t at, u32 v) { return [=](Bytes& b) { PutLE32(b, at, v); }; };
    auto addU32 = [](size_t at, s32 delta) {
        return [=](Bytes& b) { PutLE32(b, at, GetLE32(b, at) + static_cast<u32>(delta)); };
    };
    auto setU8 = [](size_t at, u8 v) { return [=](Bytes& b) { b[at] = v; }; };
    auto both = [](std::function<void(Bytes&)> a, std::function<void(Bytes&)> b) {
        return [=](Bytes& x) { a(x); b(x); };
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        qmLZResult expected;
    };
    const Case cases[] = {
        {"bad magic", setU8(0, 'X'), QMLZ_ERROR_BAD_MAGIC},
        {"chunk magic on the container", [](Bytes& b) { memcpy(b.data(), "QMLZ", 4); }, QMLZ_ERROR_NO_CHUNK_LIST},
        {"compressed size 0", setU32(4, 0), QMLZ_ERROR_ZERO_SIZE},
        {"decompressed size 0", setU32(8, 0), QMLZ_ERROR_ZERO_SIZE},
        {"compressed size past the data", addU32(4, 1), QMLZ_ERROR_TRUNCATED},
        {"shorter than a header", [](Bytes& b) { b.resize(15); }, QMLZ_ERROR_TRUNCATED},
        {"last byte missing", [](Bytes& b) { b.pop_back(); }, QMLZ_ERROR_TRUNCATED},
        {"no chunks", setU32(12, 0), QMLZ_ERROR_BAD_CHUNK_TABLE},
        {"chunk count past the data", setU32(12, 0xFFFFFFFF), QMLZ_ERROR_BAD_CHUNK_TABLE},
        {"chunk count one too many", setU32(12, 3), QMLZ_ERROR_BAD_CHUNK_TABLE},
        {"offset into the chunk table", setU32(16, 16), QMLZ_ERROR_BAD_CHUNK_TABLE},
        {"offset past the container", setU32(20, static_cast<u32>(base.size() + 1)), QMLZ_ERROR_BAD_CHUNK_TABLE},
        {"chunk header cut by the container end", setU32(20, static_cast<u32>(base.size() - 8)),
         QMLZ_ERROR_TRUNCATED},
        {"chunk bad magic", setU8(c1 + 2, '?'), QMLZ_ERROR_BAD_MAGIC},
        {"chunk decompressed size 0", both(setU32(c0 + 8, 0), addU32(8, -22)), QMLZ_ERROR_ZERO_SIZE},
        {"chunk compressed size 0", setU32(c0 + 4, 0), QMLZ_ERROR_ZERO_SIZE},
        {"chunk past the container", addU32(c0 + 4, 100), QMLZ_ERROR_TRUNCATED},
        {"end token cut off", addU32(c0 + 4, -4), QMLZ_ERROR_SOURCE_OVERRUN},
        {"chunk ends early", both(addU32(c0 + 8, 1), addU32(8, 1)), QMLZ_ERROR_SIZE_MISMATCH},
        {"chunk overruns its output", both(addU32(c0 + 8, -1), addU32(8, -1)), QMLZ_ERROR_OUTPUT_OVERRUN},
        {"chunks do not add up", addU32(8, 1), QMLZ_ERROR_SIZE_MISMATCH},
        {"implausible chunk size", both(setU32(c0 + 8, 0x00FFFFFF), addU32(8, 0x00FFFFFF - 22)),
         QMLZ_ERROR_SIZE_MISMATCH},
        {"first literals past the chunk", setU8(c0 + 15, 200), QMLZ_ERROR_SOURCE_OVERRUN},
        {"token literals past the chunk", setU8(match0 + 3, 50), QMLZ_ERROR_SOURCE_OVERRUN},
        {"distance past the output", setU8(match0, 9), QMLZ_ERROR_BAD_DISTANCE},
        {"distance 0 with a match", setU8(match0, 0), QMLZ_ERROR_BAD_DISTANCE},
        {"distance into the previous chunk", setU8(match1, 11), QMLZ_ERROR_BAD_DISTANCE},
        {"match past the output", setU8(match0 + 2, 255), QMLZ_ERROR_OUTPUT_OVERRUN},
    };
    for (const Case& c : cases) {
        Bytes bad = base;
        c.mutate(bad);
        // The destination follows the damaged header's decompressed size, so the size checks
        // decide the result. Values of 1024 or more fall back to 37, which keeps a damaged header
        // from asking for a huge buffer.
        const u32 size = bad.size() >= 12 ? GetLE32(bad, 8) : 0;
        Bytes out;
        EXPECT_EQ(DecodeExact(bad, size < 1024 ? size : 37, out), c.expected) << c.name;
    }

    Bytes out;
    // 36 is one byte short of the container's 37-byte total.
    EXPECT_EQ(DecodeExact(base, 36, out), QMLZ_ERROR_DESTINATION_TOO_SMALL);
    Bytes source(base);
    EXPECT_EQ(qmLZDecodeContainer(source.data(), source.size(), nullptr, 37), QMLZ_ERROR_DESTINATION_TOO_SMALL);
}

TEST(qmLZBlock, DamagedEncoderOutputNeverDecodesOutOfBounds)
{
    const Bytes data = WordySample(20000, 8);
    const Bytes packed = Compress(data, 4096);
    // Every truncation fails.
    for (size_t n = 0; n < packed.size(); n += (n < 64 ? 1 : 97)) {
        Bytes cut(packed.begin(), packed.begin() + n);
        Bytes out;
        EXPECT_NE(DecodeExact(cut, data.size(), out), QMLZ_OK) << n;
    }
    // Random byte damage is either rejected or decodes within the buffers
    // (ASan watches the exactly sized copies).
    std::mt19937 rng(1234);
    int rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = packed;
        const int hits = 1 + rng() % 4;
        for (int h = 0; h < hits; ++h)
            bad[rng() % bad.size()] = static_cast<u8>(rng());
        Bytes out;
        if (DecodeExact(bad, data.size(), out) != QMLZ_OK)
            ++rejected;
    }
    // Damage inside literal bytes can decode in bounds to wrong output, so only some rounds have
    // to be rejected.
    EXPECT_GT(rejected, 0);
}

TEST(qmLZBlock, RecognisesCompressedData)
{
    const Bytes container = Container({Chunk("abc", {}, 3)});
    Bytes zeroSize = container;
    PutLE32(zeroSize, 8, 0);
    Bytes chunk = Chunk("abc", {}, 3);
    EXPECT_TRUE(qmLZIsCompressedData(container.data(), container.size()));
    EXPECT_TRUE(qmLZIsCompressedData(chunk.data(), chunk.size()));
    // A zero decompressed size, a prefix shorter than 16 bytes, another format's magic and a null
    // pointer are all not recognised.
    EXPECT_FALSE(qmLZIsCompressedData(zeroSize.data(), zeroSize.size()));
    EXPECT_FALSE(qmLZIsCompressedData(container.data(), 15));
    EXPECT_FALSE(qmLZIsCompressedData("PK\3\4xxxxxxxxxxxxxxxx", 20));
    EXPECT_FALSE(qmLZIsCompressedData(nullptr, 100));
}
