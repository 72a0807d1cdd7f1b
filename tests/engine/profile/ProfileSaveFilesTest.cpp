// The profile's save, load and list actions over a temporary profile folder:
// the file layout, round trips, refused files, interrupted writes, cloud
// copies, and the statistics answer that fills the achievement table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "profile/qmProfile.h"
#include "profile/qmProfileActionListPC.h"
#include "profile/qmProfileActionLoadPC.h"
#include "profile/qmProfileActionSavePC.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamRemoteStorage.h"
#include "steam/SteamUserStats.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"
#include "support/ProfileTestSession.h"

namespace {

// Reads up to 1 MiB (1 << 20 bytes) of the file; the return value of ReadWholeFile is ignored, so
// callers only compare the bytes that come back against what they expect.
std::string SaveFilesRead(const std::string& path)
{
    std::string bytes;
    steam::ReadWholeFile(path.c_str(), &bytes, 1 << 20);
    return bytes;
}

// A successful stat means the path exists, which is how the tests check that a save, a thumbnail
// or a ".tmp" leftover is present or absent.
bool SaveFilesExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void SaveFilesWrite(const std::string& path, const std::string& bytes)
{
    // ASSERT_TRUE in a void helper only returns from the helper, so a failed write is recorded as
    // a fatal failure while the calling test goes on running.
    ASSERT_TRUE(steam::WriteFileAtomic(path.c_str(), bytes.data(), bytes.size(), nullptr, 0));
}

std::vector<u8> SaveFilesPattern(size_t size, u8 seed)
{
    // Byte i is seed + 7 * i cut to 8 bits; with seed 5 that gives 5, 12, 19 and so on. Different
    // seeds let a test tell an old save from a new one of the same size.
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(seed + i * 7);
    return bytes;
}

// This is the write step at which SaveFilesFailHook reports a failure. The value -1 matches no
// step, and TearDown puts it back to -1 and removes the hook, so later tests write normally.
int s_saveFilesFailStep = -1;
bool SaveFilesFailHook(steam::WriteStep step, const char*) { return step == s_saveFilesFailStep; }

const char* SaveFilesAchievementName(u32 index)
{
    // Achievement indices 0 to 2 map to API names and any higher index gives nullptr; the
    // statistics test sets the achievement count to 3 to match.
    static const char* const names[] = {"ACH_A", "ACH_B", "ACH_C"};
    return index < 3 ? names[index] : nullptr;
}

class ProfileSaveFilesTest : public testing::Test {
protected:
    // A fatal failure in SetUp stops gtest from running the test body, so no test runs against a
    // session that failed to start.
    void SetUp() override { ASSERT_TRUE(m_session.Ok()); }
    void TearDown() override
    {
        steam::SetWriteFailHook(nullptr);
        s_saveFilesFailStep = -1;
    }
    qmProfile* Profile() { return m_session.Profile(); }

    // Runs one save to completion; its result.
    s32 Save(u32 slot, const std::vector<u8>& data, const char* title, const char* thumb = "")
    {
        // The action is a local object queued by its address, so RunUntilIdle has to finish it
        // before this function returns and the object goes out of scope.
        qmProfileActionSave save(Profile(), data.data(), static_cast<u32>(data.size()), slot, title, thumb);
        qmProfileManager::QueueAction(&save);
        ProfileTestSession::RunUntilIdle();
        return save.GetResult();
    }
    s32 Load(u32 slot, std::vector<u8>* into)
    {
        // The load writes straight into the vector's buffer and passes the vector's size as the
        // data length. The refused-file cases show that only a file of exactly 128 header bytes
        // plus that many data bytes is accepted.
        qmProfileActionLoad load(Profile(), into->data(), static_cast<u32>(into->size()), slot);
        qmProfileManager::QueueAction(&load);
        ProfileTestSession::RunUntilIdle();
        return load.GetResult();
    }

    // The session supplies the profile under test, its temporary folder and the save paths; SetUp
    // checks that it started.
    ProfileTestSession m_session;
};

}  // namespace

