// Writes LZ containers that the engine's decompress job reads: a container
// header, the chunk offset table, then one chunk block per slice of the
// input. Greedy matching over hash chains, 64 KiB window per chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvlz {

struct EncodeOptions {
    // Input bytes per chunk; chunks decode in parallel, and matches never
    // cross from one chunk into another. At least 1.
    uint32_t chunkSize = 128 * 1024;
    // How many earlier positions with the same hash are tried per byte.
    uint32_t searchDepth = 16;
};

// Appends one container holding the data to out. Returns false (and leaves
// out unchanged) for empty data, data of 4 GiB or more, or a chunk size of 0:
// the format has no empty blocks and 32-bit sizes.
bool CompressContainer(const void* data, size_t size, std::vector<uint8_t>& out,
                       const EncodeOptions& options = EncodeOptions());

// Appends one chunk block (magic "QMLZ") holding the data. Same limits as
// above, and the data must fit one chunk's 32-bit sizes.
bool CompressChunk(const void* data, size_t size, std::vector<uint8_t>& out,
                   const EncodeOptions& options = EncodeOptions());

// The most bytes CompressContainer can append for this much data.
size_t MaxContainerSize(size_t size, const EncodeOptions& options = EncodeOptions());

}  // namespace bvlz
