// The tile atlas: slot order, ids, reuse, refusals, and pixels landing in
// their page rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "memory/qmMemory.h"
#include "render/qmRenderDevice.h"
#include "render/qmVirtualTexture.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

// Each case's derived values follow from tile size and count. For 32-pixel DXT1 with 1024 tiles:
// 32 tiles a side, a 1024-pixel page, and 32*32/16 blocks times 8 bytes = 512 bytes per tile. For
// 64-pixel DXT5: 256 blocks times 16 bytes = 4096. For 16-pixel ARGB: 16*16*4 = 1024. In every row
// the word count equals tilesWide divided by 32.
TEST(VirtualTexture, GeometryFollowsTileSizeAndCount)
{
    qmMemory::Init();
    struct Case {
        u32 tileSize, numTiles, format;
        u32 tilesWide, wordsPerRow, pageSize, tileBytes;
    };
    const Case cases[] = {
        {32, 1024, QM_DXT1, 32, 1, 1024, 512},
        {64, 1024, QM_DXT5, 32, 1, 2048, 4096},
        {16, 4096, QM_ARGB, 64, 2, 1024, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tileSize);
        AssertRecorder rec;
        qmVirtualTexture atlas(c.tileSize, c.numTiles, c.format);
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_TRUE(atlas.IsValid());
        EXPECT_EQ(atlas.GetTilesWide(), c.tilesWide);
        EXPECT_EQ(atlas.GetWordsPerRow(), c.wordsPerRow);
        EXPECT_EQ(atlas.GetPageSize(), c.pageSize);
        EXPECT_EQ(atlas.GetTileBytes(), c.tileBytes);
        EXPECT_EQ(atlas.GetUsedCount(), 0u);
    }
}

TEST(VirtualTexture, RefusedSizesLeaveAnAtlasWithoutSlots)
{
    qmMemory::Init();
    struct Case {
        u32 tileSize, numTiles;
        const char* expression;
    };
    // 1000 and 48 are not powers of two. 2048 tiles make a side of about 45, which is not a
    // multiple of 32. 1024-pixel tiles, 32 a side, would need a 32768-pixel page.
    const Case cases[] = {
        {32, 1000, "qmMath::IsPowerOfTwo( numTiles )"},
        {32, 2048, "m_tilesWide % 32 == 0"},  // a 45-tile side
        {48, 1024, "qmMath::IsPowerOfTwo( tileSize )"},
        {1024, 1024, "qmVirtualTexture(ERROR) Tiles of 1024 pixels"},  // a 32768-pixel page
    };
    const u8 pixels[512] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        AssertRecorder rec;
        qmVirtualTexture atlas(c.tileSize, c.numTiles, QM_DXT1);
        EXPECT_TRUE(rec.Saw(c.expression));
        EXPECT_FALSE(atlas.IsValid());
        rec.Clear();
        // A refused atlas answers 0 and reports "false"; 0 is also the first slot's id in a valid
        // atlas, so here only the recorded assert marks the refusal.
        EXPECT_EQ(atlas.AddTile(pixels, false), 0u);
        EXPECT_TRUE(rec.Saw("false"));
    }
}

TEST(VirtualTexture, TilesFillRowsThenPagesAndReuseFreedSlotsFirst)
{
    qmMemory::Init();
    qmVirtualTexture atlas(32, 1024, QM_DXT1);
    std::vector<u8> pixels(atlas.GetTileBytes(), 0x5A);
    std::vector<u32> ids;
    for (u32 i = 0; i < 1025; ++i)
        ids.push_back(atlas.AddTile(pixels.data(), false));

    // Ids are laid out by column, then row, then page, with the page starting at bit 28. For
    // example, tile 32 is row 1, column 0, and tile 1024 is the first slot of page 1.
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(qmVirtualTexture::GetTileColumn(ids[5]), 5u);
    EXPECT_EQ(qmVirtualTexture::GetTileRow(ids[32]), 1u);  // the 33rd tile
    EXPECT_EQ(qmVirtualTexture::GetTileColumn(ids[32]), 0u);
    EXPECT_EQ(qmVirtualTexture::GetTilePage(ids[1023]), 0u);
    EXPECT_EQ(ids[1024], 1u << 28);  // first tile of page 1
    EXPECT_EQ(qmVirtualTexture::GetTilePage(ids[1024]), 1u);

    // Page 0, row 0, column 5 comes back before anything later.
    atlas.FreeTile(ids[5]);
    atlas.FreeTile(ids[40]);
    // MakeTileId takes page, column and row. Both freed slots, 5 and 40 (row 1, column 8), come
    // back before the next fresh slot, page 1 column 1. This gives 1025 - 2 + 3 = 1026 tiles in
    // use.
    EXPECT_EQ(atlas.AddTile(pixels.data(), false), qmVirtualTexture::MakeTileId(0, 5, 0));
    EXPECT_EQ(atlas.AddTile(pixels.data(), false), qmVirtualTexture::MakeTileId(0, 8, 1));
    EXPECT_EQ(atlas.AddTile(pixels.data(), false), qmVirtualTexture::MakeTileId(1, 1, 0));
    EXPECT_EQ(atlas.GetUsedCount(), 1026u);

    AssertRecorder rec;
    // Page 8 and column 32 both lie outside the atlas. Each is reported once and the used count
    // does not change.
    atlas.FreeTile(qmVirtualTexture::MakeTileId(8, 0, 0));
    atlas.FreeTile(qmVirtualTexture::MakeTileId(0, 32, 0));
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(atlas.GetUsedCount(), 1026u);
    EXPECT_EQ(atlas.GetPage(8), nullptr);
    EXPECT_TRUE(rec.Saw("pageIdx < MAX_PAGES"));
}

