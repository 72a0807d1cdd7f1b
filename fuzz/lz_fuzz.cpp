// Feeds arbitrary bytes to the LZ decoder as a container and as a single
// chunk, and round-trips them through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lz/LzEncoder.h"
#include "qmLZBlock.h"

namespace {

const uint32_t kMaxOutput = 1u << 20;

void DecodeAsContainer(const uint8_t* data, size_t size)
{
    qmLZContainer container;
    if (container.Open(data, size) != QMLZ_OK || container.GetDecompressedSize() > kMaxOutput)
        return;
    std::vector<uint8_t> out(container.GetDecompressedSize());
    qmLZDecodeContainer(data, size, out.data(), out.size());
}

void DecodeAsChunk(const uint8_t* data, size_t size)
{
    qmLZBlockHeader header;
    if (!qmLZReadHeader(data, size, header) || header.decompressedSize > kMaxOutput)
        return;
    std::vector<uint8_t> out(header.decompressedSize);
    qmLZDecodeChunk(data, size, out.data(), out.size());
}

void RoundTrip(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    bvlz::EncodeOptions options;
    options.chunkSize = 1 + (data[0] % 4) * 1024;  // several chunks for larger inputs
    std::vector<uint8_t> packed;
    if (!bvlz::CompressContainer(data, size, packed, options))
        abort();
    std::vector<uint8_t> out(size);
    if (qmLZDecodeContainer(packed.data(), packed.size(), out.data(), out.size()) != QMLZ_OK ||
        memcmp(out.data(), data, size) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly sized copy so that any over-read is caught.
    std::vector<uint8_t> copy(data, data + size);
    DecodeAsContainer(copy.data(), copy.size());
    DecodeAsChunk(copy.data(), copy.size());
    RoundTrip(copy.data(), copy.size());
    return 0;
}
