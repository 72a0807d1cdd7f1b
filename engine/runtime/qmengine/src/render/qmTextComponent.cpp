// qmTextComponent: creation of the render object (through the string
// filter), the character cache, the per-frame update and layout, and the
// deferred release of the formatting.
#include "render/qmTextComponent.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "math/qmFoundationStack.h"
#include "math/qmRandom.h"
#include "memory/qmMemory.h"
#include "render/qmColor.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTextFormatter.h"
#include "render/qmTextTag.h"
#include "text/qmUnicodeReader.h"

// PushStringFilter and PopStringFilter keep s_currentStringFilter equal to the top entry, or null
// when the stack is empty.
qmFixedList<qmStringFilter*, qmTextComponent::kMaxStringFilters> qmTextComponent::s_oStringFilterStack;
qmStringFilter* qmTextComponent::s_currentStringFilter = nullptr;

namespace {

// The hinting correction: a sub-pixel step when FreeType's deltas of two
// neighbouring glyphs differ by half a pixel or more (26.6 units).
constexpr s32 kHintingThreshold = 32;

// Clamps to [0,1] before scaling so out-of-range alphas cannot wrap the byte; the cast truncates,
// so for example 0.5 gives 127.
u8 AlphaByte(f32 alpha)
{
    const f32 clamped = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return static_cast<u8>(clamped * 255.0f);
}

f32 JitterOffset(f32 range)
{
    // Scales the draw to a fraction of range by dividing by 2147483647, then centres it by
    // subtracting half the range; for example, a draw of 1073741824 with range 4 gives about 0.
    return static_cast<f32>(qmRandom::Next()) / 2147483647.0f * range - range * 0.5f;
}

}  // namespace

// The default state has no render object and no pass and is invisible; most setters assert on the
// render object, so Init or the full constructor must create it first.
qmTextComponent::qmTextComponent()
    : m_lastScale(1.0f, 1.0f, 1.0f), m_renderObject(nullptr), m_renderPass(nullptr), m_visible(0),
      m_scale(1.0f, 1.0f, 1.0f), m_visibleCharLimit(-1), m_keepUpright(1), m_inPass(0), m_alpha(1.0f),
      m_imageTintColor(0xFFFFFFFFu), m_lineSpacing(0.0f), m_visibleLineCount(-1), m_boxEnabled(0), m_boxWidth(0.0f),
      m_boxHeight(0.0f), m_storedValue(0), m_jitterEnabled(0), m_jitterWidth(0.0f), m_jitterHeight(0.0f),
      m_jitterStored(0.0f), m_waveEnabled(0), m_waveAmplitude(0.0f), m_wavePhaseStep(0.0f), m_wavePhase(0.0f),
      m_formattedCharCount(0), m_charCache(nullptr), m_charCacheCapacity(0), m_fontFileName{}
{
}

qmTextComponent::qmTextComponent(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color,
                                 const char* text, bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue,
                                 u32 layoutFlags, u32 emboldenStrength)
    : qmTextComponent()
{
    m_renderPass = pass;
    m_visible = 1;
    m_boxEnabled = boxEnabled ? 1 : 0;
    m_boxWidth = boxWidth;
    m_boxHeight = boxHeight;
    m_storedValue = storedValue;
    // The colour is passed unchanged here, whereas Init merges in the alpha stored by SetAlpha.
    CreateRenderObject(pass, fontFileName, pixelSize, color, text, -1, layoutFlags, emboldenStrength, true);
}

qmTextComponent::~qmTextComponent()
{
    DestroyRenderObject();
    // The cache is still set here only when no render object existed, because
    // RenderReleaseCommands frees it together with the object.
    if (m_charCache)
        qmHeapDelete(m_charCache);
}

