// The text formatter over fixed-width metrics (every code point one unit
// wide): hand-worked line breaks (words, hyphens, East Asian rules, CR LF,
// leading spaces), the character and line budgets, and markup tags (kinds,
// attributes, matching and nesting of end tags, reports for broken tags,
// reuse on a second formatting, inline width that wraps); then the font's
// glyph advances as the widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "files/qmFileManager.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderObjectFont.h"
#include "render/qmTextFormatter.h"
#include "render/qmTextTag.h"
#include "support/AssertRecorder.h"
#include "support/GuardedBuffer.h"
#include "text/qmUnicode.h"

namespace {

// Every code point is one unit wide with no kerning, so a line's width is its count of drawn code
// points times scale x. Height 2 with ascender 1.5 and descender -0.5 gives the line-height and
// ascender-plus-descender numbers checked in WidthsCountsAndMetrics.
class UnitMetrics : public qmTextMetrics {
public:
    f32 GetAdvance(u32) const override { return 1.0f; }
    f32 GetKerning(u32, u32) const override { return 0.0f; }
    f32 GetHeight() const override { return 2.0f; }
    f32 GetDescender() const override { return -0.5f; }
    f32 GetAscender() const override { return 1.5f; }
};

// A tag that takes four units of the line.
class BoxTestTag : public qmTextTag {
public:
    // The render pass is ignored and the kind is kKind_Image; its fixed width of 4 is the only
    // width any tag in these tests adds to a line.
    explicit BoxTestTag(qmRenderPass*) : qmTextTag(kKind_Image, nullptr) {}
    f32 GetWidth() const override { return 4.0f; }
};

// Long and one-letter names map to the same tag types. The order of this table fixes each tag's
// m_factoryIndex: "F" is index 3, while lower-case "f" is expected to match index 0 because it
// begins "font".
qmTextTagFactoryT<qmTextColorTag> s_fontFactory("font");
qmTextTagFactoryT<qmTextShakeTag> s_shakeFactory("shake");
qmTextTagFactoryT<qmTextWaveTag> s_waveFactory("wave");
qmTextTagFactoryT<qmTextColorTag> s_colorShortFactory("F");
qmTextTagFactoryT<qmTextShakeTag> s_shakeShortFactory("S");
qmTextTagFactoryT<qmTextWaveTag> s_waveShortFactory("W");
qmTextTagFactoryT<BoxTestTag> s_boxFactory("box");
qmTextTagFactory* const s_tagTable[] = {&s_fontFactory,      &s_shakeFactory,     &s_waveFactory, &s_colorShortFactory,
                                        &s_shakeShortFactory, &s_waveShortFactory, &s_boxFactory};

// The line's characters as UTF-8.
std::string LineText(const qmTextFormatLine& line)
{
    // m_charCount counts code points, not bytes, so the byte end is found by decoding that many
    // characters from m_start. This relies on DecodeUtf8 moving the cursor past each one.
    const char* cursor = line.m_start;
    for (u32 i = 0; i < line.m_charCount; ++i)
        qmUnicode::DecodeUtf8(cursor);
    return std::string(line.m_start, cursor);
}

class TextFormatterTest : public testing::Test {
protected:
    // The table is static formatter state, so it is installed for each test and cleared
    // afterwards; otherwise it would carry into other tests.
    void SetUp() override { qmTextFormatter::SetTagTable(s_tagTable, sizeof(s_tagTable) / sizeof(s_tagTable[0])); }
    void TearDown() override { qmTextFormatter::SetTagTable(nullptr, 0); }

    // Formats at scale 1 x 1 with no extra spacing into the fixture's 32 lines, and returns each
    // line's text. m_result and m_lines keep this call's widths and tags for the test to inspect.
    // Tags stay in m_result until ReleaseTags, which is why some tests release them between calls.
    std::vector<std::string> Lines(const char* text, f32 maxWidth, s32 maxChars = -1, u32 maxLines = 32)
    {
        qmTextFormatter::Format(m_result, nullptr, text, maxChars, m_metrics, maxWidth, m_lines, maxLines, 1.0f,
                                1.0f, 0.0f, nullptr);
        std::vector<std::string> lines;
        for (u32 i = 0; i < m_result.m_lineCount; ++i)
            lines.push_back(LineText(m_lines[i]));
        return lines;
    }

