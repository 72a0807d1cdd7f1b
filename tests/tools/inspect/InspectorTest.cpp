// The inspectors (--list) against the engine's own checks: a damaged file the
// engine refuses is refused by its inspector with exit status 1 and exactly
// the engine's report text on standard error. The expected text comes from
// calling the engine's check in this process on the same bytes and path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acts/ActsWriter.h"
#include "desc/DescWriter.h"
#include "files/qmManagedPackage.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmGameFlow.h"
#include "framework/qmSpline.h"
#include "gsb/GsbWriter.h"
#include "input/qmController.h"
#include "ltb/LtbWriter.h"
#include "pak/PakReader.h"
#include "pak/PakWriter.h"
#include "render/qmTexture.h"
#include "spline/SplineWriter.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "tex/TexWriter.h"
#include "text/qmLtbFormat.h"

// These are the environment entries the tools are spawned with.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- running a tool

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit (killed, aborted)
    std::string out;
    std::string err;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a fresh directory under the system temp directory, named by process id and test
// name so that runs and tests do not share files. The directory is removed both before the test
// and after it.
class InspectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("bv_inspect_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes bytes to a file in the test directory, replacing any earlier file of that name, and
    // returns its path. The stream is closed when the function returns, before any tool reads the
    // file.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = (m_dir / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Starts tool with args, using the tool path as argv[0] and sending standard output and error
    // to files in the test directory, then waits for it. Each run overwrites the previous run's
    // output files.
    ToolRun Run(const char* tool, const std::vector<std::string>& args)
    {
        const std::string outPath = (m_dir / "stdout").string();
        const std::string errPath = (m_dir / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {tool};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ToolRun run;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // The failure is recorded, and the returned status of -1 makes the caller's status
            // checks fail as well.
            ADD_FAILURE() << "cannot start " << tool;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A tool killed by a signal counts as -1, which no test expects.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(outPath);
        run.err = ReadText(errPath);
        return run;
    }

    fs::path m_dir;
};

// ---------------------------------------------------------------- the engine's report

// The engine's report while running check: its first assertion message, or
// without one its debug output; as an inspector prints it (ending in a line
// break). Empty when the check passes.
std::string EngineReport(const std::function<bool()>& check)
{
    AssertRecorder asserts;
    DebugOutputCapture output;
    if (check())
        return std::string();
    // The first assertion's message takes precedence over debug output whenever the check asserted
    // at all.
    std::string text = asserts.Count() ? asserts.Reports()[0].message : output.Text();
    // The report ends with a line break, as the inspectors print it, so the two texts compare
    // equal; a failing check with no text gives a lone line break.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

// ---------------------------------------------------------------- damaging bytes

void Set32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void SetF32(Bytes& b, size_t at, float v) { memcpy(&b[at], &v, 4); }
// Set32, SetF32 and Get32 move 4 bytes in host byte order at any offset.
uint32_t Get32(const Bytes& b, size_t at)
{
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

// One damage to a good file: a label, a change made to a copy of the file's bytes, and a fragment
// the engine's report must contain.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* fragment;  // in the engine's report: the check that refuses the file
};

// ---------------------------------------------------------------- fixtures

Bytes GoodPackage()
{
    // Two small files named t:a.txt and t:b.txt, whose directory entries the rows below damage.
    bvtools::PakWriter writer;
    EXPECT_TRUE(writer.AddFile("t:a.txt", {'h', 'e', 'l', 'l', 'o', '\n'}));
    EXPECT_TRUE(writer.AddFile("t:b.txt", {'w', 'o', 'r', 'l', 'd', '\n'}));
    return writer.Build();
}

// State 0 points to state 1, and state 1 has a tweak folder, so the next-state and tweak folder
// rows have values to damage.
Bytes GoodStateTable()
{
    std::vector<bvtools::GsbState> states(2);
    states[0].name = "First";
    states[0].next = 1;
    states[1].name = "Second";
    states[1].tweakFolder = "$Game states";
    Bytes out;
    std::string error;
    EXPECT_TRUE(bvtools::BuildGsb(states, &out, &error)) << error;
    return out;
}

// Three actions, one of them unbound. The rows' sizes, 27 bytes for 3 actions and 32 for 4, give 5
// bytes an action.
Bytes GoodButtonConfig()
{
    bvtools::ActsConfig config;
    config.buttons = {0, 5, bvtools::kActsUnbound};
    config.bytes = {1, 2, 3};
    config.wordA = 7;
    return bvtools::BuildActs(config);
}

// EDGES holds leading and trailing blanks, a tab, a line break, a backslash and an empty text: the
// characters a listing must escape to read back unchanged.
bvtools::LtbTable GoodTable()
{
    bvtools::LtbTable table;
    table.regions = {"English", "French"};
    table.AddId("TITLE", {"Press Start", "Appuyez sur Start"});
    table.AddId("EDGES", {" two\tlines\nand a \\ ", ""});
    return table;
}

Bytes GoodSpline()
{
    bvtools::SplineRecord record;
    std::string error;
    EXPECT_TRUE(bvtools::MakeSpline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 0}, {5, 2, 0}, {6, 3, 0}}, 0.5f,
                                    &record, &error))
        << error;
    return bvtools::BuildSplineRecord(record);
}

