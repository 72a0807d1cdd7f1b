// qmFontGlyph: one rendered glyph of a qmFont, in world units (one bitmap
// pixel is kUnitsPerPixel): offsets of the bitmap's top-left corner from the
// pen position, its size, the advance and FreeType's hinting deltas (26.6).
//
// A glyph with a bitmap owns a small 8-bit texture (QM_BYTE) holding the
// bitmap with an empty border, every row at least 16 bytes, and a static
// 4-vertex quad (a triangle fan) that covers it with a half-pixel margin.
// Glyphs without a bitmap (spaces) have only the advance and the deltas.
//
// Glyphs live in the "Font Glyphs" slab and go back to it through the
// deferred release list (qmRenderReleaseCommands::ReleaseFontGlyph), which
// calls Release on the render side.
#pragma once

#include "base/qmTypes.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

class qmFontGlyph {
public:
    // World units of one pixel of 2D art.
    static constexpr f32 kUnitsPerPixel = 0.01038961f;
    static constexpr u32 kVertexCount = 4;
    // The narrowest texture row.
    static constexpr u32 kMinRowBytes = 16;

    // The layout of a glyph texture for a bitmap of width x height pixels:
    // padColumns = 1 when width > 13, else 15 - width; rows of
    // padColumns + width + 1 bytes; height + 2 rows; the bitmap at (1, 1).
    struct ImageLayout {
        u32 padColumns;
        u32 rowBytes;
        u32 rows;
    };
    static ImageLayout GetImageLayout(u32 width, u32 height);
    // Fills the zeroed layout.rowBytes x layout.rows image from a bitmap of
    // 8-bit values (pitch: bytes from one row to the next; negative when the
    // rows are stored bottom first). brighten maps each value v to
    // min(255, (f + f^2) x 255) with f = v / 255, truncated.
    static void FillImage(const u8* bitmap, s32 pitch, u32 width, u32 height, bool brighten, u8* image);
    // The fan quad of a glyph (offsets and size in world units, layout of
    // its texture), top-left corner first, clockwise.
    struct QuadVertex {
        f32 x, y, z, u, v;
    };
    static void BuildQuad(f32 xOffset, f32 yOffset, f32 width, f32 height, const ImageLayout& layout,
                          QuadVertex out[kVertexCount]);

    // An advance-only glyph (all sizes 0).
    qmFontGlyph(f32 advance, s32 lsbDelta, s32 rsbDelta);
    ~qmFontGlyph();
    qmFontGlyph(const qmFontGlyph&) = delete;
    qmFontGlyph& operator=(const qmFontGlyph&) = delete;

    // Makes the texture and the quad from a bitmap of width x height pixels
    // at (left, top) pixels from the pen. Sizes past the largest texture are
    // reported and leave the glyph advance-only (false).
    bool InitBitmap(const u8* bitmap, s32 pitch, u32 width, u32 height, s32 left, s32 top, bool brighten,
                    const char* debugName);

    // Render or release-list thread: the texture and the quad's buffer.
    void Release();

    bool HasBitmap() const { return m_hasBitmap != 0; }
    f32 GetXOffset() const { return m_xOffset; }
    f32 GetYOffset() const { return m_yOffset; }
    f32 GetWidth() const { return m_width; }
    f32 GetHeight() const { return m_height; }
    f32 GetAdvance() const { return m_advance; }
    s32 GetLsbDelta() const { return m_lsbDelta; }
    s32 GetRsbDelta() const { return m_rsbDelta; }
    qmTexture& GetTexture() { return m_texture; }
    qmVertexBufferBase& GetVertexBuffer() { return m_vertexBuffer; }

private:
    f32 m_xOffset;
    f32 m_yOffset;
    f32 m_width;
    f32 m_height;
    f32 m_advance;
    s32 m_lsbDelta;
    s32 m_rsbDelta;
    u8 m_hasBitmap;
    char m_debugName[16];
    qmTexture m_texture;
    qmVertexBufferBase m_vertexBuffer;
};