TEST_F(ProfileSaveFilesTest, SaveFileIsTheTitleHeaderThenTheData)
{
    const std::string picture = m_session.Folder() + "/icon.png";
    SaveFilesWrite(picture, std::string("\x89PNG-ish", 8));
    const std::vector<u8> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Save(3, data, "Hello", picture.c_str()), qmProfileAction::kResult_Success);

    // Worked by hand: "Hello", 123 zero bytes, then the nine data bytes.
    std::string expected = "Hello";
    // "Hello" takes 5 bytes, so 123 zero bytes fill out the 128-byte title header. The nine data
    // bytes follow, for 137 bytes in all.
    expected.append(123, '\0');
    expected += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    EXPECT_EQ(SaveFilesRead(m_session.SavePath(3)), expected);
    // The thumbnail is copied byte for byte next to the save as save3.thumb.
    EXPECT_EQ(SaveFilesRead(m_session.Folder() + "/save3.thumb"), std::string("\x89PNG-ish", 8));
    // No temporary file is left behind once the atomic write has finished.
    EXPECT_FALSE(SaveFilesExists(m_session.SavePath(3) + ".tmp"));
    EXPECT_STREQ(Profile()->GetSlotTitle(3), "Hello");
    // The headers are stale: the next frame lists the slots again.
    EXPECT_TRUE(Profile()->IsSaveListNeeded() || Profile()->GetListAction() != nullptr);
}

TEST_F(ProfileSaveFilesTest, LongTitlesKeep127CharactersAndAMissingThumbnailIsReported)
{
    const std::string title(200, 'T');
    DebugOutputCapture debug;
    EXPECT_EQ(Save(0, SaveFilesPattern(16, 1), title.c_str(), "/no/such/icon.png"), qmProfileAction::kResult_Success);
    const std::string bytes = SaveFilesRead(m_session.SavePath(0));
    // The file is one fixed 128-byte header plus the 16 data bytes, whatever the title's length.
    ASSERT_EQ(bytes.size(), 128u + 16u);
    EXPECT_EQ(std::string(bytes.c_str()), std::string(127, 'T'));
    // The 200-character title is cut to 127 characters and a zero byte at index 127, so it never
    // spills into the data.
    EXPECT_EQ(bytes[127], '\0');
    // A thumbnail that cannot be copied does not fail the save; it only prints a debug message and
    // leaves no .thumb file.
    EXPECT_NE(debug.Text().find("Could not copy thumbnail"), std::string::npos);
    EXPECT_FALSE(SaveFilesExists(m_session.Folder() + "/save0.thumb"));
}

TEST_F(ProfileSaveFilesTest, SaveListLoadRoundTrip)
{
    const std::vector<u8> data = SaveFilesPattern(1024, 5);
    ASSERT_EQ(Save(2, data, "Slot two"), qmProfileAction::kResult_Success);
    // The list that follows the save re-reads the headers from the files.
    ProfileTestSession::RunUntilIdle();
    EXPECT_FALSE(Profile()->IsSaveListNeeded());
    EXPECT_STREQ(Profile()->GetSlotTitle(2), "Slot two");
    EXPECT_STREQ(Profile()->GetSlotTitle(1), "");

    // The 0xEE fill would show a short or partial copy.
    std::vector<u8> back(1024, 0xEE);
    EXPECT_EQ(Load(2, &back), qmProfileAction::kResult_Success);
    EXPECT_EQ(back, data);
    // An empty slot fails and leaves the destination alone.
    std::vector<u8> empty(1024, 0xEE);
    EXPECT_EQ(Load(1, &empty), qmProfileAction::kResult_Failure);
    EXPECT_EQ(empty, std::vector<u8>(1024, 0xEE));
}

