// .ltb string tables built with the table compiler and read in place.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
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
    // Ids are added in order ZERO, ONE, TWO, giving string indices 0, 1 and 2. Text s of region r
    // sits at flat index r*3+s, so "fr-TWO" is text 1*3+2 = 5.
    bvtools::LtbTable table;
    table.regions = {"English", "French"};
    table.AddId("ZERO", {"en-ZERO", "fr-ZERO"});
    table.AddId("ONE", {"en-ONE", "fr-ONE"});
    table.AddId("TWO", {"en-TWO", "fr-TWO"});
    return bvtools::BuildLtb(table);
}

// A copy of an image on 8-byte aligned storage, as a loaded package gives it.
struct Image {
    // words holds the image rounded up to whole 8-byte words; 13 bytes take 2. The padding is zero
    // because the vector value-initializes, and size keeps the exact byte count handed to
    // Relocate.
    explicit Image(const std::vector<u8>& bytes) : words((bytes.size() + 7) / 8), size(static_cast<u32>(bytes.size()))
    {
        memcpy(words.data(), bytes.data(), bytes.size());
    }
    // The table is read from the same storage that Bytes exposes, so what Relocate writes shows up
    // in Bytes.
    qmLtbFormat* Table() { return qmLtbFormat::FromImage(words.data()); }
    const u8* Bytes() const { return reinterpret_cast<const u8*>(words.data()); }
    std::vector<u64> words;
    u32 size;
};

TEST(qmLtbFormat, ToolAndEngineAgreeOnTheNameHash)
{
    // Each name must hash the same in the engine's qmHash with QM_NAME_HASH_SEED and in the tools'
    // NameHash, including the empty name and one longer than twelve bytes. The tool places names
    // in buckets by this hash, and the engine looks them up by it.
    for (const char* name : {"", "a", "English", "_engine:enginetext.ltb", "a name longer than twelve bytes"})
        EXPECT_EQ(qmHash(name, strlen(name), QM_NAME_HASH_SEED), bvtools::NameHash(name)) << name;
}

TEST(qmLtbFormat, LooksTextsUpByIdAndRegion)
{
    Image img(BuildSample());
    qmLtbFormat* t = img.Table();
    // Lookups need a successful Relocate first; it checks the image against the given size and
    // returns false if any check fails.
    ASSERT_TRUE(t->Relocate(img.size));
    EXPECT_EQ(t->GetStringCount(), 3u);
    EXPECT_EQ(t->GetTextCount(), 6u);

    EXPECT_EQ(t->GetStringIndex("TWO"), 2);
    EXPECT_EQ(t->GetRegionIndex("French"), 1);
    EXPECT_EQ(t->GetStringIndex("two"), -1);  // case-sensitive
    EXPECT_EQ(t->GetRegionIndex("German"), -1);

    // Each case gives a string index, a region index and the expected text. Each index is checked
    // against its own count, so {3,0} is refused even though its flat index 3 lies inside the
    // table.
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
    // A null string name gives the same answer as an unknown one.
    EXPECT_STREQ(t->GetTextByNames(nullptr, "French"), "<String ID not found>");
}

TEST(qmLtbFormat, RelocatingTwiceChangesNothing)
{
    Image img(BuildSample());
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    const std::vector<u8> once(img.Bytes(), img.Bytes() + img.size);
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    EXPECT_EQ(std::vector<u8>(img.Bytes(), img.Bytes() + img.size), once);
    // After relocation byte 0 is 1. A second Relocate on the relocated image leaves every byte as
    // the first pass wrote it.
    EXPECT_EQ(once[0], 1);
}

TEST(qmLtbFormat, LookupsBeforeRelocationAreReported)
{
    Image img(BuildSample());
    AssertRecorder rec;
    // Before Relocate, each lookup raises a report on the fixed-up flag and returns its not-found
    // answer, so two calls give two reports.
    EXPECT_EQ(img.Table()->GetStringIndex("ONE"), -1);
    EXPECT_STREQ(img.Table()->GetText(0, 0), "<Localized Text not found>");
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(rec.Saw("m_bFixedUp"));
}

TEST(qmLtbFormat, EmptyTableFindsNothing)
{
    bvtools::LtbTable table;
    table.regions = {"English"};
    // A table with one region and no ids still relocates; the region is found and any string
    // lookup misses.
    Image img(bvtools::BuildLtb(table));
    ASSERT_TRUE(img.Table()->Relocate(img.size));
    EXPECT_EQ(img.Table()->GetStringIndex("ANY"), -1);
    EXPECT_EQ(img.Table()->GetRegionIndex("English"), 0);
    EXPECT_STREQ(img.Table()->GetTextByNames("ANY", "English"), "<String ID not found>");
}

