// LZ blocks: the engine's compressed container format and its decoder.
//
// Every block starts with a 16-byte header (all fields little-endian):
//   0  magic "QMLZ" or "ZLMQ"
//   4  compressed size: bytes that follow the header
//   8  decompressed size (never 0)
//  12  container: the chunk count; chunk: the first token
//
// A container (magic bytes "ZLMQ") holds after its header one 32-bit offset
// per chunk, each measured from the start of the container, then the chunks.
// Chunk i decodes to the output right after chunk i-1; the container's
// decompressed size is the sum over its chunks. Containers may follow one
// another directly.
//
// A chunk is a block whose token stream starts at offset 12. Each token is
// four bytes {distance u16, length code u8, literal count u8} and is followed
// by its literal bytes. A length code L > 0 copies a match of L + 4 bytes
// from distance bytes back, then the literals follow. Of the first token
// only the literal count is read (0 stands for 256); a later token of all
// zeros ends the chunk. Matches never reach outside their own chunk.
//
// The decoder trusts nothing: every literal run and match is checked against
// the source and destination bounds, every distance against the output
// written so far, and a chunk must produce exactly its decompressed size.
#pragma once

#include "base/qmTypes.h"

enum {
    kLZHeaderSize = 16,
    kLZTokenSize = 4,
    kLZFirstTokenOffset = 12,
    kLZMinMatch = 5,        // length code 1
    kLZMaxMatch = 259,      // length code 255
    kLZMaxDistance = 0xFFFF,
    kLZMaxLiteralRun = 255,
};

enum qmLZResult {
    QMLZ_OK = 0,
    QMLZ_ERROR_BAD_MAGIC,           // not a block at all
    QMLZ_ERROR_ZERO_SIZE,           // compressed or decompressed size of 0
    QMLZ_ERROR_TRUNCATED,           // the block reaches past the end of the data
    QMLZ_ERROR_NO_CHUNK_LIST,       // a chunk given where a container was expected
    QMLZ_ERROR_BAD_CHUNK_TABLE,     // chunk count or offsets out of range
    QMLZ_ERROR_SIZE_MISMATCH,       // the output does not come to the stated size
    QMLZ_ERROR_SOURCE_OVERRUN,      // a literal run or token lies past the end of the chunk
    QMLZ_ERROR_OUTPUT_OVERRUN,      // a literal run or match lies past the end of the output
    QMLZ_ERROR_BAD_DISTANCE,        // a match starts before the output written so far
    QMLZ_ERROR_DESTINATION_TOO_SMALL,
    QMLZ_ERROR_NOT_REACHED,         // an earlier container of the same run was damaged
    QMLZ_RESULT_COUNT
};

// A short English description ("match distance reaches before the output").
const char* qmLZResultText(qmLZResult result);

struct qmLZBlockHeader {
    u8 magic[4];
    u32 compressedSize;
    u32 decompressedSize;
    u32 word3;  // container: chunk count; chunk: first token

    // 16 + the compressed size.
    u64 GetBlockSize() const { return kLZHeaderSize + static_cast<u64>(compressedSize); }
};

// Reads a header from the first 16 bytes; false when fewer are available.
bool qmLZReadHeader(const void* data, size_t available, qmLZBlockHeader& header);

bool qmLZIsBlockMagic(const u8* magic);      // "QMLZ" or "ZLMQ"
bool qmLZIsContainerMagic(const u8* magic);  // "ZLMQ"

// True when the data starts with a block header of either magic and a
// non-zero decompressed size.
bool qmLZIsCompressedData(const void* data, size_t available);

struct qmLZChunk {
    const u8* data;        // the chunk's header
    u32 size;              // 16 + its compressed size
    u32 decompressedSize;  // chunk i decodes right after chunk i - 1
};

// One container, validated as a whole before any chunk is decoded: header,
// chunk table, each chunk's header and extent, and the sum of the chunks'
// decompressed sizes.
class qmLZContainer {
public:
    qmLZContainer();

    qmLZResult Open(const void* data, size_t available);

    u32 GetNumChunks() const { return m_numChunks; }
    // The chunk at an index below GetNumChunks() of an opened container
    // (all zero for any other index).
    qmLZChunk GetChunk(u32 index) const;
    u64 GetBlockSize() const { return m_header.GetBlockSize(); }
    u32 GetDecompressedSize() const { return m_header.decompressedSize; }
    const qmLZBlockHeader& GetHeader() const { return m_header; }

private:
    const u8* m_data;
    qmLZBlockHeader m_header;
    u32 m_numChunks;
};

// Decodes one chunk of chunkSize readable bytes (at least its block size)
// into dst, which must hold the chunk's decompressed size; writes nothing
// past dst + decompressed size.
qmLZResult qmLZDecodeChunk(const void* chunk, size_t chunkSize, void* dst, size_t dstSize);

// Decodes a whole container on the calling thread. *blockSize receives the
// container's block size when the header could be read (else 0).
qmLZResult qmLZDecodeContainer(const void* src, size_t srcSize, void* dst, size_t dstSize, u64* blockSize = nullptr);
