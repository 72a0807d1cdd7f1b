// The stand-in's remote storage, crash-safe writes, achievement display
// texts, overlay and failure switches.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "steam/SteamRemoteStorage.h"
#include "steam/SteamUserStats.h"
#include "support/SteamTestProfile.h"

namespace {

class SteamRemoteStorageTest : public testing::Test {
protected:
    // Each test starts with a fresh profile and a running API.
    void SetUp() override
    {
        ASSERT_TRUE(m_profile.Ok());
        ASSERT_TRUE(SteamAPI_Init());
    }
    // Removes any write-fail hook so one test's hook does not affect the next.
    void TearDown() override { steam::SetWriteFailHook(nullptr); }

    static std::string ReadText(const std::string& path)
    {
        std::string text;
        // The return value is ignored and the limit is 1 MiB; callers only compare the text.
        steam::ReadWholeFile(path.c_str(), &text, 1 << 20);
        return text;
    }
    static bool Exists(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }

    SteamTestProfile m_profile;
};

// -1 matches no step, so until a test picks a step the hook lets every step through.
int s_failStep = -1;
// Returning true makes the chosen step fail, as the tests below show.
bool FailAtChosenStep(steam::WriteStep step, const char*) { return step == s_failStep; }

}  // namespace

TEST_F(SteamRemoteStorageTest, SwitchesDriveTheInterfaces)
{
    ASSERT_NE(SteamRemoteStorage(), nullptr);
    // Cloud storage is off until SetCloudEnabled turns it on.
    EXPECT_FALSE(SteamRemoteStorage()->IsCloudEnabledForAccount());
    steam::SetCloudEnabled(true);
    EXPECT_TRUE(SteamRemoteStorage()->IsCloudEnabledForAccount());
    EXPECT_TRUE(SteamRemoteStorage()->IsCloudEnabledForApp());

    // With this switch set, each interface accessor checked below returns null.
    steam::SetApiMissing(true);
    EXPECT_EQ(SteamUser(), nullptr);
    EXPECT_EQ(SteamUserStats(), nullptr);
    EXPECT_EQ(SteamUtils(), nullptr);
    EXPECT_EQ(SteamFriends(), nullptr);
    EXPECT_EQ(SteamRemoteStorage(), nullptr);

    // A fresh start resets every switch.
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    ASSERT_NE(SteamRemoteStorage(), nullptr);
    EXPECT_FALSE(SteamRemoteStorage()->IsCloudEnabledForAccount());
    EXPECT_NE(SteamUser(), nullptr);

    SteamFriends()->ActivateGameOverlay("Achievements");
    // Counts overlay activations since the last Init.
    EXPECT_EQ(steam::GetOverlayActivations(), 1);
}

TEST_F(SteamRemoteStorageTest, RemoteFilesRoundTripAndRefuseEscapingNames)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    ASSERT_NE(storage, nullptr);
    const char data[] = "header and data";
    // "./save0.sav", "save0.sav" and ".\\save0.sav" all name the same file; the size includes the
    // terminator because sizeof is used.
    ASSERT_TRUE(storage->FileWrite("./save0.sav", data, sizeof(data)));
    EXPECT_TRUE(storage->FileExists("save0.sav"));  // "./" names the same file
    EXPECT_EQ(storage->GetFileSize(".\\save0.sav"), static_cast<int32_t>(sizeof(data)));
    char back[64] = {};
    EXPECT_EQ(storage->FileRead("./save0.sav", back, sizeof(back)), static_cast<int32_t>(sizeof(data)));
    EXPECT_STREQ(back, data);
    // A buffer smaller than the file still reads its first 4 bytes and returns 4.
    EXPECT_EQ(storage->FileRead("./save0.sav", back, 4), 4);
    // Remote files are stored in RemoteFolder on disk.
    EXPECT_TRUE(Exists(steam::RemoteFolder() + "/save0.sav"));

    // An empty name, a parent escape, an absolute path, a path that climbs above the root and a
    // folder name are each refused: the write fails and the read returns 0.
    for (const char* bad : {"", "../outside", "/etc/passwd", "a/../../b", "folder/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(storage->FileWrite(bad, data, sizeof(data)));
        EXPECT_EQ(storage->FileRead(bad, back, sizeof(back)), 0);
    }
    // No refused write created a file outside the remote folder.
    EXPECT_FALSE(Exists(m_profile.Root() + "/outside"));
    EXPECT_EQ(storage->FileRead("missing.sav", back, sizeof(back)), 0);
    // A negative size is refused.
    EXPECT_FALSE(storage->FileWrite("neg.sav", data, -1));
}

