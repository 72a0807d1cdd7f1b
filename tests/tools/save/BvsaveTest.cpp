// bvsave: a save written from the text form against a hand-worked byte
// image, and the inspector refusing what the game's load refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDirectory.h"
#include "support/ToolProcess.h"

namespace {

// Runs the bvsave tool as a child process inside a temporary directory and checks its two
// directions against each other. Written() writes a text form with the usual keys and turns it
// into save0.sav with --write. The tests compare that file's 1152 bytes, a 128-byte title area and
// a 1024-byte data block, with an image built by hand, and check that --list prints the form back.
// Damaged copies of the good file must make --list exit with status 1 and a given message. Bad
// forms must make --write fail and name form.txt(1).
typedef std::vector<uint8_t> Bytes;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a little-endian 32-bit value from four bytes. The top byte is widened to uint32_t first,
// because shifting a promoted int left by 24 would overflow for bytes of 0x80 and above. The
// caller must keep at + 3 inside the buffer.
uint32_t Word(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

class BvsaveTest : public testing::Test {
protected:
    // Every test writes its files into m_dir, so a directory that could not be made stops the test
    // here, before later paths point nowhere.
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
    ToolProcessRun Run(std::vector<std::string> args) { return RunToolProcess(BVSAVE_PATH, m_dir.Path(), std::move(args)); }
    std::string Path(const char* name) const { return m_dir.Path() + "/" + name; }
    // A save written from a form of all the usual keys.
    Bytes Written()
    {
        // One key per line, and the tool accepts the '#' comment line. Each value is picked to
        // land on its own nonzero byte in the hand-worked image.
        WriteText(Path("form.txt"), "# a finished game\ntitle My Save\ndifficulty 2\nlives 5\nlastlevel 3\nflag 16\n"
                                    "level 3 1 100 2 1 1\nmoney 500\ngallery 7 0xABC\ntotaltime 10\n");
        // A failed write is recorded but the test goes on. The file read back is then empty, so
        // the caller's size check fails instead.
        EXPECT_EQ(Run({"--write", Path("save0.sav"), Path("form.txt")}).status, 0);
        return ReadBytes(Path("save0.sav"));
    }

    TempDirectory m_dir{"bvsave"};
};

}  // namespace

TEST_F(BvsaveTest, WritesTheHandWorkedImage)
{
    const Bytes file = Written();
    ASSERT_EQ(file.size(), 128u + 1024u);
    // Starts from all zeros, so any byte the form does not set must stay zero in the written file.
    Bytes expected(1152, 0);
    const std::string title = "My Save";
    std::copy(title.begin(), title.end(), expected.begin());
    // b is where the 1024-byte data block begins, right after the 128-byte title area.
    const size_t b = 128;
    // The stamp is checked against the inspector below; the rest by hand.
    for (int i = 0; i < 4; ++i)
        expected[b + i] = file[b + i];
    expected[b + 4] = 1;            // version
    expected[b + 9] = 2;            // difficulty
    expected[b + 10] = 5;           // lives
    expected[b + 12] = 3;           // last level
    expected[b + 18] = 0x01;        // flag 16: bit 16 of the word at 16
    expected[b + 80] = 1;           // level 3 (8 + 12 + 60): cleared
    expected[b + 84] = 100;         // money
    expected[b + 88] = 2;           // small
    expected[b + 92] = 1;           // large
    expected[b + 96] = 1;           // red
    // Multi-byte values are little-endian: 500 is 0x01F4, stored as F4 then 01.
    expected[b + 192] = 0xF4;       // 500
    expected[b + 193] = 0x01;
    // 0xABC is stored the same way, low byte first: BC then 0A.
    expected[b + 228] = 0xBC;       // gallery 7
    expected[b + 229] = 0x0A;
    expected[b + 248] = 10;         // total play time
    for (int i = 256; i < 264; ++i) // no best time yet
        expected[b + i] = 0xFF;
    EXPECT_EQ(file, expected);

    const ToolProcessRun list = Run({"--list", Path("save0.sav")});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("title \"My Save\""), std::string::npos);
    // The listing labels the stamp as this build's, which covers the four stamp bytes copied from
    // the file rather than worked by hand.
    EXPECT_NE(list.out.find("(this build)"), std::string::npos);
    EXPECT_NE(list.out.find("level 3 1 100 2 1 1"), std::string::npos);
    EXPECT_NE(list.out.find("gallery 7 0xABC"), std::string::npos);
}

TEST_F(BvsaveTest, ListRefusesWhatTheLoadRefuses)
{
    const Bytes good = Written();
    struct Case {
        const char* name;
        size_t at;       // byte changed (or ~0 for none)
        uint8_t value;   // its new value (the stamp's byte is flipped by it)
        // Added to the file size before writing: -1 drops the last byte, +1 appends a zero, and
        // -1152 leaves an empty file.
        int sizeChange;
        const char* text;
    };
    const Case cases[] = {
        {"short", ~size_t(0), 0, -1, "holds 1151 bytes, not 1152"},
        {"long", ~size_t(0), 0, +1, "holds more than 1152 bytes"},
        {"empty", ~size_t(0), 0, -1152, "holds 0 bytes"},
        {"other stamp", 128, 0x55, 0, "Load is invalid! Clear the save data"},
        {"difficulty 4", 128 + 9, 4, 0, "difficulty 4 is not < 4"},
        {"last level 7", 128 + 12, 7, 0, "last level 7 is not < 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        // Offset 128 is the first stamp byte. XOR with a nonzero value makes it differ from
        // whatever stamp the tool wrote, which a fixed replacement value could not promise.
        if (c.at == 128)
            bytes[c.at] ^= c.value;
        else if (c.at != ~size_t(0))
            bytes[c.at] = c.value;
        // The int is converted to size_t, so 1152 + size_t(-1) wraps to 1151. Cases with
        // sizeChange 0 keep the size, and new bytes are zero.
        bytes.resize(bytes.size() + c.sizeChange, 0);
        WriteBytes(Path("bad.sav"), bytes);
        const ToolProcessRun run = Run({"--list", Path("bad.sav")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }
    // Version 0 data is taken whatever its stamp.
    Bytes old = good;
    old[128] ^= 0x55;
    // The version sits at b + 4. Setting it to zero, with the other version bytes already zero,
    // makes the whole version word 0, as the Word check below confirms.
    old[128 + 4] = 0;
    WriteBytes(Path("old.sav"), old);
    EXPECT_EQ(Run({"--list", Path("old.sav")}).status, 0);
    EXPECT_EQ(Word(old, 128 + 4), 0u);
}

TEST_F(BvsaveTest, WriteRefusesBadForms)
{
    // Each form has one bad line, so every error must point at form.txt(1). The last title is 129
    // characters, one more than the 128-byte title area.
    const char* const forms[] = {"colour blue\n", "level 7 1 0 0 0 0\n", "difficulty 256\n", "gallery 8 1\n",
                                 "money -1\n",    "flag 32\n",           "lives\n",
                                 "title 0123456789012345678901234567890123456789012345678901234567890123456789"
                                 "01234567890123456789012345678901234567890123456789012345678\n"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        WriteText(Path("form.txt"), form);
        const ToolProcessRun run = Run({"--write", Path("out.sav"), Path("form.txt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("form.txt(1)"), std::string::npos) << run.err;
    }
    // Giving no file arguments is a usage error and returns status 2, not the 1 used for bad data.
    EXPECT_EQ(Run({"--list"}).status, 2);
}