void qmTextComponent::Init(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color, const char* text,
                           s32 textLength, bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue,
                           u32 layoutFlags, u32 emboldenStrength)
{
    // The previous object is released first, so CreateRenderObject finds no old object and copies
    // no shadow, blend, clip or world matrix from it.
    DestroyRenderObject();
    m_renderPass = pass;
    m_boxEnabled = boxEnabled ? 1 : 0;
    m_boxWidth = boxWidth;
    m_boxHeight = boxHeight;
    m_storedValue = storedValue;
    // The alpha last given to SetAlpha replaces the alpha byte of the given colour.
    CreateRenderObject(pass, fontFileName, pixelSize, qmColor::WithAlpha(color, AlphaByte(m_alpha)), text,
                       textLength, layoutFlags, emboldenStrength, true);
    m_visible = 1;
}

void qmTextComponent::Init(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color, const char* text,
                           bool boxEnabled, f32 boxWidth, f32 boxHeight, s32 storedValue, u32 layoutFlags,
                           u32 emboldenStrength)
{
    Init(pass, fontFileName, pixelSize, color, text, -1, boxEnabled, boxWidth, boxHeight, storedValue, layoutFlags,
         emboldenStrength);
}

// ---------------------------------------------------------------- creation

bool qmTextComponent::CreateRenderObject(qmRenderPass* pass, const char* fontFileName, u32 pixelSize, u32 color,
                                         const char* text, s32 textLength, u32 layoutFlags, u32 emboldenStrength,
                                         bool filter)
{
    if (!text)
        text = "";
    // The name may be the component's own buffer, since SetText and Update pass GetFontFileName,
    // which can return it; hence the pointer check and memmove. Longer names are cut to
    // kFontNameSize - 1 characters.
    if (fontFileName != m_fontFileName) {
        const size_t length = fontFileName ? std::strlen(fontFileName) : 0;
        const size_t kept = length < kFontNameSize ? length : kFontNameSize - 1;
        if (kept)
            std::memmove(m_fontFileName, fontFileName, kept);
        m_fontFileName[kept] = 0;
    }
    qmString filtered;
    if (filter && s_currentStringFilter) {
        // A length shorter than the text makes the filter see only that prefix. Afterwards the
        // whole filtered string is used, which is why the length is reset to -1.
        if (textLength >= 0 && static_cast<size_t>(textLength) < std::strlen(text)) {
            qmString prefix;
            for (s32 i = 0; i < textLength; ++i)
                prefix.AppendChar(text[i]);
            s_currentStringFilter->Filter(filtered, prefix.CStr() ? prefix.CStr() : "");
        } else {
            s_currentStringFilter->Filter(filtered, text);
        }
        text = filtered.CStr() ? filtered.CStr() : "";
        textLength = -1;
    }

    qmRenderObjectFont* old = m_renderObject;
    // m_lastScale is the scale Update last composed, so the new text is laid out at the current
    // on-screen scale.
    qmRenderObjectFont* created = qmRenderObjectFont::Create(
        pass, fontFileName, pixelSize, m_lastScale.x, m_lastScale.y, m_lastScale.z, color, text, m_boxEnabled != 0,
        m_boxWidth, m_boxHeight, m_storedValue, layoutFlags, m_lineSpacing, textLength, emboldenStrength);
    // On failure the old object, its pass membership and the character cache stay as they were.
    if (!created) {
        qmSystem::DebugPrint("qmTextComponent::CreateRenderObject(ERROR) no memory for the text '%.40s'\n", text);
        return false;
    }
    // Shadow, blend, clip and world matrix live on the render object, so they are copied before
    // the old object goes. DestroyRenderObject also takes the old object out of the pass, and
    // Update adds the new one again while the text is visible.
    if (old) {
        created->m_shadowColor = old->m_shadowColor;
        created->m_shadowOffsetX = old->m_shadowOffsetX;
        created->m_shadowOffsetY = old->m_shadowOffsetY;
        created->m_shadowStored = old->m_shadowStored;
        created->m_blend = old->m_blend;
        created->m_clipTopFraction = old->m_clipTopFraction;
        created->m_clipBottomFraction = old->m_clipBottomFraction;
        created->SetWorldMatrix(old->GetWorldMatrix());
        DestroyRenderObject();
    }
    m_renderObject = created;
    RebuildCharCache();
    return true;
}

