// bvdamage: each action against hand-worked bytes, the seeded flips'
// guarantees, refusals, and the command line's promise to leave the file
// alone when it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "damage/Damage.h"
#include "support/TempDirectory.h"
#include "support/ToolProcess.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 0x00 0x01 ... 0x0F
Bytes Sample(size_t n = 16)
{
    // Byte i holds i, so any moved or changed byte shows in a comparison.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

// Splits on whitespace as a shell would split a command line, giving ParseDamage the same words
// the tool gets.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Parses and applies; the error text, empty when both succeeded.
std::string Damage(const std::string& line, Bytes* bytes)
{
    std::vector<bvtools::DamageAction> actions;
    std::string error;
    // The prefix tells which stage refused, so cases can expect parse errors and apply errors
    // apart.
    if (!bvtools::ParseDamage(Words(line), &actions, &error))
        return "parse: " + error;
    if (!bvtools::ApplyDamage(actions, bytes, &error))
        return "apply: " + error;
    return std::string();
}

TEST(DamageTest, ActionsChangeExactlyTheBytesTheyName)
{
    struct Case {
        const char* actions;
        Bytes expected;
    };
    // set-u32 stores little-endian, so 0x11223344 at 4 becomes 44 33 22 11; end-4 on 16 bytes is
    // offset 12; flip inverts each byte, so 2 3 4 become FD FC FB; flip with no count changes one
    // byte and a count of 0 none; truncate half twice goes 16, 8, 4; truncate 0x10 keeps all 16.
    const Case cases[] = {
        {"empty", {}},
        {"truncate 5", {0, 1, 2, 3, 4}},
        {"truncate 0x10", Sample()},
        {"truncate half truncate half", {0, 1, 2, 3}},
        {"set-u32 4 0x11223344", {0, 1, 2, 3, 0x44, 0x33, 0x22, 0x11, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"set-u32 end-4 4294967295", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"flip 2 3", {0, 1, 0xFD, 0xFC, 0xFB, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"flip end-1", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF0}},
        {"flip 0 0", Sample()},
        // Offsets from the end count from the file as the earlier actions left it.
        {"truncate 8 set-u32 end-4 0", {0, 1, 2, 3, 0, 0, 0, 0}},
        {"flip 1 flip 1", Sample()},
    };
    for (const Case& c : cases) {
        Bytes bytes = Sample();
        EXPECT_EQ(Damage(c.actions, &bytes), "") << c.actions;
        EXPECT_EQ(bytes, c.expected) << c.actions;
    }
    // Halving an odd length rounds down.
    Bytes odd = Sample(15);
    EXPECT_EQ(Damage("truncate half", &odd), "");
    // 15 halves to 7, keeping bytes 0 to 6.
    EXPECT_EQ(odd, Sample(7));
}

TEST(DamageTest, SeededFlipsChangeCountDistinctBytesInsideTheRangeTheSameWayEachRun)
{
    // Every byte starts as 0x5A so any flip shows as a difference.
    const Bytes original(256, 0x5A);
    auto changed = [&](const Bytes& b) {
        std::vector<size_t> at;
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i] != original[i])
                at.push_back(i);
        // Positions come out in ascending order, so front and back are the lowest and highest.
        return at;
    };

    Bytes first = original;
    // Seed 7, count 12, range from 40 up to but not including 104.
    ASSERT_EQ(Damage("flip-seeded 7 12 40 104", &first), "");
    const std::vector<size_t> positions = changed(first);
    ASSERT_EQ(positions.size(), 12u);  // distinct, and never xor-ed with zero
    EXPECT_GE(positions.front(), 40u);
    EXPECT_LT(positions.back(), 104u);

    Bytes again = original;
    ASSERT_EQ(Damage("flip-seeded 7 12 40 104", &again), "");
    // The same seed must give the same bytes.
    EXPECT_EQ(again, first);

    Bytes otherSeed = original;
    ASSERT_EQ(Damage("flip-seeded 8 12 40 104", &otherSeed), "");
    // For these two seeds, the positions picked differ.
    EXPECT_NE(changed(otherSeed), positions);

    // A count as large as the range changes every byte of it and no other.
    Bytes whole = original;
    // end-16 to end on 256 bytes is 240 up to 256, exactly 16 bytes.
    ASSERT_EQ(Damage("flip-seeded 1 16 end-16 end", &whole), "");
    const std::vector<size_t> all = changed(whole);
    ASSERT_EQ(all.size(), 16u);
    // Sixteen distinct changes in a range of 16, the first at 240, mean bytes 240 to 255 all
    // changed.
    EXPECT_EQ(all.front(), 240u);
}