TEST_F(ProfileSaveFilesTest, LoadListsTheSlotsFirstWhenTheHeadersAreStale)
{
    std::string file = "Written elsewhere";
    // Zero bytes pad the title out to the 128-byte header, and then 64 data bytes follow, matching
    // the load buffer below.
    file.resize(128, '\0');
    const std::vector<u8> data = SaveFilesPattern(64, 9);
    file.append(reinterpret_cast<const char*>(data.data()), data.size());
    SaveFilesWrite(m_session.SavePath(4), file);
    Profile()->SetSaveListNeeded(true);

    std::vector<u8> back(64, 0);
    qmProfileActionLoad load(Profile(), back.data(), 64, 4);
    qmProfileManager::QueueAction(&load);
    // After one frame the manager is running the list, and the load finishes only once the list is
    // done.
    ProfileTestSession::Frame();  // the load starts the list and steps aside
    EXPECT_EQ(qmProfileManager::GetCurrentAction()->GetKind(), qmProfileAction::kKind_List);
    ProfileTestSession::RunUntilIdle();
    EXPECT_EQ(load.GetResult(), qmProfileAction::kResult_Success);
    EXPECT_EQ(back, data);
    // The title comes from the header of a file that no save action wrote.
    EXPECT_STREQ(Profile()->GetSlotTitle(4), "Written elsewhere");
}

struct RefusedFileCase {
    const char* name;
    // The value ~size_t(0) is a marker that no value of dataBytes can reach as a real length.
    size_t dataBytes;  // after the 128-byte header; ~0 for no file
};

TEST_F(ProfileSaveFilesTest, MissingShortAndLongFilesFailAndLeaveTheDestination)
{
    // The load buffer holds 1024 bytes, so only 128 + 1024 would be accepted. The cases try no
    // file, an empty data part, one byte short, one byte long and far too long.
    const RefusedFileCase cases[] = {
        {"no file", ~size_t(0)}, {"header only", 0}, {"short", 1023}, {"long", 1025}, {"far too long", 5000},
    };
    for (const RefusedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_session.SavePath(1);
        // The file is removed each round, so the "no file" case never sees a file written by an
        // earlier case.
        unlink(path.c_str());
        if (c.dataBytes != ~size_t(0)) {
            std::string file = "Title";
            file.resize(128 + c.dataBytes, 'x');
            SaveFilesWrite(path, file);
        }
        // Listed first (a header makes the slot look used), then read.
        Profile()->SetSaveListNeeded(true);
        std::vector<u8> back(1024, 0x5A);
        EXPECT_EQ(Load(1, &back), qmProfileAction::kResult_Failure);
        // On failure the destination keeps its 0x5A fill byte for byte.
        EXPECT_EQ(back, std::vector<u8>(1024, 0x5A));
    }
}

TEST_F(ProfileSaveFilesTest, AnInterruptedSaveLeavesThePreviousSaveLoadable)
{
    const std::vector<u8> before = SaveFilesPattern(1024, 1);
    ASSERT_EQ(Save(0, before, "Before"), qmProfileAction::kResult_Success);
    // The hook is installed only after "Before" has been saved for real, so each failing round has
    // a good previous save to fall back on.
    steam::SetWriteFailHook(&SaveFilesFailHook);
    // The steps are counted as ints, so every value from TempWrite to Rename inclusive is made to
    // fail once.
    for (int step = steam::kWriteStep_TempWrite; step <= steam::kWriteStep_Rename; ++step) {
        SCOPED_TRACE(step);
        s_saveFilesFailStep = step;
        AssertRecorder asserts;
        EXPECT_EQ(Save(0, SaveFilesPattern(1024, 77), "After"), qmProfileAction::kResult_Failure);
        // The failed write is also reported through an assert whose text contains "Could not
        // write".
        EXPECT_TRUE(asserts.Saw("Could not write"));
        ProfileTestSession::RunUntilIdle();  // the list re-reads the old header
        EXPECT_STREQ(Profile()->GetSlotTitle(0), "Before");
        std::vector<u8> back(1024, 0);
        EXPECT_EQ(Load(0, &back), qmProfileAction::kResult_Success);
        EXPECT_EQ(back, before);
        // No ".tmp" file stays behind, even when the failure comes at the rename step.
        EXPECT_FALSE(SaveFilesExists(m_session.SavePath(0) + ".tmp"));
    }
}

