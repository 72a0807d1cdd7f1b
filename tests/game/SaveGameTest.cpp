// The save block: its byte layout, accessors and their index checks, the
// load's validation (old files kept aside), save jobs and the indicator.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <string>
#include <vector>

#include "base/qmHash.h"
#include "game/SaveGame.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "steam/SteamRemoteStorage.h"
#include "tweak/qmTweakManager.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"
#include "support/ProfileTestSession.h"

namespace {

// The module reads time through its now hook from this value. Tests move time by assigning it, and
// SetUp puts it back to 100 so no test inherits another's clock.
f64 s_saveGameClock = 100.0;
f64 SaveGameClock() { return s_saveGameClock; }
// Keeps every showIndicator call in order, so a test can check each show and hide transition and
// not just the last state.
std::vector<bool> s_indicatorCalls;
void SaveGameIndicator(bool show) { s_indicatorCalls.push_back(show); }
std::vector<u32> s_awards;
void SaveGameAward(u32 id) { s_awards.push_back(id); }
// A full copy of the settings record handed to the loadSettings hook. It stays empty when the hook
// was never called, which is how a test tells that no settings were loaded.
std::vector<u8> s_loadedSettings;
void SaveGameLoadSettings(const u8* record) { s_loadedSettings.assign(record, record + SaveGame::kSettingsSize); }

u32 SaveGameU32(const u8* block, u32 offset)
{
    // Assembles a little-endian word whatever the host's byte order. The top byte is cast before
    // its shift of 24 because the promoted int could otherwise overflow into the sign bit.
    return block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 | static_cast<u32>(block[offset + 3]) << 24;
}

u64 SaveGameU64(const u8* block, u32 offset)
{
    // Low word first, then high: bytes 0x0A followed by seven zeros at offset 168 read as 10.
    return SaveGameU32(block, offset) | static_cast<u64>(SaveGameU32(block, offset + 4)) << 32;
}

void SaveGamePut32(u8* block, u32 offset, u32 value)
{
    // Writes the little-endian counterpart of SaveGameU32. Tests use it to plant raw values in the
    // live block or in a block for a test file.
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<u8>(value >> (8 * i));
}

class SaveGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Stops SetUp early if the profile session could not be set up, since every save and load
        // goes through it.
        ASSERT_TRUE(m_session.Ok());
        s_saveGameClock = 100.0;
        s_indicatorCalls.clear();
        s_awards.clear();
        s_loadedSettings.clear();
        // Hooks are installed before Init so the module starts with this test's clock and
        // recorders.
        SaveGame::Hooks hooks;
        hooks.now = &SaveGameClock;
        hooks.showIndicator = &SaveGameIndicator;
        hooks.award = &SaveGameAward;
        hooks.loadSettings = &SaveGameLoadSettings;
        SaveGame::SetHooks(hooks);
        SaveGame::SetThumbnailPath("");
        SaveGame::Init();
        // Every test reads and writes through this pointer, so SetUp fails if Init did not provide
        // a block.
        ASSERT_NE(SaveGame::GetSaveData(), nullptr);
    }
    void TearDown() override
    {
        // Shuts down first, then restores empty hooks and the default path, so no later test calls
        // into this test's recorders.
        SaveGame::Shutdown();
        SaveGame::SetHooks(SaveGame::Hooks());
        SaveGame::SetThumbnailPath("");
    }
    // The live block itself. Writing through it skips the accessors' index checks, which is how
    // tests plant raw values.
    u8* Block() { return SaveGame::GetSaveData(); }
    // Frames (profile manager and the module) until both are idle.
    void RunFrames(int frames = 16)
    {
        // Runs a fixed number of frames rather than waiting for idle. Each frame pumps the profile
        // session before the module so a queued job can be taken up and finished; callers check
        // the state afterwards.
        for (int i = 0; i < frames; ++i) {
            ProfileTestSession::Frame();
            SaveGame::Update();
        }
    }
    std::string ReadSave(const std::string& suffix = "")
    {
        std::string bytes;
        // Reads at most 1 MiB of slot 0's file, or its ".bad" copy when given that suffix. A
        // missing file leaves the string empty, which the tests compare against "".
        steam::ReadWholeFile((m_session.SavePath(0) + suffix).c_str(), &bytes, 1 << 20);
        return bytes;
    }
    void WriteSave(const std::vector<u8>& block)
    {
        // Mirrors the layout the module writes: a 128-byte header with the name, zero-padded, then
        // the raw block.
        std::string file = "Brassvale";
        file.resize(128, '\0');
        file.append(reinterpret_cast<const char*>(block.data()), block.size());
        // Writes the whole file atomically before any load starts, then marks the save list as
        // needed so the profile rereads the folder and sees the file.
        ASSERT_TRUE(steam::WriteFileAtomic(m_session.SavePath(0).c_str(), file.data(), file.size(), nullptr, 0));
        m_session.Profile()->SetSaveListNeeded(true);
    }
    void Load()
    {
        SaveGame::StartSaveGameLoad();
        // The load is asynchronous. It reports Loading right after the start and returns to Idle
        // only after frames have run.
        EXPECT_EQ(SaveGame::GetSaveLoadStatus(), SaveGame::kLoadStatus_Loading);
        RunFrames();
        EXPECT_EQ(SaveGame::GetSaveLoadStatus(), SaveGame::kLoadStatus_Idle);
    }

    ProfileTestSession m_session;
};

}  // namespace

