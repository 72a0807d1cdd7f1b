// Fonts over the installed monospaced face (packed as "_fonts:inconsolata.otf"
// in a test package), their glyph cache and textures, the font manager's
// sharing, a refused font file, and glyphs drawn in a frame and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "files/qmFileManager.h"
#include "memory/qmEngineHeaps.h"
#include "render/qmCamera.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

constexpr f32 kK = qmFontGlyph::kUnitsPerPixel;

u32 PixelsOf(f32 units) { return static_cast<u32>(units / kK + 0.5f); }

class FontTest : public FontFrameTest {
protected:
    // A text object with its slots laid out on one line from the origin.
    static qmRenderObjectFont* MakeText(const char* text, u32 colour, u32 pixelSize = 32)
    {
        qmRenderObjectFont* object = qmRenderObjectFont::Create(nullptr, kFontName, pixelSize, 1, 1, 1, colour, text,
                                                                false, 0, 0, 0, 0, 0, -1, 0);
        if (!object || !object->GetFont())
            return object;
        f32 x = 0;
        for (u32 i = 0; i < object->GetCharCount(); ++i) {
            qmFontCharSlot& slot = object->GetChar(i);
            slot.m_glyph = object->GetFont()->GetGlyphForCodePoint(static_cast<u8>(text[i]));
            slot.m_x = x;
            slot.m_counts = 1;
            slot.m_color = colour;
            x += slot.m_glyph ? slot.m_glyph->GetAdvance() : 0;
        }
        return object;
    }

    // One frame of a pass holding the object, seen through an identity camera
    // (world units are clip space), read back from the back buffer.
    std::vector<D3DCOLOR> DrawAlone(qmRenderObjectFont* object, u32* bytesPacked = nullptr)
    {
        qmCamera camera;
        qmRenderPass pass(true, 0xFF000000u, false, -1, -1, -1, -1, true, 1.0f);
        pass.SetCamera(&camera);
        pass.AddRenderObject(object);
        if (bytesPacked) {
            static u32 probeWords[16384];
            qmRenderCommandList probe(probeWords, sizeof(probeWords));
            const u32 before = probe.GetBytesWritten();
            object->Pack(&pass, probe);
            *bytesPacked = probe.GetBytesWritten() - before;
        }
        const std::vector<D3DCOLOR> pixels = DrawPassAlone(pass);
        pass.RemoveRenderObject(object);
        return pixels;
    }
};

}  // namespace

TEST(FontGlyphImage, RowsAreAtLeastSixteenBytesWithAnEmptyBorder)
{
    struct Case {
        u32 width, padColumns, rowBytes;
    };
    // Worked by hand: pad = 15 - w up to 13 pixels, then 1; row = pad + w + 1.
    const Case cases[] = {{1, 14, 16}, {3, 12, 16}, {13, 2, 16}, {14, 1, 16}, {20, 1, 22}, {100, 1, 102}};
    for (const Case& c : cases) {
        const qmFontGlyph::ImageLayout layout = qmFontGlyph::GetImageLayout(c.width, 7);
        EXPECT_EQ(layout.padColumns, c.padColumns) << c.width;
        EXPECT_EQ(layout.rowBytes, c.rowBytes) << c.width;
        EXPECT_EQ(layout.rows, 9u) << c.width;
    }

    // A 2 x 3 bitmap stored bottom row first (negative pitch), brightened:
    // 0 -> 0, 64 -> 80, 128 -> 192, 255 -> 255.
    const u8 bottomFirst[3][4] = {{128, 255, 9, 9}, {0, 64, 9, 9}, {255, 0, 9, 9}};
    const qmFontGlyph::ImageLayout layout = qmFontGlyph::GetImageLayout(2, 3);
    std::vector<u8> image(layout.rowBytes * layout.rows, 0);
    qmFontGlyph::FillImage(&bottomFirst[0][0], -4, 2, 3, true, image.data());
    const u8 expectTop[3][2] = {{255, 0}, {0, 80}, {192, 255}};
    for (u32 y = 0; y < layout.rows; ++y)
        for (u32 x = 0; x < layout.rowBytes; ++x) {
            const bool inside = y >= 1 && y <= 3 && x >= 1 && x <= 2;
            EXPECT_EQ(image[y * layout.rowBytes + x], inside ? expectTop[y - 1][x - 1] : 0) << x << "," << y;
        }

    // The quad covers the bitmap with half a pixel around it, and its texture
    // coordinates run from texel centre 0.5 to the last padded column's edge.
    qmFontGlyph::QuadVertex quad[4];
    const qmFontGlyph::ImageLayout three = qmFontGlyph::GetImageLayout(3, 4);
    qmFontGlyph::BuildQuad(2 * kK, 5 * kK, 3 * kK, 4 * kK, three, quad);
    EXPECT_FLOAT_EQ(quad[0].x, 1.5f * kK);
    EXPECT_FLOAT_EQ(quad[0].y, 5.5f * kK);
    EXPECT_FLOAT_EQ(quad[2].x, 5.5f * kK);
    EXPECT_FLOAT_EQ(quad[2].y, 0.5f * kK);
    EXPECT_FLOAT_EQ(quad[0].u, 0.5f / 16);
    EXPECT_FLOAT_EQ(quad[2].u, 4.5f / 16);  // 1 - (2 x 12 - 1) x 0.5 / 16: the right edge of column 4
    EXPECT_FLOAT_EQ(quad[0].v, 0.5f / 6);
    EXPECT_FLOAT_EQ(quad[2].v, 5.5f / 6);
}

