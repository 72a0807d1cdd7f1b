// The text component over the installed monospaced face: layout inside a box
// for each alignment (positions worked by hand from the face's advance and
// line metrics), scrolling of the last visible lines and the typewriter
// limit through a real Pack, keep-upright under a mirroring parent, the
// string filter stack, re-creation on text changes (and none for the same
// text), the colour, wave and shake tags between their open and end tags,
// and the reports of operations without a render object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "containers/qmString.h"
#include "math/qmFoundationStack.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmRenderPass.h"
#include "render/qmTextComponent.h"
#include "render/qmTextFormatter.h"
#include "render/qmTextTag.h"
#include "support/AssertRecorder.h"

namespace {

qmTextTagFactoryT<qmTextColorTag> s_textColourFactory("c");
qmTextTagFactoryT<qmTextShakeTag> s_textShakeFactory("shake");
qmTextTagFactoryT<qmTextWaveTag> s_textWaveFactory("wave");
qmTextTagFactory* const s_textTagTable[] = {&s_textColourFactory, &s_textShakeFactory, &s_textWaveFactory};

constexpr u32 kTextWhite = 0xFFFFFFFFu;
constexpr f32 kTextNear = 1e-4f;

// Rewrites "greeting" and leaves every other text as it is.
class GreetingFilter : public qmStringFilter {
public:
    void Filter(qmString& out, const char* in) override { out.Set(std::strcmp(in, "greeting") == 0 ? "Hello" : in); }
};

// Upper-cases ASCII letters.
class UpperCaseFilter : public qmStringFilter {
public:
    void Filter(qmString& out, const char* in) override
    {
        out.Clear();
        for (const char* c = in; *c; ++c)
            out.AppendChar(*c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c);
    }
};

class TextComponentTest : public FontFrameTest {
protected:
    void SetUp() override
    {
        FontFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        qmFoundationStack::Reset();
        qmTextFormatter::SetTagTable(s_textTagTable, 3);
    }
    void TearDown() override
    {
        qmTextFormatter::SetTagTable(nullptr, 0);
        qmFoundationStack::Reset();
        FontFrameTest::TearDown();
    }

    // The face's metrics at 32 pixels: advance of one cell, line height,
    // descender and ascender + descender (world units, scale 1).
    void ReadMetrics(const qmTextComponent& text)
    {
        qmFont* font = qmFontManager::GetFont(kFontName, 32, 0);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font, text.GetRenderObject()->GetFont());
        font->CacheGlyph('a');
        advance = font->GetGlyphForCodePoint('a')->GetAdvance();
        lineHeight = font->GetHeight();
        descender = font->GetDescender();
        ascenderPlusDescender = font->GetAscender() + font->GetDescender();
        ASSERT_GT(advance, 0.0f);
        // The hand-worked positions assume whole cells: no hinting steps
        // or kerning between these letters.
        for (u32 i = 0; i < text.GetFormattedCharCount(); ++i) {
            ASSERT_EQ(text.GetCharCache()[i].m_hinting, 0.0f) << i;
            ASSERT_EQ(text.GetCharCache()[i].m_kerning, 0.0f) << i;
        }
    }

    const qmFontCharSlot& Slot(const qmTextComponent& text, u32 index) const
    {
        return text.GetRenderObject()->GetChars()[index];
    }

    // Packs the text alone, as a frame would; the render object records the
    // lines it reveals.
    void PackAlone(qmTextComponent& text)
    {
        static u32 words[16384];
        qmRenderCommandList list(words, sizeof(words));
        text.GetRenderObject()->Pack(&pass, list);
    }

    qmRenderPass pass{true, 0xFF000000u, false, -1, -1, -1, -1, true, 1.0f};
    f32 advance = 0, lineHeight = 0, descender = 0, ascenderPlusDescender = 0;
};

}  // namespace