TEST_F(ProfileSaveFilesTest, CloudSavesAreListedAndLoaded)
{
    steam::SetCloudEnabled(true);
    ASSERT_TRUE(Profile()->IsCloudEnabled());
    const std::vector<u8> data = SaveFilesPattern(1024, 3);
    ASSERT_EQ(Save(1, data, "Cloud slot"), qmProfileAction::kResult_Success);
    // With the cloud on, the save goes only to the remote folder as save1.sav.
    EXPECT_FALSE(SaveFilesExists(m_session.SavePath(1)));  // no local file
    EXPECT_TRUE(SaveFilesExists(steam::RemoteFolder() + "/save1.sav"));

    // Clearing the headers means the title checked below must come from listing the cloud copy
    // again.
    Profile()->ClearSlotHeaders();
    Profile()->SetSaveListNeeded(true);
    std::vector<u8> back(1024, 0);
    EXPECT_EQ(Load(1, &back), qmProfileAction::kResult_Success);
    EXPECT_STREQ(Profile()->GetSlotTitle(1), "Cloud slot");
    EXPECT_EQ(back, data);

    // A cloud copy of the wrong length is refused like a local one.
    SaveFilesWrite(steam::RemoteFolder() + "/save1.sav", std::string(128 + 10, 'c'));
    Profile()->SetSaveListNeeded(true);
    std::vector<u8> untouched(1024, 0x11);
    EXPECT_EQ(Load(1, &untouched), qmProfileAction::kResult_Failure);
    EXPECT_EQ(untouched, std::vector<u8>(1024, 0x11));
}

TEST_F(ProfileSaveFilesTest, SkipStorageSucceedsWithoutFiles)
{
    // With storage skipped, the save succeeds without writing a file, and the load succeeds
    // without touching the buffer, which keeps all its 7s.
    Profile()->SetSkipStorage(true);
    EXPECT_EQ(Save(0, SaveFilesPattern(32, 1), "Skipped"), qmProfileAction::kResult_Success);
    EXPECT_FALSE(SaveFilesExists(m_session.SavePath(0)));
    std::vector<u8> back(32, 7);
    EXPECT_EQ(Load(0, &back), qmProfileAction::kResult_Success);
    EXPECT_EQ(back, std::vector<u8>(32, 7));
}

TEST_F(ProfileSaveFilesTest, KeepSlotAsideMovesTheFileAndItsCloudCopy)
{
    SaveFilesWrite(m_session.SavePath(0), "old local");
    steam::SetCloudEnabled(true);
    // The relative name "./save0.sav" ends up in the remote folder as save0.sav, which is where
    // the check below reads the renamed copy.
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("./save0.sav", "old cloud", 9));
    // Both the local file and the cloud copy are renamed with a ".bad" suffix. Slot 3 has neither,
    // so that call returns false.
    EXPECT_TRUE(Profile()->KeepSlotAside(0));
    EXPECT_FALSE(SaveFilesExists(m_session.SavePath(0)));
    EXPECT_EQ(SaveFilesRead(m_session.SavePath(0) + ".bad"), "old local");
    EXPECT_EQ(SaveFilesRead(steam::RemoteFolder() + "/save0.sav.bad"), "old cloud");
    EXPECT_FALSE(Profile()->KeepSlotAside(3));
}

// apiMissing applies only while Init runs. gameId and result fill the answer that is posted. text
// must appear exactly once in the log, and online says whether the stats count as received.
struct StatsCase {
    const char* name;
    bool apiMissing;
    u64 gameId;
    EResult result;
    const char* text;
    bool online;
};