void qmTextComponent::DestroyRenderObject()
{
    LeavePass();
    if (!m_renderObject)
        return;
    // The formatting and the character cache are released before the object is handed to
    // qmRenderReleaseCommands.
    RenderReleaseCommands(true);
    qmRenderReleaseCommands::ReleaseRenderObject(m_renderObject);
    m_renderObject = nullptr;
}

void qmTextComponent::RenderReleaseCommands(bool release)
{
    QM_ASSERT_TEXT(m_renderObject != nullptr, "m_renderObject != NULL",
                   "qmTextComponent::RenderReleaseCommands(): Render object must not be null");
    // With release false nothing changes. The cache and formatted count are cleared together with
    // the formatting because the cached tag pointers come from it.
    if (!m_renderObject || !release)
        return;
    if (m_charCache) {
        qmHeapDelete(m_charCache);
        m_charCache = nullptr;
    }
    m_charCacheCapacity = 0;
    m_formattedCharCount = 0;
    m_renderObject->ReleaseFormatting();
}

void qmTextComponent::RebuildCharCache()
{
    m_formattedCharCount = 0;
    qmRenderObjectFont* object = m_renderObject;
    // With no formatting, lines or font, the formatted count stays 0 and Layout places nothing.
    const qmTextFormatResult* result = object ? object->GetFormatResult() : nullptr;
    const qmTextFormatLine* lines = object ? object->GetFormatLines() : nullptr;
    qmFont* font = object ? object->GetFont() : nullptr;
    if (!result || !lines || !font)
        return;

    u32 characters = 0;
    // Each tag or glyph takes one entry, and a tag spans several characters, so the sum of the
    // lines' character counts is enough entries.
    for (u32 i = 0; i < result->m_lineCount; ++i)
        characters += lines[i].m_charCount;
    if (characters == 0)
        return;
    // The buffer only grows, and a shorter text reuses it. The whole capacity is zeroed so that no
    // hinting, kerning or tag field of an earlier text survives.
    if (characters > m_charCacheCapacity) {
        // "Format Char Cache"
        if (m_charCache)
            qmHeapDelete(m_charCache);
        m_charCache = static_cast<CharInfo*>(
            qmHeapNew(sizeof(CharInfo) * characters, qmGetCurrentHeap(), __FILE__, __LINE__));
        m_charCacheCapacity = m_charCache ? characters : 0;
        if (!m_charCache)
            return;
    }
    std::memset(m_charCache, 0, sizeof(CharInfo) * m_charCacheCapacity);

    const f32 scaleX = object->GetScaleX();
    const bool kerning = font->HasKerning();
    // Both tag lists are walked once, in step with the text, so each must be in text order.
    const qmListNode<qmTextTag>* nextOpen = result->m_openTags.GetHead();
    const qmListNode<qmTextTag>* nextEnd = result->m_endTags.GetHead();
    const u32 slots = object->GetCharCount();
    u32 count = 0;
    for (u32 line = 0; line < result->m_lineCount; ++line) {
        qmUnicodeReader reader(lines[line].m_start);
        const char* position = lines[line].m_start;
        const qmFontGlyph* previous = nullptr;
        u32 previousIndex = 0;
        u32 left = lines[line].m_charCount;
        // Entries never exceed the object's character slots, so Layout can index both with the
        // same i.
        while (left > 0 && count < slots) {
            const u32 codePoint = reader.Peek(0);
            if (codePoint == 0)
                break;
            CharInfo& info = m_charCache[count];
            info.m_line = line;
            qmTextTag* tag = nullptr;
            s32 tagLength = 0;
            if (codePoint == '<') {
                // Tags the text walk stepped over (an unmatched end tag,
                // a line cut short) are passed by.
                while (nextOpen && nextOpen->GetData()->m_openPosition < position)
                    nextOpen = nextOpen->GetNext();
                while (nextEnd && nextEnd->GetData()->m_endPosition < position)
                    nextEnd = nextEnd->GetNext();
                // A '<' that opens or ends no tag at this position falls through and is drawn as a
                // glyph.
                if (nextOpen && nextOpen->GetData()->m_openPosition == position) {
                    tag = nextOpen->GetData();
                    tagLength = tag->m_openLength;
                    info.m_isOpenTag = 1;
                    info.m_advance = tag->GetWidth() * scaleX;
                    nextOpen = nextOpen->GetNext();
                } else if (nextEnd && nextEnd->GetData()->m_endPosition == position) {
                    tag = nextEnd->GetData();
                    tagLength = tag->m_endLength;
                    nextEnd = nextEnd->GetNext();
                }
            }
            if (tag) {
                info.m_tag = tag;
                // The reader skips the whole tag text, counting it against the line, and hinting
                // and kerning restart after the tag.
                for (s32 i = 0; i < tagLength && left > 0 && reader.Peek(0) != 0; ++i, --left)
                    reader.Advance();
                position = reader.GetCurrentPosition();
                previous = nullptr;
                previousIndex = 0;
                ++count;
                continue;
            }
            reader.Advance();
            position = reader.GetCurrentPosition();
            --left;
            const u32 index = font->GetGlyphIndex(codePoint);
            qmFontGlyph* glyph = font->GetGlyph(index);
            info.m_glyph = glyph;
            if (glyph) {
                info.m_advance = glyph->GetAdvance() * scaleX;
                if (previous) {
                    // The deltas are in 26.6 units. For example, a previous rsb delta of 40 and an
                    // lsb delta of 0 give 40, at least 32, so this glyph moves left by
                    // kUnitsPerPixel times the x scale.
                    const s32 delta = previous->GetRsbDelta() - glyph->GetLsbDelta();
                    if (delta >= kHintingThreshold)
                        info.m_hinting = -qmFontGlyph::kUnitsPerPixel * scaleX;
                    else if (delta < -kHintingThreshold)
                        info.m_hinting = qmFontGlyph::kUnitsPerPixel * scaleX;
                }
                // previousIndex is 0 at a line start and after a tag, so no kerning pair spans
                // them.
                if (kerning && previousIndex)
                    info.m_kerning = font->GetKerning(previousIndex, index) * scaleX;
            }
            previous = glyph;
            previousIndex = index;
            ++count;
        }
    }
    m_formattedCharCount = count;
}