TEST(DamageTest, BadWordsAndActionsThatDoNotFitAreRefusedWithAReason)
{
    struct Case {
        const char* actions;
        const char* error;  // part of the expected message
    };
    // Numbers past their width are refused: 99999999999999999999 does not fit 64 bits, 0x100000000
    // does not fit 32, and 18446744073709551615 is the largest 64-bit value, so offset plus count
    // would wrap. set-u32 13 needs bytes 13 to 16 of a 16-byte file, and end-17 lies before the
    // start.
    const Case cases[] = {
        {"", "parse: no action given"},
        {"shred", "parse: unknown action \"shred\""},
        {"truncate", "parse: truncate: missing length"},
        {"truncate -1", "parse: truncate: bad length \"-1\""},
        {"truncate 12x", "bad length \"12x\""},
        {"truncate 0x", "bad length \"0x\""},
        {"truncate 99999999999999999999", "bad length"},
        {"set-u32 4", "parse: set-u32: missing value"},
        {"set-u32 4 0x100000000", "bad value"},
        {"set-u32 end- 1", "bad offset \"end-\""},
        {"flip-seeded 1 2 3", "missing range end"},
        {"truncate 17", "apply: \"truncate 17\": cannot truncate to 17 bytes (the file has 16 bytes)"},
        {"set-u32 13 0", "apply: \"set-u32 13 0\": offset 13 leaves no room for 4 bytes"},
        {"set-u32 end-17 0", "offset end-17 leaves no room"},
        {"flip 16", "offset 16 leaves no room for 1 bytes"},
        {"flip 10 7", "leaves no room for 7 bytes"},
        {"flip 0 18446744073709551615", "leaves no room"},
        {"flip-seeded 1 5 8 12", "cannot pick 5 distinct bytes from a range of 4"},
        {"flip-seeded 1 1 12 8", "range 12 to 8 is not inside the file"},
        {"flip-seeded 1 1 0 17", "is not inside the file"},
        // A later action sees the file the earlier ones left.
        {"truncate 2 set-u32 0 0", "offset 0 leaves no room for 4 bytes (the file has 2 bytes)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh 16-byte sample.
        Bytes bytes = Sample();
        EXPECT_NE(Damage(c.actions, &bytes).find(c.error), std::string::npos)
            << c.actions << " gave: " << Damage(c.actions, &bytes);
    }
}

// ---------------------------------------------------------------- the command line

ToolProcessRun RunTool(const TempDirectory& dir, std::vector<std::string> args)
{
    // Runs the built bvdamage with dir as its working folder.
    return RunToolProcess(BVDAMAGE_PATH, dir.Path(), std::move(args));
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads every byte as is, whitespace included.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DamageToolTest, RewritesTheFileOnlyWhenEveryActionApplies)
{
    TempDirectory dir("bvdamage");
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir / "data.pak";
    WriteBytes(file, Sample());

    // set-u32 writes FF FF FF FF over bytes 0 to 3, then truncate keeps the first 6 bytes.
    ToolProcessRun run = RunTool(dir, {file, "set-u32", "0", "0xFFFFFFFF", "truncate", "6"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(file), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4, 5}));

    // The first action fits, the second does not: nothing is written.
    run = RunTool(dir, {file, "empty", "flip", "0"});
    EXPECT_EQ(run.status, 1);
    // The report names the tool, the file and the quoted action before the reason.
    EXPECT_NE(run.err.find("bvdamage: " + file + ": \"flip 0\": offset 0 leaves no room"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the file is unchanged"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4, 5}));

    // Wrong command lines: usage and status 2, the file untouched.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {file}, {"--help"}, {file, "truncate", "lots"}, {file, "flip"}}) {
        // Usage errors and --help give status 2, unlike actions that do not fit, which give 1.
        run = RunTool(dir, args);
        // The last word names the failing case in the message.
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(run.err.find("usage: bvdamage FILE ACTION..."), std::string::npos) << run.err;
    }
    // None of the refused runs changed the file.
    EXPECT_EQ(ReadBytes(file), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4, 5}));

    // A missing file or a folder is refused, not created.
    run = RunTool(dir, {dir / "missing.pak", "empty"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.pak"));
    // The temporary folder itself is not a regular file either.
    run = RunTool(dir, {dir.Path(), "empty"});
    EXPECT_EQ(run.status, 1);

    // Nothing is left beside the file (and the tool's captured output).
    size_t entries = 0;
    // Counts everything in the folder but the two captured output files; only data.pak may be
    // there, so a rewrite leaves no extra file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        entries += entry.path().filename() != "tool.stdout" && entry.path().filename() != "tool.stderr";
    EXPECT_EQ(entries, 1u);
}

}  // namespace
