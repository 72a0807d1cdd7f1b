#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/D3D9.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectScreenshot.h"
#include "render/qmRenderTargets.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/RenderTestWindow.h"
#include "support/TempDirectory.h"

namespace {

constexpr u32 kShotWidth = 40, kShotHeight = 30, kShotBand = 4;
constexpr D3DCOLOR kTopColour = 0xFF2040C0u, kBottomColour = 0x80C08010u, kCornerColour = 0xFF00FF7Fu;

int g_callsA = 0, g_callsB = 0;
void ShotCallbackA() { ++g_callsA; }
void ShotCallbackB() { ++g_callsB; }

std::vector<u8> ReadShotFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

u32 ShotU32(const std::vector<u8>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<u32>(bytes[at + 3]) << 24);
}

// A device, a target of kShotWidth x kShotHeight whose top half is one
// colour and bottom half another (with a small block at its left end), and
// a working directory of the test's own, where the picture is written.
class ScreenshotTest : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(dir.Ok());
        std::filesystem::current_path(dir.Path());
        targets.reset(new qmRenderTargets());
        target = targets->CreateRenderTarget(kShotWidth, kShotHeight, 0, false);
        ASSERT_TRUE(targets->Exists(target));
        g_callsA = g_callsB = 0;
    }
    void TearDown() override
    {
        d3d9::FailOffscreenSurfaceCreations(0);
        targets.reset();
        RenderDeviceFixture::TearDown();
    }

    // One frame: paint the target, then pack the screenshot object and run
    // the list as the render thread would. The words the object packed.
    u32 Frame(qmRenderObjectScreenshot& shot)
    {
        list.Reset(true);
        const u16 w = kShotWidth, half = kShotHeight / 2;
        list.SetRenderTarget(target, 0);
        list.SetViewport(0, 0, w, half, 0.0f, 1.0f);
        list.ClearColor(kTopColour);
        list.SetViewport(0, half, w, half, 0.0f, 1.0f);
        list.ClearColor(kBottomColour);
        list.SetViewport(0, kShotHeight - kShotBand, kShotBand, kShotBand, 0.0f, 1.0f);
        list.ClearColor(kCornerColour);
        const u32 before = list.GetBytesWritten();
        shot.Pack(nullptr, list);
        const u32 packed = (list.GetBytesWritten() - before) / 4;
        device->BeginScene();
        list.Execute();
        device->EndScene();
        return packed;
    }

    TempDirectory dir{"screenshot"};
    std::unique_ptr<qmRenderTargets> targets;
    s32 target = 0;
    u32 words[4096];
    qmRenderCommandList list{words, sizeof(words)};
};

}  // namespace