// Put32 and Get32 go through memcpy, so a field at any offset can be written or read in host byte
// order without an alignment requirement.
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
    // The damage targets are read from the good image. Offset 16 holds the text table's offset, 32
    // the id bucket table's, and that table's first slot holds the first bucket's offset.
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
    // Each case overwrites one 32-bit field of a fresh copy. Both the engine and the tools'
    // ReadLtb must refuse it, and the refused image stays unrelocated, so GetText still answers
    // not-found.
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        Put32(bad, c.at, c.value);
        Image img(bad);
        AssertRecorder rec;
        EXPECT_FALSE(img.Table()->Relocate(img.size)) << c.what;
        EXPECT_TRUE(rec.Saw("qmLtbFormat::Relocate(ERROR)")) << c.what;
        EXPECT_FALSE(img.Table()->IsRelocated()) << c.what;
        EXPECT_STREQ(img.Table()->GetText(0, 0), "<Localized Text not found>") << c.what;
        bvtools::LtbTable back;
        std::string error;
        EXPECT_FALSE(bvtools::ReadLtb(bad.data(), bad.size(), &back, &error)) << c.what;
    }

    // A table whose last text runs off the end of its image.
    std::vector<u8> cut(good.begin(), good.end() - 8);
    // Stripping trailing zeros leaves a nonzero last byte, so the text that reaches the end of the
    // cut image has no terminator inside it.
    while (!cut.empty() && cut.back() == 0)
        cut.pop_back();
    Image img(cut);
    AssertRecorder rec;
    EXPECT_FALSE(img.Table()->Relocate(img.size));
    // Too short for a header.
    Image tiny(std::vector<u8>(20, 0));
    EXPECT_FALSE(tiny.Table()->Relocate(tiny.size));
    // An empty image has no flag byte to clear: nothing is written.
    Image empty(std::vector<u8>(1, 0xAB));
    // The size passed is 0 while the storage holds one byte, so only the size argument bounds what
    // Relocate may touch.
    EXPECT_FALSE(empty.Table()->Relocate(0));
    EXPECT_EQ(empty.Bytes()[0], 0xAB);
}

// The entry of string id or region `index` (its offset in the image).
u32 EntryOf(const std::vector<u8>& image, u32 tableField, u32 countField, u32 index)
{
    // Each 8-byte slot of the table at tableField holds a bucket's offset. A bucket holds its
    // entry count, and at +8 the offset of its entry list from the bucket. Each 8-byte list slot
    // holds an entry's offset from the bucket, and an entry begins with its index.
    const u32 table = Get32(image, tableField);
    for (u32 b = 0; b < Get32(image, countField); ++b) {
        const u32 bucket = Get32(image, table + 8 * b);
        const u32 list = bucket + Get32(image, bucket + 8);
        for (u32 k = 0; k < Get32(image, bucket); ++k) {
            const u32 entry = bucket + Get32(image, list + 8 * k);
            if (Get32(image, entry) == index)
                return entry;
        }
    }
    // If no bucket names the index, the test is failed and 0 is returned.
    ADD_FAILURE() << "no entry " << index;
    return 0;
}

// Images whose every offset lies inside but whose counts, indices or bucket
// placement disagree: each is refused with its own report, by the engine and
// by the tools' reader alike.
TEST(qmLtbFormat, TablesThatDisagreeWithThemselvesAreRefused)
{
    const std::vector<u8> good = BuildSample();  // 3 string ids, 2 regions
    // Fields 32 and 24 are the id bucket table and count, 48 and 40 the region ones; these are the
    // entries of string id 1 and region 1.
    const u32 id1 = EntryOf(good, 32, 24, 1);
    const u32 region1 = EntryOf(good, 48, 40, 1);
    // "ONE" renamed, one letter at a time, to a name the hash sends to
    // another of the three buckets.
    const u32 oneName = id1 + Get32(good, id1 + 8);
    std::string renamed = "ONE";
    // Letters A to Z are tried as the first character until the hash modulo 3, the id bucket
    // count, differs from that of "ONE". The name keeps three letters, so it overwrites the old
    // one in place.
    for (char c = 'A'; c <= 'Z' && bvtools::NameHash(renamed) % 3 == bvtools::NameHash("ONE") % 3; ++c)
        renamed[0] = c;
    ASSERT_NE(bvtools::NameHash(renamed) % 3, bvtools::NameHash("ONE") % 3);

    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
        const char* report;
    } cases[] = {
        {"a string id more than named", [](auto& b) { Put32(b, 4, 4); }, "3 string-id entries for 4 string ids"},
        {"a string id fewer than named", [](auto& b) { Put32(b, 4, 2); }, "3 string-id entries for 2 string ids"},
        {"texts not string ids x regions", [](auto& b) { Put32(b, 8, 5); }, "5 texts for 3 string ids in 2 regions"},
        {"string-id index past the count", [&](auto& b) { Put32(b, id1, 3); },
         "string-id index 3 is not below the count 3"},
        {"string-id index named twice", [&](auto& b) { Put32(b, id1, 0); }, "string-id index 0 is named twice"},
        {"region index past the region count", [&](auto& b) { Put32(b, region1, 2); },
         "region index 2 is not below the count 2"},
        {"name in another bucket than its hash's", [&](auto& b) { memcpy(&b[oneName], renamed.data(), 3); },
         "lies in bucket"},
        {"text table inside the header", [](auto& b) { Put32(b, 16, 0); }, "text table (0) does not fit"},
        {"bucket table over the flag byte", [](auto& b) { Put32(b, 32, 0); }, "bucket table (0) does not fit"},
    };
    // Every damage keeps all offsets inside the image, so only the consistency checks can catch
    // it. Each must raise exactly one report with the matched text.
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        c.damage(bad);
        Image img(bad);
        AssertRecorder rec;
        EXPECT_FALSE(img.Table()->Relocate(img.size)) << c.what;
        EXPECT_TRUE(rec.Saw(c.report)) << c.what;
        EXPECT_EQ(rec.Count(), 1u) << c.what;
        EXPECT_FALSE(img.Table()->IsRelocated()) << c.what;
        bvtools::LtbTable back;
        std::string error;
        EXPECT_FALSE(bvtools::ReadLtb(bad.data(), bad.size(), &back, &error)) << c.what;
    }
}

