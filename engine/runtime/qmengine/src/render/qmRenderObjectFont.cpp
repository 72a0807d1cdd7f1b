/*
 * Builds text render objects and packs them as one textured quad per glyph. Create copies the
 * text, takes zeroed slots from the two font-formatting slabs, caches the glyphs and formats the
 * lines. It then sizes one allocation that holds the object and its per-character slots; the
 * destructor and ReleaseFormatting hand those buffers back. Pack picks the plain or clipping
 * program and sets blending against the pass. It runs PackSlots once for the text, or twice when
 * the shadow colour has nonzero alpha: shadow first, then text.
 */
#include "render/qmRenderObjectFont.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9Types.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmColor.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmRenderStateBlock.h"
#include "render/qmShaders.h"
#include "render/qmTextFormatter.h"
#include "text/qmUnicode.h"

namespace {

// The largest finite float, used as the line width when wrapping is off.
constexpr f32 kNoLineLimit = 3.4028235e38f;

// The formatting buffers fill the slots of the "Font Format Results" and
// "Font Format Lines" slabs.
static_assert(sizeof(qmTextFormatResult) <= 104);
// The formatting buffers must fit the slab slots: one result in 104 bytes, and kMaxLines lines in
// 768.
static_assert(sizeof(qmTextFormatLine) * qmRenderObjectFont::kMaxLines <= 768);

// A zeroed slot of an engine slab, or null (the slab reports).
void* ZeroedSlot(qmSlabAllocatorBase* slab)
{
    // A null slab or a failed allocation gives null, and callers then go on without that buffer.
    void* slot = slab ? slab->Alloc() : nullptr;
    if (slot)
        std::memset(slot, 0, slab->GetSlotSize());
    return slot;
}

// The characters of the lines, less all but one character of every tag.
u32 CountSlots(const qmTextFormatResult& format, const qmTextFormatLine* lines)
{
    if (!lines)
        return 0;
    // Signed 64-bit, so the tag subtractions can go below zero before the clamp.
    s64 count = 0;
    for (u32 i = 0; i < format.m_lineCount; ++i)
        count += lines[i].m_charCount;
    for (const qmListNode<qmTextTag>* node = format.m_openTags.GetHead(); node; node = node->GetNext()) {
        const qmTextTag* tag = node->GetData();
        // Lines of 10 and 5 characters with one tag of open length 4 and end length 5 give 15 - 3
        // - 4 = 8 slots. The end length counts only when the tag has an end position.
        if (tag->m_openLength > 1)
            count -= tag->m_openLength - 1;
        if (tag->m_endPosition && tag->m_endLength > 1)
            count -= tag->m_endLength - 1;
    }
    return count > 0 ? static_cast<u32>(count) : 0;
}

}  // namespace

// By default every character is drawn in opaque white with blending on. Clip fractions of 0 and 1
// mean no clipping, and the line limit is unbounded.
qmRenderObjectFont::qmRenderObjectFont()
    : m_color(0xFFFFFFFFu), m_layoutFlags(0), m_drawnCharLimit(kAllCharacters), m_highestDrawnLine(0),
      m_clipTopFraction(0.0f), m_clipBottomFraction(1.0f), m_clipTopY(0.0f),
      m_clipBottomY(0.0f), m_lineHeight(0.0f), m_blend(1), m_shadowColor(0), m_shadowOffsetX(0.0f),
      m_shadowOffsetY(0.0f), m_shadowStored(0.0f), m_formatResult(nullptr), m_formatLines(nullptr), m_charCount(0),
      m_chars(nullptr), m_text(nullptr), m_font(nullptr), m_pixelSize(0), m_emboldenStrength(0), m_textLength(0),
      m_maxWidth(kNoLineLimit), m_boxHeight(0.0f), m_storedValue(0), m_scale{1.0f, 1.0f, 1.0f}, m_lineSpacing(0.0f)
{
}

