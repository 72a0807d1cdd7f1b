#include "qmLZBlock.h"

#include <cstring>

namespace {

inline u32 ReadLE32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

inline void Copy16(u8* dst, const u8* src) { memcpy(dst, src, 16); }
inline void Copy8(u8* dst, const u8* src) { memcpy(dst, src, 8); }

inline size_t RoundUp16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// Copies n bytes between separate buffers. With enough room in both it
// copies whole 16-byte blocks, so up to 15 bytes past the run are read and
// written (the writes are overwritten by what the stream decodes next).
inline void CopyLiterals(u8* op, const u8* ip, size_t n, size_t srcLeft, size_t dstLeft)
{
    if (n <= 16 && srcLeft >= 16 && dstLeft >= 16) {
        Copy16(op, ip);
        return;
    }
    const size_t rounded = RoundUp16(n);
    if (rounded <= srcLeft && rounded <= dstLeft) {
        for (size_t i = 0; i < n; i += 16)
            Copy16(op + i, ip + i);
        return;
    }
    memcpy(op, ip, n);
}

// Copies a match of len bytes from distance d back (1 <= d <= output so
// far, len <= dstLeft). Overlapping matches repeat the bytes just written,
// as a byte-by-byte copy from the lowest address up would.
inline void CopyMatch(u8* op, size_t d, size_t len, size_t dstLeft)
{
    const u8* match = op - d;
    if (d >= 16) {
        if (RoundUp16(len) <= dstLeft) {
            for (size_t i = 0; i < len; i += 16)
                Copy16(op + i, match + i);
            return;
        }
        size_t i = 0;
        for (; i + 16 <= len; i += 16)
            Copy16(op + i, match + i);
        memcpy(op + i, match + i, len - i);  // len - i < 16 <= d: no overlap
        return;
    }
    if (d >= 8) {
        if (((len + 7) & ~static_cast<size_t>(7)) <= dstLeft) {
            for (size_t i = 0; i < len; i += 8)
                Copy8(op + i, match + i);
            return;
        }
        size_t i = 0;
        for (; i + 8 <= len; i += 8)
            Copy8(op + i, match + i);
        memcpy(op + i, match + i, len - i);
        return;
    }
    if (d == 1) {
        memset(op, match[0], len);
        return;
    }
    // Short period: the bytes from match up to the output are periodic with
    // period d, so copying them forwards doubles the run each step.
    u8* out = op;
    size_t left = len;
    while (left != 0) {
        const size_t span = static_cast<size_t>(out - match);
        const size_t n = left < span ? left : span;
        memcpy(out, match, n);
        out += n;
        left -= n;
    }
}

// Room that lets one literal run (up to 256 bytes) and one match (up to 259)
// be copied in whole 16-byte blocks without looking at the buffer ends.
const size_t kFastSourceRoom = 256 + 16 + kLZTokenSize + 16;
const size_t kFastOutputRoom = 256 + 16 + kLZMaxMatch + 16 + 32;

// A multiple of each distance below 8 that is at least 8: once the first 8
// bytes of a short-period match are written, the rest repeats from there.
const u8 kShortPeriodStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Decodes the token stream that starts at ip (offset 12 of the chunk) into
// exactly [dst, dstEnd). Far from both ends whole blocks are copied; near
// them every run is copied to the byte.
qmLZResult DecodeTokens(const u8* ip, const u8* const srcEnd, u8* const dst, u8* const dstEnd)
{
    u8* op = dst;
    if (srcEnd - ip < kLZTokenSize)
        return QMLZ_ERROR_SOURCE_OVERRUN;
    size_t n = ip[3];
    if (n == 0)
        n = 256;  // the first literal is copied before the count is tested
    ip += kLZTokenSize;

    for (;;) {
        const size_t srcLeft = static_cast<size_t>(srcEnd - ip);
        const size_t dstLeft = static_cast<size_t>(dstEnd - op);
        const bool fast = srcLeft >= kFastSourceRoom && dstLeft >= kFastOutputRoom;

        if (fast) {
            Copy16(op, ip);
            for (size_t i = 16; i < n; i += 16)
                Copy16(op + i, ip + i);
        } else {
            // The literals and the token after them must lie inside the chunk.
            if (srcLeft < n + kLZTokenSize)
                return QMLZ_ERROR_SOURCE_OVERRUN;
            if (dstLeft < n)
                return QMLZ_ERROR_OUTPUT_OVERRUN;
            if (n != 0)
                CopyLiterals(op, ip, n, srcLeft, dstLeft);
        }
        op += n;
        ip += n;

        const u32 token = ReadLE32(ip);
        ip += kLZTokenSize;
        const size_t d = token & 0xFFFF;
        const size_t lengthCode = (token >> 16) & 0xFF;
        n = token >> 24;
        if (lengthCode != 0) {
            const size_t len = lengthCode + 4;
            if (d == 0 || d > static_cast<size_t>(op - dst))
                return QMLZ_ERROR_BAD_DISTANCE;
            const u8* match = op - d;
            if (fast) {
                if (d >= 16) {
                    for (size_t i = 0; i < len; i += 16)
                        Copy16(op + i, match + i);
                } else if (d >= 8) {
                    for (size_t i = 0; i < len; i += 8)
                        Copy8(op + i, match + i);
                } else {
                    for (size_t i = 0; i < 8; ++i)
                        op[i] = match[i];
                    const u8* from = op + 8 - kShortPeriodStep[d];
                    for (size_t i = 8; i < len; i += 8)
                        Copy8(op + i, from + i - 8);
                }
            } else {
                const size_t left = static_cast<size_t>(dstEnd - op);
                if (left < len)
                    return QMLZ_ERROR_OUTPUT_OVERRUN;
                CopyMatch(op, d, len, left);
            }
            op += len;
        } else if (d == 0 && n == 0) {
            break;
        }
    }
    return op == dstEnd ? QMLZ_OK : QMLZ_ERROR_SIZE_MISMATCH;
}

qmLZResult CheckHeader(const void* data, size_t available, qmLZBlockHeader& header)
{
    if (!qmLZReadHeader(data, available, header))
        return QMLZ_ERROR_TRUNCATED;
    if (!qmLZIsBlockMagic(header.magic))
        return QMLZ_ERROR_BAD_MAGIC;
    if (header.compressedSize == 0 || header.decompressedSize == 0)
        return QMLZ_ERROR_ZERO_SIZE;
    if (header.GetBlockSize() > available)
        return QMLZ_ERROR_TRUNCATED;
    return QMLZ_OK;
}

// A chunk's tokens cannot produce more than this: the first token's 256
// literals, then at most 259 bytes for every further 4 bytes of stream.
bool ChunkSizesPlausible(const qmLZBlockHeader& header)
{
    return header.decompressedSize <= 256 + 65 * static_cast<u64>(header.compressedSize);
}

qmLZResult CheckChunkHeader(const void* data, size_t available, qmLZBlockHeader& header)
{
    const qmLZResult result = CheckHeader(data, available, header);
    if (result != QMLZ_OK)
        return result;
    return ChunkSizesPlausible(header) ? QMLZ_OK : QMLZ_ERROR_SIZE_MISMATCH;
}

}  // namespace