TEST_F(FontTest, GlyphsAreCachedOnceWithTexturesSizedByTheirBitmaps)
{
    qmFont* font = qmFontManager::GetFont(kFontName, 32, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetCachedGlyphCount(), 0u);
    for (u32 c : {u32('i'), u32('W'), u32(' '), u32('i')})
        font->CacheGlyph(c);
    EXPECT_EQ(font->GetCachedGlyphCount(), 3u);

    qmFontGlyph* narrow = font->GetGlyphForCodePoint('i');
    qmFontGlyph* wide = font->GetGlyphForCodePoint('W');
    qmFontGlyph* space = font->GetGlyphForCodePoint(' ');
    ASSERT_TRUE(narrow && wide && space);
    EXPECT_FALSE(space->HasBitmap());
    EXPECT_GT(space->GetAdvance(), 0.0f);
    // A monospaced face: every advance is the same.
    EXPECT_FLOAT_EQ(narrow->GetAdvance(), space->GetAdvance());
    EXPECT_FLOAT_EQ(wide->GetAdvance(), space->GetAdvance());
    for (qmFontGlyph* glyph : {narrow, wide}) {
        ASSERT_TRUE(glyph->HasBitmap());
        const u32 w = PixelsOf(glyph->GetWidth()), h = PixelsOf(glyph->GetHeight());
        EXPECT_EQ(glyph->GetTexture().GetWidth(), qmFontGlyph::GetImageLayout(w, h).rowBytes);
        EXPECT_GE(glyph->GetTexture().GetWidth(), qmFontGlyph::kMinRowBytes);
        EXPECT_EQ(glyph->GetTexture().GetHeight(), h + 2);
        EXPECT_EQ(glyph->GetTexture().GetPixelFormat(), static_cast<u32>(QM_BYTE));
        EXPECT_EQ(glyph->GetVertexBuffer().GetCount(), 4u);
    }
    EXPECT_LT(narrow->GetWidth(), wide->GetWidth());

    // Emboldening by one pixel widens and heightens the bitmap by one.
    qmFont* bold = qmFontManager::GetFont(kFontName, 32, 1);
    ASSERT_NE(bold, nullptr);
    bold->CacheGlyph('W');
    qmFontGlyph* boldWide = bold->GetGlyphForCodePoint('W');
    ASSERT_NE(boldWide, nullptr);
    EXPECT_EQ(PixelsOf(boldWide->GetWidth()), PixelsOf(wide->GetWidth()) + 1);
    EXPECT_EQ(PixelsOf(boldWide->GetHeight()), PixelsOf(wide->GetHeight()) + 1);
    EXPECT_GT(font->GetAscender(), 0.0f);
    EXPECT_LT(font->GetDescender(), 0.0f);
    // The face's line height is 2384 / 2048 of its em: about 37 pixels at 32.
    EXPECT_NEAR(font->GetHeight() / kK, 32.0f * 2384.0f / 2048.0f, 1.5f);
}