TEST_F(SaveGameTest, AccessorsWriteTheDocumentedBytes)
{
    // A cleared block: all zero but the best play time (all ones).
    for (u32 i = 0; i < SaveGame::kSaveDataSize; ++i)
        ASSERT_EQ(Block()[i], (i >= 256 && i < 264) ? 0xFF : 0) << "byte " << i;

    // Each setter below owns its own bytes; the checks that follow tie each one to an offset.
    SaveGame::SetDifficulty(2);
    SaveGame::SetLives(5);
    SaveGame::SetHealthUpgrades(4);
    SaveGame::SetGameCleared();
    SaveGame::SetSaveFlag(SaveGame::kSaveFlag_GotRing, true);
    SaveGame::SetSaveFlag(SaveGame::kSaveFlag_EncounteredBlimmel, true);
    // The arguments are level, small, large, red and money. Level 3's record therefore gets 1 at
    // +0, 100 at +4, 2 at +8 and 1 at +12 and +16.
    SaveGame::SetLevelCleared(3, 2, 1, 1, 100);
    SaveGame::AddMoney(500);
    SaveGame::AddCollectedMoney(40);
    SaveGame::AddPlayTime(10);
    SaveGame::SetGalleryUnlockMask(7, 0xABC);
    SaveGame::SetCompletedOnHard();
    SaveGame::SetHasPlayedBefore();
    SaveGame::AddCompletion();

    const u8* b = Block();
    EXPECT_EQ(b[8], 1);   // cleared
    EXPECT_EQ(b[9], 2);   // difficulty
    EXPECT_EQ(b[10], 5);  // lives
    EXPECT_EQ(b[11], 4);  // health upgrades
    EXPECT_EQ(b[12], 3);  // last level
    // GotRing and EncounteredBlimmel are bits 16 and 24 of the flag word at offset 16.
    EXPECT_EQ(SaveGameU32(b, 16), (1u << 16) | (1u << 24));
    // Level 3's record starts at 8 + 12 + 3 * 20 = 80.
    EXPECT_EQ(b[80], 1);
    EXPECT_EQ(SaveGameU32(b, 84), 100u);
    EXPECT_EQ(SaveGameU32(b, 88), 2u);
    EXPECT_EQ(SaveGameU32(b, 92), 1u);
    EXPECT_EQ(SaveGameU32(b, 96), 1u);
    EXPECT_EQ(SaveGameU32(b, 160), 40u);   // this game's money
    EXPECT_EQ(SaveGameU64(b, 168), 10u);   // this game's play time
    // The single-byte markers set above land at 188 and 190; 189 stays zero.
    EXPECT_EQ(b[188], 1);
    EXPECT_EQ(b[189], 0);
    EXPECT_EQ(b[190], 1);
    EXPECT_EQ(SaveGameU32(b, 192), 500u);  // money
    // Gallery masks are four bytes each from offset 200, so category 7 sits at 200 + 7 * 4 = 228
    // and categories 0 to 7 fill 200 to 231.
    EXPECT_EQ(SaveGameU32(b, 228), 0xABCu); // gallery category 7
    EXPECT_EQ(SaveGameU32(b, 232), 40u);   // lifetime money
    EXPECT_EQ(SaveGameU32(b, 240), 1u);    // completions
    EXPECT_EQ(SaveGameU64(b, 248), 10u);   // total play time
    // No accessor writes past the best play time at 256 to 263, so the tail stays zero.
    for (u32 i = 264; i < SaveGame::kSaveDataSize; ++i)
        ASSERT_EQ(b[i], 0) << "byte " << i;

    EXPECT_TRUE(SaveGame::IsSaveFlagSet(SaveGame::kSaveFlag_GotRing));
    EXPECT_TRUE(SaveGame::IsSaveFlagSet(SaveGame::kSaveFlag_GotRing + 32));  // the bit is taken mod 32
    EXPECT_FALSE(SaveGame::IsSaveFlagSet(SaveGame::kSaveFlag_GotMedal));
    // Gem index 0 holds the small count (2) and index 2 the red count (1).
    EXPECT_EQ(SaveGame::GetGemCount(3, 0), 2);
    EXPECT_EQ(SaveGame::GetGemCount(3, 2), 1);
}

