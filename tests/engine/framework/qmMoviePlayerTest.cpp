// The movie player: the IVF checks against a table of damaged files, the
// frame loop's timing over hand-worked steps, VP8 decoding of a clip the
// movie writer makes, and the player's path check and singleton.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/qmIvfFormat.h"
#include "framework/qmMoviePlayer.h"
#include "framework/qmVp8Decoder.h"
#include "input/qmPlatform.h"
#include "movie/MovieWriter.h"
#include "support/AssertRecorder.h"

namespace {

// The payload length written into the frame's 12-byte header, and the low word of its stamp;
// MakeIvf fills the payload with the frame's index.
struct IvfFrameSpec {
    u32 size;
    u32 pts;
};

// An IVF file at rate / scale with frames of the given sizes and stamps;
// frame i's bytes are all i.
std::vector<u8> MakeIvf(u32 rate, u32 scale, const std::vector<IvfFrameSpec>& frames)
{
    // The 32-byte file header starts zeroed; only the signature, the rate at bytes 16 to 19 and
    // the scale at 20 to 23 are set, so every other header field reads 0.
    std::vector<u8> out(32, 0);
    std::memcpy(out.data(), "DKIF", 4);
    // Writes little-endian, lowest byte first: put32(16, 30) puts 30, 0, 0, 0 into bytes 16 to 19.
    auto put32 = [&out](size_t at, u32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<u8>(v >> (8 * i));
    };
    put32(16, rate);
    put32(20, scale);
    // Each frame appends a 12-byte header (size, low stamp, high stamp) and its payload; resize
    // fills both with i and put32 then overwrites the header, so only the payload keeps the value
    // i.
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t at = out.size();
        out.resize(at + 12 + frames[i].size, static_cast<u8>(i));
        put32(at, frames[i].size);
        put32(at + 4, frames[i].pts);
        put32(at + 8, 0xFFFFFFFFu);  // the upper stamp bits do not count
    }
    return out;
}

TEST(qmIvfFormatTest, AGoodFileIsReadFrameByFrame)
{
    // Payloads of 5, 0 and 3 bytes make a file of 32 + 17 + 12 + 15 = 76 bytes; the empty middle
    // frame shows a zero-size payload is accepted.
    const std::vector<u8> file = MakeIvf(30, 1, {{5, 0}, {0, 1}, {3, 7}});
    qmIvfFormat::Header header = {};
    // CheckHeader returns null on success and a problem text otherwise; the rate 30 over scale 1
    // gives 30 frames a second.
    ASSERT_EQ(qmIvfFormat::CheckHeader(file.data(), file.size(), &header), nullptr);
    EXPECT_EQ(header.framesPerSecond, 30u);
    u32 count = 0;
    // Validate walks every frame before returning the count; the last argument is the name used in
    // any report.
    EXPECT_TRUE(qmIvfFormat::Validate(file.data(), file.size(), &count, nullptr, "good"));
    EXPECT_EQ(count, 3u);

    // Offsets worked by hand: 32, 32 + 12 + 5 = 49, 49 + 12 = 61, 61 + 15 = 76.
    u64 offset = qmIvfFormat::kHeaderSize;
    const u64 expectedOffsets[3] = {49, 61, 76};
    const u32 expectedPts[3] = {0, 1, 7};
    for (int i = 0; i < 3; ++i) {
        qmIvfFormat::Frame frame = {};
        // ReadFrame advances offset in place past the frame's header and payload and points
        // frame.bytes into the file.
        ASSERT_EQ(qmIvfFormat::ReadFrame(file.data(), file.size(), offset, &frame), nullptr);
        EXPECT_EQ(offset, expectedOffsets[i]);
        EXPECT_EQ(frame.pts, expectedPts[i]);
        // The middle frame has no payload bytes, so its first byte is read only for frames that
        // have one.
        if (frame.size) {
            EXPECT_EQ(frame.bytes[0], static_cast<u8>(i));
        }
    }
    // After the last frame the offset sits exactly on the file's end, 76.
    EXPECT_EQ(offset, file.size());
}

