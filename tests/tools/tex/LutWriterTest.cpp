// Colour-grading tables written by bvtex: read back through the engine's
// texture check and the LZ decoder, as the post-processing would load them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qmLZBlock.h"
#include "render/qmTexture.h"
#include "support/TempDirectory.h"
#include "tex/LutWriter.h"
#include "tex/TexWriter.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs bvtex through std::system, with its output streams sent to files in a temporary directory.
// It then decodes each .tex the way the engine loads it: qmTexture::ParseTexFile must accept a 32
// x 1024 ARGB image, and qmLZDecodeContainer unpacks it into a 32 x 32 x 32 volume of BGRA texels.
// The tests cover the identity table, strips in both layouts and their PNG round trip, and strip
// sizes and grade arguments that must be refused. They also check that GradedLut applies contrast
// before the gains. Tables built in memory keep RGBA order, and only the decoded engine volume is
// BGRA.
Bytes ReadLutFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LutToolRun {
    int status;
    std::string out, err;
};

LutToolRun Bvtex(const TempDirectory& dir, const std::string& args)
{
    const std::string out = dir / "stdout", err = dir / "stderr";
    // Each path is wrapped in single quotes, while args goes in as written, so callers quote their
    // own paths. Standard output and standard error go to files in dir.
    const std::string command = std::string("'") + BVTEX_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    const Bytes o = ReadLutFile(out), e = ReadLutFile(err);
    // WEXITSTATUS is used only for a normal exit. A process ended by a signal reports -1.
    return LutToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()),
                      std::string(e.begin(), e.end())};
}

// A table's texels as the volume the engine fills: B, G, R, A bytes, texel
// (x, y, slice) at ((slice * 32 + y) * 32 + x) * 4. Empty when the engine
// refuses the file or it does not hold a 32 x 32 x 32 table.
Bytes DecodeTable(const Bytes& file)
{
    qmTexFileInfo info{};
    // The engine's check must accept the file as ARGB 32 x 1024, which is 32 slices of 32 rows
    // stacked vertically. Anything else gives an empty result.
    if (!qmTexture::ParseTexFile(file.data(), file.size(), info, "table") || info.pixelFormat != QM_ARGB ||
        info.width != 32 || info.height != 1024)
        return {};
    // 32 * 32 * 32 * 4 = 131072 bytes, four per texel.
    Bytes texels(32 * 32 * 32 * 4);
    if (qmLZDecodeContainer(info.container, info.containerSize, texels.data(), texels.size()) != QMLZ_OK)
        return {};
    return texels;
}

// Maps a level from 0 to 31 onto 0 to 255, rounding to nearest. For example, level 16 gives 131.6,
// stored as 132.
uint8_t Scaled(uint32_t level) { return static_cast<uint8_t>(std::lround(level * 255.0 / 31.0)); }

}  // namespace

TEST(LutWriter, IdentityTexelHoldsTheColourThatAddressesIt)
{
    TempDirectory dir("lut");
    ASSERT_TRUE(dir.Ok());
    const LutToolRun run = Bvtex(dir, "--lut-identity '" + (dir / "id.tex") + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes file = ReadLutFile(dir / "id.tex");
    // The file must record a depth of 32, which marks it as a volume and not a flat 32 x 1024
    // image.
    EXPECT_EQ(bvtex::TexDepth(file.data(), file.size()), 32u);
    const Bytes texels = DecodeTable(file);
    ASSERT_EQ(texels.size(), 32u * 32u * 32u * 4u);
    // Blue picks the slice, green the row and red the column, matching the index that DecodeTable
    // describes.
    for (uint32_t b = 0; b < 32; ++b)
        for (uint32_t g = 0; g < 32; ++g)
            for (uint32_t r = 0; r < 32; ++r) {
                const uint8_t* t = &texels[((b * 32 + g) * 32 + r) * 4];
                // ASSERT stops at the first bad texel instead of reporting thousands.
                ASSERT_TRUE(t[2] == Scaled(r) && t[1] == Scaled(g) && t[0] == Scaled(b) && t[3] == 255)
                    << "texel (" << r << ", " << g << ", " << b << ")";
            }
    // Hand-worked levels: 1 -> 8.2, 16 -> 131.6, 31 -> 255.
    const uint8_t* t = &texels[((31 * 32 + 16) * 32 + 1) * 4];
    EXPECT_EQ(t[2], 8);
    EXPECT_EQ(t[1], 132);
    EXPECT_EQ(t[0], 255);

    const LutToolRun list = Bvtex(dir, "--list '" + (dir / "id.tex") + "'");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("32 x 32 x 32 volume"), std::string::npos) << list.out;
}