TEST_F(SaveGameTest, LevelScoresAndCounters)
{
    struct ScoreCase {
        s32 money, small, large, red, score;
    };
    // money + 2000 small + 10000 large + 50000 red, worked by hand.
    const ScoreCase cases[] = {{100, 2, 1, 1, 64100}, {100, 2, 2, 1, 74100}, {0, 0, 0, 0, 0}, {5, 1, 0, 0, 2005}, {0, 0, 0, 3, 150000}};
    // Every case overwrites level 6's record, so each score reflects only the latest call.
    for (const ScoreCase& c : cases) {
        SaveGame::SetLevelCleared(6, c.small, c.large, c.red, c.money);
        EXPECT_EQ(SaveGame::GetLevelScore(6), c.score) << c.money << " " << c.small << " " << c.large << " " << c.red;
    }

    SaveGame::AddMoney(3);
    // The balance floors at zero instead of going negative: 3 - 5 reads 0, and 3 spent as 10 also
    // reads 0, while the full 10 counts as spent.
    SaveGame::AddMoney(-5);
    EXPECT_EQ(SaveGame::GetTotalIncome(), 0);
    SaveGame::AddMoney(3);
    SaveGame::SpendMoney(10);
    EXPECT_EQ(SaveGame::GetTotalIncome(), 0);
    EXPECT_EQ(SaveGame::GetMoneySpent(), 10);
    EXPECT_TRUE(s_awards.empty());
    // Only crossing this large income gives award 8, once; none of the small amounts above gave
    // any award.
    SaveGame::AddMoney(10000000);
    EXPECT_EQ(s_awards, std::vector<u32>{8});

    // Play time saturates at all ones, in both fields.
    SaveGamePut32(Block(), 248, 0xFFFFFFF8u);
    SaveGamePut32(Block(), 252, 0xFFFFFFFFu);
    SaveGame::AddPlayTime(10);
    // The total sticks at all ones instead of wrapping. This game's time started at zero, so it
    // simply holds 10.
    EXPECT_EQ(SaveGame::GetTotalPlayTime(), ~0ull);
    EXPECT_EQ(SaveGame::GetGamePlayTime(), 10u);

    // A cleared block's best time is all ones, so the first recorded time always beats it.
    EXPECT_EQ(SaveGame::GetBestPlayTime(), ~0ull);
    SaveGame::RecordBestPlayTime();
    EXPECT_EQ(SaveGame::GetBestPlayTime(), 10u);
    SaveGame::AddPlayTime(5);
    SaveGame::RecordBestPlayTime();  // 15 is not better
    EXPECT_EQ(SaveGame::GetBestPlayTime(), 10u);

    SaveGame::AddCollectedMoney(70);
    // The best money is taken from this game's collected money at offset 160.
    SaveGame::RecordBestGameMoney();
    EXPECT_EQ(SaveGame::GetBestGameMoney(), 70u);
}

TEST_F(SaveGameTest, ClearAllSaveFilesTouchesOnlyTheSaveFile)
{
    memset(Block(), 0xA5, SaveGame::kSaveDataSize);
    // Resetting the save file clears only bytes 8 to 175, the per-game part, and sets lives (byte
    // 10) to 3. The stamp and version (0 to 7) and everything from 176 on keep 0xA5.
    SaveGame::ClearAllSaveFiles();
    for (u32 i = 0; i < SaveGame::kSaveDataSize; ++i) {
        u8 expected = 0xA5;
        if (i >= 8 && i < 176)
            expected = i == 10 ? 3 : 0;
        ASSERT_EQ(Block()[i], expected) << "byte " << i;
    }
    EXPECT_EQ(SaveGame::GetLives(), 3);
    EXPECT_EQ(SaveGame::GetDifficulty(), 0);
}