// "ab" over "cde" in a 4 x 2 box: each alignment's line starts and first
// baseline, worked from the cell advance a, line height h, descender d and
// ascender + descender (A + d).
TEST_F(TextComponentTest, LinesAreAlignedInsideTheBox)
{
    qmTextComponent probe(&pass, kFontName, 32, kTextWhite, "ab\ncde", true, 4.0f, 2.0f);
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(probe));
    const f32 a = advance, h = lineHeight;

    struct Case {
        const char* name;
        bool box;
        u32 flags;
        f32 line0X, line1X, line0Y;
    };
    const Case cases[] = {
        {"left, top", true, 0x00, -2.0f, -2.0f, 1.0f - ascenderPlusDescender},
        {"right, bottom", true, 0x22, 2.0f - 2 * a, 2.0f - 3 * a, -1.0f + h},
        {"centred both ways", true, 0x0C, -a, -1.5f * a, h / 2 - h / 2 - descender},
        {"box offsets ignored", true, 0x40 | 0x02, -2 * a, -3 * a, -ascenderPlusDescender},
        {"no box, right", false, 0x02, -2 * a, -3 * a, -ascenderPlusDescender},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmTextComponent text(&pass, kFontName, 32, kTextWhite, "ab\ncde", c.box, 4.0f, 2.0f, 0, c.flags);
        text.Update(0.0f);
        ASSERT_EQ(text.GetRenderObject()->GetCharCount(), 5u);
        // Slots: a b | c d e (the line break has none).
        EXPECT_NEAR(Slot(text, 0).m_x, c.line0X, kTextNear);
        EXPECT_NEAR(Slot(text, 1).m_x, c.line0X + a, kTextNear);
        EXPECT_NEAR(Slot(text, 2).m_x, c.line1X, kTextNear);
        EXPECT_NEAR(Slot(text, 4).m_x, c.line1X + 2 * a, kTextNear);
        EXPECT_NEAR(Slot(text, 0).m_y, c.line0Y, kTextNear);
        EXPECT_NEAR(Slot(text, 2).m_y, c.line0Y - h, kTextNear);
        EXPECT_EQ(Slot(text, 2).m_line, 1u);
        EXPECT_NEAR(text.GetTextHeight(), 2 * h, kTextNear);
        EXPECT_NEAR(text.GetMaxLineWidth(), 3 * a, kTextNear);
        EXPECT_NEAR(text.GetVerticalCenter(), h / 2 + c.line0Y, kTextNear);
        EXPECT_NEAR(text.GetWidthOfFirstChars(2), 2 * a, kTextNear);
    }
}

// Five lines, two visible: once a frame has revealed all five, lines 0 to 2
// hide and lines 3 and 4 take the places of lines 0 and 1. The typewriter
// limit decides how many lines a frame reveals.
TEST_F(TextComponentTest, OnlyTheLastVisibleLinesShowScrolledUp)
{
    qmTextComponent text(&pass, kFontName, 32, kTextWhite, "l0\nl1\nl2\nl3\nl4", false, 0, 0);
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(text));
    text.SetVisibleLineCount(2);
    text.Update(0.0f);
    ASSERT_EQ(text.GetRenderObject()->GetCharCount(), 10u);
    const f32 y0 = Slot(text, 0).m_y, y1 = Slot(text, 2).m_y;
    EXPECT_NEAR(y0 - y1, lineHeight, kTextNear);
    EXPECT_NE(Slot(text, 0).m_glyph, nullptr) << "nothing revealed yet: nothing scrolls";
    PackAlone(text);

    text.Update(0.0f);
    EXPECT_EQ(text.GetRenderObject()->m_highestDrawnLine, 5u);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(Slot(text, i).m_glyph, nullptr) << "slot " << i << " of the hidden lines 0 to 2";
    EXPECT_NEAR(Slot(text, 6).m_y, y0, kTextNear);
    EXPECT_NEAR(Slot(text, 8).m_y, y1, kTextNear);
    EXPECT_NE(Slot(text, 8).m_glyph, nullptr);

    struct Limit {
        s32 limit;
        u32 drawnLimit;
        u32 linesRevealed;
    };
    for (const Limit& l : {Limit{0, 0, 0}, Limit{3, 3, 2}, Limit{-1, qmRenderObjectFont::kAllCharacters, 5}}) {
        SCOPED_TRACE(l.limit);
        qmTextComponent typed(&pass, kFontName, 32, kTextWhite, "l0\nl1\nl2\nl3\nl4", false, 0, 0);
        typed.SetVisibleCharLimit(l.limit);
        typed.Update(0.0f);
        EXPECT_EQ(typed.GetRenderObject()->m_drawnCharLimit, l.drawnLimit);
        PackAlone(typed);
        EXPECT_EQ(typed.GetRenderObject()->m_highestDrawnLine, l.linesRevealed);
    }
}