TEST_F(SteamRemoteStorageTest, AFailureAtAnyWriteStepLeavesTheOldFile)
{
    const std::string path = m_profile.Root() + "/file.bin";
    // The two pieces are written one after the other, 3 bytes then 4, giving "old-one".
    ASSERT_TRUE(steam::WriteFileAtomic(path.c_str(), "old", 3, "-one", 4));
    EXPECT_EQ(ReadText(path), "old-one");
    steam::SetWriteFailHook(&FailAtChosenStep);
    // The loop covers every step from kWriteStep_TempWrite to kWriteStep_Rename by integer value.
    for (int step = steam::kWriteStep_TempWrite; step <= steam::kWriteStep_Rename; ++step) {
        SCOPED_TRACE(step);
        s_failStep = step;
        int error = 0;
        EXPECT_FALSE(steam::WriteFileAtomic(path.c_str(), "new", 3, "-two", 4, &error));
        // Each failed step sets the optional error output to nonzero.
        EXPECT_NE(error, 0);
        EXPECT_EQ(ReadText(path), "old-one");
        // The failed write leaves the old contents in place and removes its ".tmp" file.
        EXPECT_FALSE(Exists(path + ".tmp"));
    }
    // A folder that cannot be synced is reported; the new file is in place.
    s_failStep = steam::kWriteStep_FolderSync;
    // A sync failure after the rename still returns false, though the new contents are already in
    // place.
    EXPECT_FALSE(steam::WriteFileAtomic(path.c_str(), "new", 3, "-two", 4));
    EXPECT_EQ(ReadText(path), "new-two");
    s_failStep = -1;
    // An empty first piece is accepted, so only the second piece is written.
    EXPECT_TRUE(steam::WriteFileAtomic(path.c_str(), "", 0, "third", 5));
    EXPECT_EQ(ReadText(path), "third");
}

TEST_F(SteamRemoteStorageTest, DisplayTextsComeFromTheTable)
{
    const std::string table = m_profile.Root() + "/table.txt";
    // Lines are split on "|" into key, name and description; the table also holds a comment, a
    // CRLF ending, an empty description, a line without separators and a line with an empty key.
    const char text[] = "# comment\nACH_A|First|Do the first thing.\r\nACH_B|Second|\nbroken line\n|x|y\n";
    ASSERT_TRUE(steam::WriteFileAtomic(table.c_str(), text, sizeof(text) - 1, nullptr, 0));
    ASSERT_TRUE(steam::LoadAchievementTable(table.c_str()));
    ISteamUserStats* stats = SteamUserStats();
    ASSERT_NE(stats, nullptr);
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACH_A", "name"), "First");
    // The trailing CR is dropped from the description.
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACH_A", "desc"), "Do the first thing.");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACH_B", "desc"), "");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACH_C", "name"), "");
    // Only "name" and "desc" come from the table; other attributes, unknown keys and a null key
    // all give an empty string.
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("ACH_A", "hidden"), "");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute(nullptr, "name"), "");
    // A table file that does not exist fails to load.
    EXPECT_FALSE(steam::LoadAchievementTable((m_profile.Root() + "/none.txt").c_str()));
}

TEST_F(SteamRemoteStorageTest, ReadWholeFileRefusesLongFiles)
{
    const std::string path = m_profile.Root() + "/long.bin";
    ASSERT_TRUE(steam::WriteFileAtomic(path.c_str(), "0123456789", 10, nullptr, 0));
    std::string out;
    // A limit equal to the file's 10 bytes succeeds; 9 is refused, and so is a missing file.
    EXPECT_TRUE(steam::ReadWholeFile(path.c_str(), &out, 10));
    EXPECT_EQ(out, "0123456789");
    EXPECT_FALSE(steam::ReadWholeFile(path.c_str(), &out, 9));
    EXPECT_FALSE(steam::ReadWholeFile((path + "x").c_str(), &out, 100));
}
