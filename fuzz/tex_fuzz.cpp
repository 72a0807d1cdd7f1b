// Feeds arbitrary bytes to the texture file check as the texture loader runs
// it on a loaded ".tex" file (qmTexture::ParseTexFile). A file that passes
// has its image decoded from the LZ container into a buffer of exactly the
// size its header needs, as the decompress job decodes it for the texture.
#include <cstdint>
#include <vector>

#include "FuzzEngine.h"
#include "qmLZBlock.h"
#include "render/qmTexture.h"

namespace {

// Textures up to this many image bytes are decoded (a 1024 x 1024 ARGB image).
const u64 kMaxDecoded = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bvfuzz::InitEngine();
    const auto copy = bvfuzz::ExactCopy(data, size);
    qmTexFileInfo info{};
    if (!qmTexture::ParseTexFile(copy.get(), size, info, "fuzz.tex"))
        return 0;
    BV_FUZZ_CHECK(info.container == copy.get() + qmTexture::kTexHeaderSize);
    BV_FUZZ_CHECK(info.containerSize == size - qmTexture::kTexHeaderSize);
    const u64 imageSize = qmTexture::CalcImageSize(info.pixelFormat, info.width, info.height);
    BV_FUZZ_CHECK(imageSize > 0);
    BV_FUZZ_CHECK(u64(qmTexture::CalcRowSize(info.pixelFormat, info.width)) *
              (info.height / qmTexture::s_formats[info.pixelFormat].blockSize) ==
          imageSize);
    if (imageSize > kMaxDecoded)
        return 0;
    std::vector<uint8_t> image(imageSize);
    u64 blockSize = 0;
    const qmLZResult result = qmLZDecodeContainer(info.container, info.containerSize, image.data(), image.size(),
                                                  &blockSize);
    BV_FUZZ_CHECK(blockSize <= info.containerSize);
    (void)result;  // damaged token streams are the decoder's to report
    return 0;
}