// Byte i is i × 7 modulo 256, so the blocks are not uniform; 8 × 8 pixels encode to 32 bytes of
// DXT1.
Bytes GoodTexture()
{
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7);
    Bytes out;
    std::string error;
    EXPECT_TRUE(bvtex::EncodeTex(rgba.data(), 8, 8, bvtex::kFormatDXT1, out, &error)) << error;
    return out;
}

// A point light and a game entity, each named as a template.
const char* const kTemplateText =
    "entity frPointLight\n"
    "template \"street lamp\"\n"
    "position 1 2 -3\n"
    "name \"lamp \\\"A\\\"\"\n"
    "colour 1 0.5 0.25\n"
    "\n"
    "entity 144\n"
    "template BeeSpawner\n"
    "size 96\n"
    "radius 2\n"
    "@80 u32 7\n";

// Parses kTemplateText and builds a two-template file, with record 0 the point light and record 1
// the type 144 entity.
Bytes GoodTemplates()
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    EXPECT_TRUE(bvdesc::ParseDescText(kTemplateText, records, error)) << error;
    Bytes out;
    EXPECT_TRUE(bvdesc::BuildTemplateFile(records, out, error)) << error;
    return out;
}

// Each format's damaged files, one row each: the engine refuses the damaged
// bytes (with the row's fragment in its report), and the inspector exits
// with 1 and prints exactly the engine's report.
class InspectorRefusesLikeTheEngine : public InspectorTest {
protected:
    // First the undamaged file must pass the engine's check and be listed with status 0 and no
    // error. Then each row damages a copy, writes it, and compares the inspector's output with the
    // engine's report.
    void CheckRows(const char* tool, const char* extension, const Bytes& good, const std::vector<Damage>& rows,
                   const std::function<bool(const Bytes&, const std::string&)>& engineCheck)
    {
        // The undamaged file is accepted by both and listed.
        {
            const std::string path = Write(std::string("good") + extension, good);
            EXPECT_EQ(EngineReport([&] { return engineCheck(good, path); }), "") << tool;
            const ToolRun run = Run(tool, {"--list", path});
            EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
            EXPECT_EQ(run.err, "") << tool;
            EXPECT_NE(run.out, "") << tool;
        }
        int index = 0;
        for (const Damage& row : rows) {
            Bytes bytes = good;
            row.apply(bytes);
            // The file is written before the engine check runs, because some checks take the path
            // and their report may name it.
            const std::string path = Write("damaged" + std::to_string(index++) + extension, bytes);
            const std::string expected = EngineReport([&] { return engineCheck(bytes, path); });
            // The fragment makes sure the damage trips the intended check and not an earlier one.
            EXPECT_NE(expected.find(row.fragment), std::string::npos) << row.what << ": the engine says " << expected;
            const ToolRun run = Run(tool, {"--list", path});
            EXPECT_EQ(run.status, 1) << row.what;
            // Standard error must match the engine's report exactly, including any path.
            EXPECT_EQ(run.err, expected) << row.what;
            // A refused file lists nothing.
            EXPECT_EQ(run.out, "") << row.what;
        }
    }
};

}  // namespace

