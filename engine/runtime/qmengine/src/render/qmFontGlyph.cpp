/*
 * Builds the GPU side of one glyph. GetImageLayout sizes a padded 8-bit image. FillImage writes
 * the bitmap into it one pixel in from the top-left, brightening it if asked. BuildQuad makes four
 * vertices whose UVs run from texel centre to texel centre around the bitmap. InitBitmap chains
 * these through a temporary misc-heap image, then fills the texture and the static vertex buffer.
 * Release frees both GPU objects.
 */
#include "render/qmFontGlyph.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "render/qmVertexTypes.h"

qmFontGlyph::ImageLayout qmFontGlyph::GetImageLayout(u32 width, u32 height)
{
    ImageLayout layout;
    // Narrow bitmaps are padded on the right to exactly 16 bytes a row: width 5 gives 10 pad
    // columns, width 13 gives 2, width 14 gives 1 (16 bytes) and width 20 gives 22 bytes. There is
    // always one empty column on each side.
    layout.padColumns = width > 13 ? 1 : 15 - width;
    layout.rowBytes = layout.padColumns + width + 1;
    // One empty row above the bitmap and one below.
    layout.rows = height + 2;
    return layout;
}

void qmFontGlyph::FillImage(const u8* bitmap, s32 pitch, u32 width, u32 height, bool brighten, u8* image)
{
    const ImageLayout layout = GetImageLayout(width, height);
    const u32 step = static_cast<u32>(pitch < 0 ? -pitch : pitch);
    for (u32 row = 0; row < height; ++row) {
        // With a negative pitch the last stored row is the top, so image row 0 reads source row
        // height - 1.
        const u8* source = bitmap + static_cast<size_t>(pitch < 0 ? height - 1 - row : row) * step;
        // The (row + 1, 1) start leaves the border that the memset in InitBitmap zeroed.
        u8* target = image + static_cast<size_t>(row + 1) * layout.rowBytes + 1;
        if (!brighten) {
            std::memcpy(target, source, width);
            continue;
        }
        for (u32 x = 0; x < width; ++x) {
            const f32 f = source[x] / 255.0f;
            // f = 0.5 gives (0.5 + 0.25) x 255 = 191.25, stored as 191; from about f = 0.618 on,
            // the value clamps to 255.
            const f32 value = (f + f * f) * 255.0f;
            target[x] = value >= 255.0f ? 255 : static_cast<u8>(value);
        }
    }
}

void qmFontGlyph::BuildQuad(f32 xOffset, f32 yOffset, f32 width, f32 height, const ImageLayout& layout,
                            QuadVertex out[kVertexCount])
{
    // Half a pixel in world units, added on every side of the quad.
    const f32 m = kUnitsPerPixel * 0.5f;
    const f32 d = static_cast<f32>(layout.rowBytes), e = static_cast<f32>(layout.rows);
    // For width 5 (rowBytes 16, padColumns 10), u0 = 0.5/16 is the centre of the left border
    // column and u1 = 6.5/16 the centre of the first pad column. The UV span is width + 1 texels,
    // matching the quad's width plus two half-pixel margins.
    const f32 u0 = 0.5f / d, u1 = 1.0f - (2.0f * layout.padColumns - 1.0f) * 0.5f / d;
    // The same in v, from the centre of the top border row to the centre of the bottom one: height
    // + 1 texels.
    const f32 v0 = 0.5f / e, v1 = 1.0f - 0.5f / e;
    const f32 left = xOffset - m, right = xOffset + width + m;
    // Y grows upward: the top edge is above yOffset and the bottom lies height below it.
    const f32 top = yOffset + m, bottom = yOffset - height - m;
    out[0] = {left, top, 0.0f, u0, v0};
    out[1] = {right, top, 0.0f, u1, v0};
    out[2] = {right, bottom, 0.0f, u1, v1};
    out[3] = {left, bottom, 0.0f, u0, v1};
}

qmFontGlyph::qmFontGlyph(f32 advance, s32 lsbDelta, s32 rsbDelta)
    : m_xOffset(0.0f), m_yOffset(0.0f), m_width(0.0f), m_height(0.0f), m_advance(advance), m_lsbDelta(lsbDelta),
      m_rsbDelta(rsbDelta), m_hasBitmap(0), m_debugName{}
{
}

qmFontGlyph::~qmFontGlyph() {}

bool qmFontGlyph::InitBitmap(const u8* bitmap, s32 pitch, u32 width, u32 height, s32 left, s32 top, bool brighten,
                             const char* debugName)
{
    static_assert(sizeof(qmVertexPosUV) == sizeof(QuadVertex), "the quad is vertex layout 4");
    if (!bitmap || width == 0 || height == 0)
        return false;
    const ImageLayout layout = GetImageLayout(width, height);
    // The padded size is what must fit a texture, not the bitmap's own size.
    if (layout.rowBytes > qmTexture::kMaxSize || layout.rows > qmTexture::kMaxSize) {
        qmSystem::DebugPrint("qmFontGlyph::InitBitmap(ERROR) %s: a bitmap of %u x %u pixels is too large\n",
                             debugName ? debugName : "", width, height);
        return false;
    }
    // The name is copied first because the texture is given the glyph's own buffer as its name.
    std::snprintf(m_debugName, sizeof(m_debugName), "%s", debugName ? debugName : "glyph");

    const size_t bytes = static_cast<size_t>(layout.rowBytes) * layout.rows;
    u8* image = static_cast<u8*>(QM_ALLOC(s_miscHeap, bytes));
    if (!image)
        return false;
    // Zeroing provides the empty border and the padding that FillImage never writes.
    std::memset(image, 0, bytes);
    FillImage(bitmap, pitch, width, height, brighten, image);
    m_texture.Init(image, layout.rowBytes, layout.rows, 1, QM_BYTE, 1, m_debugName);
    qmHeap::Free(image);

    // Pixels to world units: left 2 and top 10 give 0.0208 and 0.1039.
    m_xOffset = static_cast<f32>(left) * kUnitsPerPixel;
    m_yOffset = static_cast<f32>(top) * kUnitsPerPixel;
    m_width = static_cast<f32>(width) * kUnitsPerPixel;
    m_height = static_cast<f32>(height) * kUnitsPerPixel;
    QuadVertex quad[kVertexCount];
    BuildQuad(m_xOffset, m_yOffset, m_width, m_height, layout, quad);
    m_vertexBuffer.Init(qmVertexPosUV::kVertexId, kVertexCount, sizeof(qmVertexPosUV), 0, "qmFontGlyph");
    // When Lock gives no memory the quad copy is skipped.
    if (void* vertices = m_vertexBuffer.Lock(0)) {
        std::memcpy(vertices, quad, sizeof(quad));
        m_vertexBuffer.Unlock();
    }
    m_hasBitmap = 1;
    return true;
}

void qmFontGlyph::Release()
{
    m_texture.Release();
    m_vertexBuffer.Release();
}
