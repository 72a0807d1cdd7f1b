// Game classes in the description writer: a class named in the text gets
// its whole description with its fields where the layout puts them (offsets
// worked out by hand), a listing parses back to the same bytes, and records
// given by type number keep their own size.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "desc/DescWriter.h"

namespace {

u32 GameDescU32(const std::vector<u8>& bytes, size_t at)
{
    u32 value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::string GameDescText(const std::vector<u8>& bytes, size_t at) { return reinterpret_cast<const char*>(&bytes[at]); }

void ExpectRoundTrip(const std::vector<bvdesc::DescRecord>& records)
{
    const std::string listing = bvdesc::FormatDescText(records);
    std::vector<bvdesc::DescRecord> again;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText(listing, again, error)) << error << "\n" << listing;
    ASSERT_EQ(again.size(), records.size()) << listing;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(again[i].typeId, records[i].typeId) << listing;
        EXPECT_EQ(again[i].bytes, records[i].bytes) << listing;
    }
}

}  // namespace

TEST(GameDescWriterTest, AGameClassGetsItsWholeDescriptionAndFieldsInPlace)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText("entity Bee\n"
                                      "name bee\n"
                                      "speaker_name SPEAKER_BEE\n"
                                      "walk_loops \"fly,hover\"\n"
                                      "drop_kind 2\n"
                                      "drop_item coin\n"
                                      "bee_values 1 -2 3.5 4 5 6 7 4294967295\n"
                                      "bee_text buzz\n"
                                      "\n"
                                      "entity SwitchEntity3d\n"
                                      "switch_entity_base_bytes 1 2 3 4 5 6 7\n"
                                      "switch_entity3d_text0 lever\n",
                                      records, error))
        << error;
    ASSERT_EQ(records.size(), 2u);
    const std::vector<u8>& bee = records[0].bytes;
    EXPECT_EQ(records[0].typeId, 91);
    ASSERT_EQ(bee.size(), 2752u);
    EXPECT_EQ(GameDescText(bee, 40), "bee");
    EXPECT_EQ(GameDescText(bee, 84), "SPEAKER_BEE");
    EXPECT_EQ(GameDescText(bee, 2324), "fly,hover");
    EXPECT_EQ(GameDescU32(bee, 2580), 2u);
    EXPECT_EQ(GameDescText(bee, 2592), "coin");
    EXPECT_EQ(GameDescU32(bee, 2656), 1u);
    EXPECT_EQ(GameDescU32(bee, 2660), 0xFFFFFFFEu);
    f32 value = 0.0f;
    memcpy(&value, &bee[2664], 4);
    EXPECT_EQ(value, 3.5f);
    EXPECT_EQ(GameDescU32(bee, 2684), 0xFFFFFFFFu);
    EXPECT_EQ(GameDescText(bee, 2688), "buzz");

    const std::vector<u8>& lever = records[1].bytes;
    ASSERT_EQ(lever.size(), 2716u);
    EXPECT_EQ(lever[2586], 7);
    EXPECT_EQ(lever[2587], 0) << "padding before the SwitchEntity3d part";
    EXPECT_EQ(GameDescText(lever, 2588), "lever");

    const std::string listing = bvdesc::FormatDescText(records);
    EXPECT_NE(listing.find("entity Bee\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("bee_text \"buzz\"\n"), std::string::npos) << listing;
    ExpectRoundTrip(records);
}

TEST(GameDescWriterTest, RecordsByNumberKeepTheirSizeAndRoundTrip)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    // A short Player record, a named field that grows a short record to the
    // whole description, a qmEntity-only class and a type past the table.
    ASSERT_TRUE(bvdesc::ParseDescText("entity 144\nsize 96\ncombat_value 7\n@90 u8 5\n"
                                      "entity 38\nnpc_entity_text1 hello\n"
                                      "entity HudEntity\nname hud\n"
                                      "entity 300\nsize 88\n@84 u32 9\n",
                                      records, error))
        << error;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].bytes.size(), 96u);
    EXPECT_EQ(GameDescU32(records[0].bytes, 80), 7u);
    EXPECT_EQ(records[1].bytes.size(), 2736u);
    EXPECT_EQ(GameDescText(records[1].bytes, 2672), "hello");
    EXPECT_EQ(records[2].bytes.size(), 80u);
    EXPECT_EQ(records[3].bytes.size(), 88u);
    const std::string listing = bvdesc::FormatDescText(records);
    EXPECT_NE(listing.find("entity 144\nsize 96\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("entity NpcEntity\n"), std::string::npos) << listing;
    ExpectRoundTrip(records);

    EXPECT_FALSE(bvdesc::ParseDescText("entity Bee\nbee_values 1 2\n", records, error));
    EXPECT_NE(error.find("expected 8 value(s)"), std::string::npos) << error;
    EXPECT_FALSE(bvdesc::ParseDescText("entity Bee\nbee_text 1.5x\ndrop_kind 1.5\n", records, error));
    EXPECT_FALSE(bvdesc::ParseDescText("entity Bee\nbee_values 1 2 3 4 5 6 7 8.5e99\n", records, error));
    EXPECT_NE(error.find("bad 32-bit value"), std::string::npos) << error;
    EXPECT_FALSE(bvdesc::ParseDescText("entity Bee\nnpc_entity_bytes 1\n", records, error));
    EXPECT_NE(error.find("unknown field"), std::string::npos) << error;
}

// Records a template file may hold whose listing once failed to parse back:
// a game text filling its field without a terminator (listed as raw bytes),
// and the largest float, which lists as 3.40282347e+38, a little above it.
TEST(GameDescWriterTest, ListingsOfEdgeValuesParseBack)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    std::string unterminated = "entity 91\nsize 212\n@148 u8";
    for (int i = 0; i < 64; ++i)
        unterminated += " 97";
    ASSERT_TRUE(bvdesc::ParseDescText(unterminated + "\n"
                                      "entity frPointLight\nradius 3.4028235e38\ncolour -3.40282347e+38 0 1\n",
                                      records, error))
        << error;
    ASSERT_EQ(records.size(), 2u);
    f32 radius = 0.0f;
    memcpy(&radius, &records[1].bytes[72], 4);
    EXPECT_EQ(radius, std::numeric_limits<f32>::max());
    const std::string listing = bvdesc::FormatDescText(records);
    EXPECT_EQ(listing.find("cinematics_anim"), std::string::npos) << listing;
    ExpectRoundTrip(records);

    // Half a step past the largest float no longer rounds to it.
    EXPECT_FALSE(bvdesc::ParseDescText("entity frPointLight\nradius 3.4028236e38\n", records, error));
    EXPECT_NE(error.find("bad float"), std::string::npos) << error;
}