TEST_F(SaveGameTest, OutOfRangeIndicesAreReportedAndChangeNothing)
{
    std::vector<u8> before(Block(), Block() + SaveGame::kSaveDataSize);
    // Captures asserts so that refused calls can be counted instead of stopping the test.
    AssertRecorder asserts;
    // Level indices must be below 7, gem indices below 3, gallery categories below 8 and
    // difficulty below 4. Each refused call returns zero or writes nothing.
    SaveGame::SetLevelCleared(7, 1, 1, 1, 1);
    EXPECT_TRUE(asserts.Saw("SetLevelCleared: 7 is not < 7"));
    EXPECT_FALSE(SaveGame::IsLevelCleared(200));
    EXPECT_TRUE(asserts.Saw("IsLevelCleared: 200 is not < 7"));
    EXPECT_EQ(SaveGame::GetLevelScore(7), 0);
    EXPECT_TRUE(asserts.Saw("GetLevelScore: 7 is not < 7"));
    EXPECT_EQ(SaveGame::GetGemCount(7, 0), 0);
    EXPECT_EQ(SaveGame::GetGemCount(0, 3), 0);
    EXPECT_EQ(SaveGame::GetLevelMoney(9), 0);
    SaveGame::SetGalleryUnlockMask(8, 0xFFFFFFFF);
    EXPECT_EQ(SaveGame::GetGalleryUnlockMask(8), 0u);
    SaveGame::SetDifficulty(4);
    EXPECT_EQ(SaveGame::GetDifficulty(), 0);
    // Nine calls above are refused; "at least" leaves room for extra reports from a single call.
    EXPECT_GE(asserts.Count(), 9u);
    // A byte-for-byte comparison shows that no refused setter touched the block.
    EXPECT_EQ(std::vector<u8>(Block(), Block() + SaveGame::kSaveDataSize), before);
}

TEST_F(SaveGameTest, WriteThenLoadRoundTripsThroughTheProfile)
{
    SaveGame::SetLevelCleared(1, 4, 3, 2, 1);
    SaveGame::SetSaveFlag(SaveGame::kSaveFlag_SawMapTutorial, true);
    SaveGame::WriteSaveGame();
    // The write only queues a job; it stays in progress until frames let the profile finish it.
    EXPECT_TRUE(SaveGame::IsSaveInProgress());
    RunFrames();
    EXPECT_FALSE(SaveGame::IsSaveInProgress());
    const std::string file = ReadSave();
    // The file is the 128-byte header followed by the 1024-byte block.
    ASSERT_EQ(file.size(), 128u + 1024u);
    // STREQ stops at the first zero, so this checks the name at the head of the zero-padded
    // header.
    EXPECT_STREQ(file.c_str(), "Brassvale");
    const u8* stored = reinterpret_cast<const u8*>(file.data()) + 128;
    // The stored block begins with the build stamp, computed here through the same qmHash call,
    // followed by version 1 in word 4.
    EXPECT_EQ(SaveGameU32(stored, 0), qmHash("20:07:05", 8, 123456789u));
    EXPECT_EQ(SaveGameU32(stored, 4), 1u);

    // Clearing before the load proves the values below come from the file and not from memory.
    SaveGame::ClearAllSaveData();
    Load();
    EXPECT_TRUE(SaveGame::IsLevelCleared(1));
    // Score = money + 2000 * small + 10000 * large + 50000 * red: 1 + 4 * 2000 + 3 * 10000 + 2 *
    // 50000.
    EXPECT_EQ(SaveGame::GetLevelScore(1), 1 + 8000 + 30000 + 100000);
    EXPECT_TRUE(SaveGame::IsSaveFlagSet(SaveGame::kSaveFlag_SawMapTutorial));
    EXPECT_EQ(s_loadedSettings.size(), SaveGame::kSettingsSize);
    // A valid load keeps no ".bad" copy.
    EXPECT_FALSE(std::string(ReadSave(".bad")).size());
}

TEST_F(SaveGameTest, VersionZeroDataIsKeptAndRestamped)
{
    // A version 0 block with any stamp is accepted. Its fields are kept, the settings record at
    // offset 176 goes to the hook, and the block is restamped with this build's stamp and version
    // 1.
    std::vector<u8> block(1024, 0);
    SaveGamePut32(block.data(), 0, 0x12345678u);  // any stamp
    block[9] = 1;                                 // difficulty
    SaveGamePut32(block.data(), 192, 777);        // money
    block[176] = 0x42;                            // settings
    WriteSave(block);
    Load();
    EXPECT_EQ(SaveGame::GetDifficulty(), 1);
    EXPECT_EQ(SaveGame::GetTotalIncome(), 777);
    ASSERT_EQ(s_loadedSettings.size(), SaveGame::kSettingsSize);
    EXPECT_EQ(s_loadedSettings[0], 0x42);
    EXPECT_TRUE(SaveGame::IsSaveStampValid());
    EXPECT_EQ(SaveGameU32(Block(), 4), 1u);
}

