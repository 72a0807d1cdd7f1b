/*
 * Tests the profile-string functions of the Win32 layer against a settings.ini in a fresh
 * temporary directory. The fixture writes and reads the file's raw bytes, so each test sets exact
 * contents and checks the exact bytes written back. The tests cover reads with case-insensitive
 * names and fallbacks, in-place updates and deletions, line endings, refused names and values, and
 * listings of section and key names.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDirectory.h"
#include "win32/Win32.h"

namespace {

class IniTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.Ok()); }
    // Binary mode keeps "\r\n" exactly as given; the unnamed stream closes at the end of the
    // statement, so the file is complete before the next call reads it.
    void Write(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }
    std::string Read() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Checks that the returned length matches the terminated string, so every read also tests the
    // count. The buffer holds 256 bytes, so any size up to that is safe to pass.
    std::string Get(const char* section, const char* key, const char* fallback = "none", DWORD size = 100)
    {
        char out[256];
        DWORD length = GetPrivateProfileStringA(section, key, fallback, out, size, m_file.c_str());
        EXPECT_EQ(length, std::string(out).size());
        return out;
    }
    // Skips names starting with '.', which drops "." and ".." and leaves only real files.
    int FilesInDir() const
    {
        int count = 0;
        DIR* dir = opendir(m_dir.c_str());
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
        return count;
    }

    // Declared first so it is constructed before m_dir and m_file, which take their paths from it.
    TempDirectory m_temp{"ini"};
    const std::string m_dir = m_temp.Path();
    const std::string m_file = m_temp / "settings.ini";
};

}  // namespace

TEST_F(IniTest, ReadsValuesByCaseInsensitiveNamesWithDefaultsForTheRest)
{
    Write("; settings\r\n[Window]\r\n  X = 120 \r\ny=\"  spaced  \"\r\nempty=\r\n[other]\r\nx=999\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"window", "x", "100", "120"},      // names ignore case, blanks trimmed
        {"WINDOW", "Y", "100", "  spaced  "},  // quotes keep inner blanks
        {"window", "empty", "7", ""},       // present but empty is not missing
        {"window", "z", "0", "0"},          // missing key
        {"missing", "x", "100", "100"},     // missing section
        {"other", "x", "0", "999"},         // sections do not bleed into each other
        {"window", "z", "def  ", "def"},    // trailing blanks of a default are dropped
        {"window", "z", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.fallback), c.expected) << c.section << "." << c.key;

    // Size 3 leaves room for two characters and the terminator, so "120" becomes "12".
    EXPECT_EQ(Get("window", "x", "", 3), "12");  // cut to fit, terminated
    EXPECT_EQ(GetPrivateProfileIntA("other", "x", 5, m_file.c_str()), 999u);
    EXPECT_EQ(GetPrivateProfileIntA("other", "nope", 5, m_file.c_str()), 5u);
}

TEST_F(IniTest, MissingFileGivesDefaults)
{
    EXPECT_EQ(Get("window", "x", "100"), "100");
}

TEST_F(IniTest, WritesUpdateInPlaceAndKeepEverythingElse)
{
    Write("; keep me\n[window]\nx=1\n\n[other]\na=b\n");
    ASSERT_TRUE(WritePrivateProfileStringA("window", "x", "250", m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("window", "fakeFullScreen", "0", m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("fresh", "k", "v", m_file.c_str()));
    EXPECT_EQ(Read(), "; keep me\n[window]\nx=250\nfakeFullScreen=0\n\n[other]\na=b\n\n[fresh]\nk=v\n");

    // A null value deletes the key; a null key deletes the whole section, here with the blank line
    // after it.
    ASSERT_TRUE(WritePrivateProfileStringA("window", "x", nullptr, m_file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("other", nullptr, nullptr, m_file.c_str()));
    EXPECT_EQ(Read(), "; keep me\n[window]\nfakeFullScreen=0\n\n[fresh]\nk=v\n");
    EXPECT_EQ(FilesInDir(), 1);  // no temporary file left behind
}

TEST_F(IniTest, CreatesTheFileAndKeepsItsLineEndings)
{
    // A new file gets "\n" endings; an existing file written with "\r\n" keeps them on the added
    // line.
    ASSERT_TRUE(WritePrivateProfileStringA("window", "x", "100", m_file.c_str()));
    EXPECT_EQ(Read(), "[window]\nx=100\n");
    Write("[window]\r\nx=1\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("window", "y", "2", m_file.c_str()));
    EXPECT_EQ(Read(), "[window]\r\nx=1\r\ny=2\r\n");
}

TEST_F(IniTest, RefusesNamesAndValuesThatWouldBreakTheFile)
{
    Write("[window]\nx=1\n");
    EXPECT_FALSE(WritePrivateProfileStringA("win]dow", "x", "1", m_file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("window", "a=b", "1", m_file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("window", "x", "1\n[evil]", m_file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "x", "1", m_file.c_str()));
    EXPECT_EQ(Read(), "[window]\nx=1\n");
    // Fails because the parent directory does not exist.
    EXPECT_FALSE(WritePrivateProfileStringA("window", "x", "1", (m_dir + "/no/such/dir.ini").c_str()));
}

TEST_F(IniTest, ListsSectionsAndKeys)
{
    Write("[a]\nx=1\ny=2\n[b]\n");
    char out[64];
    // A null section lists the section names, each terminated by a NUL; the returned length of 4
    // covers both names and their terminators.
    DWORD length = GetPrivateProfileStringA(nullptr, nullptr, "", out, sizeof(out), m_file.c_str());
    EXPECT_EQ(std::string(out, length), std::string("a\0b\0", 4));
    length = GetPrivateProfileStringA("a", nullptr, "", out, sizeof(out), m_file.c_str());
    EXPECT_EQ(std::string(out, length), std::string("x\0y\0", 4));
    // With 3 bytes only "x" fits before the final double terminator, so the length is 1.
    length = GetPrivateProfileStringA("a", nullptr, "", out, 3, m_file.c_str());
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(out[1], '\0');
    EXPECT_EQ(out[2], '\0');
}