TEST_F(InspectorRefusesLikeTheEngine, Packages)
{
    const Bytes good = GoodPackage();
    // The directory gives the entry offsets the rows damage: the slot offset at entry + 16 and the
    // name from entry + 24.
    bvtools::PakDirectory dir;
    std::string error;
    ASSERT_TRUE(bvtools::ReadPakDirectory(good, &dir, &error)) << error;
    ASSERT_EQ(dir.entries.size(), 2u);
    const uint32_t entry0 = dir.entries[0].entryOffset;
    const uint32_t entry1 = dir.entries[1].entryOffset;
    const uint32_t dataOffset = dir.dataOffset;
    // Filling from the first name up to the data start leaves no zero byte. Moving the first slot
    // by 4 breaks its 8-byte alignment, and putting the second slot 16 bytes after the first makes
    // the two overlap.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(4); }, "shorter than the package header"},
        {"data offset past the end", [](Bytes& b) { Set32(b, 0, static_cast<uint32_t>(b.size()) + 16); },
         "is outside the file"},
        {"file count too large for the directory", [](Bytes& b) { Set32(b, 4, 1000); },
         "1000 files do not fit a directory"},
        {"name without a terminator",
         [=](Bytes& b) { memset(&b[entry0 + 24], 'x', dataOffset - (entry0 + 24)); }, "has no terminator"},
        {"truncated inside the last file", [](Bytes& b) { b.resize(b.size() - 16); },
         "runs past the end of the file"},
        {"slot not 8-byte aligned", [=](Bytes& b) { Set32(b, entry0 + 16, Get32(b, entry0 + 16) + 4); },
         "the slot of file t:a.txt is not 8-byte aligned"},
        {"two slots overlap", [=](Bytes& b) { Set32(b, entry1 + 16, Get32(b, entry0 + 16) + 16); },
         "two file slots overlap"},
    };
    // The package check gets the path, so its report may name the file.
    CheckRows(BVPAK_PATH, ".pak", good, rows, [](const Bytes& b, const std::string& path) {
        return qmManagedPackage::Validate(b.data(), static_cast<u32>(b.size()), path.c_str());
    });
}

TEST_F(InspectorRefusesLikeTheEngine, GameStateTables)
{
    const Bytes good = GoodStateTable();
    const uint32_t table = Get32(good, 8);
    const uint32_t record0 = Get32(good, table);
    const uint32_t record1 = Get32(good, table + 8);
    // The rows find next at record + 4, the name at + 8 and the tweak folder at + 72, each field
    // 64 bytes. Moving record 1 to record0 + 60 makes it share bytes with record 0, while putting
    // it at size - 100 or cutting the last byte leaves it too short.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(8); }, "The game state table is too short (8 bytes)"},
        {"state count too large", [](Bytes& b) { Set32(b, 4, 1000); }, "The record table of 1000 game states"},
        {"record offset past the end", [=](Bytes& b) { Set32(b, table + 8, static_cast<uint32_t>(b.size()) - 100); },
         "Game state 1: its record at offset"},
        {"truncated inside the last record", [](Bytes& b) { b.resize(b.size() - 1); },
         "Game state 1: its record at offset"},
        {"name not terminated", [=](Bytes& b) { memset(&b[record0 + 8], 'n', 64); },
         "Game state 0: its name or tweak folder is not terminated"},
        {"tweak folder not terminated", [=](Bytes& b) { memset(&b[record1 + 72], 't', 64); },
         "Game state 1: its name or tweak folder is not terminated"},
        {"relocated flag set", [](Bytes& b) { b[0] = 1; }, "The game state table is marked as relocated (flag 1)"},
        {"next state past the table", [=](Bytes& b) { Set32(b, record0 + 4, 2); },
         "Game state 0: its next state 2 is not a state of the table (2 states)"},
        {"two records overlap", [=](Bytes& b) { Set32(b, table + 8, record0 + 60); },
         "Two game state records overlap"},
    };
    // This check takes no path.
    CheckRows(BVGSB_PATH, ".gsb", good, rows, [](const Bytes& b, const std::string&) {
        return qmGameFlow::ValidateStateTable(b.data(), static_cast<u32>(b.size()));
    });
}