// ---------------------------------------------------------------- text

void qmTextComponent::SetText(const char* text)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    if (!m_renderObject)
        return;
    // The object is rebuilt with its current pixel size, colour, layout flags and embolden, and
    // CreateRenderObject carries the shadow, blend, clip and matrix over.
    CreateRenderObject(m_renderPass, GetFontFileName(), m_renderObject->GetPixelSize(),
                       m_renderObject->m_color, text, -1, m_renderObject->m_layoutFlags,
                       m_renderObject->GetEmbolden(), true);
}

void qmTextComponent::SetTextIfChanged(const char* text, bool compare)
{
    // The comparison is with the object's text, which is the filtered text when a filter was
    // active; a null text compares as empty.
    if (compare && m_renderObject && m_renderObject->GetText() &&
        std::strcmp(m_renderObject->GetText(), text ? text : "") == 0)
        return;
    SetText(text);
}

const char* qmTextComponent::GetFontFileName() const
{
    const qmFont* font = m_renderObject ? m_renderObject->GetFont() : nullptr;
    // The loaded font's name takes precedence; the stored name is used only while no font is
    // loaded, and an empty one gives null.
    return font ? font->GetName() : (m_fontFileName[0] ? m_fontFileName : nullptr);
}

const char* qmTextComponent::GetText() const
{
    return m_renderObject && m_renderObject->GetText() ? m_renderObject->GetText() : "";
}

// ---------------------------------------------------------------- look

void qmTextComponent::SetVisible(bool visible)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    // Hiding leaves the pass at once, while showing waits for Update to add the object.
    m_visible = visible ? 1 : 0;
    if (!visible)
        LeavePass();
}

