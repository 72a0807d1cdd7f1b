// .ltb string tables built with the table compiler and read in place.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/qmHash.h"
#include "ltb/LtbWriter.h"
#include "pak/Lookup3.h"
#include "support/AssertRecorder.h"
#include "text/qmLtbFormat.h"

namespace {

// Three string ids in two regions: text i is "<region>-<id>".
std::vector<u8> BuildSample()
{
    bvtools::LtbTable table;
    table.regions = {"English", "French"};
    table.AddId("ZERO", {"en-ZERO", "fr-ZERO"});
    table.AddId("ONE", {"en-ONE", "fr-ONE"});
    table.AddId("TWO", {"en-TWO", "fr-TWO"});
    return bvtools::BuildLtb(table);
}

// A copy of an image on 8-byte aligned storage, as a loaded package gives it.
struct Image {
    explicit Image(const std::vector<u8>& bytes) : words((bytes.size() + 7) / 8), size(static_cast<u32>(bytes.size()))
    {
        memcpy(words.data(), bytes.data(), bytes.size());
    }
    qmLtbFormat* Table() { return qmLtbFormat::FromImage(words.data()); }
    const u8* Bytes() const { return reinterpret_cast<const u8*>(words.data()); }
    std::vector<u64> words;
    u32 size;
};

TEST(qmLtbFormat, ToolAndEngineAgreeOnTheNameHash)
{
    for (const char* name : {"", "a", "English", "_engine:enginetext.ltb", "a name longer than twelve bytes"})
        EXPECT_EQ(qmHash(name, strlen(name), QM_NAME_HASH_SEED), bvtools::NameHash(name)) << name;
}

TEST(qmLtbFormat, LooksTextsUpByIdAndRegion)
{
    Image img(BuildSample());
    qmLtbFormat* t = img.Table();
    ASSERT_TRUE(t->Relocate(img.size));
    EXPECT_EQ(t->GetStringCount(), 3u);
    EXPECT_EQ(t->GetTextCount(), 6u);

    EXPECT_EQ(t->GetStringIndex("TWO"), 2);
    EXPECT_EQ(t->GetRegionIndex("French"), 1);
    EXPECT_EQ(t->GetStringIndex("two"), -1);  // case-sensitive
    EXPECT_EQ(t->GetRegionIndex("German"), -1);

    const struct {
        s32 s, r;
        const char* text;
    } cases[] = {
        {0, 0, "en-ZERO"},
        {2, 1, "fr-TWO"},  // text 5
        {-1, 0, "<String ID not found>"},
        {0, -1, "<Region ID not found>"},
        {-1, -1, "<String ID not found>"},
        {3, 1, "<Localized Text not found>"},   // index 6, past the table
        {0, 2, "<Localized Text not found>"},
        {3, 0, "<Localized Text not found>"},   // would alias region 1's first text
        {-5, 0, "<Localized Text not found>"},
        {0, 0x7FFFFFFF, "<Localized Text not found>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(t->GetText(c.s, c.r), c.text) << c.s << "," << c.r;

    EXPECT_STREQ(t->GetTextByNames("ONE", "English"), "en-ONE");
    EXPECT_STREQ(t->GetTextByNames("ONE", "French"), "fr-ONE");
    EXPECT_STREQ(t->GetTextByNames("NONE", "French"), "<String ID not found>");
    EXPECT_STREQ(t->GetTextByNames("ONE", "German"), "<Region ID not found>");
    EXPECT_STREQ(t->GetTextByNameAndRegion("ZERO", 1), "fr-ZERO");
    EXPECT_STREQ(t->GetTextByNames(nullptr, "French"), "<String ID not found>");
}

TEST(qmLtbFormat, RelocatingTwiceChangesNothing)
{
    Image img(BuildSample());
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    const std::vector<u8> once(img.Bytes(), img.Bytes() + img.size);
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    EXPECT_EQ(std::vector<u8>(img.Bytes(), img.Bytes() + img.size), once);
    EXPECT_EQ(once[0], 1);
}

TEST(qmLtbFormat, LookupsBeforeRelocationAreReported)
{
    Image img(BuildSample());
    AssertRecorder rec;
    EXPECT_EQ(img.Table()->GetStringIndex("ONE"), -1);
    EXPECT_STREQ(img.Table()->GetText(0, 0), "<Localized Text not found>");
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(rec.Saw("m_bFixedUp"));
}

TEST(qmLtbFormat, EmptyTableFindsNothing)
{
    bvtools::LtbTable table;
    table.regions = {"English"};
    Image img(bvtools::BuildLtb(table));
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    EXPECT_EQ(img.Table()->GetStringIndex("ANY"), -1);
    EXPECT_EQ(img.Table()->GetRegionIndex("English"), 0);
    EXPECT_STREQ(img.Table()->GetTextByNames("ANY", "English"), "<String ID not found>");
}

void Put32(std::vector<u8>& b, size_t at, u32 v) { memcpy(&b[at], &v, 4); }
u32 Get32(const std::vector<u8>& b, size_t at)
{
    u32 v;
    memcpy(&v, &b[at], 4);
    return v;
}

TEST(qmLtbFormat, CorruptTablesAreRefusedBeforeUse)
{
    const std::vector<u8> good = BuildSample();
    const u32 size = static_cast<u32>(good.size());
    const u32 textTable = Get32(good, 16);
    const u32 idBuckets = Get32(good, 32);
    const u32 firstBucket = Get32(good, idBuckets);
    struct Case {
        const char* what;
        size_t at;
        u32 value;
    } cases[] = {
        {"text count past the end", 8, 0x40000000},
        {"text table past the end", 16, size},
        {"text offset past the end", textTable, size + 100},
        {"text offset into the header", textTable, 4},
        {"id bucket count past the end", 24, 0x10000000},
        {"id bucket table past the end", 32, 0xFFFFFFF0},
        {"bucket past the end", idBuckets, size - 8},
        {"bucket entry count past the end", firstBucket, 0x20000000},
        {"bucket entry list past the end", firstBucket + 8, size},
        {"region bucket table past the end", 48, size},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        Put32(bad, c.at, c.value);
        Image img(bad);
        AssertRecorder rec;
        EXPECT_FALSE(img.Table()->Relocate(img.size)) << c.what;
        EXPECT_TRUE(rec.Saw("qmLtbFormat::Relocate(ERROR)")) << c.what;
        EXPECT_FALSE(img.Table()->IsRelocated()) << c.what;
        EXPECT_STREQ(img.Table()->GetText(0, 0), "<Localized Text not found>") << c.what;
    }

    // A table whose last text runs off the end of its image.
    std::vector<u8> cut(good.begin(), good.end() - 8);
    while (!cut.empty() && cut.back() == 0)
        cut.pop_back();
    Image img(cut);
    AssertRecorder rec;
    EXPECT_FALSE(img.Table()->Relocate(img.size));
    // Too short for a header.
    Image tiny(std::vector<u8>(20, 0));
    EXPECT_FALSE(tiny.Table()->Relocate(tiny.size));
}

}  // namespace
