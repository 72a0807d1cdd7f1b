// qmRenderObjectFont: the render object of a text. It owns a copy of the
// text, the font it is drawn with (shared through qmFontManager), the
// formatting buffers and one character slot per character; Pack draws every
// slot with a glyph as that glyph's quad, optionally twice for a drop shadow.
//
// Creation caches the glyph of every code point of the text and formats it
// (at most kMaxLines lines); a slot per character of the lines, a markup tag
// taking one slot whatever its length. The slots start
// empty (no glyph, position 0, white, not counting); the text's layout fills
// them each frame (glyph, position relative to the world matrix, line,
// colour). A font that cannot be had (its file missing or refused) is
// reported and leaves the text without slots: it draws nothing.
//
// Pack: built-in program 10, or 11 (the clip variant) when a clip fraction
// is set. Vertex constants c0-c3: the camera's view-projection times the
// character matrix (the world matrix moved to the character). Pixel
// constants: c0 the colour (the shadow colour for the shadow), with the clip
// variant c1 = ((y - clip top) / line height, (y - clip bottom) / line
// height, world y scale / line height, 0) for the character's y. Blending
// follows the blend byte's lowest bit and comes back to the pass's state.
//
// Game thread only; destroyed through the deferred release list.
#pragma once

#include "base/qmTypes.h"
#include "math/qmMatrix44.h"
#include "render/qmRenderObject.h"

class qmFont;
class qmFontGlyph;
struct qmTextFormatLine;
struct qmTextFormatResult;

// One character of the text (a tag occupies one slot without a glyph).
struct qmFontCharSlot {
    qmFontGlyph* m_glyph;
    f32 m_x;
    f32 m_y;
    u32 m_line;
    u32 m_color;  // qmColor; alpha 0 hides the character
    u8 m_counts;  // counts towards the drawn-character limit
};

class qmRenderObjectFont : public qmRenderObject {
public:
    static constexpr s32 kBuiltinProgram = 10;
    static constexpr s32 kBuiltinClipProgram = 11;
    static constexpr u32 kMaxLines = 32;
    static constexpr f32 kShadowDepthOffset = 0.01f;
    static constexpr u32 kAllCharacters = 0xFFFFFFFFu;

    // Makes the object with its slots in one allocation from the current
    // heap. textLength -1: up to the text's end. wrap: maxWidth limits the
    // lines, else they are unlimited. Null only when no memory is left.
    static qmRenderObjectFont* Create(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, f32 scaleX,
                                      f32 scaleY, f32 scaleZ, u32 color, const char* text, bool wrap, f32 maxWidth,
                                      f32 boxHeight, s32 storedValue, u32 layoutFlags, f32 lineSpacing,
                                      s32 textLength, u32 emboldenStrength);
    ~qmRenderObjectFont() override;

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    qmFont* GetFont() const { return m_font; }
    const char* GetText() const { return m_text; }
    u32 GetTextLength() const { return m_textLength; }
    u32 GetCharCount() const { return m_charCount; }
    qmFontCharSlot* GetChars() { return m_chars; }
    qmFontCharSlot& GetChar(u32 index) { return m_chars[index]; }
    u32 GetPixelSize() const { return m_pixelSize; }
    u32 GetEmbolden() const { return m_emboldenStrength; }
    f32 GetMaxWidth() const { return m_maxWidth; }
    f32 GetBoxHeight() const { return m_boxHeight; }
    s32 GetStoredValue() const { return m_storedValue; }
    qmTextFormatResult* GetFormatResult() const { return m_formatResult; }
    qmTextFormatLine* GetFormatLines() const { return m_formatLines; }
    f32 GetScaleX() const { return m_scale[0]; }
    f32 GetScaleY() const { return m_scale[1]; }
    f32 GetScaleZ() const { return m_scale[2]; }
    f32 GetLineSpacing() const { return m_lineSpacing; }

    // Returns the format result (its tags deleted) and the line records to
    // their slabs, and hands the text to the deferred release list; the
    // object draws nothing after.
    void ReleaseFormatting();

    // Settings of the layout and of the owner.
    u32 m_color;
    u32 m_layoutFlags;
    u32 m_drawnCharLimit;  // kAllCharacters: all
    u32 m_highestDrawnLine;  // highest line drawn by the last Pack + 1
    qmMatrix44 m_charMatrix;
    f32 m_clipTopFraction;
    f32 m_clipBottomFraction;
    f32 m_clipTopY;
    f32 m_clipBottomY;
    f32 m_lineHeight;
    u8 m_blend;  // bit 0: blending on
    u32 m_shadowColor;  // alpha 0: no shadow
    f32 m_shadowOffsetX;  // in the font's pixels (scaled with the text)
    f32 m_shadowOffsetY;
    f32 m_shadowStored;

private:
    qmRenderObjectFont();
    // Draws the counted slots with a glyph at the world position plus the
    // offset; returns the number of glyphs drawn.
    u32 PackSlots(qmRenderCommandList& list, const qmMatrix44& viewProjection, bool clip, f32 offsetX,
                  f32 offsetY, f32 z, bool shadow);

    qmTextFormatResult* m_formatResult;
    qmTextFormatLine* m_formatLines;
    u32 m_charCount;
    qmFontCharSlot* m_chars;
    char* m_text;
    qmFont* m_font;
    u32 m_pixelSize;
    u32 m_emboldenStrength;
    u32 m_textLength;
    f32 m_maxWidth;
    f32 m_boxHeight;
    s32 m_storedValue;
    f32 m_scale[3];
    f32 m_lineSpacing;
};