void qmTextComponent::SetWaveEffect(bool enable, f32 phase, f32 amplitude, f32 phaseStep)
{
    m_waveEnabled = enable ? 1 : 0;
    m_wavePhase = phase;
    m_waveAmplitude = amplitude;
    m_wavePhaseStep = phaseStep;
}

void qmTextComponent::SetJitterEffect(bool enable, f32 width, f32 height, f32 stored)
{
    m_jitterEnabled = enable ? 1 : 0;
    m_jitterWidth = width;
    m_jitterHeight = height;
    m_jitterStored = stored;
}

void qmTextComponent::SetShadow(u32 color, f32 offsetX, f32 offsetY, f32 stored)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    if (!m_renderObject)
        return;
    m_renderObject->m_shadowColor = color;
    m_renderObject->m_shadowOffsetX = offsetX;
    m_renderObject->m_shadowOffsetY = offsetY;
    m_renderObject->m_shadowStored = stored;
}

void qmTextComponent::SetBlendEnabled(bool enable)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    if (!m_renderObject)
        return;
    if (enable)
        m_renderObject->m_blend |= 1;
    else
        m_renderObject->m_blend &= static_cast<u8>(~1u);
}

// With no render object this reports blending as enabled.
bool qmTextComponent::IsBlendEnabled() const { return !m_renderObject || (m_renderObject->m_blend & 1) != 0; }

void qmTextComponent::SetColor(u32 color)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    if (m_renderObject)
        m_renderObject->m_color = color;
}

u32 qmTextComponent::GetColor() const { return m_renderObject ? m_renderObject->m_color : 0; }

void qmTextComponent::SetAlpha(f32 alpha)
{
    m_alpha = alpha;
    // Only the colour's alpha byte changes. The value is also kept for the next Init.
    if (m_renderObject)
        m_renderObject->m_color = qmColor::WithAlpha(m_renderObject->m_color, AlphaByte(alpha));
}

void qmTextComponent::SetClipFractions(f32 top, f32 bottom)
{
    QM_ASSERT_TEXT(m_renderObject, "m_renderObject");
    if (!m_renderObject)
        return;
    m_renderObject->m_clipTopFraction = top;
    m_renderObject->m_clipBottomFraction = bottom;
}

void qmTextComponent::SetRenderPass(qmRenderPass* pass)
{
    // Only the old pass is left here; Update adds the object to the new one while the text is
    // visible.
    if (pass == m_renderPass)
        return;
    LeavePass();
    m_renderPass = pass;
}

// ---------------------------------------------------------------- measures

u32 qmTextComponent::GetLineCount() const
{
    const qmTextFormatResult* result = m_renderObject ? m_renderObject->GetFormatResult() : nullptr;
    return result ? result->m_lineCount : 0;
}

f32 qmTextComponent::GetTextHeight() const
{
    const qmTextFormatResult* result = m_renderObject ? m_renderObject->GetFormatResult() : nullptr;
    // The height counts whole lines of the format result's line height.
    return result ? static_cast<f32>(result->m_lineCount) * result->m_lineHeight : 0.0f;
}

f32 qmTextComponent::GetVerticalCenter() const
{
    const qmTextFormatResult* result = m_renderObject ? m_renderObject->GetFormatResult() : nullptr;
    // Half a line height is added to the start of the first line.
    return result ? result->m_lineHeight * 0.5f + GetVerticalStart() : 0.0f;
}

f32 qmTextComponent::GetMaxLineWidth() const
{
    const qmTextFormatResult* result = m_renderObject ? m_renderObject->GetFormatResult() : nullptr;
    const qmTextFormatLine* lines = m_renderObject ? m_renderObject->GetFormatLines() : nullptr;
    if (!result || !lines)
        return 0.0f;
    f32 widest = 0.0f;
    for (u32 i = 0; i < result->m_lineCount; ++i)
        widest = lines[i].m_width > widest ? lines[i].m_width : widest;
    return widest;
}