qmRenderObjectFont* qmRenderObjectFont::Create(qmRenderPass* pass, const char* fontFileName, u32 pixelSize,
                                               f32 scaleX, f32 scaleY, f32 scaleZ, u32 color, const char* text,
                                               bool wrap, f32 maxWidth, f32 boxHeight, s32 storedValue,
                                               u32 layoutFlags, f32 lineSpacing, s32 textLength, u32 emboldenStrength)
{
    qmHeap* heap = qmGetCurrentHeap();
    // A null text is treated as empty.
    if (!text)
        text = "";

    // 1. The text's copy: (length + 4) rounded down to whole words, so at
    // least one terminating zero.
    const size_t wholeLength = std::strlen(text);
    // A negative or too long textLength takes the whole string.
    const u32 length = static_cast<u32>(textLength < 0 || static_cast<size_t>(textLength) > wholeLength
                                            ? wholeLength
                                            : static_cast<size_t>(textLength));
    // Length 5 gives 9 & ~3 = 8 bytes and length 0 gives 4, so the memset always leaves a
    // terminating zero after the copied bytes.
    const size_t textBytes = (static_cast<size_t>(length) + 4) & ~static_cast<size_t>(3);
    char* copy = static_cast<char*>(qmHeapNew(textBytes, heap, __FILE__, __LINE__));
    if (!copy)
        return nullptr;
    std::memset(copy, 0, textBytes);
    std::memcpy(copy, text, length);

    // 2. The formatting buffers.
    void* lines = ZeroedSlot(qmEngineHeaps::s_fontFormatLines);
    void* result = ZeroedSlot(qmEngineHeaps::s_fontFormatResults);
    // Only the result slot is constructed in place; the lines slot stays raw zeroed memory.
    if (result)
        result = new (result) qmTextFormatResult();

    // 4. The font, and the glyph of every code point up to the first 0.
    qmFont* font = fontFileName ? qmFontManager::GetFont(fontFileName, pixelSize, emboldenStrength) : nullptr;
    const f32 lineLimit = wrap ? maxWidth : kNoLineLimit;
    u32 charCount = 0;
    if (font) {
        const char* cursor = copy;
        s32 bytesLeft = static_cast<s32>(length);
        // Every glyph is cached before the formatter needs it.
        while (u32 codePoint = qmUnicode::DecodeUtf8(cursor, bytesLeft))
            font->CacheGlyph(codePoint);
        // 5. and 6. The lines; one slot per character of the lines, a tag
        // taking one slot whatever its length.
        if (result) {
            qmTextFormatResult& format = *static_cast<qmTextFormatResult*>(result);
            // A missing lines slot passes a limit of 0 lines, so CountSlots returns 0 and nothing
            // is drawn.
            qmTextFormatter::Format(format, pass, copy, -1, font, lineLimit, static_cast<qmTextFormatLine*>(lines),
                                    lines ? kMaxLines : 0, scaleX, scaleY, scaleZ, lineSpacing, nullptr);
            charCount = CountSlots(format, static_cast<qmTextFormatLine*>(lines));
        }
    } else if (length && qmFontManager::TakeUnavailableReport(fontFileName, pixelSize, emboldenStrength)) {
        qmSystem::DebugPrint("qmRenderObjectFont::Create(ERROR) font '%s' (%u pixels) is not available; the text "
                             "stays empty\n",
                             fontFileName ? fontFileName : "(null)", pixelSize);
    }

    // 7. The object and its slots in one block.
    const size_t bytes = sizeof(qmRenderObjectFont) + sizeof(qmFontCharSlot) * charCount;
    void* block = qmHeapNew(bytes, heap, __FILE__, __LINE__);
    if (!block) {
        qmHeapDelete(copy);
        if (lines)
            qmEngineHeaps::s_fontFormatLines->Free(lines);
        if (result) {
            static_cast<qmTextFormatResult*>(result)->~qmTextFormatResult();
            qmEngineHeaps::s_fontFormatResults->Free(result);
        }
        return nullptr;
    }
    qmRenderObjectFont* object = new (block) qmRenderObjectFont();
    object->m_text = copy;
    object->m_textLength = length;
    object->m_formatLines = static_cast<qmTextFormatLine*>(lines);
    object->m_formatResult = static_cast<qmTextFormatResult*>(result);
    object->m_font = font;
    object->m_pixelSize = pixelSize;
    object->m_emboldenStrength = emboldenStrength;
    object->m_color = color;
    object->m_layoutFlags = layoutFlags;
    object->m_maxWidth = lineLimit;
    object->m_boxHeight = boxHeight;
    object->m_storedValue = storedValue;
    object->m_scale[0] = scaleX;
    object->m_scale[1] = scaleY;
    object->m_scale[2] = scaleZ;
    object->m_lineSpacing = lineSpacing;
    // Line height is the font height plus the line spacing, times scaleY. Without a font it is 0,
    // which turns off the clip constant in PackSlots.
    object->m_lineHeight = font ? (font->GetHeight() + lineSpacing) * scaleY : 0.0f;
    object->m_charCount = charCount;
    object->m_chars = reinterpret_cast<qmFontCharSlot*>(static_cast<u8*>(block) + sizeof(qmRenderObjectFont));
    for (u32 i = 0; i < charCount; ++i)
        object->m_chars[i] = qmFontCharSlot{nullptr, 0.0f, 0.0f, 0, 0xFFFFFFFFu, 0};
    return object;
}