    UnitMetrics m_metrics;
    qmTextFormatResult m_result;
    qmTextFormatLine m_lines[32] = {};
};

using LineList = std::vector<std::string>;

TEST_F(TextFormatterTest, BreaksLinesAsWorkedByHand)
{
    // Without a tag table every '<' is text.
    qmTextFormatter::SetTagTable(nullptr, 0);
    // maxWidth is in units, which equal code points under UnitMetrics; lines are the expected
    // UTF-8 text of each line.
    struct Case {
        const char* text;
        f32 maxWidth;
        LineList lines;
    };
    // Worked by hand. "hello world" at 8 breaks at the space, which belongs to neither line.
    // "abcdefghij" at 4 has no break point, so it stays one overlong line. Between ideographs a
    // break is allowed, but not before 。 and not after 「, so those characters take a neighbour
    // with them. The small "っ" may not begin a line. CR LF, a lone CR and LF each end a line; a
    // second LF makes an empty line; a trailing CR LF makes none; spaces after a newline are kept.
    const Case cases[] = {
        {"hello world", 8, {"hello", "world"}},
        {"hello world", 11, {"hello world"}},
        {"abcdefghij", 4, {"abcdefghij"}},
        {"aa bb cc", 5, {"aa bb", "cc"}},
        {"a  b", 1, {"a", "b"}},
        {"aa \u00A0bb", 3, {"aa", "bb"}},
        {"well-known", 6, {"well-", "known"}},
        {"-.", 1, {"-."}},
        {"\u4E00\u4E8C\u4E09\u56DB", 2, {"\u4E00\u4E8C", "\u4E09\u56DB"}},
        {"\u4E00\u4E8C\u3002\u4E09", 2, {"\u4E00", "\u4E8C\u3002", "\u4E09"}},
        {"\u4E00\u300C\u4E8C\u4E09", 2, {"\u4E00", "\u300C\u4E8C", "\u4E09"}},
        {"\u4E00\u3063\u3063", 1, {"\u4E00\u3063\u3063"}},
        {"ab\r\ncd", 100, {"ab", "cd"}},
        {"ab\rcd", 100, {"ab", "cd"}},
        {"ab\n\ncd", 100, {"ab", "", "cd"}},
        {"ab\r\n", 100, {"ab"}},
        {"a\n  b", 100, {"a", "  b"}},
        {"<font>", 100, {"<font>"}},
        {"", 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.text, c.maxWidth), c.lines) << c.text << " in " << c.maxWidth;
}

TEST_F(TextFormatterTest, WidthsCountsAndMetrics)
{
    // Both widths are 5 because the space at the break adds no width. Consumed is 11 + 2 (CR LF) +
    // 1 = 14, and m_end rests on the terminating NUL.
    EXPECT_EQ(Lines("hello world\r\nx", 8), (LineList{"hello", "world", "x"}));
    EXPECT_FLOAT_EQ(m_lines[0].m_width, 5.0f);
    EXPECT_FLOAT_EQ(m_lines[1].m_width, 5.0f);
    EXPECT_EQ(m_result.m_charsConsumed, 14u);  // the CR LF pair is consumed, in no line
    EXPECT_EQ(*m_result.m_end, 0);

    // Scale x 2, scale y 3, extra spacing 1. Descender -0.5 × 3 = -1.5, ascender plus descender
    // (1.5 - 0.5) × 3 = 3, and the total of 18 is twice the 9-unit line height.
    qmTextFormatter::Format(m_result, nullptr, "a\nb\nc", -1, m_metrics, 10, m_lines, 32, 2.0f, 3.0f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(m_result.m_lineHeight, 9.0f);  // (2 + 1) x 3
    EXPECT_FLOAT_EQ(m_result.m_descender, -1.5f);
    EXPECT_FLOAT_EQ(m_result.m_ascenderPlusDescender, 3.0f);
    EXPECT_FLOAT_EQ(m_result.m_total, 18.0f);
    EXPECT_FLOAT_EQ(m_lines[0].m_width, 2.0f);  // scale x

    // Budgets: characters, then lines.
    EXPECT_EQ(Lines("hello world", 100, 5), LineList{"hello"});
    EXPECT_EQ(m_result.m_charsConsumed, 5u);
    EXPECT_EQ(Lines("a\nb\nc", 100, -1, 2), (LineList{"a", "b"}));
    EXPECT_EQ(std::string(m_result.m_end), "c");
}

// MayBreak takes the previous, current and next code points. Cases that only involve two code
// points pass 0 as next. A break is allowed after '-', at a space, and before an ideograph. It is
// refused between '-' and '.', after the opening quote U+2018, before 。 or ー, and after 「. It is
// allowed before the fullwidth "(" U+FF08.
TEST_F(TextFormatterTest, MayBreakRules)
{
    struct Case {
        u32 previous, current, next;
        bool expected;
    };
    const Case cases[] = {
        {'a', 'b', 'c', false},    {'-', 'b', 'c', true},          {'-', '.', 0, false},
        {'a', ' ', 'b', true},     {'a', ' ', '.', true},          {0x2018, ' ', 'a', false},
        {'a', 0x4E00, 0, true},    {0x4E00, 0x4E8C, 0, true},      {0x4E00, 0x3002, 0, false},
        {0x300C, 0x4E00, 0, false}, {0x4E00, 0x30FC, 0, false},     {0x4E00, 0xFF08, 0x4E00, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qmTextFormatter::MayBreak(c.previous, c.current, c.next), c.expected)
            << std::hex << c.previous << " " << c.current << " " << c.next;
}

TEST_F(TextFormatterTest, ColourTagsTakeNoWidthAndMatchTheirFactories)
{
    // Tags add no width ("a red gb" is 8 units), but m_charCount covers the whole text, tags
    // included. A six-digit colour gains an FF alpha, so FF0000 becomes 0xFFFF0000. The first open
    // tag "<font color=FF0000>" starts at text + 2 and is 19 characters long.
    const char* text = "a <font color=FF0000>red</font> <F c=00FF00>g</F><f c=0000FF>b</f>";
    EXPECT_EQ(Lines(text, 100).size(), 1u);
    EXPECT_FLOAT_EQ(m_lines[0].m_width, 8.0f);  // "a red gb"
    EXPECT_EQ(m_lines[0].m_charCount, std::string(text).size());
    ASSERT_EQ(m_result.m_openTags.GetSize(), 3u);
    ASSERT_EQ(m_result.m_endTags.GetSize(), 3u);

    const qmListNode<qmTextTag>* node = m_result.m_openTags.GetHead();
    const auto* red = static_cast<const qmTextColorTag*>(node->GetData());
    const auto* green = static_cast<const qmTextColorTag*>(node->GetNext()->GetData());
    const auto* blue = static_cast<const qmTextColorTag*>(node->GetNext()->GetNext()->GetData());
    EXPECT_EQ(red->GetKind(), u32(qmTextTag::kKind_Color));
    EXPECT_EQ(red->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(red->m_openPosition, text + 2);
    EXPECT_EQ(red->m_openLength, 19);
    EXPECT_EQ(std::string(red->m_endPosition, 7), "</font>");
    EXPECT_EQ(red->m_endLength, 7);
    EXPECT_EQ(green->GetColor(), 0xFF00FF00u);
    EXPECT_EQ(green->m_factoryIndex, 3);  // "F"
    EXPECT_EQ(green->GetKind(), red->GetKind());
    EXPECT_EQ(blue->GetColor(), 0xFF0000FFu);
    EXPECT_EQ(blue->m_factoryIndex, 0);  // lower-case "f" begins "font"
    // FindTagAtPosition matches only a tag whose open text (false) or end text (true) starts
    // exactly at the position; text + 3, inside the tag, finds nothing.
    EXPECT_EQ(qmTextFormatter::FindTagAtPosition(text + 2, false, m_result), red);
    EXPECT_EQ(qmTextFormatter::FindTagAtPosition(red->m_endPosition, true, m_result), red);
    EXPECT_EQ(qmTextFormatter::FindTagAtPosition(text + 3, false, m_result), nullptr);

    // A second formatting of the same text keeps the same tags.
    Lines(text, 100);
    EXPECT_EQ(m_result.m_openTags.GetSize(), 3u);
    EXPECT_EQ(m_result.m_openTags.GetFront(), red);
    m_result.ReleaseTags();
    EXPECT_TRUE(m_result.m_openTags.IsEmpty());
    EXPECT_TRUE(m_result.m_endTags.IsEmpty());
}

TEST_F(TextFormatterTest, EndTagsCloseTheNewestOpenTagOfTheirKind)
{
    // Each end tag closes the newest still-open tag of its kind. The first </font> closes the
    // green font even though the wave tag is also open, and the last </font> closes the red one.
    // m_endTags lists tags in the order they close. The width of 4 is "abcd".
    const char* text = "<font c=FF0000>a<wave>b<font c=00FF00>c</font>d</wave></font>";
    Lines(text, 100);
    ASSERT_EQ(m_result.m_openTags.GetSize(), 3u);
    qmTextTag* outer = m_result.m_openTags.GetHead()->GetData();
    qmTextTag* wave = m_result.m_openTags.GetHead()->GetNext()->GetData();
    qmTextTag* inner = m_result.m_openTags.GetTail()->GetData();
    const std::string s(text);
    EXPECT_EQ(inner->m_endPosition, text + s.find("</font>"));
    EXPECT_EQ(outer->m_endPosition, text + s.rfind("</font>"));
    EXPECT_EQ(wave->m_endPosition, text + s.find("</wave>"));
    LineList endOrder;
    for (auto* node = m_result.m_endTags.GetHead(); node; node = node->GetNext())
        endOrder.push_back(node->GetData() == inner ? "inner" : node->GetData() == wave ? "wave" : "outer");
    EXPECT_EQ(endOrder, (LineList{"inner", "wave", "outer"}));
    EXPECT_FLOAT_EQ(m_lines[0].m_width, 4.0f);
}

TEST_F(TextFormatterTest, AttributesFillTheirTagsAndUnknownOnesAreDropped)
{
    // An unknown attribute ("big", "bad") is dropped and the tag keeps its defaults: amplitude
    // 0.35, increment 0.3, speed 8. For wave, "offsety" sets the amplitude. The second tag's open
    // length of 40 runs through "/>". "o" begins "offsetx", so it sets that; offsety keeps its 0.3
    // default.
    Lines("<wave big>a</wave><W offsety=1.5 speed=2=3 increment=0.5/>b</W><shake offsetx=1 offsety=2 bad=7>c"
          "</shake><S o=4>d</S>",
          100);
    ASSERT_EQ(m_result.m_openTags.GetSize(), 4u);
    auto* node = m_result.m_openTags.GetHead();
    const auto* plain = static_cast<const qmTextWaveTag*>(node->GetData());
    EXPECT_EQ(plain->GetKind(), u32(qmTextTag::kKind_Wave));
    EXPECT_FLOAT_EQ(plain->GetAmplitude(), 0.35f);
    EXPECT_FLOAT_EQ(plain->GetIncrement(), 0.3f);
    EXPECT_FLOAT_EQ(plain->GetSpeed(), 8.0f);
    const auto* given = static_cast<const qmTextWaveTag*>(node->GetNext()->GetData());
    EXPECT_FLOAT_EQ(given->GetAmplitude(), 1.5f);
    EXPECT_FLOAT_EQ(given->GetSpeed(), 2.0f);  // "2=3": the second '=' is part of the value
    EXPECT_FLOAT_EQ(given->GetIncrement(), 0.5f);
    EXPECT_EQ(given->m_openLength, 40);  // through "/>"
    const auto* shake = static_cast<const qmTextShakeTag*>(node->GetNext()->GetNext()->GetData());
    EXPECT_FLOAT_EQ(shake->GetOffsetX(), 1.0f);
    EXPECT_FLOAT_EQ(shake->GetOffsetY(), 2.0f);
    const auto* shortName = static_cast<const qmTextShakeTag*>(m_result.m_openTags.GetBack());
    EXPECT_FLOAT_EQ(shortName->GetOffsetX(), 4.0f);  // "o" begins "offsetx"
    EXPECT_FLOAT_EQ(shortName->GetOffsetY(), 0.3f);
    EXPECT_FLOAT_EQ(m_lines[0].m_width, 4.0f);
}

TEST_F(TextFormatterTest, BrokenMarkupIsReportedOrLeftAsText)
{
    {
        // The unmatched end tag is reported by name and its characters stay in the line. Only "a"
        // and "b" add width, and no end tag is recorded.
        AssertRecorder recorder;
        EXPECT_EQ(Lines("a</font>b", 100), LineList{"a</font>b"});
        EXPECT_TRUE(recorder.Saw("No Match For End Tag font"));
        EXPECT_FLOAT_EQ(m_lines[0].m_width, 2.0f);
        EXPECT_TRUE(m_result.m_endTags.IsEmpty());
    }
    // Released so that tags from one block do not carry into the next formatting.
    m_result.ReleaseTags();
    {
        AssertRecorder recorder;
        // Without '>' the tag is still made: its open length of 18 runs to the end of the text,
        // only "x" is measured, and the report quotes the whole text.
        Lines("x<font c=FF0000 abc", 100);
        EXPECT_TRUE(recorder.Saw("No Closing Bracket for Tag, string: [[x<font c=FF0000 abc]]"));
        ASSERT_EQ(m_result.m_openTags.GetSize(), 1u);
        EXPECT_EQ(m_result.m_openTags.GetFront()->m_openLength, 18);
        EXPECT_FLOAT_EQ(m_lines[0].m_width, 1.0f);
    }
    m_result.ReleaseTags();
    // Names no factory begins with, too long or unterminated, and an empty
    // name are text.
    const char* const asText[] = {"<q>x</q>", "<fontxxxxxxxxxxxxxxxx>", "<>", "a<", "< font>"};
    for (const char* text : asText) {
        AssertRecorder recorder;
        Lines(text, 100);
        EXPECT_FLOAT_EQ(m_lines[0].m_width, static_cast<f32>(std::string(text).size())) << text;
        EXPECT_TRUE(m_result.m_openTags.IsEmpty()) << text;
        EXPECT_EQ(recorder.Count(), 0u) << text;
    }
}

TEST_F(TextFormatterTest, MarkupAtTheEndOfTheTextStaysInsideIt)
{
    // Each text ends inside unfinished markup; m_end must land on the NUL, one past the last
    // character, never beyond it.
    const char* const texts[] = {"ab<fo", "ab<font c=12", "ab</fo", "ab<font c"};
    for (const char* text : texts) {
        AssertRecorder recorder;
        GuardedBuffer guarded(std::string(text, std::strlen(text) + 1));
        ASSERT_NE(guarded.Data(), nullptr);
        Lines(guarded.Data(), 100);
        EXPECT_EQ(m_result.m_end, guarded.Data() + std::strlen(text)) << text;
        m_result.ReleaseTags();
    }
}

TEST_F(TextFormatterTest, InlineTagWidthWrapsAndTheTagIsReused)
{
    // "aa <box>c" is 2 + 1 + 4 + 1 = 8 units, which is more than 5, so the line breaks at the
    // space and the second line is 4 + 1 = 5. The box tag is made while measuring the first line
    // and reused on the second.
    EXPECT_EQ(Lines("aa <box>c", 5), (LineList{"aa", "<box>c"}));
    EXPECT_FLOAT_EQ(m_lines[1].m_width, 5.0f);
    EXPECT_EQ(m_result.m_openTags.GetSize(), 1u);  // made on the first line, reused on the second
    m_result.ReleaseTags();
    // After '-' a tag is a break point of its own.
    EXPECT_EQ(Lines("ab-<box>", 4), (LineList{"ab-", "<box>"}));
    EXPECT_EQ(m_result.m_openTags.GetSize(), 1u);
}

}  // namespace

// The same formatter measuring the installed monospaced face through qmFont.
class TextFormatterFontTest : public FontFrameTest {};

TEST_F(TextFormatterFontTest, WidthsAreTheCachedGlyphAdvances)
{
    qmRenderObjectFont* text = qmRenderObjectFont::Create(nullptr, "_fonts:inconsolata.otf", 32, 1, 1, 1,
                                                          0xFFFFFFFFu, "ab cd\u4E00", false, 0, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(text, nullptr);
    const qmFont* font = text->GetFont();
    ASSERT_NE(font, nullptr);
    // The face is monospaced, so the advance of 'a' serves as the width of every letter and of the
    // space.
    const f32 advance = font->GetGlyphForCodePoint('a')->GetAdvance();
    ASSERT_GT(advance, 0.0f);
    qmTextFormatResult& result = *text->GetFormatResult();
    qmTextFormatLine* lines = text->GetFormatLines();

    // At scale x 2 two letters fill the line; a line may break before the
    // ideograph (drawn with the face's missing-glyph box).
    qmTextFormatter::Format(result, nullptr, text->GetText(), -1, font, advance * 4.5f, lines,
                            qmRenderObjectFont::kMaxLines, 2.0f, 1.0f, 1.0f, 0.0f, nullptr);
    ASSERT_EQ(result.m_lineCount, 3u);
    EXPECT_NEAR(lines[0].m_width, advance * 2.0f * 2.0f, 1e-4f) << "scale x 2: the second line must wrap";
    EXPECT_EQ(lines[1].m_charCount, 2u);
    EXPECT_EQ(lines[2].m_charCount, 1u);
    // At scale y 1 with no extra spacing, the line height equals the font's own height.
    EXPECT_NEAR(result.m_lineHeight, font->GetHeight(), 1e-4f);
    QM_DELETE(text);
}
