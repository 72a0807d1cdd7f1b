// The groove writer's image cutting: an image laid several times side by
// side gives the very tiles of one image that many times as wide (positions
// and pixels, borders where the copies meet included), and repeats that
// cannot meet on tile edges are refused, as are layers that cut no tile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groove/GrooveWriter.h"

namespace {

constexpr uint32_t kInner = bvgroove::kTileSize - 2;

// An opaque image whose every pixel differs from its neighbours, so a tile
// that takes a wrong border or column shows it.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(x * 3 + y * 5);
            p[2] = uint8_t(x ^ (y * 11));
            p[3] = 255;
        }
    return rgba;
}

bvgroove::Layer MakeLayer(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, uint32_t repeat)
{
    bvgroove::Layer layer;
    layer.rgba = std::move(rgba);
    layer.width = width, layer.height = height;
    layer.x = -1.5f, layer.y = 0.25f;
    layer.repeat = repeat;
    return layer;
}

TEST(GrooveWriter, RepeatedImageCutsLikeOneWideImage)
{
    const uint32_t width = 2 * kInner, height = kInner + 10, copies = 3;
    const std::vector<uint8_t> image = Pattern(width, height);
    // The same image copied three times into one wide image.
    std::vector<uint8_t> wide(size_t(width) * copies * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t c = 0; c < copies; ++c)
            std::copy_n(&image[size_t(y) * width * 4], width * 4, &wide[(size_t(y) * width * copies + c * width) * 4]);

    for (uint32_t format : {4u, 5u}) {
        SCOPED_TRACE(format);
        std::vector<bvgroove::TilePixels> repeated, single;
        std::string error;
        ASSERT_TRUE(bvgroove::CutLayer(MakeLayer(image, width, height, copies), format, 2, repeated, &error)) << error;
        ASSERT_TRUE(bvgroove::CutLayer(MakeLayer(wide, width * copies, height, 1), format, 2, single, &error)) << error;
        ASSERT_EQ(repeated.size(), 2u * 2u * copies);
        ASSERT_EQ(repeated.size(), single.size());
        for (size_t i = 0; i < single.size(); ++i) {
            EXPECT_FLOAT_EQ(repeated[i].x, single[i].x) << i;
            EXPECT_FLOAT_EQ(repeated[i].y, single[i].y) << i;
            EXPECT_EQ(repeated[i].blocks, single[i].blocks) << i;
        }
        // Copies lie one image width apart, left to right.
        EXPECT_NEAR(repeated[2].x - repeated[0].x, width * bvgroove::kPixelToWorld, 1e-5f);
        EXPECT_NEAR(repeated[5].x, -1.5f + 5 * kInner * bvgroove::kPixelToWorld, 1e-5f);
    }
}

TEST(GrooveWriter, RepeatsThatCannotMeetOnTileEdgesAreRefused)
{
    struct Case {
        uint32_t width, repeat;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {kInner, 0, "an image is laid 1 to 4096 times"},
        {kInner, bvgroove::kMaxRepeat + 1, "an image is laid 1 to 4096 times"},
        {kInner + 1, 2, "a repeated image must be a multiple of 62 pixels wide"},
        {kInner + 1, 1, nullptr},  // a single image may have any width
        {kInner, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x" + std::to_string(c.repeat));
        std::vector<bvgroove::TilePixels> tiles;
        std::string error;
        const bool ok = bvgroove::CutLayer(MakeLayer(Pattern(c.width, kInner), c.width, kInner, c.repeat), 4, 2,
                                           tiles, &error);
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(tiles.empty());
        }
    }
}

// The engine loads a tile tree file without trees, but the level has no art
// at all: the writer refuses to make one.
TEST(GrooveWriter, LayersWithoutAVisibleTileAreRefused)
{
    std::vector<bvgroove::Groove> grooves(1);
    grooves[0].name = "main";
    bvgroove::Layer clear = MakeLayer(std::vector<uint8_t>(size_t(kInner) * kInner * 4, 0), kInner, kInner, 1);
    const std::vector<bvgroove::Layer> cases[] = {{}, {clear}};
    for (const std::vector<bvgroove::Layer>& layers : cases) {
        SCOPED_TRACE(layers.size());
        bvgroove::Output out;
        std::string error;
        EXPECT_FALSE(bvgroove::BuildGrooveFiles(bvgroove::SetHeader(), grooves, layers, out, &error));
        EXPECT_EQ(error, "no image has a visible tile: the tile tree file would hold no trees");
    }
}

}  // namespace
