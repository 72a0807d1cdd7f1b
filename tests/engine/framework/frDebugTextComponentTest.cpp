// The debug text component: growth that keeps the lines and their order,
// automatic and given ids, replacing a line's text by id, and the text
// length limit. No font is loaded: the lines' texts stay unformatted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/frDebugTextComponent.h"
#include "support/AssertRecorder.h"

namespace {

// A component without a pass or a font, capacity 2.
struct DebugTextLines {
    frDebugTextComponent lines{nullptr, nullptr, 18, 2};

    std::string TextOf(u32 index) const
    {
        const frDebugTextComponent::DisplayItem* item = lines.GetItem(index);
        return item ? item->m_text : "<none>";
    }
    s32 IdOf(u32 index) const
    {
        const frDebugTextComponent::DisplayItem* item = lines.GetItem(index);
        return item ? item->m_id : 12345;
    }
};

}  // namespace

TEST(frDebugTextComponent, GrowsByDoublingAndKeepsItsLinesInOrder)
{
    AssertRecorder rec;
    DebugTextLines d;
    EXPECT_EQ(d.lines.GetCapacity(), 2u);
    d.lines.AddText("zero", 0, 0xFFFF0000u);
    d.lines.AddText("one", 1, 0xFF00FF00u);
    EXPECT_EQ(d.lines.GetCapacity(), 2u);
    d.lines.AddText("two", 2, 0xFF0000FFu);
    EXPECT_EQ(d.lines.GetCapacity(), 4u);
    ASSERT_EQ(d.lines.GetCount(), 3u);
    const char* const texts[] = {"zero", "one", "two"};
    const u32 colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(d.TextOf(i), texts[i]);
        EXPECT_EQ(d.IdOf(i), static_cast<s32>(i));
        EXPECT_EQ(d.lines.GetItem(i)->m_colour, colours[i]);
        EXPECT_EQ(d.lines.GetItem(i)->m_textComponent.GetColor(), colours[i]);
    }
    for (u32 i = 3; i < 9; ++i)
        d.lines.AddText("more", -1, 0);
    EXPECT_EQ(d.lines.GetCapacity(), 16u);
    EXPECT_EQ(d.lines.GetCount(), 9u);
    EXPECT_EQ(d.TextOf(2), "two");

    // Shrinking below the lines in use is refused and changes nothing.
    d.lines.Resize(4);
    EXPECT_TRUE(rec.Saw("New array size is smaller than current array contents."));
    d.lines.Resize(0);  // both checks fail
    EXPECT_TRUE(rec.Saw("Invalid array size in frDebugTextComponent."));
    EXPECT_EQ(d.lines.GetCapacity(), 16u);
    EXPECT_EQ(rec.Count(), 3u);
    EXPECT_EQ(d.TextOf(8), "more");
}

TEST(frDebugTextComponent, AutomaticIdsCountDownAndGivenIdsAreKept)
{
    DebugTextLines d;
    const s32 first = d.lines.AddText("a", -1, 0);
    const s32 second = d.lines.AddText("b", -1, 0);
    EXPECT_EQ(second, first - 1);
    EXPECT_EQ(d.lines.AddText("c", 7, 0), 7);
    EXPECT_EQ(d.lines.AddText("d", -1, 0), second - 1);  // a given id does not use one up
    EXPECT_EQ(d.lines.AddText("e", 7, 0), 7);            // ids need not be unique
    EXPECT_EQ(d.lines.AddText(nullptr, 3, 0), -1);       // nothing to show: refused
    EXPECT_EQ(d.lines.GetCount(), 5u);
}

TEST(frDebugTextComponent, SetTextFindsTheFirstLineWithTheId)
{
    DebugTextLines d;
    d.lines.AddText("first", 4, 0);
    d.lines.AddText("other", 5, 0);
    d.lines.AddText("second", 4, 0);

    EXPECT_FALSE(d.lines.SetText(6, "unknown"));
    EXPECT_FALSE(d.lines.SetText(4, nullptr));
    EXPECT_EQ(d.TextOf(0), "first");
    EXPECT_EQ(d.TextOf(1), "other");
    EXPECT_EQ(d.TextOf(2), "second");

    EXPECT_TRUE(d.lines.SetText(4, "changed"));
    EXPECT_EQ(d.TextOf(0), "changed");
    EXPECT_STREQ(d.lines.GetItem(0)->m_textComponent.GetText(), "changed");
    EXPECT_EQ(d.TextOf(2), "second");
}

TEST(frDebugTextComponent, TextsKeepAtMost127Characters)
{
    AssertRecorder rec;
    DebugTextLines d;
    const std::string exact(127, 'a');
    d.lines.AddText(exact.c_str(), 1, 0);
    EXPECT_EQ(d.TextOf(0), exact);
    EXPECT_EQ(rec.Count(), 0u);

    // 128 characters: reported, and the first 127 are kept.
    const std::string longer = std::string(127, 'b') + "c";
    d.lines.AddText(longer.c_str(), 2, 0);
    EXPECT_TRUE(rec.Saw("frDebugTextComponent received a string that's too long."));
    EXPECT_EQ(d.TextOf(1), std::string(127, 'b'));
    const std::string replaced(300, 'z');
    EXPECT_TRUE(d.lines.SetText(1, replaced.c_str()));
    EXPECT_EQ(d.TextOf(0), std::string(127, 'z'));
}