TEST_F(InspectorRefusesLikeTheEngine, ButtonConfigurations)
{
    const Bytes good = GoodButtonConfig();
    // The action count sits at byte 0 and the button indices follow from byte 4, so byte 4 + 4 is
    // the second action's button.
    const std::vector<Damage> rows = {
        {"shorter than header and trailer", [](Bytes& b) { b.resize(8); }, "is too short (8 bytes)"},
        {"action count too large", [](Bytes& b) { Set32(b, 0, 4); }, "is 27 bytes, 32 expected for 4 actions"},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }, "is 26 bytes, 27 expected for 3 actions"},
        {"button index past unbound", [](Bytes& b) { Set32(b, 4 + 4, 19); }, "Invalid Button Index"},
        {"button index 0xFFFFFFFF", [](Bytes& b) { Set32(b, 4, 0xFFFFFFFFu); }, "Invalid Button Index"},
    };
    CheckRows(BVACTS_PATH, ".acts", good, rows, [](const Bytes& b, const std::string& path) {
        return qmController::ValidateButtonConfig(b.data(), static_cast<u32>(b.size()), path.c_str());
    });
}

TEST_F(InspectorRefusesLikeTheEngine, StringTables)
{
    // The header fields used below are the string-id count at 4, the text count at 8, the text
    // offset table at 16, the bucket count at 24, the bucket table at 32 and the region bucket at
    // 48.
    const Bytes good = bvtools::BuildLtb(GoodTable());
    // The first entry of the first string-id bucket that has one.
    uint32_t bucket = 0;
    // Bucket table entries are 8 bytes, the first 4 holding a bucket's offset, and a bucket's
    // first word counts its entries. The loop stops at the first bucket with entries, and bucket
    // stays 0 when there is none.
    for (uint32_t b = 0; b < Get32(good, 24) && bucket == 0; ++b) {
        const uint32_t at = Get32(good, Get32(good, 32) + 8 * b);
        if (Get32(good, at) != 0)
            bucket = at;
    }
    ASSERT_NE(bucket, 0u);
    // bucket + 8 holds the offset of the bucket's first entry, relative to the bucket.
    const uint32_t entry = bucket + Get32(good, bucket + Get32(good, bucket + 8));
    // GoodTable has 2 string ids in 2 regions and so 4 texts; the rows add one id or drop one text
    // to break those counts. The header is 56 bytes, so 40 bytes cannot hold it.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(40); }, "header (56) does not fit the 40-byte image"},
        {"text count too large", [](Bytes& b) { Set32(b, 8, 0x10000000); }, "text table"},
        {"text past the last terminator", [](Bytes& b) { Set32(b, Get32(b, 16), static_cast<uint32_t>(b.size())); },
         "text ("},
        {"string-id bucket count too large", [](Bytes& b) { Set32(b, 24, 0x10000000); }, "bucket table"},
        {"region bucket outside the image", [](Bytes& b) { Set32(b, Get32(b, 48), static_cast<uint32_t>(b.size())); },
         "bucket ("},
        {"entry name outside the image", [=](Bytes& b) { Set32(b, entry + 8, 0x40000000); }, "entry name"},
        {"a string id more than named", [](Bytes& b) { Set32(b, 4, Get32(b, 4) + 1); },
         "2 string-id entries for 3 string ids"},
        {"texts not string ids x regions", [](Bytes& b) { Set32(b, 8, Get32(b, 8) - 1); },
         "3 texts for 2 string ids in 2 regions"},
        {"bucket table over the flag byte", [](Bytes& b) { Set32(b, 32, 0); }, "bucket table (0)"},
    };
    CheckRows(BVLTB_PATH, ".ltb", good, rows, [](const Bytes& b, const std::string&) {
        Bytes copy = b;
        // The copy is padded to at least the header size so that FromImage can read a header even
        // from a truncated image, while Relocate still gets the real size.
        copy.resize(std::max<size_t>(copy.size(), qmLtbFormat::kHeaderSize));
        return qmLtbFormat::FromImage(copy.data())->Relocate(static_cast<u32>(b.size()));
    });
}