TEST(qmIvfFormatTest, DamagedFilesAreRefusedWithAReport)
{
    // Two 8-byte frames give 32 + 20 + 20 = 72 bytes; most cases spoil this file in one place.
    const std::vector<u8> good = MakeIvf(30, 1, {{8, 0}, {8, 1}});
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* problem;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "shorter than its 32-byte header"});
    // Cut at byte 20, inside the header; only the start of the report is matched.
    cases.push_back({"truncated header", std::vector<u8>(good.begin(), good.begin() + 20), "shorter than its"});
    std::vector<u8> badSignature = good;
    badSignature[3] = 'X';
    cases.push_back({"signature", badSignature, "Data does not appear to be a valid IVF file."});
    cases.push_back({"scale 0", MakeIvf(30, 0, {{8, 0}}), "time scale is 0"});
    // Rate 1 over scale 2 is half a frame a second.
    cases.push_back({"under one frame a second", MakeIvf(1, 2, {{8, 0}}), "below one frame per second"});
    cases.push_back({"zero frames", MakeIvf(30, 1, {}), "holds no frame"});
    std::vector<u8> pastEnd = good;
    // The first frame occupies bytes 32 to 51, so byte 52 is the low byte of the second frame's
    // size; 9 instead of 8 reaches one byte past the 72-byte file.
    pastEnd[32 + 12 + 8] = 9;  // the second frame claims one byte more than is left
    cases.push_back({"frame size past the end", pastEnd, "a frame reaches past the end"});
    std::vector<u8> huge = good;
    // The first frame's size becomes 0xFFFFFFFF, the largest a 32-bit field holds, and must be
    // refused like any other oversize.
    huge[32] = huge[33] = huge[34] = huge[35] = 0xFF;
    cases.push_back({"frame size 0xFFFFFFFF", huge, "a frame reaches past the end"});
    std::vector<u8> cutHeader = good;
    // Seven zero bytes follow the last frame: fewer than the 12 a frame header needs.
    cutHeader.resize(good.size() + 7);
    cases.push_back({"a cut frame header at the end", cutHeader, "frame header reaches past"});

    for (const Case& c : cases) {
        AssertRecorder reports;
        // An exact copy, so that a read past the end shows.
        std::vector<u8> exact(c.bytes);
        // Starts at 99 so the test shows Validate setting the count to 0 when it fails.
        u32 count = 99;
        // The empty case passes null explicitly, so the null-pointer, zero-length input is
        // covered.
        EXPECT_FALSE(qmIvfFormat::Validate(exact.empty() ? nullptr : exact.data(), exact.size(), &count, nullptr,
                                           "movies:bad.ivf"))
            << c.what;
        EXPECT_EQ(count, 0u) << c.what;
        // Each refusal gives a general line naming the file and a line with the specific problem;
        // both are checked.
        EXPECT_TRUE(reports.Saw("qmIvfFormat::Validate(ERROR) Bad IVF file movies:bad.ivf")) << c.what;
        EXPECT_TRUE(reports.Saw(c.problem)) << c.what;
    }
}

// Records what the frame loop does, by the frames' first bytes.
class RecordingSink : public qmMovieFrameSink {
public:
    // Records the frame's first byte, which MakeIvf set to its index, and fails only when that
    // index equals failOn; a u8 never equals -1, so by default every decode succeeds.
    bool DecodeFrame(const qmIvfFormat::Frame& frame) override
    {
        decoded.push_back(frame.bytes[0]);
        return frame.bytes[0] != failOn;
    }
    // Records the most recently decoded frame, which is the one the loop would put on screen.
    void ShowFrame() override { shown.push_back(decoded.back()); }
    std::vector<int> decoded, shown;
    int failOn = -1;
};

// Starts past the 32-byte header with playback not finished; clock keeps its default, which the
// steps below expect to be 0.
qmMovieTimeline StartTimeline(const std::vector<u8>& file, u32 fps)
{
    qmMovieTimeline timeline;
    timeline.data = file.data();
    timeline.size = file.size();
    timeline.cursor = qmIvfFormat::kHeaderSize;
    timeline.framesPerSecond = fps;
    timeline.finished = false;
    return timeline;
}

