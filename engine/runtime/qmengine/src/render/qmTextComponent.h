// qmTextComponent: a string shown in the 3D scene or on the HUD. It owns a
// qmRenderObjectFont built from a font file, a pixel size, the text, a
// colour and layout settings; it places it with its transform on the
// foundation stack, lays the characters out each frame (alignment inside a
// box, scrolling of the last visible lines, wave and jitter, the markup
// tags' Apply and End) and keeps it in its render pass while visible.
//
// Layout flags (kept by the render object): horizontal (flags & 6) 2 right,
// 4 centred, else left; vertical (flags & 0x28) 0x20 bottom, 8 centred, else
// top; 0x40 ignores the box offsets.
//
// Formatting (glyph caching, line breaking, the character cache) runs only
// when the text is created, when it changes and when the composed scale
// changes; the per-frame layout walks the character cache ("Format Char
// Cache": per formatted character the tag that starts or ends there, the
// advance, the hinting correction and the kerning, all scaled).
//
// A global stack of string filters lets the game rewrite every string
// before it is formatted: the top filter is the current one.
//
// Game thread only. Glyph textures and formatting buffers go through the
// deferred release list, because the render thread may still draw them.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

class qmFontGlyph;
class qmRenderObjectFont;
class qmRenderPass;
class qmString;
class qmTextTag;

// Rewrites a string before it is formatted (translation, substitutions).
class qmStringFilter {
public:
    virtual ~qmStringFilter() = default;
    virtual void Filter(qmString& out, const char* in) = 0;
};

class qmTextComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    enum LayoutFlags : u32 {
        kLayout_Right = 0x02,
        kLayout_CenterX = 0x04,
        kLayout_HorizontalMask = 0x06,
        kLayout_CenterY = 0x08,
        kLayout_Bottom = 0x20,
        kLayout_VerticalMask = 0x28,
        kLayout_IgnoreBoxOffsets = 0x40,
    };
    static constexpr u32 kMaxStringFilters = 8;
    // Font names kept for re-creating a text whose font is missing.
    static constexpr u32 kFontNameSize = 64;

    // One record of the character cache (one per character slot).
    struct CharInfo {
        qmTextTag* m_tag;  // the tag that opens or ends here, or null
        qmFontGlyph* m_glyph;  // null for a tag or a code point without glyph
        u32 m_line;
        f32 m_advance;  // glyph advance, or an open tag's width, x scale x
        f32 m_hinting;  // sub-pixel hinting correction x scale x
        f32 m_kerning;  // with the previous glyph, x scale x
        u8 m_isOpenTag;
    };

    // No render object (and hidden) until Init.
    qmTextComponent();
    // Creates the render object at once, with scale 1.
    qmTextComponent(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color, const char* text,
                    bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue = 0, u32 layoutFlags = 0,
                    u32 emboldenStrength = 0);
    // Leaves the pass, releases the formatting and the render object.
    ~qmTextComponent() override;

    // Frees an existing render object, then creates one with the current
    // scale; the colour's alpha byte becomes alpha x 255; shows the text.
    // textLength -1: up to the text's end.
    void Init(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color, const char* text,
              s32 textLength, bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue, u32 layoutFlags,
              u32 emboldenStrength);
    void Init(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color, const char* text,
              bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue = 0, u32 layoutFlags = 0,
              u32 emboldenStrength = 0);

    void Update(f32 seconds) override;

    // ---------------------------------------------------------------- text
    // Re-creates the render object with the same font, size, colour, box and
    // flags; the world matrix and the shadow carry over.
    void SetText(const char* text);
    // compare: nothing happens when the text equals the current one.
    void SetTextIfChanged(const char* text, bool compare = true);
    const char* GetText() const;

    // ---------------------------------------------------------------- look
    // Hiding leaves the pass at once; showing joins at the next Update.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible != 0; }
    bool IsInPass() const { return m_inPass != 0; }
    void SetWaveEffect(bool enable, f32 phase, f32 amplitude, f32 phaseStep);
    void SetJitterEffect(bool enable, f32 width, f32 height, f32 stored = 0.0f);
    bool IsWaveEnabled() const { return m_waveEnabled != 0; }
    bool IsJitterEnabled() const { return m_jitterEnabled != 0; }
    // Shadow colour, x and y offsets and the word after them; drawn from the
    // next Pack.
    void SetShadow(u32 color, f32 offsetX, f32 offsetY, f32 stored = 0.0f);
    void SetBlendEnabled(bool enable);
    // True without a render object.
    bool IsBlendEnabled() const;
    // The render object's colour word (0 without one).
    void SetColor(u32 color);
    u32 GetColor() const;
    // Alpha of the colour (0..1); the colour's alpha byte follows at once.
    void SetAlpha(f32 alpha);
    f32 GetAlpha() const { return m_alpha; }
    void SetImageTintColor(u32 color) { m_imageTintColor = color; }
    u32 GetImageTintColor() const { return m_imageTintColor; }
    // Extra space between lines before scaling; applies from the next
    // re-formatting (text or scale change).
    void SetLineSpacing(f32 spacing) { m_lineSpacing = spacing; }
    f32 GetLineSpacing() const { return m_lineSpacing; }
    // -1: all lines; else the last count revealed lines, scrolled up.
    void SetVisibleLineCount(s32 count) { m_visibleLineCount = count; }
    s32 GetVisibleLineCount() const { return m_visibleLineCount; }
    // Characters revealed (typewriter); -1: all.
    void SetVisibleCharLimit(s32 limit) { m_visibleCharLimit = limit; }
    s32 GetVisibleCharLimit() const { return m_visibleCharLimit; }
    void SetKeepUpright(bool keep) { m_keepUpright = keep ? 1 : 0; }
    bool GetKeepUpright() const { return m_keepUpright != 0; }
    // Clip window as fractions of the text's height (0 and 1: no clipping).
    void SetClipFractions(f32 top, f32 bottom);

    // ---------------------------------------------------------------- placing
    void SetPosition(const qmVec& position) { m_position = position; }
    void SetRotation(const qmQuaternion& rotation) { m_rotation = rotation; }
    void SetScale(const qmVec& scale) { m_scale = scale; }
    const qmVec& GetLocalPosition() const { return m_position; }
    const qmQuaternion& GetLocalRotation() const { return m_rotation; }
    const qmVec& GetLocalScale() const { return m_scale; }
    void SetRenderPass(qmRenderPass* pass);
    qmRenderPass* GetRenderPass() const { return m_renderPass; }

    // ---------------------------------------------------------------- measures
    // Lines x line height.
    f32 GetTextHeight() const;
    // Half the line height + the layout's vertical offset.
    f32 GetVerticalCenter() const;
    // Widest line; 0 without formatting.
    f32 GetMaxLineWidth() const;
    // Advances, hinting, kerning and tag widths of the first count
    // characters of the character cache.
    f32 GetWidthOfFirstChars(u32 count) const;
    // Render object translation + the character slot's offset.
    qmVec GetCharPosition(u32 index) const;
    // Translation of the render object's world matrix (0 without one).
    qmVec GetPosition() const;
    // Diagonal of the render object's world matrix (1 without one).
    qmVec GetScale() const;
    u32 GetLineCount() const;
    s32 GetStoredValue() const { return m_storedValue; }
    u32 GetFormattedCharCount() const { return m_formattedCharCount; }
    const CharInfo* GetCharCache() const { return m_charCache; }

    qmRenderObjectFont* GetRenderObject() const { return m_renderObject; }

    // With release: frees the character cache, the format result (with its
    // tags) and lines, and queues the text buffer on the deferred release
    // list ("Release Formatting").
    void RenderReleaseCommands(bool release);

    // ---------------------------------------------------------------- filters
    static void PushStringFilter(qmStringFilter* filter);
    // Returns the filter popped; an empty stack is reported (returns null).
    static qmStringFilter* PopStringFilter();
    static qmStringFilter* GetCurrentStringFilter() { return s_currentStringFilter; }

    // Deletes every font that is not persistent; the glyphs go to the
    // deferred release list.
    static void FlushFonts();