TEST_F(FontTest, FontsAreSharedByNameSizeAndEmboldenAndKeepTheirFileReferenced)
{
    const u32 handles = qmFileManager::GetHandleCount();
    qmFont* a = qmFontManager::GetFont(kFontName, 20, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(qmFileManager::GetHandleCount(), handles + 1);
    EXPECT_TRUE(a->GetFileRef().IsLoaded());
    EXPECT_EQ(qmFontManager::GetFont(kFontName, 20, 0), a);
    qmFont* bigger = qmFontManager::GetFont(kFontName, 21, 0);
    qmFont* bolder = qmFontManager::GetFont(kFontName, 20, 2);
    EXPECT_TRUE(bigger && bigger != a);
    EXPECT_TRUE(bolder && bolder != a && bolder != bigger);
    EXPECT_EQ(qmFontManager::GetFontCount(), 3u);

    // Two texts of the same font, size and strength share one font.
    qmRenderObjectFont* first = MakeText("ab", 0xFFFFFFFFu, 20);
    qmRenderObjectFont* second = MakeText("cd", 0xFFFFFFFFu, 20);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetFont(), a);
    EXPECT_EQ(second->GetFont(), a);
    EXPECT_EQ(qmFontManager::GetFontCount(), 3u);
    QM_DELETE(first);
    QM_DELETE(second);

    // A flush keeps only persistent fonts; the others' glyphs go back to
    // their slab through the release list.
    bigger->SetPersistent(true);
    const u32 glyphsBefore = qmEngineHeaps::s_fontGlyphs->GetLiveCount();
    ASSERT_GT(a->GetCachedGlyphCount(), 0u);
    const u32 released = a->GetCachedGlyphCount();
    qmFontManager::FlushFonts();
    EXPECT_EQ(qmFontManager::GetFontCount(), 1u);
    EXPECT_EQ(qmFontManager::GetFont(kFontName, 21, 0), bigger);
    EXPECT_EQ(qmEngineHeaps::s_fontGlyphs->GetLiveCount(), glyphsBefore);
    RunReleaseList();
    EXPECT_EQ(qmEngineHeaps::s_fontGlyphs->GetLiveCount(), glyphsBefore - released);
    EXPECT_EQ(qmFileManager::GetHandleCount(), handles + 1);
    qmFontManager::Shutdown();
    EXPECT_EQ(qmFileManager::GetHandleCount(), handles);
}