TEST(VirtualTexture, AFullAtlasRefusesTheNextTile)
{
    qmMemory::Init();
    qmVirtualTexture atlas(32, 1024, QM_DXT1);
    std::vector<u8> pixels(atlas.GetTileBytes(), 1);
    u32 last = 0;
    // Eight pages of 1024 tiles fill the atlas, ending at page 7, column 31, row 31.
    for (u32 i = 0; i < 8 * 1024; ++i)
        last = atlas.AddTile(pixels.data(), false);
    EXPECT_EQ(last, qmVirtualTexture::MakeTileId(7, 31, 31));
    EXPECT_EQ(atlas.GetFreeCount(), 0u);
    AssertRecorder rec;
    EXPECT_EQ(atlas.AddTile(pixels.data(), false), 0u);
    EXPECT_TRUE(rec.Saw("false"));
    // After one slot is freed in a full atlas, the next AddTile returns exactly that slot.
    atlas.FreeTile(qmVirtualTexture::MakeTileId(3, 2, 1));
    EXPECT_EQ(atlas.AddTile(pixels.data(), false), qmVirtualTexture::MakeTileId(3, 2, 1));
}

class VirtualTextureDeviceTest : public RenderDeviceFixture {};

TEST_F(VirtualTextureDeviceTest, TilePixelsLandInTheirPageRectangle)
{
    qmVirtualTexture atlas(64, 1024, QM_DXT5);
    const u32 bytes = atlas.GetTileBytes();
    std::vector<u8> first(bytes), second(bytes);
    for (u32 i = 0; i < bytes; ++i) {
        first[i] = static_cast<u8>(i * 7);
        second[i] = static_cast<u8>(255 - i * 3);
    }
    EXPECT_EQ(atlas.GetPage(0)->GetDeviceTexture(), nullptr);  // pages come with their first tile
    for (u32 i = 0; i < 32; ++i)
        atlas.AddTile(first.data(), false);
    const u32 id = atlas.AddTile(second.data(), true);
    ASSERT_EQ(id, qmVirtualTexture::MakeTileId(0, 0, 1));
    atlas.UploadAll();

    qmTexture* page = atlas.GetPage(0);
    ASSERT_NE(page->GetDeviceTexture(), nullptr);
    // 32 tiles of 64 pixels make a 2048-pixel page. Page 1 received no tile, so it still has no
    // device texture.
    EXPECT_EQ(page->GetWidth(), 2048u);
    EXPECT_EQ(page->GetPixelFormat(), static_cast<u32>(QM_DXT5));
    EXPECT_EQ(atlas.GetPage(1)->GetDeviceTexture(), nullptr);

    // Row 1, column 0: 16 block rows of 256 bytes at the page's pitch.
    const u8* bits = static_cast<const u8*>(page->Lock(0, 64, 64, 64));
    ASSERT_NE(bits, nullptr);
    const u32 pitch = page->GetPitch();
    bool same = true;
    for (u32 r = 0; r < 16; ++r)
        same = same && std::memcmp(bits + r * pitch, second.data() + r * 256, 256) == 0;
    page->Unlock();
    EXPECT_TRUE(same);
    // Column 31 of row 0 holds the last first-pattern tile; its final block row is compared.
    bits = static_cast<const u8*>(page->Lock(64 * 31, 0, 64, 64));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::memcmp(bits + 15 * page->GetPitch(), first.data() + 15 * 256, 256), 0);
    page->Unlock();
    atlas.Release();
    // Release invalidates the atlas and drops page 0's device texture.
    EXPECT_FALSE(atlas.IsValid());
    EXPECT_EQ(atlas.GetPage(0)->GetDeviceTexture(), nullptr);
}

}  // namespace