// Under a parent scaled (-2, 1, 1) the text keeps a positive x scale while
// keep upright is set, and mirrors once it is cleared; each change of the
// composed scale formats again, so the advances follow the scale.
TEST_F(TextComponentTest, KeepUprightUndoesAMirroringParent)
{
    qmTextComponent text(&pass, kFontName, 32, kTextWhite, "ab", false, 0, 0);
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(text));
    qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(-2.0f, 1.0f, 1.0f), qmFoundationStack::kFlag_All);

    text.Update(0.0f);
    EXPECT_FLOAT_EQ(text.GetScale().x, 2.0f);
    EXPECT_NEAR(text.GetWidthOfFirstChars(1), 2 * advance, kTextNear);
    EXPECT_NEAR(Slot(text, 1).m_x - Slot(text, 0).m_x, 2 * advance, kTextNear);

    text.SetKeepUpright(false);
    text.Update(0.0f);
    EXPECT_FLOAT_EQ(text.GetScale().x, -2.0f);
    EXPECT_NEAR(text.GetWidthOfFirstChars(1), -2 * advance, kTextNear);
    qmFoundationStack::Pop();
}

// Filters rewrite every text made while they are current; popping the last
// leaves none, and popping an empty stack is reported.
TEST_F(TextComponentTest, TheTopStringFilterRewritesNewTexts)
{
    GreetingFilter greeting;
    UpperCaseFilter upper;
    struct Step {
        const char* name;
        bool push;
        qmStringFilter* filter;
        const char* shown;
    };
    const Step steps[] = {
        {"greeting filter", true, &greeting, "Hello"},
        {"upper case on top", true, &upper, "GREETING"},
        {"back to the greeting filter", false, nullptr, "Hello"},
        {"no filter", false, nullptr, "greeting"},
    };
    qmTextComponent text(&pass, kFontName, 32, kTextWhite, "", false, 0, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.push)
            qmTextComponent::PushStringFilter(s.filter);
        else
            qmTextComponent::PopStringFilter();
        text.SetText("greeting");
        EXPECT_STREQ(text.GetText(), s.shown);
        EXPECT_EQ(text.GetRenderObject()->GetCharCount(), std::strlen(s.shown));
    }
    EXPECT_EQ(qmTextComponent::GetCurrentStringFilter(), nullptr);

    AssertRecorder asserts;
    EXPECT_EQ(qmTextComponent::PopStringFilter(), nullptr);
    EXPECT_TRUE(asserts.Saw("! s_oStringFilterStack.empty()"));
}