f32 qmTextComponent::GetWidthOfFirstChars(u32 count) const
{
    f32 width = 0.0f;
    // The sum stops at the formatted count; open tags add their width and end tags add 0.
    for (u32 i = 0; i < count && i < m_formattedCharCount; ++i) {
        const CharInfo& info = m_charCache[i];
        width += info.m_advance + info.m_hinting + info.m_kerning;
    }
    return width;
}

qmVec qmTextComponent::GetCharPosition(u32 index) const
{
    if (!m_renderObject)
        return qmVec();
    const qmVec origin = m_renderObject->GetPosition();
    // An index past the object's slots gives the object's origin.
    if (index >= m_renderObject->GetCharCount())
        return origin;
    const qmFontCharSlot& slot = m_renderObject->GetChars()[index];
    return qmVec(origin.x + slot.m_x, origin.y + slot.m_y, origin.z);
}

qmVec qmTextComponent::GetPosition() const { return m_renderObject ? m_renderObject->GetPosition() : qmVec(); }

qmVec qmTextComponent::GetScale() const
{
    if (!m_renderObject)
        return qmVec(1.0f, 1.0f, 1.0f);
    const qmMatrix44& world = m_renderObject->GetWorldMatrix();
    // The scale is read from the world matrix's diagonal entries 0, 5 and 10.
    return qmVec(world.m[0], world.m[5], world.m[10]);
}

// ---------------------------------------------------------------- filters

void qmTextComponent::PushStringFilter(qmStringFilter* filter)
{
    // When the stack is full, the current filter stays as it was.
    if (s_oStringFilterStack.full()) {
        qmSystem::DebugPrint("qmTextComponent::PushStringFilter(ERROR) the stack holds %u filters already; the "
                             "filter is not pushed\n",
                             kMaxStringFilters);
        return;
    }
    s_oStringFilterStack.PushBack(filter);
    s_currentStringFilter = filter;
}

qmStringFilter* qmTextComponent::PopStringFilter()
{
    QM_ASSERT_TEXT(!s_oStringFilterStack.empty(), "! s_oStringFilterStack.empty()");
    if (s_oStringFilterStack.empty())
        return nullptr;
    qmStringFilter* popped = s_oStringFilterStack.Back();
    s_oStringFilterStack.PopBack();
    // The filter below the popped one becomes current again.
    s_currentStringFilter = s_oStringFilterStack.empty() ? nullptr : s_oStringFilterStack.Back();
    return popped;
}

void qmTextComponent::FlushFonts() { qmFontManager::FlushFonts(); }

// ---------------------------------------------------------------- update