private:
    // Replaces the render object by one made from the text (through the
    // current filter when filter is set) at the last composed scale; the
    // old one's shadow, blending, clip window and world matrix carry over.
    // False (reported) when no memory is left: the old object stays.
    bool CreateRenderObject(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color,
                            const char* text, s32 textLength, u32 layoutFlags, u32 emboldenStrength, bool filter);
    // Leaves the pass, releases the formatting, frees the render object.
    void DestroyRenderObject();
    void RebuildCharCache();
    // The box's offsets under the layout flags (0 without a box or with
    // the flag that ignores them).
    void GetBoxOffsets(f32& x, f32& y) const;
    // Where the first line's baseline goes, from the box's y offset.
    f32 GetVerticalStart() const;
    void Layout();
    void LeavePass();
    // The font's name, or the one given when the font could not be had.
    const char* GetFontFileName() const;

    qmVec m_lastScale;
    qmRenderObjectFont* m_renderObject;
    qmRenderPass* m_renderPass;
    u8 m_visible;
    qmVec m_position;
    qmQuaternion m_rotation;
    qmVec m_scale;
    s32 m_visibleCharLimit;
    u8 m_keepUpright;
    u8 m_inPass;
    f32 m_alpha;
    u32 m_imageTintColor;
    f32 m_lineSpacing;
    s32 m_visibleLineCount;
    u8 m_boxEnabled;
    f32 m_boxWidth;
    f32 m_boxHeight;
    s32 m_storedValue;
    u8 m_jitterEnabled;
    f32 m_jitterWidth;
    f32 m_jitterHeight;
    f32 m_jitterStored;
    u8 m_waveEnabled;
    f32 m_waveAmplitude;
    f32 m_wavePhaseStep;
    f32 m_wavePhase;
    u32 m_formattedCharCount;
    CharInfo* m_charCache;
    u32 m_charCacheCapacity;
    char m_fontFileName[kFontNameSize];

    static qmFixedList<qmStringFilter*, kMaxStringFilters> s_oStringFilterStack;
    static qmStringFilter* s_currentStringFilter;
};