// The same text keeps its render object; another text (or no comparing)
// makes a new one that keeps the shadow and the world matrix.
TEST_F(TextComponentTest, ChangingTheTextMakesItAgainWithItsShadow)
{
    qmTextComponent text(&pass, kFontName, 32, kTextWhite, "same", false, 0, 0);
    text.SetPosition(qmVec(1.0f, 2.0f, 3.0f));
    text.SetShadow(0xFF102030u, 1.5f, -1.5f, 7.0f);
    text.Update(0.0f);
    qmRenderObjectFont* first = text.GetRenderObject();

    text.SetTextIfChanged("same", true);
    EXPECT_EQ(text.GetRenderObject(), first);

    text.SetTextIfChanged("other", true);
    qmRenderObjectFont* second = text.GetRenderObject();
    ASSERT_NE(second, first);
    EXPECT_STREQ(text.GetText(), "other");
    EXPECT_EQ(second->m_shadowColor, 0xFF102030u);
    EXPECT_EQ(second->m_shadowOffsetX, 1.5f);
    EXPECT_EQ(second->m_shadowOffsetY, -1.5f);
    EXPECT_EQ(second->m_shadowStored, 7.0f);
    EXPECT_EQ(text.GetPosition().y, 2.0f);

    text.SetTextIfChanged("other", false);
    EXPECT_NE(text.GetRenderObject(), second);
}

// The text joins its pass at the update after it is shown and leaves it at
// once when hidden; an empty text never joins.
TEST_F(TextComponentTest, VisibleTextsJoinTheirPass)
{
    qmTextComponent text(&pass, kFontName, 32, kTextWhite, "ab", false, 0, 0);
    EXPECT_FALSE(text.IsInPass());
    text.Update(0.0f);
    EXPECT_TRUE(text.IsInPass());
    EXPECT_NE(text.GetRenderObject()->m_listNode.m_list, nullptr);
    text.SetVisible(false);
    EXPECT_FALSE(text.IsInPass());
    EXPECT_EQ(text.GetRenderObject()->m_listNode.m_list, nullptr);
    text.SetVisible(true);
    EXPECT_FALSE(text.IsInPass());
    text.Update(0.0f);
    EXPECT_TRUE(text.IsInPass());
    text.SetText("");
    text.Update(0.0f);
    EXPECT_FALSE(text.IsInPass());
}

// A colour tag colours only the characters between its tags (with the
// text's alpha) and takes no width; each tag takes one slot.
TEST_F(TextComponentTest, ColourTagsColourOnlyTheirCharacters)
{
    qmTextComponent text(&pass, kFontName, 32, 0x80FFFFFFu, "a<c c=FF0000>bc</c>d", false, 0, 0);
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(text));
    text.Update(0.0f);
    // Slots: a, open tag, b, c, end tag, d.
    ASSERT_EQ(text.GetRenderObject()->GetCharCount(), 6u);
    const u32 colours[] = {0x80FFFFFFu, 0x80FF0000u, 0x80FF0000u, 0x80FFFFFFu};
    const u32 glyphSlots[] = {0, 2, 3, 5};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(text, glyphSlots[i]).m_color, colours[i]) << "slot " << glyphSlots[i];
        EXPECT_NEAR(Slot(text, glyphSlots[i]).m_x, Slot(text, 0).m_x + advance * i, kTextNear);
    }
    EXPECT_EQ(Slot(text, 1).m_glyph, nullptr);
    EXPECT_EQ(Slot(text, 1).m_counts, 0) << "a tag without width reveals nothing";
    EXPECT_EQ(text.GetColor(), 0x80FFFFFFu);
}