void qmTextComponent::Update(f32 seconds)
{
    // Keep upright: a local scale that would mirror the text against the
    // parent's composed scale is turned round.
    qmVec scale = m_scale;
    // For example, a local x scale of 1 under a parent x scale of -2 becomes -1, so the composed x
    // scale is 2 and the text is not mirrored.
    if (m_keepUpright) {
        qmVec parentPosition, parentScale;
        qmQuaternion parentRotation;
        qmFoundationStack::GetTop(parentPosition, parentRotation, parentScale);
        if (scale.x * parentScale.x < 0.0f)
            scale.x = -scale.x;
        if (scale.y * parentScale.y < 0.0f)
            scale.y = -scale.y;
        if (scale.z * parentScale.z < 0.0f)
            scale.z = -scale.z;
    }

    const s32 depth = qmFoundationStack::GetDepth();
    qmFoundationStack::Push(m_position, m_rotation, scale, static_cast<u32>(GetFlags()));
    // Push may not add a level, so the depth is compared, and only a level that was pushed is
    // popped.
    const bool pushed = qmFoundationStack::GetDepth() > depth;
    qmVec worldPosition, composedScale;
    qmQuaternion worldRotation;
    qmFoundationStack::GetTop(worldPosition, worldRotation, composedScale);

    // The exact comparison makes any change of the composed scale rebuild the text, without
    // filtering again, because the object's text is already filtered.
    if (composedScale.x != m_lastScale.x || composedScale.y != m_lastScale.y || composedScale.z != m_lastScale.z) {
        m_lastScale = composedScale;
        if (m_renderObject) {
            // Formatting measures in scaled units: the text is made again.
            qmRenderObjectFont* object = m_renderObject;
            // The highest drawn line is saved and restored so that the reveal and the line
            // scrolling in Layout continue after the rebuild.
            const u32 highestLine = object->m_highestDrawnLine;
            if (CreateRenderObject(m_renderPass, GetFontFileName(), object->GetPixelSize(),
                                   object->m_color, object->GetText(), -1, object->m_layoutFlags,
                                   object->GetEmbolden(), false))
                m_renderObject->m_highestDrawnLine = highestLine;
        }
    }

    if (m_renderObject) {
        // A negative limit draws all characters.
        m_renderObject->m_drawnCharLimit =
            m_visibleCharLimit < 0 ? qmRenderObjectFont::kAllCharacters : static_cast<u32>(m_visibleCharLimit);
        qmMatrix44 world;
        qmFoundationStack::GetTopMatrix(world);
        m_renderObject->SetWorldMatrix(world);
        if (const qmTextFormatResult* result = m_renderObject->GetFormatResult()) {
            // Open tags read their time step in Apply during Layout, so it is set before Layout
            // runs.
            for (const qmListNode<qmTextTag>* node = result->m_openTags.GetHead(); node; node = node->GetNext())
                node->GetData()->m_timeStep = seconds;
        }
        Layout();
    }
    if (pushed)
        qmFoundationStack::Pop();

    if (m_visible) {
        // An empty text is not added; a later Update adds it once it has text.
        if (!m_inPass && m_renderPass && m_renderObject && m_renderObject->GetTextLength() > 0) {
            m_renderPass->AddRenderObject(m_renderObject);
            m_inPass = 1;
        }
    } else if (m_inPass) {
        LeavePass();
    }
}

void qmTextComponent::LeavePass()
{
    // m_inPass is cleared even when there is nothing to remove, so a later Update can add the
    // object again.
    if (m_inPass && m_renderPass && m_renderObject)
        m_renderPass->RemoveRenderObject(m_renderObject);
    m_inPass = 0;
}

void qmTextComponent::GetBoxOffsets(f32& x, f32& y) const
{
    x = 0.0f;
    y = 0.0f;
    const u32 flags = m_renderObject ? m_renderObject->m_layoutFlags : 0;
    // For example, left alignment in a box 200 wide gives x = -100, and top alignment gives y =
    // half the box height.
    if (!m_boxEnabled || (flags & kLayout_IgnoreBoxOffsets))
        return;
    const u32 horizontal = flags & kLayout_HorizontalMask;
    x = horizontal == kLayout_Right ? m_boxWidth * 0.5f : (horizontal == kLayout_CenterX ? 0.0f : -m_boxWidth * 0.5f);
    const u32 vertical = flags & kLayout_VerticalMask;
    y = vertical == kLayout_Bottom ? -m_boxHeight * 0.5f : (vertical == kLayout_CenterY ? 0.0f : m_boxHeight * 0.5f);
}

f32 qmTextComponent::GetVerticalStart() const
{
    const qmTextFormatResult* result = m_renderObject ? m_renderObject->GetFormatResult() : nullptr;
    if (!result)
        return 0.0f;
    f32 boxX, boxY;
    GetBoxOffsets(boxX, boxY);
    const u32 vertical = m_renderObject->m_layoutFlags & kLayout_VerticalMask;
    // Bottom alignment puts the first line the whole text total above the box offset, and centred
    // alignment half of it, less half a line and the descender; otherwise it sits the ascender
    // plus descender below the offset.
    if (vertical == kLayout_Bottom)
        return boxY + result->m_total;
    if (vertical == kLayout_CenterY)
        return boxY + result->m_total * 0.5f - result->m_lineHeight * 0.5f - result->m_descender;
    return boxY - result->m_ascenderPlusDescender;
}

