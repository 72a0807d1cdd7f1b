// Files of the platform layer: open, positioned reads, size and times.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "support/TempDirectory.h"
#include "win32/File.h"
#include "win32/Sync.h"

namespace {

// Fixture for the file tests. SetUp writes the ten bytes "0123456789" into a fresh temporary
// directory, and each test opens that file through the platform CreateFileA.
class FileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The temporary directory must exist before anything is written into it, so a failure
        // stops the test here.
        ASSERT_TRUE(m_temp.Ok());
        // The file is written with stdio, so its contents do not depend on the File layer under
        // test.
        FILE* f = fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite("0123456789", 1, 10, f);
        fclose(f);
    }
    // Opens read-only and only if the file already exists, so a missing path fails rather than
    // being created. On failure it returns INVALID_HANDLE_VALUE and the reason is left in
    // GetLastError.
    HANDLE Open(const std::string& path)
    {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_READONLY, nullptr);
    }
    // Members initialise in declaration order, so m_temp must stay above m_dir and m_path, which
    // read its path.
    TempDirectory m_temp{"win32_file"};
    const std::string m_dir = m_temp.Path();
    const std::string m_path = m_temp / "ten.bin";
};

TEST_F(FileTest, OpenFailuresSetTheError)
{
    EXPECT_EQ(Open(m_dir + "/missing.bin"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // m_path names a regular file, so a path below it fails as path-not-found, not file-not-found.
    EXPECT_EQ(Open(m_path + "/below"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The directory itself exists but cannot be opened as a file, so this fails with access
    // denied.
    EXPECT_EQ(Open(m_dir), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, ReadsAtOffsetsUpToTheEnd)
{
    HANDLE h = Open(m_path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // high is preset to 7 so the test proves GetFileSize writes 0 into it rather than leaving it
    // untouched.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    // Each row gives an offset, a requested count, the expected return value, the byte count and
    // the bytes read.
    const struct {
        DWORD offset, count;
        BOOL ok;
        DWORD read;
        const char* bytes;
    } cases[] = {
        {0, 4, TRUE, 4, "0123"},
        {6, 4, TRUE, 4, "6789"},
        {8, 4, TRUE, 2, "89"},   // meets the end: fewer bytes
        {10, 1, FALSE, 0, ""},   // starts at the end
        {99, 1, FALSE, 0, ""},
        {3, 0, TRUE, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[16] = {};
        OVERLAPPED ov = {};
        ov.Offset = c.offset;
        // read is preset to 123 so a failing read must still reset it to 0.
        DWORD read = 123;
        // OVERLAPPED.Offset places each read, so rows do not depend on a file pointer. For
        // example, offset 8 with count 4 on the 10-byte file returns TRUE with 2 bytes, "89".
        EXPECT_EQ(ReadFile(h, buffer, c.count, &read, &ov), c.ok) << c.offset;
        EXPECT_EQ(read, c.read) << c.offset;
        EXPECT_EQ(std::string(buffer, read), c.bytes) << c.offset;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
        }
    }
    // An open file handle waits as already signalled.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
    DWORD read = 0;
    char b;
    // After CloseHandle, the same handle value must be refused both by ReadFile and by
    // GetFileSize.
    EXPECT_FALSE(ReadFile(h, &b, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FileTest, LastWriteTimesCompare)
{
    HANDLE h = Open(m_path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME written = {};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    EXPECT_EQ(CompareFileTime(&written, &written), 0);
    FILETIME later = written;
    // Adding 1 to the high word makes later exactly 2^32 ticks after written.
    later.dwHighDateTime += 1;
    EXPECT_EQ(CompareFileTime(&later, &written), 1);
    EXPECT_EQ(CompareFileTime(&written, &later), -1);
    // After 2000-01-01 in 100 ns ticks since 1601.
    EXPECT_GT((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime, 125911584000000000ull);
    CloseHandle(h);
}

}  // namespace