const char* qmLZResultText(qmLZResult result)
{
    switch (result) {
    case QMLZ_OK: return "no error";
    case QMLZ_ERROR_BAD_MAGIC: return "the magic bytes are neither QMLZ nor ZLMQ";
    case QMLZ_ERROR_ZERO_SIZE: return "the compressed or decompressed size is 0";
    case QMLZ_ERROR_TRUNCATED: return "the block reaches past the end of the data";
    case QMLZ_ERROR_NO_CHUNK_LIST: return "the block carries no chunk list";
    case QMLZ_ERROR_BAD_CHUNK_TABLE: return "the chunk count or a chunk offset is out of range";
    case QMLZ_ERROR_SIZE_MISMATCH: return "the decoded size differs from the stated size";
    case QMLZ_ERROR_SOURCE_OVERRUN: return "a literal run or token lies past the end of the chunk";
    case QMLZ_ERROR_OUTPUT_OVERRUN: return "a literal run or match lies past the end of the output";
    case QMLZ_ERROR_BAD_DISTANCE: return "a match starts before the output written so far";
    case QMLZ_ERROR_DESTINATION_TOO_SMALL: return "the destination is too small";
    case QMLZ_ERROR_NOT_REACHED: return "an earlier container was damaged, so this one could not be found";
    case QMLZ_RESULT_COUNT: break;
    }
    return "unknown error";
}

bool qmLZReadHeader(const void* data, size_t available, qmLZBlockHeader& header)
{
    if (data == nullptr || available < kLZHeaderSize)
        return false;
    const u8* p = static_cast<const u8*>(data);
    memcpy(header.magic, p, 4);
    header.compressedSize = ReadLE32(p + 4);
    header.decompressedSize = ReadLE32(p + 8);
    header.word3 = ReadLE32(p + 12);
    return true;
}

bool qmLZIsBlockMagic(const u8* magic)
{
    return memcmp(magic, "QMLZ", 4) == 0 || memcmp(magic, "ZLMQ", 4) == 0;
}