qmRenderObjectFont::~qmRenderObjectFont()
{
    if (m_text)
        qmHeapDelete(m_text);
    if (m_formatLines)
        qmEngineHeaps::s_fontFormatLines->Free(m_formatLines);
    if (m_formatResult) {
        m_formatResult->~qmTextFormatResult();  // deletes the formatting's tags
        qmEngineHeaps::s_fontFormatResults->Free(m_formatResult);
    }
}

void qmRenderObjectFont::ReleaseFormatting()
{
    if (m_formatResult) {
        m_formatResult->~qmTextFormatResult();  // deletes the formatting's tags
        qmEngineHeaps::s_fontFormatResults->Free(m_formatResult);
        m_formatResult = nullptr;
    }
    if (m_formatLines) {
        qmEngineHeaps::s_fontFormatLines->Free(m_formatLines);
        m_formatLines = nullptr;
    }
    // "Release Formatting": the render thread may still be drawing from the
    // text, so it goes with the deferred releases.
    if (m_text) {
        // The character count is kept, but Pack returns early once the text is null.
        qmRenderReleaseCommands::ReleaseGenericData(m_text, false);
        m_text = nullptr;
        m_textLength = 0;
    }
}

u32 qmRenderObjectFont::PackSlots(qmRenderCommandList& list, const qmMatrix44& viewProjection, bool clip,
                                  f32 offsetX, f32 offsetY, f32 z, bool shadow)
{
    const f32 worldX = m_worldMatrix.m[3], worldY = m_worldMatrix.m[7];
    qmVertexBufferBase* lastBuffer = nullptr;
    u32 lastColor = m_color;
    u32 counted = 0, drawn = 0;
    // The limit counts only counted slots: with a limit of 3, the third counted slot is still
    // drawn and no slot after it is visited.
    for (u32 i = 0; i < m_charCount && counted < m_drawnCharLimit; ++i) {
        const qmFontCharSlot& slot = m_chars[i];
        if (slot.m_counts)
            ++counted;
        // Line tracking and colour changes belong to the text pass. In the shadow pass every glyph
        // keeps the shadow colour that Pack set.
        if (!shadow) {
            if (slot.m_line + 1 > m_highestDrawnLine)
                m_highestDrawnLine = slot.m_line + 1;
            // lastColor starts at m_color, which Pack has just set, so a colour command goes out
            // only where a slot differs from the one before.
            if (slot.m_color != lastColor) {
                lastColor = slot.m_color;
                list.SetPixelShaderColor(0, lastColor);
            }
        }
        qmFontGlyph* glyph = slot.m_glyph;
        if (!glyph || !glyph->HasBitmap())
            continue;
        const f32 y = worldY + slot.m_y + offsetY;
        // Only the translation of the copied world matrix changes per glyph, so rotation and scale
        // stay those of the object.
        m_charMatrix.m[3] = worldX + slot.m_x + offsetX;
        m_charMatrix.m[7] = y;
        m_charMatrix.m[11] = z;
        qmMatrix44 transform;
        qmMatrix44::Multiply(viewProjection, transform, m_charMatrix);
        // The stream source is set only when a glyph's buffer differs from the last one bound.
        if (&glyph->GetVertexBuffer() != lastBuffer) {
            lastBuffer = &glyph->GetVertexBuffer();
            list.SetStreamSource(lastBuffer);
        }
        list.SetTexture(0, &glyph->GetTexture());
        list.SetVertexShaderConstantF(0, transform.m, 4);
        // The clip range is measured in line heights: with line height 20, y 100 and clip top 60,
        // the first value is 2. A zero line height skips this constant.
        if (clip && m_lineHeight != 0.0f) {
            const f32 range[4] = {(y - m_clipTopY) / m_lineHeight, (y - m_clipBottomY) / m_lineHeight,
                                  m_charMatrix.m[5] / m_lineHeight, 0.0f};
            list.SetPixelShaderConstantF(1, range, 1);
        }
        // Two triangles drawn as a fan make the glyph's quad.
        list.DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
        ++drawn;
    }
    return drawn;
}

