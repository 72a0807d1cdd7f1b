// Token replacement between '|' characters.
#include <gtest/gtest.h>

#include <string>

#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "text/qmTextTokenTable.h"

namespace {

class qmTextTokenTableTest : public testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }
    // A result with no characters has a null CStr; Str maps it to "" so it compares equal to the
    // empty expectation.
    static std::string Str(const qmString& s) { return s.CStr() ? s.CStr() : ""; }
};

TEST_F(qmTextTokenTableTest, ReplacesKnownTokensOnly)
{
    // "B" maps to an empty replacement, so a matched "|B|" is removed together with both bars.
    const qmTextTokenPair pairs[] = {
        {"X", "<img seq=X>"},
        {"A1", "<img anim=global:buttons.anb seq=A>"},
        {"B", ""},
    };
    qmTextTokenTable table;
    table.SetPairs(pairs, 3);

    // Only text between two bars that names a pair is replaced; other spans are copied with their
    // bars. "|ZZ|A1|" shows that a failed match uses up its closing bar, so "A1" is never tried as
    // a token.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Press |A1| now", "Press <img anim=global:buttons.anb seq=A> now"},
        {"Press |ZZ| now", "Press |ZZ| now"},
        {"a|b", "a|b"},
        {"trailing |", "trailing |"},
        {"|A1||X|", "<img anim=global:buttons.anb seq=A><img seq=X>"},
        {"|ZZ|A1|", "|ZZ|A1|"},
        {"||", "||"},
        {"drop |B| here", "drop  here"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(table.Translate(c.in)), c.out) << c.in;

    // Longer than the output builder's buffer.
    std::string longText;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        longText += "word |X| ";
        expected += "word <img seq=X> ";
    }
    // A hundred repetitions make the output far longer than one buffer, and it must still come out
    // whole.
    EXPECT_EQ(Str(table.Translate(longText.c_str())), expected);
}

TEST_F(qmTextTokenTableTest, EmptyTableCopiesTheInput)
{
    qmTextTokenTable table;
    EXPECT_EQ(Str(table.Translate("Press |A1| now")), "Press |A1| now");
    // A null input gives an empty result.
    EXPECT_EQ(Str(table.Translate(nullptr)), "");
}

TEST_F(qmTextTokenTableTest, SortsPairsAndFindsByBinarySearch)
{
    // Pairs are stable-sorted by unsigned byte value, so "\xC0" sorts after ASCII, and of the two
    // "a" pairs Find returns the first.
    const qmTextTokenPair pairs[] = {{"b", "2"}, {"a", "1"}, {"ab", "3"}, {"\xC0", "hi"}, {"a", "dup"}};
    qmTextTokenTable table;
    table.SetPairs(pairs, 5);
    EXPECT_EQ(table.GetPairCount(), 5u);
    EXPECT_STREQ(table.Find("a"), "1");  // stable: the first "a" stays first
    EXPECT_STREQ(table.Find("ab"), "3");
    EXPECT_STREQ(table.Find("b"), "2");
    EXPECT_STREQ(table.Find("\xC0"), "hi");  // byte-wise, above ASCII
    EXPECT_EQ(table.Find("c"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);

    // SetPairs replaces the content.
    table.SetPairs(pairs, 1);
    EXPECT_EQ(table.GetPairCount(), 1u);
    EXPECT_EQ(table.Find("a"), nullptr);
}

TEST_F(qmTextTokenTableTest, MoreThan64PairsAreReportedAndDropped)
{
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i)
        names.push_back("T" + std::to_string(100 + i));
    std::vector<qmTextTokenPair> pairs;
    for (const std::string& n : names)
        pairs.push_back({n.c_str(), "r"});
    qmTextTokenTable table;
    AssertRecorder rec;
    // At most 64 pairs are kept. T100 to T169 are given already sorted, so T100 to T163 stay, and
    // the remaining six are reported and dropped.
    table.SetPairs(pairs.data(), static_cast<u32>(pairs.size()));
    EXPECT_EQ(table.GetPairCount(), 64u);
    EXPECT_TRUE(rec.Saw("m_nSize < m_nMaxElements"));
    EXPECT_STREQ(table.Find("T163"), "r");
    EXPECT_EQ(table.Find("T164"), nullptr);
}

}  // namespace