bool qmLZIsContainerMagic(const u8* magic) { return memcmp(magic, "ZLMQ", 4) == 0; }

bool qmLZIsCompressedData(const void* data, size_t available)
{
    qmLZBlockHeader header;
    return qmLZReadHeader(data, available, header) && qmLZIsBlockMagic(header.magic) &&
           header.decompressedSize != 0;
}

qmLZContainer::qmLZContainer() : m_data(nullptr), m_header(), m_numChunks(0) {}

qmLZResult qmLZContainer::Open(const void* data, size_t available)
{
    m_data = static_cast<const u8*>(data);
    m_numChunks = 0;
    m_header = qmLZBlockHeader();
    const qmLZResult headerResult = CheckHeader(data, available, m_header);
    if (headerResult != QMLZ_OK)
        return headerResult;
    if (!qmLZIsContainerMagic(m_header.magic))
        return QMLZ_ERROR_NO_CHUNK_LIST;

    const u64 blockSize = m_header.GetBlockSize();
    const u64 count = m_header.word3;
    if (count == 0 || count > m_header.compressedSize / 4)
        return QMLZ_ERROR_BAD_CHUNK_TABLE;
    const u64 tableEnd = kLZHeaderSize + 4 * count;

    u64 total = 0;
    for (u64 i = 0; i < count; ++i) {
        const u64 offset = ReadLE32(m_data + kLZHeaderSize + 4 * i);
        if (offset < tableEnd || offset > blockSize)
            return QMLZ_ERROR_BAD_CHUNK_TABLE;
        qmLZBlockHeader chunk;
        const qmLZResult chunkResult = CheckChunkHeader(m_data + offset, static_cast<size_t>(blockSize - offset), chunk);
        if (chunkResult != QMLZ_OK)
            return chunkResult;
        total += chunk.decompressedSize;
        if (total > m_header.decompressedSize)
            return QMLZ_ERROR_SIZE_MISMATCH;
    }
    if (total != m_header.decompressedSize)
        return QMLZ_ERROR_SIZE_MISMATCH;
    m_numChunks = static_cast<u32>(count);
    return QMLZ_OK;
}

qmLZChunk qmLZContainer::GetChunk(u32 index) const
{
    qmLZChunk chunk = {nullptr, 0, 0};
    if (index >= m_numChunks)
        return chunk;
    // Open has validated the offset and the chunk's header.
    const u8* data = m_data + ReadLE32(m_data + kLZHeaderSize + 4 * index);
    chunk.data = data;
    chunk.size = kLZHeaderSize + ReadLE32(data + 4);
    chunk.decompressedSize = ReadLE32(data + 8);
    return chunk;
}

qmLZResult qmLZDecodeChunk(const void* chunk, size_t chunkSize, void* dst, size_t dstSize)
{
    qmLZBlockHeader header;
    const qmLZResult headerResult = CheckChunkHeader(chunk, chunkSize, header);
    if (headerResult != QMLZ_OK)
        return headerResult;
    if (dst == nullptr || header.decompressedSize > dstSize)
        return QMLZ_ERROR_DESTINATION_TOO_SMALL;
    const u8* src = static_cast<const u8*>(chunk);
    u8* out = static_cast<u8*>(dst);
    return DecodeTokens(src + kLZFirstTokenOffset, src + header.GetBlockSize(), out, out + header.decompressedSize);
}

qmLZResult qmLZDecodeContainer(const void* src, size_t srcSize, void* dst, size_t dstSize, u64* blockSize)
{
    qmLZContainer container;
    const qmLZResult result = container.Open(src, srcSize);
    if (blockSize != nullptr) {
        qmLZBlockHeader header;
        *blockSize = qmLZReadHeader(src, srcSize, header) ? header.GetBlockSize() : 0;
    }
    if (result != QMLZ_OK)
        return result;
    if (dst == nullptr || container.GetDecompressedSize() > dstSize)
        return QMLZ_ERROR_DESTINATION_TOO_SMALL;
    u8* out = static_cast<u8*>(dst);
    u32 outputOffset = 0;
    for (u32 i = 0; i < container.GetNumChunks(); ++i) {
        const qmLZChunk chunk = container.GetChunk(i);
        const qmLZResult chunkResult =
            qmLZDecodeChunk(chunk.data, chunk.size, out + outputOffset, chunk.decompressedSize);
        if (chunkResult != QMLZ_OK)
            return chunkResult;
        outputOffset += chunk.decompressedSize;
    }
    return QMLZ_OK;
}