TEST_F(ProfileSaveFilesTest, StatisticsAnswerFillsTheAchievementTable)
{
    const std::string table = m_session.Folder() + "/texts.txt";
    // Each line holds an API name, a display name and a description separated by "|". ACH_B is
    // left out, so record 1 below has an empty display name.
    SaveFilesWrite(table, "ACH_A|Alpha|The first.\nACH_C|Gamma|The third.\n");
    ASSERT_TRUE(steam::LoadAchievementTable(table.c_str()));
    // Setting ACH_C marks records[2] as achieved, while ACH_A stays unachieved.
    ASSERT_TRUE(SteamUserStats()->SetAchievement("ACH_C"));
    qmProfile::SetAchievementNameCallback(&SaveFilesAchievementName);
    qmProfile::SetAchievementCount(3);

    // The "high word set" id matches the app id in its low 32 bits but is still refused, so the
    // check compares all 64 bits. In "failed, 2", the 2 is the value of k_EResultFail.
    const StatsCase cases[] = {
        {"no API", true, steam::kAppId, k_EResultOK, "qmProfile -> ERROR: Steam API not initialized!\n", false},
        {"wrong game", false, steam::kAppId + 1, k_EResultOK, "qmProfile -> ERROR: Invalid Game ID!\n", false},
        {"high word set", false, steam::kAppId | (1ull << 32), k_EResultOK, "qmProfile -> ERROR: Invalid Game ID!\n", false},
        {"failed", false, steam::kAppId, k_EResultFail, "qmProfile -> WARNING: RequestStats - failed, 2\n", false},
        {"received", false, steam::kAppId, k_EResultOK, "qmProfile -> Received stats and achievements from Steam\n", true},
    };
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmProfileManager::Shutdown();
        // Logged off while it starts: no answer of its own is queued.
        steam::SetApiMissing(c.apiMissing);
        steam::SetLoggedOn(false);
        qmProfile profile;
        profile.Init(0);
        // The API and the logged-on state are restored before the answer is posted, so only the
        // answer's own fields decide the outcome.
        steam::SetApiMissing(false);
        steam::SetLoggedOn(true);
        LogCapture log;
        steam::UserStatsReceived_t answer = {};
        answer.m_nGameID = c.gameId;
        answer.m_eResult = c.result;
        // The posted answer is delivered only when SteamAPI_RunCallbacks runs on the next line.
        steam::PostCallback(answer.kCallbackId, &answer, sizeof(answer));
        SteamAPI_RunCallbacks();
        EXPECT_EQ(LogCapture::Count(c.text), 1u) << LogCapture::Text();
        EXPECT_EQ(profile.HasReceivedStats(), c.online);
        if (!c.online) {
            // When no stats were received, no achievement table is built.
            EXPECT_EQ(profile.GetAchievements(), nullptr);
            continue;
        }
        ASSERT_EQ(profile.GetAchievementTableCount(), 3u);
        const qmProfile::Achievement* records = profile.GetAchievements();
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(records[0].m_index, 0);
        EXPECT_STREQ(records[0].m_apiName, "ACH_A");
        EXPECT_STREQ(records[0].m_displayName, "Alpha");
        EXPECT_STREQ(records[0].m_description, "The first.");
        EXPECT_FALSE(records[0].m_achieved);
        EXPECT_EQ(records[2].m_index, 2);
        EXPECT_STREQ(records[2].m_displayName, "Gamma");
        EXPECT_TRUE(records[2].m_achieved);
        EXPECT_STREQ(records[1].m_displayName, "");
    }
    // The callback and count set above are undone, so the bare profile below runs without
    // achievement functions.
    qmProfile::SetAchievementNameCallback(nullptr);
    qmProfile::SetAchievementCount(0xFFFFFFFFu);

    // Without the game's achievement functions the answer is still taken.
    qmProfile bare;
    // Now logged on, Init's own request is answered by the next SteamAPI_RunCallbacks without any
    // posted answer.
    bare.Init(0);
    LogCapture log;
    SteamAPI_RunCallbacks();
    EXPECT_EQ(LogCapture::Count("qmProfile -> WARNING: Achievement functions not set!\n"), 1u);
    EXPECT_EQ(LogCapture::Count("qmProfile -> WARNING: Achievement Data could not be processed!\n"), 1u);
    EXPECT_TRUE(bare.HasReceivedStats());

    // The overlay opens even for a profile without achievement data, and the counter goes up by
    // one.
    const int before = steam::GetOverlayActivations();
    bare.ShowAchievementsOverlay();
    EXPECT_EQ(steam::GetOverlayActivations(), before + 1);
}