TEST(LutWriter, StripsInBothLayoutsGiveTheSameTableAndSurviveARoundTrip)
{
    TempDirectory dir("lut");
    ASSERT_TRUE(dir.Ok());
    // A strip of pseudo-random texels, side by side: slice b at x = 32 b.
    Bytes strip(1024 * 32 * 4);
    uint32_t seed = 12345;
    for (uint8_t& byte : strip) {
        // A linear congruential step gives data that repeats from run to run. The byte is taken
        // from bits 16 to 23, which vary more than the low bits.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    Bytes stacked(strip.size());  // the same texels, slice b at y = 32 b
    for (uint32_t b = 0; b < 32; ++b)
        for (uint32_t g = 0; g < 32; ++g)
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c < 4; ++c)
                    stacked[((b * 32 + g) * 32 + r) * 4 + c] = strip[(g * 1024 + b * 32 + r) * 4 + c];

    Bytes fromStrip, fromStacked;
    std::string error;
    ASSERT_TRUE(bvtex::LutFromStrip(strip.data(), 1024, 32, fromStrip, &error)) << error;
    ASSERT_TRUE(bvtex::LutFromStrip(stacked.data(), 32, 1024, fromStacked, &error)) << error;
    // Both layouts must give the stacked order, with RGBA kept as given.
    EXPECT_EQ(fromStrip, stacked);
    EXPECT_EQ(fromStacked, stacked);
    // LutToStrip is the inverse and returns the side-by-side layout.
    EXPECT_EQ(bvtex::LutToStrip(fromStrip), strip);

    // Through the command: table -> PNG strip -> table.
    ASSERT_TRUE(bvtex::WriteLut(fromStrip, dir / "strip.png", &error)) << error;
    const LutToolRun run = Bvtex(dir, "--lut '" + (dir / "strip.png") + "' '" + (dir / "back.tex") + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes texels = DecodeTable(ReadLutFile(dir / "back.tex"));
    ASSERT_EQ(texels.size(), stacked.size());
    for (size_t i = 0; i < texels.size(); i += 4) {  // RGBA in, BGRA in the volume
        ASSERT_EQ(texels[i + 0], stacked[i + 2]) << "texel " << i / 4;
        ASSERT_EQ(texels[i + 1], stacked[i + 1]) << "texel " << i / 4;
        ASSERT_EQ(texels[i + 2], stacked[i + 0]) << "texel " << i / 4;
        ASSERT_EQ(texels[i + 3], stacked[i + 3]) << "texel " << i / 4;
    }
}

TEST(LutWriter, WrongStripSizesAndGradesAreRefusedWithoutOutput)
{
    TempDirectory dir("lut");
    ASSERT_TRUE(dir.Ok());
    struct Case {
        uint32_t width, height;
    } sizes[] = {{1024, 31}, {1023, 32}, {32, 1023}, {64, 64}, {32, 32}};
    for (const Case& c : sizes) {
        const Bytes rgba(static_cast<size_t>(c.width) * c.height * 4, 0x80);
        const std::string png = dir / "bad.png";
        ASSERT_TRUE(stbi_write_png(png.c_str(), static_cast<int>(c.width), static_cast<int>(c.height), 4,
                                   rgba.data(), static_cast<int>(c.width * 4)));
        const LutToolRun run = Bvtex(dir, "--lut '" + png + "' '" + (dir / "bad.tex") + "'");
        EXPECT_EQ(run.status, 1) << c.width << " x " << c.height;
        const std::string size = "not " + std::to_string(c.width) + " x " + std::to_string(c.height);
        // The error must list both accepted shapes and repeat the size that was given.
        EXPECT_NE(run.err.find("1024 x 32 (slices side by side) or 32 x 1024"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(size), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.tex"));
    }
    // A non-number, NaN, a negative value and a missing fourth number must each be refused with a
    // message and no file left behind.
    const char* grades[] = {"1 1 1 x", "nan 1 1 1", "1 -1 1 1", "1 1 1"};
    for (const char* grade : grades) {
        const LutToolRun run = Bvtex(dir, std::string("--lut-grade ") + grade + " '" + (dir / "bad.tex") + "'");
        EXPECT_EQ(run.status, 1) << grade;
        EXPECT_FALSE(run.err.empty()) << grade;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.tex")) << grade;
    }
}

TEST(LutWriter, FlatGradeIsTheIdentityAndContrastClampsBeforeTheGains)
{
    const double flat[3] = {1.0, 1.0, 1.0}, warm[3] = {1.1, 1.0, 0.5};
    Bytes identity = bvtex::IdentityLut(), same, graded;
    std::string error;
    ASSERT_TRUE(bvtex::GradedLut(1.0, flat, same, &error)) << error;
    // Contrast 1 with unit gains must reproduce the identity byte for byte, so no rounding drift
    // is allowed.
    EXPECT_EQ(same, identity);
    ASSERT_TRUE(bvtex::GradedLut(2.0, warm, graded, &error)) << error;
    // Hand-worked with contrast 2 about 0.5: level 4 (33 of 255) falls
    // below 0 and is clamped; level 24 (197) rises above 1 and is clamped,
    // then the gains give red 255 (1.1 clamped), green 255, blue 127.5.
    const uint8_t* dark = &graded[((4 * 32 + 4) * 32 + 4) * 4];
    EXPECT_EQ(dark[0], 0);
    EXPECT_EQ(dark[1], 0);
    EXPECT_EQ(dark[2], 0);
    // Level 24 is 197/255, about 0.773, and (0.773 - 0.5) * 2 + 0.5 is about 1.05. That is clamped
    // to 1 before the gains, so blue becomes 0.5 * 255, rounded to 128.
    const uint8_t* light = &graded[((24 * 32 + 24) * 32 + 24) * 4];
    EXPECT_EQ(light[0], 255);
    EXPECT_EQ(light[1], 255);
    EXPECT_EQ(light[2], 128);
    EXPECT_EQ(light[3], 255);
}