TEST(qmMoviePlayerTimingTest, FramesFollowTheirStampsAndLateFramesAreNotShown)
{
    // Eight frames a second: frame i is due at i / 8 s (binary fractions, so
    // the steps are exact). Worked by hand:
    //   t = 0:      frame 0 (stamp 0 keeps the due time 0) shown, then frame
    //               1 (due 0.125) decoded at once and shown.
    //   t = 0.0625: nothing is due.
    //   t = 0.125:  frame 2 (due 0.25) shown.
    //   t = 0.625 after a stall: frames 3 and 4 are late (decoded, not
    //               shown); frame 5 (due 0.625) is the last: shown, finished.
    const std::vector<u8> file = MakeIvf(8, 1, {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}});
    // The frame rate is passed separately from the file's header, so it must match the 8 given to
    // MakeIvf.
    qmMovieTimeline timeline = StartTimeline(file, 8);
    RecordingSink sink;
    struct Step {
        f32 seconds;
        std::vector<int> decoded, shown;
        f32 clockAfter;
        bool finished;
    };
    // Each step: seconds added after the frames due at the current clock are handled, the
    // cumulative decoded and shown indices, the clock afterwards and whether playback has
    // finished.
    const Step steps[] = {
        {0.0625f, {0, 1}, {0, 1}, 0.0625f, false},
        {0.0625f, {0, 1}, {0, 1}, 0.125f, false},
        {0.5f, {0, 1, 2}, {0, 1, 2}, 0.625f, false},
        {0.0625f, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 5}, 0.6875f, true},
        {1.0f, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 5}, 1.6875f, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        // RunFrames is static and takes the timeline and sink directly, so the timing is tested
        // with no decoder, textures or sound.
        qmMoviePlayer::RunFrames(timeline, step.seconds, sink);
        EXPECT_EQ(sink.decoded, step.decoded) << "step " << index;
        EXPECT_EQ(sink.shown, step.shown) << "step " << index;
        EXPECT_EQ(timeline.clock, step.clockAfter) << "step " << index;
        // In the last step the movie is finished: nothing more is decoded or shown, though the
        // clock still advances by 1 to 1.6875.
        EXPECT_EQ(timeline.finished, step.finished) << "step " << index;
        ++index;
    }
}

TEST(qmMoviePlayerTimingTest, ALongStallDecodesEveryLateFrameAndShowsOnlyTheLast)
{
    // Stamps start at 1, so frame i is due at (i + 1) / 10 s.
    const std::vector<u8> file = MakeIvf(10, 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}});
    qmMovieTimeline timeline = StartTimeline(file, 10);
    RecordingSink sink;
    qmMoviePlayer::RunFrames(timeline, 0.05f, sink);  // t = 0: frame 0 (due 0.1) shown
    EXPECT_EQ(sink.shown, std::vector<int>({0}));
    qmMoviePlayer::RunFrames(timeline, 0.0f, sink);   // t = 0.05: nothing due
    // A second zero step: the clock stays at 0.05, so nothing more becomes due.
    qmMoviePlayer::RunFrames(timeline, 0.0f, sink);
    timeline.clock = 0.45f;                            // a stall: frames due at 0.2 .. 0.4 are late
    qmMoviePlayer::RunFrames(timeline, 0.0f, sink);
    // Frames 1 to 3 are decoded but not shown; frame 4, due 0.5, is shown; frames 5 to 7 stay
    // unread and the movie goes on.
    EXPECT_EQ(sink.decoded, std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(sink.shown, std::vector<int>({0, 4}));
    EXPECT_FALSE(timeline.finished);
}