TEST_F(InspectorRefusesLikeTheEngine, Splines)
{
    const Bytes good = GoodSpline();
    // The lookup table's offset is at 48. The rows also use the length at 36, the lookup step at
    // 40, the segment count at 56 and the segment array offset at 64.
    const uint32_t lookup = Get32(good, 48);
    // Setting the first lookup entry to the segment count makes it name one past the last segment.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(60); }, "the record is shorter than its header"},
        {"length not a number", [](Bytes& b) { SetF32(b, 36, NAN); }, "the length is not a finite"},
        {"segment count too large", [](Bytes& b) { Set32(b, 56, Get32(b, 56) + 1000); },
         "the segment array lies outside the record"},
        {"lookup step of zero", [](Bytes& b) { SetF32(b, 40, 0.0f); }, "the lookup step is not a positive"},
        {"lookup table outside", [](Bytes& b) { Set32(b, 48, static_cast<uint32_t>(b.size()) - 4); },
         "the lookup table lies outside the record"},
        {"lookup entry past the segments", [=](Bytes& b) { Set32(b, lookup, Get32(b, 56)); },
         "a lookup entry names a segment that does not exist"},
        {"control point not a number", [](Bytes& b) { SetF32(b, Get32(b, 64) + 16, NAN); },
         "a segment holds a value that is not a finite number"},
    };
    CheckRows(BVSPLINE_PATH, ".spl", good, rows, [](const Bytes& b, const std::string&) {
        Bytes copy = b;
        // The copy is padded like the string table's, for the same reason.
        copy.resize(std::max<size_t>(copy.size(), qmSpline::kHeaderSize));
        return qmSpline::FromData(copy.data())->Relocate(static_cast<u32>(b.size()));
    });
}

TEST_F(InspectorRefusesLikeTheEngine, EntityTemplates)
{
    const Bytes good = GoodTemplates();
    // Table entries are 8 bytes with the record offset first. A record's description starts 8
    // bytes in, and its first word is the name hash, which the same-name-hash row copies.
    const uint32_t table = Get32(good, 8);
    const uint32_t light = Get32(good, table);
    const uint32_t game = Get32(good, table + 8);
    // Moving template 1 to light + 50 leaves the point light 50 - 8 = 42 description bytes, where
    // it needs 112.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(8); }, "The template file is too short (8 bytes)"},
        {"table past the end", [](Bytes& b) { Set32(b, 8, static_cast<uint32_t>(b.size()) - 8); },
         "The table of 2 templates at offset"},
        {"name not terminated", [=](Bytes& b) { memset(&b[light + 8 + 40], 'n', 32); },
         "Template 0 (type 11): the text at byte 40 is not terminated in its 32 bytes"},
        {"colour not a number", [=](Bytes& b) { SetF32(b, light + 8 + 84, NAN); },
         "Template 0 (type 11): the float at byte 84 is not a finite number"},
        {"second template inside the first", [=](Bytes& b) { Set32(b, table + 8, light + 50); },
         "a frPointLight description needs 112 bytes, it has 42"},
        {"same name hash", [=](Bytes& b) { Set32(b, game, Get32(b, light)); },
         "Templates 0 and 1 have the same name hash"},
    };
    CheckRows(BVDESC_PATH, ".edb", good, rows, [](const Bytes& b, const std::string&) {
        return qmValidateTemplateFile(b.data(), static_cast<u32>(b.size()));
    });
}

TEST_F(InspectorTest, TemplateListingCompilesBackToTheSameFile)
{
    // The listing must escape the quotes in the name and compile back to the same bytes.
    const Bytes good = GoodTemplates();
    const ToolRun run = Run(BVDESC_PATH, {"--list", Write("templates.edb", good)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("entity frPointLight\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("name \"lamp \\\"A\\\"\"\n"), std::string::npos) << run.out;
    std::vector<bvdesc::DescRecord> back;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText(run.out, back, error)) << error << "\n" << run.out;
    Bytes rebuilt;
    ASSERT_TRUE(bvdesc::BuildTemplateFile(back, rebuilt, error)) << error;
    EXPECT_EQ(rebuilt, good) << run.out;
}

