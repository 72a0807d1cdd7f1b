// The package writer, its directory reader and the string-table compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ltb/LtbWriter.h"
#include "pak/Lookup3.h"
#include "pak/PakFormat.h"
#include "pak/PakReader.h"
#include "pak/PakWriter.h"

namespace {

using bvtools::PakWriter;

// Copies four bytes at 'at' into a word in host byte order, so the offset need not be aligned. b
// must hold at least at + 4 bytes.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

// Same as U32At for an eight-byte value. Used for the LTB table's 64-bit offsets.
uint64_t U64At(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v;
    memcpy(&v, &b[at], 8);
    return v;
}

// Compares against fixed expected hashes: an empty key and a 30-character sentence, each under two
// seeds. The length argument is the character count, so no terminator is hashed.
TEST(Lookup3, MatchesTheReferenceValues)
{
    EXPECT_EQ(bvtools::Lookup3("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(bvtools::Lookup3("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    EXPECT_EQ(bvtools::Lookup3("Four score and seven years ago", 30, 0), 0x17770551u);
    EXPECT_EQ(bvtools::Lookup3("Four score and seven years ago", 30, 1), 0xcd628161u);
}

TEST(PakWriter, LaysOutEntriesSlotsAndReservedRecords)
{
    PakWriter w;
    // Entries begin at byte 8, after the directory header. An entry's size grows with its name
    // length in 8-byte steps: 7 characters take 32 bytes and 8 take 40, so the offsets run 8, 40
    // and 80.
    ASSERT_TRUE(w.AddFile("a:bcdef", {1, 2, 3}));       // 7 characters: 32-byte entry
    // An empty file still gets an entry and a slot.
    ASSERT_TRUE(w.AddFile("a:bcdefg", {}));             // 8 characters: 40-byte entry
    ASSERT_TRUE(w.AddFile("a:x", std::vector<uint8_t>(100, 7)));
    const std::vector<uint8_t> img = w.Build();

    bvtools::PakDirectory dir;
    std::string error;
    ASSERT_TRUE(bvtools::ReadPakDirectory(img, &dir, &error)) << error;
    ASSERT_EQ(dir.fileCount, 3u);
    EXPECT_EQ(dir.entries[0].entryOffset, 8u);
    EXPECT_EQ(dir.entries[1].entryOffset, 8u + 32u);
    EXPECT_EQ(dir.entries[2].entryOffset, 8u + 32u + 40u);
    EXPECT_EQ(dir.dataOffset % bvtools::kPakSlotAlign, 0u);
    for (const bvtools::PakDirEntry& e : dir.entries) {
        EXPECT_EQ(e.slotOffset % bvtools::kPakSlotAlign, 0u);
        EXPECT_EQ(e.storedHash, bvtools::NameHash(e.name));
    }
    // DataOffset adds the entry's slot to the directory's data offset. The first file's bytes {1,
    // 2, 3} put 3 at index 2.
    EXPECT_EQ(img[dir.entries[0].DataOffset(dir.dataOffset) + 2], 3);
    EXPECT_EQ(img[dir.entries[2].DataOffset(dir.dataOffset) + 99], 7);
    // The 100-byte last file is followed by 12 bytes of padding, so it ends at 112 = 7 x 16 bytes
    // past its slot.
    EXPECT_EQ(img.size(), dir.entries[2].DataOffset(dir.dataOffset) + 100 + 12);  // padded to 16
}

TEST(PakWriter, RefusesNamesTheEngineCannotUse)
{
    PakWriter w;
    std::string error;
    // A name needs a package, a colon and a non-empty file part.
    EXPECT_FALSE(w.AddFile("nocolon", {}, &error));
    EXPECT_FALSE(w.AddFile(":file", {}, &error));
    EXPECT_FALSE(w.AddFile("pkg:", {}, &error));
    // "p:" plus 126 characters makes 128 characters, which is refused, and the error names the
    // limit of 127. The same prefix with 125 characters makes exactly 127 and is accepted.
    EXPECT_FALSE(w.AddFile("p:" + std::string(126, 'x'), {}, &error));
    EXPECT_NE(error.find("127"), std::string::npos);
    EXPECT_TRUE(w.AddFile("p:" + std::string(125, 'x'), {}, &error));
    EXPECT_TRUE(w.AddFile("p:one", {}, &error));
    // A name already added is refused.
    EXPECT_FALSE(w.AddFile("p:one", {}, &error));
}

TEST(PakWriter, AddsFoldersUnderTheirPackageNames)
{
    namespace fs = std::filesystem;
    // The process id in the folder name keeps parallel runs apart. Any leftovers from an earlier
    // run are removed first.
    const fs::path root = fs::temp_directory_path() / ("bvpak_test_" + std::to_string(getpid()));
    fs::remove_all(root);
    std::string error;
    ASSERT_TRUE(bvtools::WriteWholeFile((root / "src/b.txt").string(), {'b'}, &error)) << error;
    ASSERT_TRUE(bvtools::WriteWholeFile((root / "src/sub/a.txt").string(), {'a'}, &error)) << error;
    ASSERT_TRUE(bvtools::WriteWholeFile((root / "eng/enginetext.ltb").string(), {'e'}, &error)) << error;

    PakWriter w;
    // Files are named package:relative path with '/' separators, in sorted order, so b.txt comes
    // before sub/a.txt. The package name is the pak file name without its folder and extension.
    ASSERT_TRUE(w.AddFolder((root / "src").string(), bvtools::PackageNameOf("out/autoload.pak"), &error));
    ASSERT_TRUE(w.AddFolder((root / "eng").string(), "_engine", &error));
    ASSERT_EQ(w.Files().size(), 3u);
    EXPECT_EQ(w.Files()[0].name, "autoload:b.txt");
    EXPECT_EQ(w.Files()[1].name, "autoload:sub/a.txt");
    EXPECT_EQ(w.Files()[2].name, "_engine:enginetext.ltb");
    EXPECT_FALSE(w.AddFolder((root / "missing").string(), "x", &error));
    fs::remove_all(root);
}

TEST(PakReader, RefusesInconsistentDirectories)
{
    PakWriter w;
    ASSERT_TRUE(w.AddFile("a:one", {1, 2, 3, 4}));
    ASSERT_TRUE(w.AddFile("a:two", {5, 6}));
    const std::vector<uint8_t> good = w.Build();
    // Each case overwrites one word of a good two-file image. The data offset is at 0 and the
    // count at 4. Entries start at 8 with the slot at +16 and the size at +20. "a:one" has a
    // 32-byte entry, so the second entry starts at 40, and setting its slot to 0 overlaps the
    // first file.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"data offset past the end", 0, 0x7FFFFFFF},
        {"file count too large", 4, 1000},
        {"slot past the end", 8 + 16, 0x10000},
        {"size past the end", 8 + 20, 0xFFFFFFF0},
        {"overlapping slots", 8 + 32 + 16, 0},
        {"slot not 8-byte aligned", 8 + 16, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        memcpy(&bad[c.at], &c.value, 4);
        bvtools::PakDirectory dir;
        std::string error;
        EXPECT_FALSE(bvtools::ReadPakDirectory(bad, &dir, &error)) << c.what;
    }
}

TEST(LtbSource, CompilesRegionsIdsAndEscapes)
{
    bvtools::LtbTable table;
    std::string error;
    // '#' lines are skipped and @regions fixes the region order. "[ID]" opens a text whose region
    // lines may come in any order. After '=' leading and trailing blanks are trimmed, while the
    // escapes \n and \s keep a newline and a space. An id with no lines is empty in every region.
    ASSERT_TRUE(bvtools::ParseLtbSource("# texts\n"
                                        "@regions English French\n"
                                        "[HELLO]\n"
                                        "French = Bonjour\n"
                                        "English =  Hello\\nworld\\s \n"
                                        "[EMPTY]\n",
                                        &table, &error))
        << error;
    ASSERT_EQ(table.regions.size(), 2u);
    ASSERT_EQ(table.ids.size(), 2u);
    // texts is indexed [region][id].
    EXPECT_EQ(table.texts[0][0], "Hello\nworld ");
    EXPECT_EQ(table.texts[1][0], "Bonjour");
    EXPECT_EQ(table.texts[1][1], "");

    const std::vector<uint8_t> img = bvtools::BuildLtb(table);
    EXPECT_EQ(img[0], 0);
    EXPECT_EQ(U32At(img, 4), 2u);
    // The image holds a table of 64-bit text offsets at the offset stored in byte 16, with one
    // text per region and id (2 x 2 = 4). They are ordered region by region, so index = region x 2
    // + id.
    EXPECT_EQ(U32At(img, 8), 4u);
    // Text 1 of region 1 (index 3) is EMPTY in French.
    const uint64_t text = U64At(img, U64At(img, 16) + 8 * 3);
    EXPECT_EQ(img.at(text), 0);
    const uint64_t bonjour = U64At(img, U64At(img, 16) + 8 * 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img.at(bonjour))), "Bonjour");
}

TEST(LtbSource, ReportsTheLineOfAnError)
{
    const struct {
        const char* source;
        const char* line;
    } cases[] = {
        {"[A]\nEnglish = x\n", "line 1"},
        {"@regions English\n[A]\nGerman = x\n", "line 3"},
        {"@regions English\n[A]\n[A]\n", "line 3"},
        {"@regions English\nEnglish = x\n", "line 2"},
        {"@regions English\n[A]\nEnglish = x\nEnglish = y\n", "line 4"},
        {"@regions English\n[A]\nEnglish = bad\\q\n", "line 3"},
        {"@regions English\n[A]\njust text\n", "line 3"},
    };
    // Line numbers count from 1 and include the @regions line. The cases cover a text before
    // @regions, an unknown region, a repeated id, a region line outside an id, a repeated region
    // line, an unknown escape and a line without '='.
    for (const auto& c : cases) {
        bvtools::LtbTable table;
        std::string error;
        EXPECT_FALSE(bvtools::ParseLtbSource(c.source, &table, &error)) << c.source;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.source << " -> " << error;
    }
}

}  // namespace
