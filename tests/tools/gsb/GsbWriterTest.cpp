/*
 * Tests the game-state table tools: ParseGsbSource turns a source of bracketed state blocks and
 * KEY = VALUE lines into GsbState records, BuildGsb lays them out as bytes, ReadGsb reads those
 * bytes back, and FormatGsbSource prints records as source again. Going through all four must give
 * the same bytes. Other tests check that parse errors name their line, that ReadGsb refuses
 * damaged tables, that the demo data table compiles, and that BuildGsb refuses next indices
 * outside the table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gsb/GsbWriter.h"
#include "pak/PakWriter.h"

using bvtools::GsbState;

namespace {

// Next names resolve to indices regardless of case (blankstate is BlankState), and a world type
// may be a short name, a full constant name or a number. desc@72 places a text at byte 72 of the
// description, and descsize widens the description from 64 bytes to 100.
const char* kSource = R"(# two states
[BlankState]
type = qmBlankWorld
next = Title
tweak = $Game states

[Title]
type = GAMESTATETYPE_QMFLASHWORLD
next = -1
word2 = 7
tweak = Menus
desc@72 = title:level
desc = menus:title
descsize = 100

[Odd]
type = 42
next = blankstate
)";

// Reads a little-endian value whatever the host's byte order; the top byte is widened first so
// that shifting it by 24 does not overflow int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(GsbWriter, SourceCompilesToTheTableLayoutAndReadsBack)
{
    std::vector<GsbState> states;
    std::string error;
    ASSERT_TRUE(bvtools::ParseGsbSource(kSource, &states, &error)) << error;
    ASSERT_EQ(states.size(), 3u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(bvtools::BuildGsb(states, &bytes, &error)) << error;

    // The header holds the relocation flag at byte 0, the state count at 4 and the table offset at
    // 8. Table entries are 8 bytes with the record offset first, so table + 8 finds the second
    // record.
    EXPECT_EQ(bytes[0], 0);  // stored unrelocated
    EXPECT_EQ(U32(bytes, 4), 3u);
    const uint32_t table = U32(bytes, 8);
    const uint32_t second = U32(bytes, table + 8);
    // As read here, a record holds the world type at byte 0, word2 at 2, next at 4, the name at 8,
    // the tweak folder at 72 and the description from 136.
    EXPECT_EQ(bytes[second], 0);  // qmFlashWorld
    EXPECT_EQ(bytes[second + 2], 7);
    // A next of -1 stays -1 and is written as 0xFFFFFFFF.
    EXPECT_EQ(U32(bytes, second + 4), 0xFFFFFFFFu);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[second + 8]), "Title");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[second + 72]), "Menus");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[second + 136]), "menus:title");
    // A text placed at an offset survives the main text written after it.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[second + 136 + 72]), "title:level");

    std::vector<GsbState> back;
    ASSERT_TRUE(bvtools::ReadGsb(bytes.data(), bytes.size(), &back, &error)) << error;
    ASSERT_EQ(back.size(), 3u);
    // The expected values per state are next 1 (Title), -1 and 0 (BlankState); types 9, 0 and 42;
    // and description sizes of 64 by default and 100 from descsize.
    const int32_t nexts[] = {1, -1, 0};
    const uint16_t types[] = {9, 0, 42};
    const size_t descSizes[] = {64, 100, 64};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].name, states[i].name);
        EXPECT_EQ(back[i].worldType, types[i]);
        EXPECT_EQ(back[i].next, nexts[i]);
        EXPECT_EQ(back[i].tweakFolder, states[i].tweakFolder);
        EXPECT_EQ(back[i].description.size(), descSizes[i]);
        EXPECT_EQ(back[i].description, states[i].description);
    }

    // The listing is a source that compiles to the same bytes.
    std::vector<GsbState> again;
    // The listing is made from the records read back rather than the parsed ones, so this checks
    // ReadGsb and FormatGsbSource together.
    ASSERT_TRUE(bvtools::ParseGsbSource(bvtools::FormatGsbSource(back), &again, &error)) << error;
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(bvtools::BuildGsb(again, &rebuilt, &error)) << error;
    EXPECT_EQ(rebuilt, bytes);
}

TEST(GsbWriter, BadSourcesNameTheirLine)
{
    struct Case {
        std::string source;
        const char* message;
    };
    // Most errors carry their line. desc@65530 with a 9-byte text passes the 65536 limit and fails
    // on its line, but desc@100 only fails once the state is complete, past the default 64 bytes,
    // so that error names the state. 70000 is refused like an unknown name, next = 1 is looked up
    // as a name and not as an index, and names are limited to 63 bytes.
    const Case cases[] = {
        {"type = 9\n", "line 1: a value before"},
        {"[A]\ntype = 9\n[a]\n", "line 3: the state \"a\" is named twice"},
        {"[A]\ntype = qmNoSuchWorld\n", "line 2: unknown world type"},
        {"[A]\ntype = 70000\n", "line 2: unknown world type"},
        {"[A]\nnext = B\n", "line 2: there is no state \"B\""},
        {"[A]\nnext = 1\n", "line 2: there is no state \"1\""},
        {"[A]\ncolour = red\n", "line 2: unknown key"},
        {"[A]\ndescsize = 10\n", "line 2: descsize is a number 64..65536"},
        {"[A]\ndesc@65530 = too long\n", "line 2: desc@OFFSET places a text inside"},
        {"[A]\ndesc@x = text\n", "line 2: desc@OFFSET places a text inside"},
        {"[A]\ndesc@100 = text\n", "state \"A\": the description text does not fit"},
        {"[A\n", "line 1: a state block"},
        {"[A]\ntype\n", "line 2: expected KEY = VALUE"},
        {"[" + std::string(64, 'x') + "]\n", "line 1: a state name has 1 to 63 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<GsbState> states;
        std::string error;
        EXPECT_FALSE(bvtools::ParseGsbSource(c.source, &states, &error));
        // The check rfind(message, 0) == 0 means the error starts with the fragment.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(GsbWriter, MalformedTablesAreRefused)
{
    // Two states with default fields give a minimal good table to damage.
    std::vector<GsbState> states(2);
    states[0].name = "First";
    states[1].name = "Second";
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(bvtools::BuildGsb(states, &good, &error));
    const uint32_t table = U32(good, 8);
    // Each case gets the table and first-record offsets as arguments, because only lambdas that
    // capture nothing convert to the function pointer.
    const uint32_t first = U32(good, table);

    struct Case {
        const char* name;
        void (*corrupt)(std::vector<uint8_t>& bytes, uint32_t table, uint32_t first);
    };
    // Counts of 0xFFFF and 0xFFFFFFFF both claim more records than the file holds. The last two
    // cases fill the 64-byte name and tweak folder fields so that no zero byte ends them.
    const Case cases[] = {
        {"too short for the header", [](std::vector<uint8_t>& b, uint32_t, uint32_t) { b.resize(11); }},
        {"count past the file", [](std::vector<uint8_t>& b, uint32_t, uint32_t) { b[4] = 0xFF, b[5] = 0xFF; }},
        {"huge count", [](std::vector<uint8_t>& b, uint32_t, uint32_t) { std::memset(&b[4], 0xFF, 4); }},
        {"table offset past the file", [](std::vector<uint8_t>& b, uint32_t, uint32_t) { std::memset(&b[8], 0xFF, 4); }},
        {"record offset past the file",
         [](std::vector<uint8_t>& b, uint32_t t, uint32_t) { std::memset(&b[t + 8], 0xFF, 4); }},
        {"record cut short", [](std::vector<uint8_t>& b, uint32_t, uint32_t) { b.resize(b.size() - 1); }},
        {"name without its zero", [](std::vector<uint8_t>& b, uint32_t, uint32_t f) { std::memset(&b[f + 8], 'A', 64); }},
        {"tweak folder without its zero",
         [](std::vector<uint8_t>& b, uint32_t, uint32_t f) { std::memset(&b[f + 72], 'A', 64); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes, table, first);
        std::vector<GsbState> back;
        EXPECT_FALSE(bvtools::ReadGsb(bytes.data(), bytes.size(), &back, &error));
        // Each refusal must come with an error text.
        EXPECT_FALSE(error.empty());
    }
}

TEST(GsbWriter, DemoTableCompiles)
{
    std::vector<uint8_t> source;
    std::string error;
    // The demo table is read as source text from the data directory.
    ASSERT_TRUE(bvtools::ReadWholeFile(std::string(BV_DATA_DIR) + "/autoload/gamestates.gsb.txt", &source, &error))
        << error;
    std::vector<GsbState> states;
    ASSERT_TRUE(bvtools::ParseGsbSource(std::string(source.begin(), source.end()), &states, &error)) << error;
    ASSERT_GE(states.size(), 2u);
    // The demo starts in the groove level, a game world naming its level.
    EXPECT_EQ(states[0].name, "GrooveDemo");
    // The first state has type 2, and its description holds at least 200 bytes, with texts at
    // offsets 0, 72 and 136.
    EXPECT_EQ(states[0].worldType, 2);
    ASSERT_GE(states[0].description.size(), 200u);
    const char* desc = reinterpret_cast<const char*>(states[0].description.data());
    EXPECT_STREQ(desc, "groovedemo:groovedemo");
    EXPECT_STREQ(desc + 72, "groovedemo");
    EXPECT_STREQ(desc + 136, "groovedemo");
}

TEST(GsbWriter, TablesTheEngineWouldRefuseAreNotWritten)
{
    struct Case {
        const char* name;
        std::vector<GsbState> states;
        const char* message;
    };
    // A next of 2 in a table of two states is refused; only 0 and 1, or -1, pass.
    std::vector<GsbState> pointsPast(2);
    pointsPast[0].name = "A";
    pointsPast[1].name = "B";
    pointsPast[1].next = 2;
    std::vector<GsbState> pointsBelow(1);
    pointsBelow[0].name = "A";
    // -2 lies below -1, the lowest next value the builder takes.
    pointsBelow[0].next = -2;
    const Case cases[] = {
        {"no state", {}, "a game-state table holds at least one state"},
        {"next state past the table", pointsPast, "state \"B\": the next state 2 is not a state of the table"},
        {"next state below -1", pointsBelow, "state \"A\": the next state -2 is not a state of the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(bvtools::BuildGsb(c.states, &bytes, &error));
        // The whole error text must match, not just a prefix.
        EXPECT_EQ(error, c.message);
    }
}