struct InvalidSaveCase {
    const char* name;
    u32 stamp;  // 0 means this build's
    u32 version;
    u8 difficulty;
    u8 lastLevel;
    // The number of bytes added to or taken from the 1024-byte block.
    int lengthChange;
};

TEST_F(SaveGameTest, InvalidSavesAreClearedWrittenBackAndTheOldFileKept)
{
    const InvalidSaveCase cases[] = {
        {"another stamp", 0xDEADBEEF, 1, 0, 0, 0},
        {"bad difficulty", 0, 1, 4, 0, 0},
        {"bad last level", 0, 1, 0, 7, 0},
        {"short", 0, 1, 0, 0, -1},
        {"long", 0, 1, 0, 0, +1},
    };
    for (const InvalidSaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's copy so this case's ".bad" file is its own.
        unlink((m_session.SavePath(0) + ".bad").c_str());
        std::vector<u8> block(1024, 0);
        SaveGamePut32(block.data(), 0, c.stamp ? c.stamp : SaveGame::GetBuildStamp());
        SaveGamePut32(block.data(), 4, c.version);
        block[9] = c.difficulty;
        block[12] = c.lastLevel;
        SaveGamePut32(block.data(), 192, 4242);
        // Makes the short and long cases 1023 and 1025 bytes.
        block.resize(block.size() + c.lengthChange);
        WriteSave(block);
        const std::string old = ReadSave();

        // Makes the in-memory state nonzero, so the zero income after the load shows that the
        // block was cleared.
        SaveGame::AddMoney(1);
        LogCapture log;
        Load();
        EXPECT_EQ(LogCapture::Count("Load is invalid! Clear the save data\n"), 1u);
        EXPECT_EQ(SaveGame::GetTotalIncome(), 0);
        // The best time back at all ones shows the whole block was cleared, not just the fields
        // the file got wrong.
        EXPECT_EQ(SaveGame::GetBestPlayTime(), ~0ull);
        RunFrames();  // the cleared block's save job
        // The rejected file is kept byte for byte as ".bad" before the cleared block replaces it.
        EXPECT_EQ(ReadSave(".bad"), old);
        const std::string now = ReadSave();
        ASSERT_EQ(now.size(), 128u + 1024u);
        EXPECT_EQ(SaveGameU32(reinterpret_cast<const u8*>(now.data()) + 128, 192), 0u);
        // The written-back block has zero money and carries this build's stamp.
        EXPECT_EQ(SaveGameU32(reinterpret_cast<const u8*>(now.data()) + 128, 0), SaveGame::GetBuildStamp());
    }
}

TEST_F(SaveGameTest, AFirstStartWithoutASaveWritesTheClearedBlock)
{
    LogCapture log;
    // With no file at all, the load also counts as invalid, and a cleared block is written. There
    // is no old file to keep, so no ".bad" appears.
    Load();
    EXPECT_EQ(LogCapture::Count("Load is invalid! Clear the save data\n"), 1u);
    RunFrames();
    EXPECT_EQ(ReadSave().size(), 128u + 1024u);
    EXPECT_EQ(ReadSave(".bad"), "");
}

