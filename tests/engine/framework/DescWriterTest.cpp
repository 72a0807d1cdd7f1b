/*
 * Tests the text-to-description writer. ParseDescText turns "entity" blocks of field lines into
 * records that hold a type id and raw bytes laid out as the engine's description structs. The
 * tests read those bytes back by memcpy at fixed offsets, or build an entity straight from them.
 * PackRecords joins records into one buffer. BuildTemplateFile writes a template file that
 * ReadTemplateFile and FormatDescText turn back into text, and reparsing that text must rebuild
 * identical bytes. Refused input is checked by a fragment of its error message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "base/qmHash.h"
#include "desc/DescWriter.h"
#include "framework/frEntity.h"
#include "framework/qmEntityDesc.h"

namespace {

// The bytes are copied rather than cast, since a byte vector's storage need not be aligned for T.
template <typename T>
T Part(const bvdesc::DescRecord& record)
{
    T part;
    EXPECT_GE(record.bytes.size(), sizeof(T));
    memcpy(&part, record.bytes.data(), sizeof(T));
    return part;
}

// If parsing yields no record, a default record is returned. The caller's own checks then fail
// instead of indexing an empty vector.
bvdesc::DescRecord ParseOne(const std::string& text)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    EXPECT_TRUE(bvdesc::ParseDescText(text, records, error)) << error;
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? bvdesc::DescRecord() : records[0];
}

}  // namespace

TEST(DescWriterTest, PointLightRecordCarriesEveryPartAtItsOffset)
{
    const bvdesc::DescRecord record = ParseOne(
        "# a lamp\n"
        "entity frPointLight\n"
        "  position 1 2 -3\n"
        "  name \"street lamp\"\n"
        "  radius 4\n"
        "  group_flags 1 0 1 0\n"
        "  colour 1 0.5 0.25\n"
        "  pulse_period 2\n"
        "  max_intensity 3\n");
    EXPECT_EQ(record.typeId, ENTITYTYPE_FRPOINTLIGHT);
    ASSERT_EQ(record.bytes.size(), 112u);
    const frPointLightDesc desc = Part<frPointLightDesc>(record);
    EXPECT_EQ(desc.light.base.entity.position[2], -3.0f);
    // Scale and orientation are not given in the text, so they keep the default of 1.
    EXPECT_EQ(desc.light.base.entity.scale[0], 1.0f);  // defaults
    EXPECT_EQ(desc.light.base.entity.orientation[0], 1.0f);
    EXPECT_STREQ(desc.light.base.entity.name, "street lamp");
    EXPECT_EQ(desc.light.base.radius, 4.0f);
    EXPECT_EQ(desc.light.base.grooveIndex, -1);
    // Flags set at positions 0 and 2 give a mask of 1 + 4 = 5.
    EXPECT_EQ(qmLightGroupMask(desc.light.groupFlags), 5u);
    EXPECT_EQ(desc.light.colour[1], 0.5f);
    EXPECT_EQ(desc.pulsePeriod, 2.0f);
    EXPECT_EQ(desc.maxIntensity, 3.0f);
    // Reading the colour's first component raw at byte 84 pins where the struct places it in the
    // written bytes.
    const f32 colourAt84 = *reinterpret_cast<const f32*>(record.bytes.data() + 84);
    EXPECT_EQ(colourAt84, 1.0f);
}

TEST(DescWriterTest, SkyDomeLayerThreeSitsAtBytes116And320)
{
    const bvdesc::DescRecord record = ParseOne(
        "entity frSkyDome\n"
        "layer3_rates 0.1 0.2 0.3\n"
        "layer3_name clouds\n");
    ASSERT_EQ(record.bytes.size(), 384u);
    f32 rates[3];
    memcpy(rates, record.bytes.data() + 116, sizeof(rates));
    EXPECT_EQ(rates[0], 0.1f);
    EXPECT_EQ(rates[2], 0.3f);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.bytes.data() + 320), "clouds");
}

TEST(DescWriterTest, AWrittenRecordBuildsTheEntity)
{
    // The name starts at byte 40 (see the template test), so 31 characters fill bytes 40–70 and
    // the terminator sits at byte 71.
    const std::string name(31, 'n');
    const bvdesc::DescRecord record =
        ParseOne("entity frEntity\nname " + name + "\nradius -1\ngroove -1\nscale -1 1 1\n");
    EXPECT_EQ(record.bytes[71], 0);
    FoundationFrame frame;
    // The entity is built directly from the record's bytes. The FoundationFrame must exist first.
    frEntity entity(record.bytes.data(), nullptr, nullptr);
    EXPECT_EQ(entity.GetNameHash(), qmHash(name.c_str(), 31, QM_NAME_HASH_SEED));
    EXPECT_EQ(entity.GetRadius(), -1.0f);
    EXPECT_EQ(entity.GetGrooveIndex(), -1);
    // A scale of -1 on x makes the entity face left.
    EXPECT_TRUE(entity.IsFacingLeft());
}

TEST(DescWriterTest, GameTypesAreSizedAndFilledWithRawFields)
{
    // A numeric type takes its size from the size line. Raw fields write at an "@offset": "u8 1 2
    // 3 4" fills bytes 84–87, so byte 87 is 4.
    const bvdesc::DescRecord record = ParseOne(
        "entity 144\n"
        "size 96\n"
        "radius 2\n"
        "@80 u32 7\n"
        "@84 u8 1 2 3 4\n"
        "@88 str 8 abc\n");
    EXPECT_EQ(record.typeId, 144);
    ASSERT_EQ(record.bytes.size(), 96u);
    EXPECT_EQ(Part<frEntityDesc>(record).radius, 2.0f);
    EXPECT_EQ(record.bytes[80], 7);
    EXPECT_EQ(record.bytes[87], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.bytes.data() + 88), "abc");

    std::vector<u32> offsets;
    std::vector<bvdesc::DescRecord> two(2, record);
    // The first record is cut to 73 bytes. PackRecords starts the next record at 76, which is 73
    // rounded up to a multiple of 4, so the total is 76 + 96 = 172.
    two[0].bytes.resize(73);
    const std::vector<u8> packed = bvdesc::PackRecords(two, &offsets);
    EXPECT_EQ(offsets, (std::vector<u32>{0, 76}));
    EXPECT_EQ(packed.size(), 76u + 96u);
}

TEST(DescWriterTest, BadInputIsRefusedWithItsLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Among these cases, 4294967300 is 2^32 + 4. It is refused as past the end instead of wrapping
    // to offset 4. The 32 bytes of 65 fill bytes 40–71 with no zero. "\x00" inside a name counts
    // as not fitting.
    const Case cases[] = {
        {"radius 1\n", "line 1"},
        {"entity frNothing\n", "unknown entity class"},
        {"entity frStaticCollision\n", "not built from a description"},
        {"entity frEntity\nwings 2\n", "unknown field"},
        {"entity frEntity\nposition 1 2\n", "expected 3"},
        {"entity frEntity\nradius 1.5x\n", "bad float"},
        {"entity frEntity\nradius nan\n", "bad float"},
        {"entity frEntity\nradius 1e39\n", "bad float"},
        {"entity frEntity\ngroove 3000000000\n", "out of range"},
        {"entity frLineLight\ngroup_flags 1 0 256 0\n", "out of range"},
        {"entity frEntity\nname 0123456789012345678901234567890123\n", "does not fit"},
        {"entity frEntity\nname \"open\n", "unterminated"},
        {"entity frEntity\n@78 f32 1\n", "past the end"},
        {"entity frEntity\n@80 str 4 abc\n", "past the end"},
        {"entity frEntity\nsize 40\n", "size must be"},
        {"entity frEntity\n@x f32 1\n", "raw fields"},
        {"entity frEntity\n@4294967300 f32 1\n", "past the end"},
        {"entity 65536\n", "type ids run from 0 to 65535"},
        {"entity frEntity\ngroove -2\n", "line 1: the engine refuses this entity: the groove index -2 is below -1"},
        {"entity frEntity\n@40 u8 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 65 "
         "65 65 65 65\n",
         "the text at byte 40 is not terminated"},
        {"entity frEntity\ntemplate\n", "template takes one value"},
        {"entity frEntity\ntemplate_hash -1\n", "32-bit number"},
        {"entity frEntity\ntemplate_hash 0x100000000\n", "32-bit number"},
        {"entity frEntity\nname \"a\\x00b\"\n", "does not fit"},
    };
    for (const Case& c : cases) {
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        EXPECT_FALSE(bvdesc::ParseDescText(c.text, records, error)) << c.text;
        // Only a fragment of each message is matched, except for the groove case, which also
        // checks the line prefix and the engine's own reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(DescWriterTest, TemplateFilesListBackToTheSameBytes)
{
    // Texts with quotes, backslashes and bytes outside printable ASCII, a
    // float that needs all its digits, a game type with a raw tail.
    const std::string text =
        "entity frScript\n"
        "template \"door trigger\"\n"
        "name \"say \\\"hi\\\" \\\\ \\x01\\xFF\"\n"
        "position 0.1 -2.5e-39 3\n"
        "script \"levels/door.lua\"\n"
        "trigger 4000000000\n"
        "\n"
        "entity 200\n"
        "template_hash 0xDEADBEEF\n"
        "size 130\n"
        "groove 3\n"
        "@100 u8 9\n"
        "@129 u8 255\n";
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText(text, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    // The template name is hashed over its 12 characters with the same seed as entity names.
    EXPECT_EQ(records[0].templateHash, qmHash("door trigger", 12, QM_NAME_HASH_SEED));
    EXPECT_STREQ(reinterpret_cast<const char*>(records[0].bytes.data() + 40), "say \"hi\" \\ \x01\xFF");
    std::vector<u8> file;
    ASSERT_TRUE(bvdesc::BuildTemplateFile(records, file, error)) << error;
    ASSERT_TRUE(qmValidateTemplateFile(file.data(), static_cast<u32>(file.size())));

    std::vector<bvdesc::DescRecord> read;
    ASSERT_TRUE(bvdesc::ReadTemplateFile(file.data(), file.size(), read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].bytes, records[0].bytes);
    EXPECT_EQ(read[1].bytes, records[1].bytes);  // a game type's record runs to the end of the file
    // The listing is reparsed and rebuilt and must equal the file byte for byte. Formatting must
    // therefore keep escaped bytes and every float digit, such as the -2.5e-39 above.
    const std::string listing = bvdesc::FormatDescText(read);
    std::vector<bvdesc::DescRecord> again;
    ASSERT_TRUE(bvdesc::ParseDescText(listing, again, error)) << error << "\n" << listing;
    std::vector<u8> rebuilt;
    ASSERT_TRUE(bvdesc::BuildTemplateFile(again, rebuilt, error)) << error;
    EXPECT_EQ(rebuilt, file) << listing;
}

TEST(DescWriterTest, TemplateFilesNeedOneNamePerTemplate)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"entity frEntity\ntemplate a\nentity frEntity\n", "the entity of line 3 has no template name"},
        {"entity frEntity\ntemplate a\nentity frEntity\ntemplate a\n",
         "the entity of line 3 has the template name (hash) of the entity of line 1"},
    };
    // A template file needs a distinct template name for every entity. Errors give the line of the
    // entity line, not the field line, and are compared whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        ASSERT_TRUE(bvdesc::ParseDescText(c.text, records, error)) << error;
        std::vector<u8> file;
        EXPECT_FALSE(bvdesc::BuildTemplateFile(records, file, error));
        EXPECT_EQ(error, c.error);
    }
}