TEST_F(InspectorRefusesLikeTheEngine, Textures)
{
    const Bytes good = GoodTexture();
    // Byte 0 holds the pixel format and byte 4 the width. A width of 16 makes the size 16 × 8,
    // whose 4 × 2 DXT1 blocks of 8 bytes need 64 bytes while the file holds 32.
    const std::vector<Damage> rows = {
        {"shorter than the header", [](Bytes& b) { b.resize(16); }, "is shorter than its 32-byte header"},
        {"swizzled pixel format", [](Bytes& b) { Set32(b, 0, 2); }, "has the unusable pixel format 2"},
        {"width not a whole number of blocks", [](Bytes& b) { Set32(b, 4, 6); }, "has the unusable size 6 x 8"},
        {"damaged container", [](Bytes& b) { b.resize(b.size() - 4); }, "qmTexture::ParseTexFile(ERROR)"},
        {"image smaller than the size needs", [](Bytes& b) { Set32(b, 4, 16); },
         "holds 32 image bytes, its size needs 64"},
    };
    CheckRows(BVTEX_PATH, ".tex", good, rows, [](const Bytes& b, const std::string& path) {
        qmTexFileInfo info{};
        return qmTexture::ParseTexFile(b.data(), b.size(), info, path.c_str());
    });
}

// A table whose records lie in another order than the table's is sound: the
// engine takes it and its inspector lists it in table order.
TEST_F(InspectorTest, ListsStateRecordsOutOfFileOrder)
{
    Bytes bytes = GoodStateTable();
    const uint32_t table = Get32(bytes, 8);
    const uint32_t record0 = Get32(bytes, table);
    // Swaps the two table entries, so the table names Second's record first even though it lies
    // later in the file.
    Set32(bytes, table, Get32(bytes, table + 8));
    Set32(bytes, table + 8, record0);
    ASSERT_EQ(EngineReport([&] { return qmGameFlow::ValidateStateTable(bytes.data(), static_cast<u32>(bytes.size())); }),
              "");
    const ToolRun run = Run(BVGSB_PATH, {"--list", Write("order.gsb", bytes)});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t second = run.out.find("[Second]");
    const size_t first = run.out.find("[First]");
    ASSERT_NE(second, std::string::npos) << run.out;
    ASSERT_NE(first, std::string::npos) << run.out;
    // Second is listed before First, following table order.
    EXPECT_LT(second, first) << run.out;
}

// Files that are not there: the tools report and exit, they never abort.
TEST_F(InspectorTest, MissingFilesFailWithoutAborting)
{
    // Each tool must give status 1 and a message naming the path; an abort would give -1.
    for (const char* tool :
         {BVPAK_PATH, BVLTB_PATH, BVGSB_PATH, BVACTS_PATH, BVSPLINE_PATH, BVTEX_PATH, BVDESC_PATH}) {
        const ToolRun run = Run(tool, {"--list", (m_dir / "missing").string()});
        EXPECT_EQ(run.status, 1) << tool;
        EXPECT_NE(run.err.find("missing"), std::string::npos) << tool << ": " << run.err;
    }
}

TEST_F(InspectorTest, StringTableListingCompilesBackToTheSameTable)
{
    const bvtools::LtbTable table = GoodTable();
    const ToolRun run = Run(BVLTB_PATH, {"--list", Write("table.ltb", bvtools::BuildLtb(table))});
    ASSERT_EQ(run.status, 0) << run.err;
    bvtools::LtbTable back;
    std::string error;
    ASSERT_TRUE(bvtools::ParseLtbSource(run.out, &back, &error)) << error << "\n" << run.out;
    EXPECT_EQ(back.regions, table.regions);
    // The listing is compared field by field, so the regions, ids and texts, including EDGES's
    // escaped texts, must all come back unchanged.
    EXPECT_EQ(back.ids, table.ids);
    EXPECT_EQ(back.texts, table.texts);
}