void qmTextComponent::Layout()
{
    qmRenderObjectFont* object = m_renderObject;
    const qmTextFormatResult* result = object->GetFormatResult();
    const qmTextFormatLine* lines = object->GetFormatLines();
    if (!result || !lines)
        return;
    const f32 lineHeight = result->m_lineHeight;
    f32 boxX, boxY;
    GetBoxOffsets(boxX, boxY);
    const f32 start = GetVerticalStart();

    // The clip window, as fractions of the text's whole height.
    const f32 worldY = object->GetWorldMatrix().m[7];
    // For example, fractions 0 and 1 with a total of 100 and a line height of 20 give a window
    // from world y plus start down to 120 below it.
    object->m_clipTopY = worldY + start - (result->m_total + lineHeight) * object->m_clipTopFraction;
    object->m_clipBottomY = worldY + start - (result->m_total + lineHeight) * object->m_clipBottomFraction;
    object->m_lineHeight = lineHeight;

    // Only the last visible-line-count lines revealed so far show; the
    // text scrolls up by the lines hidden before them.
    u32 hiddenLines = 0;
    if (m_visibleLineCount >= 0 && object->m_highestDrawnLine > static_cast<u32>(m_visibleLineCount))
        hiddenLines = object->m_highestDrawnLine - static_cast<u32>(m_visibleLineCount);
    const f32 scroll = static_cast<f32>(hiddenLines) * lineHeight;

    const u32 horizontal = object->m_layoutFlags & kLayout_HorizontalMask;
    // The smaller of the cached and the object's counts bounds the loop, since both are indexed by
    // i.
    const u32 slots = m_formattedCharCount < object->GetCharCount() ? m_formattedCharCount : object->GetCharCount();
    f32 x = 0.0f, y = 0.0f, phaseSum = 0.0f;
    u32 line = 0xFFFFFFFFu;
    for (u32 i = 0; i < slots; ++i) {
        const CharInfo& info = m_charCache[i];
        if (info.m_line != line) {
            line = info.m_line;
            const f32 width = line < result->m_lineCount ? lines[line].m_width : 0.0f;
            // Each line starts at the box offset, shifted left by its whole width for right
            // alignment or by half of it when centred.
            x = boxX + (horizontal == kLayout_Right ? -width : (horizontal == kLayout_CenterX ? -width * 0.5f : 0.0f));
            y = start - lineHeight * static_cast<f32>(line) + scroll;
        }
        qmFontCharSlot& slot = object->GetChar(i);
        slot.m_line = line;
        if (info.m_tag) {
            slot.m_glyph = nullptr;
            slot.m_x = x;
            slot.m_y = y;
            slot.m_color = object->m_color;
            if (info.m_isOpenTag) {
                // A tag slot counts as a character only when its tag takes width.
                slot.m_counts = info.m_advance != 0.0f ? 1 : 0;
                info.m_tag->Apply(this, i);
                x += info.m_advance;
            } else {
                slot.m_counts = 0;
                info.m_tag->End(this, i);
            }
            continue;
        }
        // Glyphs on hidden lines get no glyph, so they are not drawn, but they still advance the
        // pen.
        slot.m_glyph = line < hiddenLines ? nullptr : info.m_glyph;
        slot.m_color = object->m_color;
        slot.m_counts = 1;
        x += info.m_hinting + info.m_kerning;
        f32 slotX = x, slotY = y;
        // The phase accumulates from glyph to glyph across lines, giving for example sin(phase),
        // sin(phase + step) and so on; tags neither advance nor reset it.
        if (m_waveEnabled && m_waveAmplitude != 0.0f) {
            slotY += std::sin(phaseSum + m_wavePhase) * m_waveAmplitude;
            phaseSum += m_wavePhaseStep;
        } else {
            phaseSum = 0.0f;
        }
        if (m_jitterEnabled) {
            slotX += JitterOffset(m_jitterWidth);
            slotY += JitterOffset(m_jitterHeight);
        }
        slot.m_x = slotX;
        slot.m_y = slotY;
        // Hinting and kerning move the pen before the glyph and the advance after it, so wave and
        // jitter shift only this slot and never the ones that follow.
        x += info.m_advance;
    }
}