TEST_F(SaveGameTest, TheIndicatorShowsOnceAndHidesThreeSecondsAfterTheLastRequest)
{
    SaveGame::Update();  // the first frame: nothing queued, nothing shown
    s_indicatorCalls.clear();
    s_saveGameClock = 200.0;
    SaveGame::WriteSaveGame();
    s_saveGameClock = 201.0;
    SaveGame::WriteSaveGame();
    // The second request falls inside the time the indicator is already shown, so the hook is not
    // called again.
    EXPECT_EQ(s_indicatorCalls, std::vector<bool>{true});
    RunFrames();
    EXPECT_EQ(SaveGame::GetSaveJobCount(), 0u);
    // 203.9 is 2.9 s after the last request at 201, so the indicator stays shown. At 204.0,
    // exactly 3 s after it, the indicator hides.
    s_saveGameClock = 203.9;
    SaveGame::Update();
    EXPECT_TRUE(SaveGame::IsIndicatorShown());
    s_saveGameClock = 204.0;
    SaveGame::Update();
    EXPECT_EQ(s_indicatorCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(SaveGame::IsIndicatorShown());
}

TEST_F(SaveGameTest, AnEleventhSaveJobIsRefused)
{
    for (int i = 0; i < 10; ++i)
        SaveGame::WriteSaveGame();
    // The job queue holds ten entries.
    EXPECT_EQ(SaveGame::GetSaveJobCount(), 10u);
    AssertRecorder asserts;
    // An eleventh request trips the container's size assert and is dropped, so the count stays at
    // ten.
    SaveGame::WriteSaveGame();
    EXPECT_TRUE(asserts.Saw("m_nSize < m_nMaxElements"));
    EXPECT_EQ(SaveGame::GetSaveJobCount(), 10u);
    // Uses 32 frames because ten queued jobs can need more than the default 16.
    RunFrames(32);
    EXPECT_EQ(SaveGame::GetSaveJobCount(), 0u);
    EXPECT_FALSE(SaveGame::IsSaveInProgress());
}

TEST_F(SaveGameTest, WithoutAnActiveProfileSavesAndLoadsAreSkippedAndLogged)
{
    // With the profile inactive, both calls must return without queueing anything and leave a
    // debug message.
    m_session.Profile()->SetActive(false);
    DebugOutputCapture debug;
    SaveGame::WriteSaveGame();
    SaveGame::StartSaveGameLoad();
    EXPECT_EQ(SaveGame::GetSaveJobCount(), 0u);
    EXPECT_EQ(SaveGame::GetSaveLoadStatus(), SaveGame::kLoadStatus_Idle);
    EXPECT_NE(debug.Text().find("No active profile: the save is skipped"), std::string::npos);
    EXPECT_NE(debug.Text().find("No active profile: the load is skipped"), std::string::npos);
    // Makes the profile active again for the fixture's shutdown.
    m_session.Profile()->SetActive(true);
}

TEST_F(SaveGameTest, TweaksWriteTheBlockAndToggleFlags)
{
    // Shuts the module down so it restarts with the tweak manager in place. The tweak manager
    // lives on a 128 KiB sub-heap of the engine heap.
    SaveGame::Shutdown();
    qmHeap heap;
    ASSERT_TRUE(heap.InitSubHeap(g_engineHeap, 131072, "SaveGame tweak test heap", false));
    qmTweakManager* tweaks = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
    qmTweakManager::SetInstance(tweaks);
    SaveGame::Init();
    SaveGame::RegisterTweaks();

    // Looks up a folder under the root and then an action inside it. Returns null when the folder
    // is missing, so the ASSERTs below fail instead of crashing.
    auto find = [&](const char* folderName, const char* name) -> qmTweakAction* {
        qmTweakBase* folder = tweaks->GetRoot()->FindChild(folderName);
        return folder ? static_cast<qmTweakAction*>(static_cast<qmTweakFolder*>(folder)->FindChild(name)) : nullptr;
    };
    qmTweakBase* progress = tweaks->GetRoot()->FindChild("Progress Manager");
    ASSERT_NE(progress, nullptr);
    auto* flags = static_cast<qmTweakFolder*>(static_cast<qmTweakFolder*>(progress)->FindChild("Save Flags"));
    ASSERT_NE(flags, nullptr);
    // Flag tweaks are named by bit number. "24" exists and "25" does not.
    auto* ring = static_cast<qmTweakAction*>(flags->FindChild("16"));
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(flags->FindChild("24"), nullptr);
    EXPECT_EQ(flags->FindChild("25"), nullptr);
    // The handler's text reflects the flag's state, and Execute toggles the flag.
    EXPECT_STREQ(ring->GetHandler()->GetText(), "false");
    ring->GetHandler()->Execute();
    EXPECT_TRUE(SaveGame::IsSaveFlagSet(SaveGame::kSaveFlag_GotRing));
    EXPECT_STREQ(ring->GetHandler()->GetText(), "true");

    qmTweakAction* difficulty = find("Save Game", "Increase Difficulty");
    ASSERT_NE(difficulty, nullptr);
    // Increasing the difficulty wraps from 3 back to 0.
    for (int expected : {1, 2, 3, 0}) {
        difficulty->GetHandler()->Execute();
        EXPECT_EQ(SaveGame::GetDifficulty(), expected);
    }
    qmTweakAction* gallery = find("Save Game", "Unlock All gallery items");
    ASSERT_NE(gallery, nullptr);
    gallery->GetHandler()->Execute();
    // Unlocking the gallery sets 15 bits in category 3 and also records money spent.
    EXPECT_EQ(SaveGame::GetGalleryUnlockMask(3), 0x7FFFu);
    EXPECT_EQ(SaveGame::GetMoneySpent(), 104250000);

    qmTweakAction* save = find("Save Game", "Save Current Flags");
    ASSERT_NE(save, nullptr);
    save->GetHandler()->Execute();
    RunFrames();
    const std::string file = ReadSave();
    ASSERT_EQ(file.size(), 128u + 1024u);
    // Only the ring was toggled, so the stored flag word holds bit 16 alone.
    EXPECT_EQ(SaveGameU32(reinterpret_cast<const u8*>(file.data()) + 128, 16), 1u << 16);

    SaveGame::Shutdown();
    // Shutdown removes the module's tweaks from the tree, both its own folder and the flags folder
    // under "Progress Manager".
    EXPECT_EQ(tweaks->GetRoot()->FindChild("Save Game"), nullptr);
    EXPECT_EQ(static_cast<qmTweakFolder*>(progress)->FindChild("Save Flags"), nullptr);
    qmTweakManager::SetInstance(nullptr);
    QM_DELETE(tweaks);
    SaveGame::Init();  // for the fixture's own shutdown
}

namespace {

// Names of the game states the module asks for, recorded in order.
std::vector<std::string> s_stateChanges;
void SaveGameChangeState(const char* name) { s_stateChanges.push_back(name); }
std::vector<bool> s_skipTitle;
void SaveGameSkipTitle(bool skip) { s_skipTitle.push_back(skip); }
// Counts calls to the tally hook.
int s_tallyRequests = 0;
void SaveGameTally() { ++s_tallyRequests; }

}  // namespace

// The tweaks that leave for another game state: each closes the open tweak
// menu, sets the flag word worked out by hand from its start value and asks
// for its state; "Disable Tweak Manager" closes the menu and switches the
// manager off.
TEST_F(SaveGameTest, StateChangingTweaksSetTheirFlagsAndChangeState)
{
    SaveGame::Shutdown();
    qmHeap heap;
    ASSERT_TRUE(heap.InitSubHeap(g_engineHeap, 131072, "SaveGame state tweak heap", false));
    qmTweakManager* tweaks = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
    qmTweakManager::SetInstance(tweaks);
    SaveGame::Hooks hooks;
    hooks.now = &SaveGameClock;
    // Only the hooks these tweaks call are set. The default Hooks leave the rest unset.
    hooks.changeGameState = &SaveGameChangeState;
    hooks.setSkipTitleScreen = &SaveGameSkipTitle;
    hooks.showTallyOnNextLevel = &SaveGameTally;
    SaveGame::SetHooks(hooks);
    SaveGame::Init();
    SaveGame::RegisterTweaks();
    auto* folder = static_cast<qmTweakFolder*>(tweaks->GetRoot()->FindChild("Save Game"));
    ASSERT_NE(folder, nullptr);

    struct Case {
        const char* tweak;
        u32 flagsBefore;
        u32 flagsAfter;
        const char* state;
        int skipTitle;  // -1: not touched
        int tally;
    } cases[] = {
        // ClearAllSaveData, then flag 22 alone.
        {"Tally Screen", 0x1FFFFFF, 1u << 22, "Hub World", -1, 1},
        {"Show Title Screen", 0x0ABCDEF, 0x0ABCDEF, "Vaultholm", 0, 0},
        {"Show Hub World After Fighting Boss", 0x0000001, 0x0400001, "Hub World", -1, 0},
        {"Show Hub World And Fight Boss", 0x1FFFFFF, 0x1BFFFFF, "Hub World", -1, 0},
        // Sets 1..8, 10, 22 (0x4005FE); from all set, clears 9 and 21.
        {"Show Hub World Vexmoors Treachery", 0x0000000, 0x04005FE, "Hub World", -1, 0},
        {"Show Hub World Vexmoors Treachery", 0x1FFFFFF, 0x1DFFDFF, "Hub World", -1, 0},
        // Sets 1..7 (0xFE), 9, 10 (0x600), 21, 22, 23 (0xE00000); clears 8.
        {"Show Vaultholm Ending Cinematic", 0x1000100, 0x1E006FE, "Vaultholm", 1, 0},
    };
    for (const Case& c : cases) {
        s_stateChanges.clear();
        s_skipTitle.clear();
        s_tallyRequests = 0;
        // Income of 500 shows whether a tweak cleared the block.
        SaveGame::AddMoney(500);
        // Plants each case's starting flag word directly at offset 16.
        SaveGamePut32(Block(), 16, c.flagsBefore);
        // Opens the menu so the test can check that each tweak closes it.
        tweaks->Show();
        ASSERT_TRUE(tweaks->IsShown());
        auto* action = static_cast<qmTweakAction*>(folder->FindChild(c.tweak));
        ASSERT_NE(action, nullptr) << c.tweak;
        action->GetHandler()->Execute();
        EXPECT_FALSE(tweaks->IsShown()) << c.tweak;
        EXPECT_EQ(SaveGameU32(Block(), 16), c.flagsAfter) << c.tweak;
        ASSERT_EQ(s_stateChanges.size(), 1u) << c.tweak;
        EXPECT_EQ(s_stateChanges[0], c.state) << c.tweak;
        if (c.skipTitle < 0)
            EXPECT_TRUE(s_skipTitle.empty()) << c.tweak;
        else
            EXPECT_EQ(s_skipTitle, std::vector<bool>{c.skipTitle == 1}) << c.tweak;
        EXPECT_EQ(s_tallyRequests, c.tally) << c.tweak;
        // Only the tally clears the rest of the block.
        EXPECT_EQ(SaveGame::GetTotalIncome(), c.tally ? 0 : 500) << c.tweak;
        // Resets the block so the next case starts from cleared data.
        SaveGame::ClearAllSaveData();
    }

    auto* disable = static_cast<qmTweakAction*>(folder->FindChild("Disable Tweak Manager"));
    ASSERT_NE(disable, nullptr);
    tweaks->Show();
    disable->GetHandler()->Execute();
    EXPECT_FALSE(tweaks->IsShown());
    EXPECT_FALSE(tweaks->IsEnabled());
    // Once the manager is disabled, Show no longer opens the menu.
    tweaks->Show();
    EXPECT_FALSE(tweaks->IsShown());

    SaveGame::Shutdown();
    qmTweakManager::SetInstance(nullptr);
    QM_DELETE(tweaks);
    SaveGame::SetHooks(SaveGame::Hooks());
    SaveGame::Init();  // for the fixture's own shutdown
}

namespace {

// The step at which the forked writer kills itself, inside the crash-safe
// write of the save file.
int s_killStep = -1;
// Called at each step of the write. It kills the process only at the chosen step and only for a
// path ending in "save0.sav"; the length check keeps the pointer arithmetic inside the string.
bool SaveGameKillAtStep(steam::WriteStep step, const char* path)
{
    const size_t length = strlen(path);
    if (step == s_killStep && length >= 9 && strcmp(path + length - 9, "save0.sav") == 0)
        raise(SIGKILL);
    return false;
}

}  // namespace

// A writer process killed between the steps of a save: up to the rename the
// previous save is what the next start loads; killed after it, the new one.
// Either way the file loads whole, never as an invalid save.
TEST_F(SaveGameTest, AWriterKilledMidSaveLeavesALoadableSave)
{
    // A first save holding 123 gives the later loads an earlier file to fall back on.
    SaveGame::AddMoney(123);
    SaveGame::WriteSaveGame();
    RunFrames();
    ASSERT_EQ(ReadSave().size(), 128u + 1024u);

    struct Case {
        int step;
        s32 moneyAfter;
    } cases[] = {
        {steam::kWriteStep_TempWrite, 123},
        {steam::kWriteStep_Fsync, 123},
        {steam::kWriteStep_Rename, 123},
        {steam::kWriteStep_FolderSync, 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Flushes stdio so buffered output is not written twice by both processes.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The kill step and hook are set in the child only, so the parent's writes are
            // unaffected.
            s_killStep = c.step;
            steam::SetWriteFailHook(&SaveGameKillAtStep);
            // Brings income to exactly 777 from whatever it was, giving a value that tells the new
            // save from the old.
            SaveGame::AddMoney(777 - SaveGame::GetTotalIncome());
            SaveGame::WriteSaveGame();
            RunFrames();
            _exit(3);  // the kill never came
        }
        int status = 0;
        pid_t done = 0;
        // Not a timing test: a child stuck for a minute is ended and failed.
        for (int i = 0; i < 6000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the writer never finished";
        }
        // A child that exits instead of being killed reports status 3, meaning the kill step was
        // never reached.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);

        LogCapture log;
        // Clears memory and marks the save list so the load rereads the disk as a new start would.
        SaveGame::ClearAllSaveData();
        m_session.Profile()->SetSaveListNeeded(true);
        Load();
        // Through the rename step the old 123 survives. At the folder sync the rename has already
        // happened, so 777 loads.
        EXPECT_EQ(SaveGame::GetTotalIncome(), c.moneyAfter);
        EXPECT_EQ(log.Text().find("Load is invalid!"), std::string::npos) << log.Text();
        EXPECT_EQ(ReadSave().size(), 128u + 1024u);
        // The next start's write puts the loaded block back.
        SaveGame::WriteSaveGame();
        RunFrames();
    }
}