void qmRenderObjectFont::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    if (!m_text || m_text[0] == 0 || m_charCount == 0 || qmColor::GetA(m_color) == 0)
        return;
    // Clipping is needed only when the visible fraction is narrower than 0 to 1.
    const bool clip = m_clipTopFraction > 0.0f || m_clipBottomFraction < 1.0f;
    qmShaderProgram* shader = qmShaders::GetProgram(clip ? kBuiltinClipProgram : kBuiltinProgram);
    if (!shader)
        return;

    m_charMatrix = m_worldMatrix;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    const qmMatrix44& viewProjection = camera->GetViewProjection();
    const qmRenderStateBlock defaultState;
    const qmRenderStateBlock& state = pass ? pass->GetStateBlock() : defaultState;
    // Only the low bit of m_blend counts. The blend state is written only when it differs from the
    // pass's, and is then written back at the end.
    const u8 blend = m_blend & 1;
    if (blend != state.m_blendEnable)
        list.SetBlendEnable(blend);
    list.SetShader(shader);

    const f32 z = m_worldMatrix.m[11];
    if (qmColor::GetA(m_shadowColor) != 0) {
        list.SetPixelShaderColor(0, m_shadowColor);
        // The offsets count the font's pixels, scaled as the glyph quads are
        // (by the world matrix), so a shadow keeps its place beside the
        // glyphs at every text scale.
        const qmMatrix44& w = m_worldMatrix;
        // Each scale is the length of a world-matrix column: a uniform scale of 2 turns a 3-pixel
        // offset into 6 * kUnitsPerPixel units.
        const f32 unitsX = qmFontGlyph::kUnitsPerPixel * std::sqrt(w.m[0] * w.m[0] + w.m[4] * w.m[4] + w.m[8] * w.m[8]);
        const f32 unitsY = qmFontGlyph::kUnitsPerPixel * std::sqrt(w.m[1] * w.m[1] + w.m[5] * w.m[5] + w.m[9] * w.m[9]);
        // The shadow is packed first, at z plus kShadowDepthOffset, so the text that follows draws
        // over it.
        PackSlots(list, viewProjection, clip, m_shadowOffsetX * unitsX, m_shadowOffsetY * unitsY,
                  z + kShadowDepthOffset, true);
    }
    list.SetPixelShaderColor(0, m_color);
    PackSlots(list, viewProjection, clip, 0.0f, 0.0f, z, false);

    list.UnsetShader(shader);
    // Texture 0 is cleared so the last glyph's texture does not stay bound after the text.
    list.ClearTexture(0);
    if (blend != state.m_blendEnable)
        list.SetBlendEnable(state.m_blendEnable);
}
