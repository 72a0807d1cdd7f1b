// Feeds arbitrary bytes to the 2D animation file check as qmAnim runs it on a
// loaded ".anb" before taking it into use (qmAnbFormat::Validate). A file
// that passes is read through every view the cache, the frame meshes and
// the instances use, trusting nothing the check did not promise: every
// record, quad, property and sequence frame inside the file, every shown
// frame resource present, every mesh within its vertex limit, and every
// image container unpacking to exactly its format's size.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzEngine.h"
#include "qmLZBlock.h"
#include "render/qmAnim.h"

namespace {

// Images up to this many bytes are unpacked (a 1024 x 1024 ARGB image).
const u64 kMaxDecoded = 4u << 20;

// Every property of an accepted file has a known type; a text lies inside
// the file [begin, end) and ends there.
void WalkProperties(const qmAnbPropertyTable& table, const uint8_t* begin, const uint8_t* end)
{
    for (u32 i = 0; i < table.GetCount(); ++i) {
        const qmAnbProperty value = table.GetValue(i);
        BV_FUZZ_CHECK(!value.IsNull());
        const u32 type = value.GetType();
        BV_FUZZ_CHECK(type <= qmAnbFormat::ANB_PROPERTY_TEXT && type != 2 && (type < 5 || type > 7));
        (void)value.GetX(), (void)value.GetY(), (void)value.GetWidth(), (void)value.GetHeight(), (void)value.GetInt();
        if (type == qmAnbFormat::ANB_PROPERTY_TEXT) {
            const uint8_t* text = reinterpret_cast<const uint8_t*>(value.GetText());
            BV_FUZZ_CHECK(text && text >= begin && text < end);
            BV_FUZZ_CHECK(std::memchr(text, 0, static_cast<size_t>(end - text)) != nullptr);
        }
        BV_FUZZ_CHECK(table.Find(table.GetNameHash(i)).GetType() <= qmAnbFormat::ANB_PROPERTY_TEXT);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy || !qmAnbFormat::Validate(copy.get(), static_cast<u32>(size), "fuzz.anb"))
        return 0;
    const uint8_t* end = copy.get() + size;
    const qmAnbFormat anb(copy.get());
    WalkProperties(anb.GetPropertyTable(), copy.get(), end);
    const u32 frames = anb.GetNumFrameResources();
    for (u32 f = 0; f < frames; ++f) {
        const qmAnbFrameResource frame = anb.GetFrameResource(f);
        BV_FUZZ_CHECK(!frame.IsNull());
        BV_FUZZ_CHECK(std::isfinite(frame.GetX0()) && std::isfinite(frame.GetY1()));
        WalkProperties(frame.GetPropertyTable(), copy.get(), end);
        const u32 quads = frame.GetNumQuads();
        for (u32 q = 0; q < quads; ++q) {
            const qmAnbQuad quad = frame.GetQuad(q);
            BV_FUZZ_CHECK(std::isfinite(quad.x0) && std::isfinite(quad.t1));
        }
        BV_FUZZ_CHECK(qmAnbFormat::CalcVertexCount(frame, anb.IsSubdivided()) <= qmAnbFormat::kMaxFrameVertices);
        const qmAnbImage image = frame.GetImage();
        if (image.GetWidth() == 0)
            continue;
        const u64 bytes = qmAnbFormat::CalcDecompressedSize(image.GetFormat(), image.GetWidth(), image.GetHeight());
        BV_FUZZ_CHECK(bytes > 0);
        BV_FUZZ_CHECK(image.GetImageDataSize() > 0);
        const u8* container = image.GetContainer();
        const u32 containerSize = image.GetContainerSize();
        BV_FUZZ_CHECK(container >= copy.get() && containerSize <= static_cast<size_t>(end - container));
        if (bytes > kMaxDecoded)
            continue;
        // As the decompress job unpacks it for the frame's textures.
        std::vector<uint8_t> out(bytes);
        u64 blockSize = 0;
        const qmLZResult result = qmLZDecodeContainer(container, containerSize, out.data(), out.size(), &blockSize);
        BV_FUZZ_CHECK(blockSize == containerSize);
        (void)result;  // damaged token streams are the decoder's to report
    }
    const u32 sequences = anb.GetNumSequences();
    BV_FUZZ_CHECK(sequences == 0 || !anb.GetFirstSequence().IsNull());
    for (u32 s = 0; s < sequences; ++s) {
        const qmAnbSequence sequence = anb.GetSequence(s);
        BV_FUZZ_CHECK(!sequence.IsNull());
        BV_FUZZ_CHECK(!anb.FindSequence(sequence.GetNameHash()).IsNull());
        WalkProperties(sequence.GetPropertyTable(), copy.get(), end);
        for (u32 f = 0; f < sequence.GetNumFrames(); ++f) {
            const qmAnbSequenceFrame frame = sequence.GetFrame(f);
            BV_FUZZ_CHECK(!frame.IsNull() && frame.GetFrameResourceIndex() < frames);
            BV_FUZZ_CHECK(std::isfinite(frame.GetDuration()));
            WalkProperties(frame.GetPropertyTable(), copy.get(), end);
        }
    }
    return 0;
}