TEST(qmMoviePlayerTimingTest, ADamagedFrameOrAFailedDecodeEndsTheMovieWithAReport)
{
    // The third frame claims more bytes than the file holds.
    std::vector<u8> file = MakeIvf(10, 1, {{2, 0}, {2, 1}, {2, 2}});
    // Each frame here is 12 + 2 = 14 bytes, so byte 60 is the low byte of the third frame's size;
    // 200 runs far past the 2 bytes left.
    file[32 + 2 * 14] = 200;
    {
        AssertRecorder reports;
        qmMovieTimeline timeline = StartTimeline(file, 10);
        RecordingSink sink;
        for (int i = 0; i < 10; ++i)
            qmMoviePlayer::RunFrames(timeline, 0.1f, sink);
        // The third frame's read fails before any decode, so only frames 0 and 1 reach the sink.
        EXPECT_EQ(sink.decoded, std::vector<int>({0, 1}));
        EXPECT_TRUE(timeline.finished);
        EXPECT_TRUE(reports.Saw("qmMoviePlayer::Update(ERROR) Bad IVF file: a frame reaches past the end"));
        // One report across ten calls: once the timeline is finished, later RunFrames calls
        // neither read nor report.
        EXPECT_EQ(reports.Count(), 1u);
    }
    {
        const std::vector<u8> good = MakeIvf(10, 1, {{2, 0}, {2, 1}, {2, 2}});
        qmMovieTimeline timeline = StartTimeline(good, 10);
        RecordingSink sink;
        // The second frame's decode fails: it is not shown, the third frame is never decoded and
        // playback ends.
        sink.failOn = 1;
        for (int i = 0; i < 10; ++i)
            qmMoviePlayer::RunFrames(timeline, 0.1f, sink);
        EXPECT_EQ(sink.decoded, std::vector<int>({0, 1}));
        EXPECT_EQ(sink.shown, std::vector<int>({0}));
        EXPECT_TRUE(timeline.finished);
    }
}

TEST(qmVp8DecoderTest, TheDemoClipDecodesToItsColoursInBt601)
{
    std::vector<uint8_t> ivf, mp3;
    std::string error;
    // MakeDemoClip builds the picture and the soundtrack in memory; error holds its reason if it
    // fails.
    ASSERT_TRUE(bvtools::MakeDemoClip(ivf, mp3, error)) << error;
    u32 count = 0;
    ASSERT_TRUE(qmIvfFormat::Validate(ivf.data(), ivf.size(), &count, nullptr, "demo"));
    EXPECT_EQ(count, bvtools::DemoClip::kFrames);

    qmVp8Decoder decoder;
    // Init must succeed before Decode is called.
    ASSERT_TRUE(decoder.Init());
    u64 offset = qmIvfFormat::kHeaderSize;
    // Brass (200, 150, 50) in BT.601 with video levels, worked by hand:
    //   Y = 16 + (65.481 * 200 + 128.553 * 150 + 24.966 * 50) / 255 = 147.9
    //   U = 128 + (-37.797 * 200 - 74.203 * 150 + 112 * 50) / 255 = 76.7
    //   V = 128 + (112 * 200 - 93.786 * 150 - 18.214 * 50) / 255 = 157.1
    const double expected[3] = {147.9, 76.7, 157.1};
    for (u32 i = 0; i < count; ++i) {
        qmIvfFormat::Frame frame = {};
        ASSERT_EQ(qmIvfFormat::ReadFrame(ivf.data(), ivf.size(), offset, &frame), nullptr);
        EXPECT_EQ(frame.pts, i);
        ASSERT_TRUE(decoder.Decode(frame.bytes, frame.size)) << i;
        qmVp8Decoder::Planes planes = {};
        ASSERT_TRUE(decoder.GetPlanes(planes)) << i;
        ASSERT_EQ(planes.displayWidth, bvtools::DemoClip::kWidth);
        ASSERT_EQ(planes.displayHeight, bvtools::DemoClip::kHeight);
        // width is the decoder's buffer width, which may exceed the picture's; rows are indexed by
        // stride[p].
        ASSERT_GE(planes.width, planes.displayWidth);
        // Checks the first and the last of the solid frames.
        if (i == 0 || i == bvtools::DemoClip::kSolidFrames - 1) {
            // Every sample of a solid frame: within 2 levels of the colour.
            for (int p = 0; p < 3; ++p) {
                // U and V are half the 320 by 180 picture in each direction, 160 by 90; only the
                // picture's part of each row is checked.
                const u32 w = p ? 160 : 320, h = p ? 90 : 180;
                for (u32 y = 0; y < h; ++y)
                    for (u32 x = 0; x < w; ++x)
                        ASSERT_NEAR(planes.plane[p][y * planes.stride[p] + x], expected[p], 2.0)
                            << "frame " << i << " plane " << p << " at " << x << "," << y;
            }
        }
        if (i == count - 1) {
            // The gradient: a band of light, so the row is not one level.
            u8 low = 255, high = 0;
            // Row 90 is the middle of the 180-row luma plane.
            for (u32 x = 0; x < 320; ++x) {
                low = std::min(low, planes.plane[0][90 * planes.stride[0] + x]);
                high = std::max(high, planes.plane[0][90 * planes.stride[0] + x]);
            }
            // high and low are promoted to int, so the difference cannot wrap below 0.
            EXPECT_GT(high - low, 60);
        }
    }
}

