// Feeds arbitrary bytes to an IVF movie, as the movie player reads one: the
// header check of Play, then the frame loop of Update run with the player's
// own timeline over a real VP8 decoder until the movie ends. Nothing may read
// past the input; an accepted file (qmIvfFormat::Validate) must walk to its
// end frame by frame, and a refused one must end the loop early or at once.
#include <cstdint>

#include "FuzzEngine.h"
#include "framework/qmIvfFormat.h"
#include "framework/qmMoviePlayer.h"
#include "framework/qmVp8Decoder.h"

namespace {

class DecodingSink : public qmMovieFrameSink {
public:
    explicit DecodingSink(qmVp8Decoder& decoder) : m_decoder(decoder) {}
    bool DecodeFrame(const qmIvfFormat::Frame& frame) override
    {
        ++decoded;
        // The decoder sees each frame's bytes as they lie in the file; the
        // walk goes on past a frame that fails, to reach every frame.
        m_decoder.Decode(frame.bytes, frame.size);
        return true;
    }
    void ShowFrame() override
    {
        qmVp8Decoder::Planes planes = {};
        if (m_decoder.GetPlanes(planes)) {
            BV_FUZZ_CHECK(planes.displayWidth <= planes.width && planes.displayHeight <= planes.height);
            // Touch the last sample of each plane.
            const u32 w[3] = {planes.width, (planes.width + 1) / 2, (planes.width + 1) / 2};
            const u32 h[3] = {planes.displayHeight, (planes.displayHeight + 1) / 2, (planes.displayHeight + 1) / 2};
            for (int p = 0; p < 3; ++p)
                sum += planes.plane[p][(h[p] - 1) * static_cast<u64>(planes.stride[p]) + w[p] - 1];
        }
    }
    u32 decoded = 0;
    u64 sum = 0;

private:
    qmVp8Decoder& m_decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> bytes = bvfuzz::TakeInput(data, size);
    if (!bytes)
        return 0;
    u32 count = 0;
    const bool accepted = qmIvfFormat::Validate(bytes.get(), size, &count, nullptr, "fuzz");
    qmIvfFormat::Header header = {};
    if (qmIvfFormat::CheckHeader(bytes.get(), size, &header) != nullptr) {
        BV_FUZZ_CHECK(!accepted);
        return 0;
    }
    qmVp8Decoder decoder;
    if (!decoder.Init())
        return 0;
    DecodingSink sink(decoder);
    qmMovieTimeline timeline;
    timeline.data = bytes.get();
    timeline.size = size;
    timeline.cursor = qmIvfFormat::kHeaderSize;
    timeline.framesPerSecond = header.framesPerSecond;
    timeline.finished = false;
    // Steps longer than the latest stamp can be (2^32 frames at one a
    // second): after the first, every frame is due and each step decodes
    // at least one, so the frame count bounds the steps.
    for (u64 step = 0; !timeline.finished && step <= size / qmIvfFormat::kFrameHeaderSize + 1; ++step)
        qmMoviePlayer::RunFrames(timeline, 8.6e9f, sink);
    BV_FUZZ_CHECK(timeline.finished);
    if (accepted) {
        BV_FUZZ_CHECK(sink.decoded == count);
        BV_FUZZ_CHECK(timeline.cursor == size);
    } else {
        BV_FUZZ_CHECK(sink.decoded < count || count == 0);
    }
    return 0;
}