TEST(qmRenderObjectScreenshot, HeaderFieldsForA1920By1080Picture)
{
    u8 header[qmRenderObjectScreenshot::kHeaderSize];
    std::memset(header, 0xCD, sizeof(header));
    qmRenderObjectScreenshot::BuildHeader(1920, 1080, header);
    // Offset, width and value of every field, little-endian; the rest of the
    // 122 bytes (end points and gamma) are zero.
    struct Field {
        u32 offset, width, value;
    } fields[] = {
        {0, 1, 'B'},       {1, 1, 'M'},          {2, 4, 8294522},    {6, 4, 0},           {10, 4, 122},
        {14, 4, 108},      {18, 4, 1920},        {22, 4, 1080},      {26, 2, 1},          {28, 2, 32},
        {30, 4, 3},        {34, 4, 8294400},     {38, 4, 2835},      {42, 4, 2835},       {46, 4, 0},
        {50, 4, 0},        {54, 4, 0x00FF0000},  {58, 4, 0x0000FF00}, {62, 4, 0x000000FF}, {66, 4, 0xFF000000},
        {70, 4, 0x57696E20},
    };
    for (const Field& f : fields) {
        u32 value = 0;
        for (u32 i = 0; i < f.width; ++i)
            value |= static_cast<u32>(header[f.offset + i]) << (8 * i);
        EXPECT_EQ(value, f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(std::memcmp(header + 70, " niW", 4), 0);
    for (u32 i = 74; i < qmRenderObjectScreenshot::kHeaderSize; ++i)
        EXPECT_EQ(header[i], 0) << "offset " << i;
}

TEST_F(ScreenshotTest, CapturedPictureReadsBackBottomRowFirst)
{
    qmRenderObjectScreenshot shot(target);
    EXPECT_FALSE(shot.IsRequested());
    EXPECT_STREQ(shot.GetFileName(), "screenshot.bmp");
    EXPECT_EQ(Frame(shot), 0u);  // not requested: nothing packed
    EXPECT_FALSE(std::filesystem::exists(dir / "screenshot.bmp"));

    AssertRecorder rec;
    shot.Request(&ShotCallbackA);
    Frame(shot);
    EXPECT_EQ(g_callsA, 1);
    EXPECT_FALSE(shot.IsRequested());
    EXPECT_EQ(rec.Count(), 0u);

    const std::vector<u8> file = ReadShotFile(dir / "screenshot.bmp");
    ASSERT_EQ(file.size(), kShotWidth * kShotHeight * 4 + 122);
    u8 header[qmRenderObjectScreenshot::kHeaderSize];
    qmRenderObjectScreenshot::BuildHeader(kShotWidth, kShotHeight, header);
    EXPECT_EQ(std::memcmp(file.data(), header, sizeof(header)), 0);
    EXPECT_EQ(ShotU32(file, 18), kShotWidth);
    EXPECT_EQ(ShotU32(file, 22), kShotHeight);

    // File row r is picture row H - 1 - r: the bottom half first, its corner
    // block on the left of the first rows.
    for (u32 row = 0; row < kShotHeight; ++row)
        for (u32 x = 0; x < kShotWidth; ++x) {
            const u32 pictureRow = kShotHeight - 1 - row;
            D3DCOLOR expected = pictureRow < kShotHeight / 2 ? kTopColour : kBottomColour;
            if (pictureRow >= kShotHeight - kShotBand && x < kShotBand)
                expected = kCornerColour;
            ASSERT_EQ(ShotU32(file, 122 + (row * kShotWidth + x) * 4), expected) << "file row " << row << ", x " << x;
        }
    EXPECT_FALSE(std::filesystem::exists(dir / "screenshot.bmp.tmp"));
    EXPECT_EQ(Frame(shot), 0u);  // done: nothing packed the next frame
}

TEST_F(ScreenshotTest, SurfaceFailureKeepsTheRequestForTheNextFrame)
{
    { std::ofstream(dir / "screenshot.bmp") << "earlier"; }
    qmRenderObjectScreenshot shot(target);
    DebugOutputCapture output;
    d3d9::FailOffscreenSurfaceCreations(1);
    shot.Request(&ShotCallbackA);
    EXPECT_GT(Frame(shot), 0u);
    EXPECT_TRUE(shot.IsRequested());
    EXPECT_EQ(g_callsA, 0);
    EXPECT_EQ(ReadShotFile(dir / "screenshot.bmp").size(), 7u);  // the earlier file stays
    EXPECT_NE(output.Text().find("qmRenderObjectScreenshot::Capture(ERROR)"), std::string::npos);

    EXPECT_GT(Frame(shot), 0u);  // retried: the surface is made this time
    EXPECT_FALSE(shot.IsRequested());
    EXPECT_EQ(g_callsA, 1);
    EXPECT_EQ(ReadShotFile(dir / "screenshot.bmp").size(), kShotWidth * kShotHeight * 4 + 122);
}

TEST_F(ScreenshotTest, SecondRequestOnlyReplacesTheCallback)
{
    qmRenderObjectScreenshot shot(target);
    shot.Request(&ShotCallbackA);
    shot.Request(&ShotCallbackB);
    const u32 packed = Frame(shot);
    EXPECT_GT(packed, 0u);
    EXPECT_EQ(g_callsA, 0);
    EXPECT_EQ(g_callsB, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "screenshot.bmp"));

    // Two packs before the render thread runs: the second capture finds
    // the request already served.
    shot.Request(&ShotCallbackA);
    shot.Request(nullptr);
    list.Reset(true);
    shot.Pack(nullptr, list);
    shot.Pack(nullptr, list);
    EXPECT_EQ(list.GetBytesWritten() / 4, 2 * packed);
    list.Execute();
    EXPECT_EQ(g_callsA, 0);
    EXPECT_EQ(g_callsB, 1);
    EXPECT_FALSE(shot.IsRequested());
}

TEST_F(ScreenshotTest, FailedCapturesEndTheRequestAndKeepTheEarlierFile)
{
    { std::ofstream(dir / "screenshot.bmp") << "earlier"; }
    std::filesystem::create_directory(dir / "screenshot.bmp.tmp");  // fopen of the temporary fails
    struct Case {
        s32 id;
        const char* report;
    } cases[] = {
        {target, "Could not open screenshot.bmp.tmp for writing"},
        {9, "Render target 9 does not exist"},
    };
    for (const Case& c : cases) {
        DebugOutputCapture output;
        qmRenderObjectScreenshot shot(c.id);
        g_callsA = 0;
        shot.Request(&ShotCallbackA);
        Frame(shot);
        EXPECT_EQ(g_callsA, 1) << c.report;
        EXPECT_FALSE(shot.IsRequested()) << c.report;
        EXPECT_NE(output.Text().find(c.report), std::string::npos) << output.Text();
        EXPECT_EQ(ReadShotFile(dir / "screenshot.bmp").size(), 7u) << c.report;
    }

    // A target the device cannot read into an A8R8G8B8 surface (X8R8G8B8):
    // reported, and no picture of zeros replaces the earlier one.
    std::filesystem::remove(dir / "screenshot.bmp.tmp");
    const s32 opaque = targets->CreateRenderTarget(8, 8, 2, false);
    ASSERT_TRUE(targets->Exists(opaque));
    AssertRecorder rec;
    qmRenderObjectScreenshot shot(opaque);
    g_callsA = 0;
    shot.Request(&ShotCallbackA);
    Frame(shot);
    EXPECT_TRUE(rec.Saw("GetRenderTargetData failed"));
    EXPECT_EQ(g_callsA, 1);
    EXPECT_FALSE(shot.IsRequested());
    EXPECT_EQ(ReadShotFile(dir / "screenshot.bmp").size(), 7u);
}