// A hand-laid table of `ids` string ids and no regions or texts: the bucket
// table has `bucketRefs` slots that all name one bucket holding every entry,
// and every entry is named by one shared name of nameLength letters.
std::vector<u8> SharedBucketTable(u32 ids, u32 bucketRefs, u32 nameLength)
{
    // Laid out in order: the header, bucketRefs 8-byte slots, one 16-byte bucket, ids 8-byte list
    // slots, ids 16-byte entries, then one name and its 0. With 16 ids, 64 slots and a 4-letter
    // name, this gives the 973-byte image the report names.
    const u32 bucketTable = qmLtbFormat::kHeaderSize;
    const u32 bucket = bucketTable + 8 * bucketRefs;
    const u32 list = bucket + 16;
    const u32 entries = list + 8 * ids;
    const u32 name = entries + 16 * ids;
    std::vector<u8> b(name + nameLength + 1, 0);
    // Only the string-id count, the text table, the id bucket count and the two bucket tables are
    // set. The text and region counts stay 0, so those tables may share the id bucket table's
    // offset.
    Put32(b, 4, ids);
    Put32(b, 16, bucketTable);
    Put32(b, 24, bucketRefs);
    Put32(b, 32, bucketTable);
    Put32(b, 48, bucketTable);
    for (u32 i = 0; i < bucketRefs; ++i)
        Put32(b, bucketTable + 8 * i, bucket);
    Put32(b, bucket, ids);
    // The entry list starts 16 bytes past the bucket, right behind it. List slots are stored
    // relative to the bucket and name offsets relative to each entry, as EntryOf reads them.
    Put32(b, bucket + 8, 16);
    for (u32 i = 0; i < ids; ++i) {
        const u32 entry = entries + 16 * i;
        Put32(b, list + 8 * i, entry - bucket);
        Put32(b, entry, i);
        Put32(b, entry + 8, name - entry);
    }
    memset(&b[name], 'N', nameLength);
    return b;
}

// Shared lists and shared names could make the check's work grow with the
// square of the image; such tables are refused by their counts instead.
TEST(qmLtbFormat, SharedBucketsAndNamesAreBoundedByTheImage)
{
    const struct {
        const char* what;
        u32 ids, bucketRefs, nameLength;
        const char* report;  // null: accepted
    } cases[] = {
        {"one id, one bucket", 1, 1, 100, nullptr},
        {"64 bucket slots naming one bucket of 16 entries", 16, 64, 4,
         "string-id entries (976 and more) do not fit the 973-byte image"},
        {"three ids sharing one long name", 3, 1, 100, "the names together are longer than the"},
    };
    // An accepted table must relocate without reports, find the shared name at index 0, and read
    // back in the tools. A refused one must raise the named report and be refused by ReadLtb too.
    for (const auto& c : cases) {
        const std::vector<u8> bytes = SharedBucketTable(c.ids, c.bucketRefs, c.nameLength);
        Image img(bytes);
        AssertRecorder rec;
        bvtools::LtbTable back;
        std::string error;
        if (!c.report) {
            EXPECT_TRUE(img.Table()->Relocate(img.size)) << c.what;
            EXPECT_EQ(rec.Count(), 0u) << c.what;
            EXPECT_EQ(img.Table()->GetStringIndex(std::string(c.nameLength, 'N').c_str()), 0) << c.what;
            EXPECT_TRUE(bvtools::ReadLtb(bytes.data(), bytes.size(), &back, &error)) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(img.Table()->Relocate(img.size)) << c.what;
        EXPECT_TRUE(rec.Saw(c.report)) << c.what;
        EXPECT_FALSE(bvtools::ReadLtb(bytes.data(), bytes.size(), &back, &error)) << c.what;
    }
}

}  // namespace