// The wave tag moves its phase by speed x time step each frame and lifts its
// characters by sin(phase + step x n) x amplitude; the shake tag jitters its
// characters inside its offsets; both stop at their end tags.
TEST_F(TextComponentTest, WaveAndShakeTagsMoveOnlyTheirCharacters)
{
    qmTextComponent text(&pass, kFontName, 32, kTextWhite,
                         "a<wave offsety=0.5 increment=0.25 speed=2>bc</wave>d<shake offsetx=0.2 offsety=0.4>e</shake>f",
                         false, 0, 0);
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(text));
    ASSERT_EQ(text.GetRenderObject()->GetCharCount(), 10u);
    struct Frame {
        f32 b, c;  // lift of b and c
    };
    // Phase 1 after the first half second, 2 after the second.
    for (const Frame& f : {Frame{0.4207355f, 0.4744923f}, Frame{0.4546487f, 0.3890366f}}) {
        text.Update(0.5f);
        const f32 base = Slot(text, 0).m_y;
        EXPECT_NEAR(Slot(text, 2).m_y - base, f.b, kTextNear);
        EXPECT_NEAR(Slot(text, 3).m_y - base, f.c, kTextNear);
        EXPECT_EQ(Slot(text, 5).m_y, base);
        // e jitters by at most half the offsets; f does not move.
        const f32 eX = Slot(text, 0).m_x + 4 * advance;
        EXPECT_LE(std::fabs(Slot(text, 7).m_x - eX), 0.1f + kTextNear);
        EXPECT_LE(std::fabs(Slot(text, 7).m_y - base), 0.2f + kTextNear);
        EXPECT_NEAR(Slot(text, 9).m_x, eX + advance, kTextNear);
        EXPECT_EQ(Slot(text, 9).m_y, base);
    }
    EXPECT_FALSE(text.IsWaveEnabled());
    EXPECT_FALSE(text.IsJitterEnabled());
}

// Operations that need a render object report their absence and do nothing.
TEST_F(TextComponentTest, OperationsWithoutARenderObjectAreReported)
{
    qmTextComponent text;
    AssertRecorder asserts;
    text.RenderReleaseCommands(true);
    const std::vector<AssertReport> reports = asserts.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].expression, "m_renderObject != NULL");
    EXPECT_EQ(reports[0].message, "qmTextComponent::RenderReleaseCommands(): Render object must not be null");

    asserts.Clear();
    text.SetText("x");
    text.SetShadow(kTextWhite, 1, 1);
    EXPECT_EQ(asserts.Count(), 2u);
    EXPECT_TRUE(asserts.Saw("m_renderObject"));
    EXPECT_EQ(text.GetRenderObject(), nullptr);
    EXPECT_FALSE(text.IsVisible());
    text.Update(0.0f);
    EXPECT_FALSE(text.IsInPass());
}

// A frame through the component: a full block (U+2588) centred both ways
// covers the text's own position, in the text's colour; hidden, or with no
// character revealed, the frame stays black.
TEST_F(TextComponentTest, ACentredBlockIsDrawnOverItsPosition)
{
    qmTextComponent text(&pass, kFontName, 32, 0xFF00FF00u, "\xE2\x96\x88", false, 0, 0, 0,
                         qmTextComponent::kLayout_CenterX | qmTextComponent::kLayout_CenterY);
    const f32 x = -0.4f, y = 0.1f;
    text.SetPosition(qmVec(x, y, 0.5f));
    text.SetScale(qmVec(2.0f, 2.0f, 1.0f));
    // Clip space onto the 96 x 64 back buffer.
    auto pixelAt = [](const std::vector<D3DCOLOR>& pixels, f32 px, f32 py) {
        const u32 col = static_cast<u32>((px + 1.0f) * 0.5f * 96.0f), row = static_cast<u32>((1.0f - py) * 0.5f * 64.0f);
        return col < 96 && row < 64 && pixels.size() == 96u * 64u ? pixels[row * 96 + col] & 0x00FFFFFFu : 0xDEADu;
    };
    struct Case {
        const char* name;
        bool visible;
        s32 charLimit;
        u32 centre;
    };
    for (const Case& c : {Case{"shown", true, -1, 0x00FF00u}, Case{"no character revealed", true, 0, 0u},
                          Case{"hidden", false, -1, 0u}}) {
        SCOPED_TRACE(c.name);
        text.SetVisible(c.visible);
        text.SetVisibleCharLimit(c.charLimit);
        text.Update(0.0f);
        const std::vector<D3DCOLOR> pixels = DrawPassAlone(pass);
        EXPECT_EQ(pixelAt(pixels, x, y), c.centre);
        EXPECT_EQ(pixelAt(pixels, x + 0.8f, y), 0u) << "right of the block";
    }
}