TEST_F(FontTest, AFontFileFreeTypeRefusesIsReportedOnceAndItsTextsStayEmpty)
{
    AssertRecorder rec;
    DebugOutputCapture output;
    EXPECT_EQ(qmFontManager::GetFont(kBrokenFontName, 16, 0), nullptr);
    EXPECT_TRUE(rec.Saw("FT_New_Memory_Face() failed, face '_fonts:broken.otf'"));
    EXPECT_EQ(qmFontManager::GetFont(kBrokenFontName, 16, 0), nullptr);
    EXPECT_EQ(rec.Count(), 1u);

    qmRenderObjectFont* text = qmRenderObjectFont::Create(nullptr, kBrokenFontName, 16, 1, 1, 1, 0xFFFFFFFFu,
                                                          "Hello", false, 0, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(output.Text().find("qmRenderObjectFont::Create(ERROR) font '_fonts:broken.otf'"), std::string::npos);
    EXPECT_EQ(text->GetFont(), nullptr);
    EXPECT_EQ(text->GetCharCount(), 0u);
    EXPECT_STREQ(text->GetText(), "Hello");
    u32 packed = 1;
    DrawAlone(text, &packed);
    EXPECT_EQ(packed, 0u);
    QM_DELETE(text);

    // Texts made again (every frame, say) report nothing more.
    const size_t reported = output.Text().size();
    for (int i = 0; i < 3; ++i)
        QM_DELETE(qmRenderObjectFont::Create(nullptr, kBrokenFontName, 16, 1, 1, 1, 0xFFFFFFFFu, "Hello", false, 0, 0,
                                             0, 0, 0, -1, 0));
    EXPECT_EQ(output.Text().size(), reported);
    EXPECT_EQ(rec.Count(), 1u);
}

// U+2588 FULL BLOCK fills its cell: its middle pixel is the text colour; the
// shadow is drawn first, offset, in its own colour; alpha 0 and a drawn-
// character limit of 0 draw nothing.
TEST_F(FontTest, GlyphsDrawnInAFrameShowTheirColourAndShadow)
{
    qmRenderObjectFont* text = qmRenderObjectFont::Create(nullptr, kFontName, 32, 1, 1, 1, 0xFF00FF00u,
                                                          "\xE2\x96\x88", false, 0, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->GetCharCount(), 1u);
    qmFontGlyph* block = text->GetFont()->GetGlyphForCodePoint(0x2588);
    ASSERT_TRUE(block && block->HasBitmap());
    qmFontCharSlot& slot = text->GetChar(0);
    slot.m_glyph = block;
    slot.m_counts = 1;
    slot.m_color = 0xFF00FF00u;

    // Scaled up three times about (-0.6, 0.2) in clip space (96 x 64 pixels).
    const f32 scale = 3.0f, tx = -0.6f, ty = 0.2f;
    text->SetScale(scale, scale, 1.0f);
    text->SetPosition(tx, ty, 0.5f);
    auto pixelAt = [&](const std::vector<D3DCOLOR>& pixels, f32 x, f32 y) {
        const u32 px = static_cast<u32>((x + 1.0f) * 0.5f * 96.0f), py = static_cast<u32>((1.0f - y) * 0.5f * 64.0f);
        return px < 96 && py < 64 && pixels.size() == 96u * 64u ? pixels[py * 96 + px] & 0x00FFFFFFu : 0xDEADu;
    };
    const f32 midX = tx + scale * (block->GetXOffset() + block->GetWidth() / 2);
    const f32 midY = ty + scale * (block->GetYOffset() - block->GetHeight() / 2);
    const f32 rightOfIt = tx + scale * (block->GetXOffset() + block->GetWidth()) + 0.3f;

    std::vector<D3DCOLOR> pixels = DrawAlone(text);
    EXPECT_EQ(pixelAt(pixels, midX, midY), 0x00FF00u);
    EXPECT_EQ(pixelAt(pixels, rightOfIt, midY), 0x000000u);

    // The shadow, 6 of the font's pixels to the right (0.187 units at scale
    // 3), shows red beside the glyph's right edge.
    text->m_shadowColor = 0xFFFF0000u;
    text->m_shadowOffsetX = 6.0f;
    pixels = DrawAlone(text);
    EXPECT_EQ(pixelAt(pixels, midX, midY), 0x00FF00u);
    EXPECT_EQ(pixelAt(pixels, tx + scale * (block->GetXOffset() + block->GetWidth()) + 0.1f, midY), 0xFF0000u);
    text->m_shadowColor = 0;

    // The clip variant: a window around the glyph shows it, one below it
    // hides it.
    text->m_clipTopFraction = 0.25f;
    text->m_lineHeight = 0.5f;
    text->m_clipTopY = 5.0f;
    text->m_clipBottomY = -5.0f;
    EXPECT_EQ(pixelAt(DrawAlone(text), midX, midY), 0x00FF00u);
    text->m_clipTopY = midY - 0.02f;
    EXPECT_EQ(pixelAt(DrawAlone(text), midX, midY), 0x000000u);
    EXPECT_EQ(pixelAt(DrawAlone(text), midX, midY - 0.2f), 0x00FF00u);
    text->m_clipTopFraction = 0.0f;

    struct Hidden {
        const char* name;
        u32 colour;
        u32 limit;
    };
    for (const Hidden& h : {Hidden{"alpha 0", 0x0000FF00u, qmRenderObjectFont::kAllCharacters},
                            Hidden{"no character drawn", 0xFF00FF00u, 0}}) {
        SCOPED_TRACE(h.name);
        text->m_color = h.colour;
        text->m_drawnCharLimit = h.limit;
        pixels = DrawAlone(text);
        EXPECT_EQ(pixelAt(pixels, midX, midY), 0x000000u);
    }
    QM_DELETE(text);
}

TEST_F(FontTest, ATextOfSpacesAdvancesButDrawsNothing)
{
    qmRenderObjectFont* text = MakeText("   ", 0xFFFFFFFFu);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->GetCharCount(), 3u);
    EXPECT_GT(text->GetChar(2).m_x, 0.0f);
    const std::vector<D3DCOLOR> pixels = DrawAlone(text);
    for (D3DCOLOR p : pixels)
        ASSERT_EQ(p & 0x00FFFFFFu, 0u);
    QM_DELETE(text);
}