TEST(qmVp8DecoderTest, GarbageIsADecodeErrorWithItsReport)
{
    qmVp8Decoder decoder;
    ASSERT_TRUE(decoder.Init());
    AssertRecorder reports;
    const u8 garbage[16] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Decode returns false and reports the codec's failure.
    EXPECT_FALSE(decoder.Decode(garbage, sizeof(garbage)));
    EXPECT_TRUE(reports.Saw("vpx_codec_decode failed, error code"));
}

TEST(qmMoviePlayerTest, PathsMustBeAPackageAndANameWithoutAnExtension)
{
    struct Case {
        const char* path;
        bool valid;
    };
    // Valid only as a non-empty package name, a colon and a non-empty name with no extension;
    // empty and null paths are refused.
    const Case cases[] = {
        {"movies:demo", true}, {"a:b", true},         {"demo", false},     {"movies:demo.ivf", false},
        {":demo", false},      {"movies:", false},    {"", false},         {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qmMoviePlayer::IsValidPath(c.path), c.valid) << (c.path ? c.path : "(null)");

    qmMoviePlayer player;
    AssertRecorder reports;
    // The path check fails first, so the player stays finished and builds no render object.
    player.Play("movies:demo.ivf", nullptr);
    EXPECT_TRUE(reports.Saw("qmMoviePlayer::Play() was not given a valid file path."));
    EXPECT_TRUE(player.IsFinished());
    EXPECT_EQ(player.GetRenderObject(), nullptr);
}

// Declared ahead so the test below can call it; the definition follows the test.
void ExpectSingletonBehaviour(qmMoviePlayer& first);

TEST(qmMoviePlayerTest, IsASingletonAndFinishedBeforeItPlays)
{
    // Counts for callback kinds 0 (suspend) and 1 (resume) are read first, so the checks hold
    // whatever else is already registered.
    const u32 suspendBefore = qmPlatform::GetCallbackCount(0), resumeBefore = qmPlatform::GetCallbackCount(1);
    auto first = std::make_unique<qmMoviePlayer>();
    // It listens to the platform's suspend and resume while it lives.
    EXPECT_EQ(qmPlatform::GetCallbackCount(0), suspendBefore + 1);
    EXPECT_EQ(qmPlatform::GetCallbackCount(1), resumeBefore + 1);
    {
        AssertRecorder reports;
        // Raising suspend and resume with no movie playing gives no report.
        qmPlatform::RaiseCallbacks(0, 0);
        qmPlatform::RaiseCallbacks(1, 0);
        EXPECT_EQ(reports.Count(), 0u);
    }
    ExpectSingletonBehaviour(*first);
    // Destroying the player removes both callbacks and clears the singleton.
    first.reset();
    EXPECT_EQ(qmPlatform::GetCallbackCount(0), suspendBefore);
    EXPECT_EQ(qmPlatform::GetCallbackCount(1), resumeBefore);
    EXPECT_EQ(qmMoviePlayer::PeekSingleton(), nullptr);
}

void ExpectSingletonBehaviour(qmMoviePlayer& first)
{
    EXPECT_EQ(qmMoviePlayer::PeekSingleton(), &first);
    EXPECT_TRUE(first.IsFinished());
    first.Update(0.5f);  // nothing plays: nothing happens
    EXPECT_TRUE(first.IsFinished());
    {
        AssertRecorder reports;
        // The second player's constructor asserts and leaves the first as the singleton.
        qmMoviePlayer second;
        EXPECT_TRUE(reports.Saw("s_singleton == NULL"));
        EXPECT_EQ(qmMoviePlayer::PeekSingleton(), &first);
    }
    EXPECT_EQ(qmMoviePlayer::PeekSingleton(), &first);
}

}  // namespace
