// The save block, its accessors, the load and its validation, the save jobs
// and the save indicator, and the module's debug tweaks.
#include "game/SaveGame.h"

#include "game/SaveDataCheck.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "framework/qmGameFlow.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileActionLoadPC.h"
#include "profile/qmProfileActionSavePC.h"
#include "profile/qmProfileManager.h"
#include "tweak/qmTweakManager.h"

namespace SaveGame {
namespace {

// Block offsets.
constexpr u32 kStamp = 0;
// Block-wide values follow the stamp and version words. The gallery masks hold one u32 per
// category, starting at 200 and running up to kLifetimeMoney at 232.
constexpr u32 kVersion = 4;
constexpr u32 kCompletedOnHard = 188;
constexpr u32 kCompletedGame = 189;
constexpr u32 kPlayedBefore = 190;
constexpr u32 kMoney = 192;
constexpr u32 kMoneySpent = 196;
constexpr u32 kGalleryMasks = 200;
constexpr u32 kLifetimeMoney = 232;
constexpr u32 kBestGameMoney = 236;
constexpr u32 kCompletions = 240;
constexpr u32 kTotalPlayTime = 248;
constexpr u32 kBestPlayTime = 256;
// SaveFile offsets.
constexpr u32 kFileCleared = 0;
// These offsets are relative to the current save file, through FileAt. Each level's record begins
// at kFileLevels.
constexpr u32 kFileDifficulty = 1;
constexpr u32 kFileLives = 2;
constexpr u32 kFileHealthUpgrades = 3;
constexpr u32 kFileLastLevel = 4;
constexpr u32 kFileFlags = 8;
constexpr u32 kFileLevels = 12;
constexpr u32 kFileMoney = 152;
constexpr u32 kFilePlayTime = 160;

constexpr s32 kRichAchievement = 8;
constexpr s32 kRichThreshold = 9999999;
constexpr u32 kStartingLives = 3;

// All of the module's state lives here. block being null means Init has not succeeded.
// jobs[0..jobCount) holds the queued save actions, oldest first. Init and Shutdown both reset this
// struct by value.
struct State {
    u32 currentFile = 0;
    u8* block = nullptr;
    qmProfileActionLoad* loadAction = nullptr;
    qmProfileActionSave* jobs[kMaxSaveJobs] = {};
    u32 jobCount = 0;
    f64 lastSaveRequest = 0.0;
    bool indicatorPending = false;
    bool indicatorShown = false;
    bool tweaksRegistered = false;
};

State s_state;
Hooks s_hooks;
char s_thumbnailPath[qmProfile::kMaxPath] = "";

template <typename T>
T Read(u32 offset)
{
    // There is no null check: every caller passes Ready first. memcpy allows offsets that are not
    // aligned.
    T value;
    memcpy(&value, s_state.block + offset, sizeof(T));
    return value;
}

template <typename T>
void Write(u32 offset, T value)
{
    memcpy(s_state.block + offset, &value, sizeof(T));
}

// Gives the absolute block offset of a field in the current file. With currentFile 0, this is
// kSaveFileOffset + offset.
u32 FileAt(u32 offset) { return kSaveFileOffset + s_state.currentFile * kSaveFileSize + offset; }
// Level records are kLevelRecordSize bytes each. Byte 0 is the cleared flag, 4 is money, and 8, 12
// and 16 are the three gem counts.
u32 LevelAt(u8 level, u32 offset) { return FileAt(kFileLevels + level * kLevelRecordSize + offset); }

// The block exists; otherwise a report (reads answer 0, writes do nothing).
bool Ready(const char* function)
{
    // Every accessor goes through this, so before Init (or after Shutdown) a read answers 0 and a
    // write is dropped, each with a log line.
    if (s_state.block)
        return true;
    qmSystem::DebugPrint("SaveGame::%s(ERROR) The save data does not exist (SaveGame::Init has not run).\n", function);
    return false;
}

bool LevelOk(const char* function, u8 level)
{
    if (level < kLevelCount)
        return true;
    // If the assert does not stop the program, the out-of-range level is still refused by
    // returning false.
    QM_ASSERT_TEXT(level < kLevelCount, "iLevel < GameMain::eLevel_Count", "%s: %d is not < %d", function,
                   static_cast<int>(level), static_cast<int>(kLevelCount));
    return false;
}

f64 Now()
{
    // A hook can replace the clock; otherwise the current ticks are converted to seconds.
    if (s_hooks.now)
        return s_hooks.now();
    return static_cast<f64>(qmSystem::TicksToSeconds(0, qmSystem::GetTicks()));
}

void ShowIndicator(bool show)
{
    s_state.indicatorShown = show;
    if (s_hooks.showIndicator)
        s_hooks.showIndicator(show);
}

qmProfile* ActiveProfile()
{
    qmProfile* profile = qmProfileManager::GetProfile();
    // A profile that exists but is not active counts as none.
    return profile && profile->IsActive() ? profile : nullptr;
}

// The active profile for the storage step of the named function; without
// one, a warning that the step (what) is skipped.
qmProfile* StorageProfile(const char* function, const char* what)
{
    if (!Ready(function))
        return nullptr;
    qmProfile* profile = ActiveProfile();
    if (!profile)
        qmSystem::DebugPrint("SaveGame::%s(WARNING) No active profile: the %s is skipped.\n", function, what);
    return profile;
}

void StoreStamp()
{
    qmLog("SaveGame Timestamp: %s\n", kBuildTime);
    Write<u32>(kStamp, GetBuildStamp());
    // Version 1 means that later checks hold the block to the build stamp.
    Write<u32>(kVersion, 1);
}

void AwardIfRich()
{
    // This fires on every add or spend that leaves money above kRichThreshold, not only on the one
    // that crosses it.
    if (Read<s32>(kMoney) > kRichThreshold && s_hooks.award)
        s_hooks.award(kRichAchievement);
}

// The check a > max - b detects overflow before it happens. For example, a = max - 1 and b = 5
// gives max.
u64 SaturatingAdd(u64 a, u64 b) { return a > ~0ull - b ? ~0ull : a + b; }

// ---- tweaks
class SaveFlagTweak : public qmTweakActionHandler {
public:
    void Set(u32 flag) { m_flag = flag; }
    // Execute toggles the flag, and GetText shows its current state.
    void Execute() override { SetSaveFlag(m_flag, !IsSaveFlagSet(m_flag)); }
    const char* GetText() const override { return IsSaveFlagSet(m_flag) ? "true" : "false"; }

private:
    u32 m_flag = 0;
};

class FunctionTweak : public qmTweakActionHandler {
public:
    explicit FunctionTweak(void (*function)(), const char* (*text)() = nullptr) : m_function(function), m_text(text) {}
    void Execute() override { m_function(); }
    const char* GetText() const override { return m_text ? m_text() : "Go!"; }

private:
    void (*m_function)();
    const char* (*m_text)();
};

// Init gives each handler its flag index before registering it.
SaveFlagTweak s_flagTweaks[kSaveFlagCount];

void UnlockCindermount()
{
    // Levels 0..5 are marked cleared with zero counts. Because SetLevelCleared also records the
    // last level, that ends as 5.
    for (u8 level = 0; level < 6; ++level)
        SetLevelCleared(level, 0, 0, 0, 0);
}
// The difficulty wraps back to 0 after the last one.
void IncreaseDifficulty() { SetDifficulty(static_cast<u8>((GetDifficulty() + 1) % kDifficultyCount)); }
const char* DifficultyText()
{
    // A static buffer keeps the text valid after the return; the next call overwrites it.
    static char text[16];
    snprintf(text, sizeof(text), "%i", static_cast<int>(GetDifficulty()));
    return text;
}
void ClearAllLevels()
{
    SetAllLevelsCleared(1);
    WriteSaveGame();
}
void UnlockGallery()
{
    static const u32 kMasks[kGalleryCategoryCount] = {0xFFFFF, 0xFFFFF, 0x1FFFF, 0x7FFF, 0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF};
    for (u8 category = 0; category < kGalleryCategoryCount; ++category)
        SetGalleryUnlockMask(category, kMasks[category]);
    // SpendMoney clamps the balance at 0 and adds the full amount to the money spent.
    SpendMoney(104250000);
}

// The tweaks that leave the menu for another game state.
void CloseTweakMenu()
{
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (tweaks && tweaks->IsShown())
        tweaks->Hide();
}
void ChangeState(const char* name)
{
    // A changeGameState hook takes precedence over the game flow's fading change.
    if (s_hooks.changeGameState)
        s_hooks.changeGameState(name);
    else
        qmGameFlow::GetInstance().ChangeGameStateWithFadeByName(name);
}
void SetSkipTitleScreen(bool skip)
{
    if (s_hooks.setSkipTitleScreen)
        s_hooks.setSkipTitleScreen(skip);
}
// Sets (on) or clears each flag of the list.
void SetFlags(std::initializer_list<u32> flags, bool on)
{
    for (u32 flag : flags)
        SetSaveFlag(flag, on);
}
void ShowTallyScreen()
{
    CloseTweakMenu();
    // Clearing runs first, so the flag set next is the only progress that survives in the cleared
    // block.
    ClearAllSaveData();
    SetSaveFlag(kSaveFlag_DefeatedThuddInHubWorld, true);
    if (s_hooks.showTallyOnNextLevel)
        s_hooks.showTallyOnNextLevel();
    ChangeState("Hub World");
}
void ShowTitleScreen()
{
    CloseTweakMenu();
    SetSkipTitleScreen(false);
    ChangeState("Vaultholm");
}
void ShowHubAfterBoss()
{
    CloseTweakMenu();
    SetSaveFlag(kSaveFlag_DefeatedThuddInHubWorld, true);
    ChangeState("Hub World");
}
void ShowHubAndFightBoss()
{
    CloseTweakMenu();
    SetSaveFlag(kSaveFlag_DefeatedThuddInHubWorld, false);
    ChangeState("Hub World");
}
void ShowHubTreachery()
{
    CloseTweakMenu();
    // Raw flag numbers are used alongside the named ones, each set by SetSaveFlag.
    SetFlags({1, 2, 3, 4, 5, 6, 7, 8}, true);
    SetSaveFlag(9, false);
    SetSaveFlag(10, true);
    SetSaveFlag(kSaveFlag_HasSeenVexmoorTreachery, false);
    SetSaveFlag(kSaveFlag_DefeatedThuddInHubWorld, true);
    ChangeState("Hub World");
}
void ShowEndingCinematic()
{
    CloseTweakMenu();
    SetFlags({1, 2, 3, 4, 5, 6, 7}, true);
    SetSaveFlag(8, false);
    SetFlags({9, 10, kSaveFlag_HasSeenVexmoorTreachery, kSaveFlag_DefeatedThuddInHubWorld,
              kSaveFlag_MustShowEndingCinematicOnNextEnteringVaultholm},
             true);
    SetSkipTitleScreen(true);
    ChangeState("Vaultholm");
}
void DisableTweakManager()
{
    CloseTweakMenu();
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->SetEnabled(false);
}

// The tweak manager keeps these handlers by pointer, so they are statics that outlive any
// registration.
FunctionTweak s_saveTweak(&WriteSaveGame);
FunctionTweak s_clearTweak(&ClearAllSaveData);
FunctionTweak s_cindermountTweak(&UnlockCindermount);
FunctionTweak s_difficultyTweak(&IncreaseDifficulty, &DifficultyText);
FunctionTweak s_allLevelsTweak(&ClearAllLevels);
FunctionTweak s_eightBitTweak(&SetCompletedGame);
FunctionTweak s_extremeTweak(&SetCompletedOnHard);
FunctionTweak s_galleryTweak(&UnlockGallery);
FunctionTweak s_tallyTweak(&ShowTallyScreen);
FunctionTweak s_titleTweak(&ShowTitleScreen);
FunctionTweak s_hubAfterBossTweak(&ShowHubAfterBoss);
FunctionTweak s_hubFightBossTweak(&ShowHubAndFightBoss);
FunctionTweak s_hubTreacheryTweak(&ShowHubTreachery);
FunctionTweak s_endingTweak(&ShowEndingCinematic);
FunctionTweak s_disableTweak(&DisableTweakManager);

}  // namespace

void SetHooks(const Hooks& hooks) { s_hooks = hooks; }

// A null path becomes empty, and a longer path is cut to kMaxPath - 1 characters.
void SetThumbnailPath(const char* path) { snprintf(s_thumbnailPath, sizeof(s_thumbnailPath), "%s", path ? path : ""); }


void Init()
{
    // The logs come before the guard, so a repeated Init logs again before it refuses.
    qmLog("SaveGame Timestamp: %s\n", kBuildTime);
    qmLog("SaveFile size: %d, SaveData size: %d TimeStamp %i\n", static_cast<int>(kSaveFileSize),
          static_cast<int>(kSaveDataSize), static_cast<int>(GetBuildStamp()));
    if (s_state.block) {
        qmSystem::DebugPrint("SaveGame::Init(ERROR) The save data exists already.\n");
        return;
    }
    // The state is reset before allocating, so if allocation fails the module is cleanly
    // uninitialised.
    s_state = State();
    qmHeap* heap = qmGetCurrentHeap();
    s_state.block = heap ? static_cast<u8*>(QM_ALLOC(heap, kSaveDataSize)) : nullptr;
    if (!s_state.block) {
        qmSystem::DebugPrint("SaveGame::Init(ERROR) The save data could not be allocated.\n");
        return;
    }
    memset(s_state.block, 0, kSaveDataSize);
    // This runs after the memset so that the best play time gets its no-record value.
    ClearAllSaveData();
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (tweaks) {
        char name[8];
        for (u32 flag = 0; flag < kSaveFlagCount; ++flag) {
            s_flagTweaks[flag].Set(flag);
            // Flag names are zero-padded to two digits: "00", "01" and so on.
            snprintf(name, sizeof(name), "%02i", static_cast<int>(flag));
            tweaks->AddAction("Progress Manager|Save Flags", name, &s_flagTweaks[flag]);
        }
        // The tweak edits kMoney directly inside the block, as unsigned. Shutdown removes it
        // before the block is freed.
        tweaks->AddUInt("Progress Manager", "Total Income", reinterpret_cast<u32*>(s_state.block + kMoney));
    }
}

void RegisterTweaks()
{
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    // This guard makes repeated calls register nothing twice. It is reset only by Shutdown.
    if (!tweaks || s_state.tweaksRegistered)
        return;
    tweaks->AddAction("Save Game", "Save Current Flags", &s_saveTweak);
    tweaks->AddAction("Save Game", "Clear All", &s_clearTweak);
    tweaks->AddAction("Save Game", "Unlock Cindermount", &s_cindermountTweak);
    tweaks->AddAction("Save Game", "Increase Difficulty", &s_difficultyTweak);
    tweaks->AddAction("Save Game", "Tally Screen", &s_tallyTweak);
    tweaks->AddAction("Save Game", "Show Title Screen", &s_titleTweak);
    tweaks->AddAction("Save Game", "Show Hub World After Fighting Boss", &s_hubAfterBossTweak);
    tweaks->AddAction("Save Game", "Show Hub World And Fight Boss", &s_hubFightBossTweak);
    tweaks->AddAction("Save Game", "Show Hub World Vexmoors Treachery", &s_hubTreacheryTweak);
    tweaks->AddAction("Save Game", "Show Vaultholm Ending Cinematic", &s_endingTweak);
    tweaks->AddAction("Save Game", "Disable Tweak Manager", &s_disableTweak);
    tweaks->AddAction("Save Game", "Clear All Levels", &s_allLevelsTweak);
    tweaks->AddAction("Save Game", "Unlock 8 bit", &s_eightBitTweak);
    tweaks->AddAction("Save Game", "Unlock Extreme", &s_extremeTweak);
    tweaks->AddAction("Save Game", "Unlock All gallery items", &s_galleryTweak);
    s_state.tweaksRegistered = true;
}

void Update()
{
    // A finished load is consumed here first, every frame, before the save jobs are checked.
    FinishSaveGameLoad();
    // UpdateSaveJobs: drop finished jobs, oldest first.
    u32 kept = 0;
    for (u32 i = 0; i < s_state.jobCount; ++i) {
        qmProfileActionSave* job = s_state.jobs[i];
        // Pending jobs are moved down while keeping their order, and finished ones are deleted.
        if (job->IsPending())
            s_state.jobs[kept++] = job;
        else
            QM_DELETE(job);
    }
    // The tail slots are nulled so no freed pointer stays in the array.
    for (u32 i = kept; i < s_state.jobCount; ++i)
        s_state.jobs[i] = nullptr;
    s_state.jobCount = kept;
    // When no jobs remain, the indicator is armed to hide. While jobs remain and nothing is armed,
    // there is nothing more to do.
    if (s_state.jobCount == 0)
        s_state.indicatorPending = true;
    else if (!s_state.indicatorPending)
        return;
    // The indicator hides only once kIndicatorSeconds have passed since the last save request. For
    // example, a request at 10.0 s is hidden at the first Update where Now() - 10.0 reaches
    // kIndicatorSeconds.
    if (s_state.indicatorPending && Now() - s_state.lastSaveRequest >= kIndicatorSeconds) {
        if (s_state.indicatorShown)
            ShowIndicator(false);
        s_state.indicatorPending = false;
    }
}

// The pending load and every job are deleted whether or not they have finished. The state reset
// also clears tweaksRegistered, so RegisterTweaks can run again after another Init.
void Shutdown()
{
    if (s_state.block)
        QM_FREE(s_state.block);
    s_state.block = nullptr;
    if (s_state.loadAction)
        QM_DELETE(s_state.loadAction);
    s_state.loadAction = nullptr;
    for (u32 i = 0; i < s_state.jobCount; ++i)
        QM_DELETE(s_state.jobs[i]);
    s_state.jobCount = 0;
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
        tweaks->Remove("Progress Manager", "Save Flags");
        tweaks->Remove("Progress Manager", "Total Income");
        if (s_state.tweaksRegistered)
            tweaks->Remove("", "Save Game");
    }
    s_state = State();
}

bool IsInitialised() { return s_state.block != nullptr; }

u8* GetSaveData() { return s_state.block; }

void StartSaveGameLoad()
{
    qmProfile* profile = StorageProfile("StartSaveGameLoad", "load");
    if (!profile)
        return;
    // Only one load may be outstanding; FinishSaveGameLoad frees it.
    if (s_state.loadAction) {
        qmSystem::DebugPrint("SaveGame::StartSaveGameLoad(WARNING) A load is pending already.\n");
        return;
    }
    // The load targets the block itself, so the loaded bytes replace the live data.
    s_state.loadAction = QM_NEW(g_engineHeap) qmProfileActionLoad(profile, s_state.block, kSaveDataSize, kSaveSlot);
    if (s_state.loadAction)
        qmProfileManager::QueueAction(s_state.loadAction);
}

int GetSaveLoadStatus()
{
    if (!s_state.loadAction)
        return kLoadStatus_Idle;
    // A finished load that did not fail reports Idle, the same as when no load exists.
    switch (s_state.loadAction->GetResult()) {
    case qmProfileAction::kResult_Pending:
        return kLoadStatus_Loading;
    case qmProfileAction::kResult_Failure:
        return kLoadStatus_Failed;
    default:
        return kLoadStatus_Idle;
    }
}

bool IsBlockValid(const u8* block) { return CheckSaveBlock(block); }

bool FinishSaveGameLoad()
{
    // This returns false while there is no load or it is still running, and true once a finished
    // load has been consumed.
    if (!s_state.loadAction || s_state.loadAction->IsPending())
        return false;
    bool mark = false;
    if (!s_state.block) {
        mark = false;
    } else if (char why[96]; !CheckSaveBlock(s_state.block, why, sizeof(why)) ||
               s_state.loadAction->GetResult() == qmProfileAction::kResult_Failure) {
        // why is filled only when the check failed. A profile failure can pass the check, so the
        // reason is printed only when the result is not a failure.
        if (s_state.loadAction->GetResult() != qmProfileAction::kResult_Failure)
            qmSystem::DebugPrint("SaveGame::FinishSaveGameLoad(ERROR) The loaded save is refused: %s.\n", why);
        qmLog("Load is invalid! Clear the save data\n");
        // What is on disk may be worth a look: keep it before the cleared
        // block replaces it.
        if (qmProfile* profile = ActiveProfile())
            profile->KeepSlotAside(kSaveSlot);
        ClearAllSaveData();
        mark = true;
    } else if (s_hooks.loadSettings) {
        s_hooks.loadSettings(s_state.block + kSettingsOffset);
    }
    // Both a kept and a cleared block get this build's stamp. Only a cleared block is written back
    // right away.
    if (s_state.block)
        StoreStamp();
    if (mark)
        WriteSaveGame();
    QM_DELETE(s_state.loadAction);
    s_state.loadAction = nullptr;
    return true;
}

void WriteSaveGame()
{
    qmProfile* profile = StorageProfile("WriteSaveGame", "save");
    if (!profile)
        return;
    // The queue holds at most kMaxSaveJobs. Update frees slots only after jobs finish.
    if (s_state.jobCount >= kMaxSaveJobs) {
        QM_ASSERT_TEXT(s_state.jobCount < kMaxSaveJobs, "m_nSize < m_nMaxElements",
                       "SaveGame::WriteSaveGame(ERROR) %u save jobs are queued already: this save is refused.", kMaxSaveJobs);
        return;
    }
    // The stamp and settings go into the block before the job is made from it.
    StoreStamp();
    if (s_hooks.storeSettings)
        s_hooks.storeSettings(s_state.block + kSettingsOffset);
    s_state.lastSaveRequest = Now();
    // The indicator is shown only when no job is queued and no hide is armed, so back-to-back
    // saves do not show it again.
    if (s_state.jobCount == 0 && !s_state.indicatorPending)
        ShowIndicator(true);
    qmProfileActionSave* job =
        QM_NEW(g_engineHeap) qmProfileActionSave(profile, s_state.block, kSaveDataSize, kSaveSlot, kSaveTitle, s_thumbnailPath);
    // If allocation fails, the stamp, the settings and lastSaveRequest have already been updated.
    if (!job) {
        qmSystem::DebugPrint("SaveGame::WriteSaveGame(ERROR) The save job could not be allocated.\n");
        return;
    }
    s_state.jobs[s_state.jobCount++] = job;
    qmProfileManager::QueueAction(job);
}

bool IsSaveInProgress()
{
    // The job list can still hold finished jobs until the next Update, so this checks each job's
    // own state instead of GetSaveJobCount.
    for (u32 i = 0; i < s_state.jobCount; ++i)
        if (s_state.jobs[i]->IsPending())
            return true;
    return false;
}

bool IsSaveStampValid() { return s_state.block && Read<u32>(kStamp) == GetBuildStamp(); }

u32 GetSaveJobCount() { return s_state.jobCount; }

bool IsIndicatorShown() { return s_state.indicatorShown; }

void ClearAllSaveData()
{
    qmLog("ClearAllSaveData()\n");
    if (!Ready("ClearAllSaveData"))
        return;
    // The whole block is zeroed, which includes every file and the settings area.
    memset(s_state.block, 0, kSaveDataSize);
    // The best play time is kept as the smallest value seen, so zero would never be beaten. It
    // starts at the no-record value instead.
    Write<u64>(kBestPlayTime, kNoBestPlayTime);
}

void ClearAllSaveFiles()
{
    qmLog("ClearAllSaveFiles()\n");
    qmLog("ClearSaveFile %d\n", 0);
    if (!Ready("ClearAllSaveFiles"))
        return;
    // Only file 0 is selected and cleared, then given kStartingLives.
    s_state.currentFile = 0;
    memset(s_state.block + FileAt(0), 0, kSaveFileSize);
    s_state.block[FileAt(kFileLives)] = kStartingLives;
}

// ---- SaveFile
bool IsGameCleared() { return Ready("IsGameCleared") && s_state.block[FileAt(kFileCleared)] != 0; }
void SetGameCleared()
{
    if (Ready("SetGameCleared"))
        s_state.block[FileAt(kFileCleared)] = 1;
}
u8 GetDifficulty() { return Ready("GetDifficulty") ? s_state.block[FileAt(kFileDifficulty)] : 0; }
void SetDifficulty(u8 difficulty)
{
    if (!Ready("SetDifficulty"))
        return;
    if (difficulty >= kDifficultyCount) {
        QM_ASSERT_TEXT(difficulty < kDifficultyCount, "difficulty < 4", "SetDifficulty: %d is not < %d",
                       static_cast<int>(difficulty), static_cast<int>(kDifficultyCount));
        return;
    }
    s_state.block[FileAt(kFileDifficulty)] = difficulty;
}
u8 GetLives() { return Ready("GetLives") ? s_state.block[FileAt(kFileLives)] : 0; }
void SetLives(u8 lives)
{
    if (Ready("SetLives"))
        s_state.block[FileAt(kFileLives)] = lives;
}
u8 ResetSavedLives()
{
    const u32 lives = s_hooks.startingLives ? s_hooks.startingLives() : kStartingLives;
    // The hook's value is clamped to a byte: 300 gives 255. Before Init, SetLives does nothing and
    // 0 is returned.
    SetLives(static_cast<u8>(lives > 255 ? 255 : lives));
    return GetLives();
}
u8 GetHealthUpgrades() { return Ready("GetHealthUpgrades") ? s_state.block[FileAt(kFileHealthUpgrades)] : 0; }
void SetHealthUpgrades(u8 upgrades)
{
    if (Ready("SetHealthUpgrades"))
        s_state.block[FileAt(kFileHealthUpgrades)] = upgrades;
}
u8 GetLastLevel() { return Ready("GetLastLevel") ? s_state.block[FileAt(kFileLastLevel)] : 0; }

void SetSaveFlag(u32 flag, bool on)
{
    if (!Ready("SetSaveFlag"))
        return;
    u32 flags = Read<u32>(FileAt(kFileFlags));
    // The flag is taken modulo 32, so flag 33 shares a bit with flag 1, and flag 5 is bit 0x20.
    const u32 bit = 1u << (flag % 32u);
    flags = on ? (flags | bit) : (flags & ~bit);
    Write<u32>(FileAt(kFileFlags), flags);
}

bool IsSaveFlagSet(u32 flag) { return Ready("IsSaveFlagSet") && (Read<u32>(FileAt(kFileFlags)) & (1u << (flag % 32u))) != 0; }

void SetLevelCleared(u8 level, s32 small, s32 large, s32 red, s32 money)
{
    if (!Ready("SetLevelCleared") || !LevelOk("SetLevelCleared", level))
        return;
    // The argument order (small, large, red, money) differs from the storage order: money at 4,
    // then small, large and red at 8, 12 and 16.
    s_state.block[LevelAt(level, 0)] = 1;
    Write<s32>(LevelAt(level, 4), money);
    Write<s32>(LevelAt(level, 8), small);
    Write<s32>(LevelAt(level, 12), large);
    Write<s32>(LevelAt(level, 16), red);
    s_state.block[FileAt(kFileLastLevel)] = level;
}

bool IsLevelCleared(u8 level)
{
    return Ready("IsLevelCleared") && LevelOk("IsLevelCleared", level) && s_state.block[LevelAt(level, 0)] != 0;
}

s32 GetGemCount(u8 level, u32 kind)
{
    if (!Ready("GetGemCount") || !LevelOk("GetGemCount", level))
        return 0;
    if (kind >= kGemKindCount) {
        QM_ASSERT_TEXT(kind < kGemKindCount, "kind < 3", "GetGemCount: kind %u is not < %u", kind, kGemKindCount);
        return 0;
    }
    // Kinds 0, 1 and 2 read offsets 8, 12 and 16 of the level record.
    return Read<s32>(LevelAt(level, 8 + 4 * kind));
}

s32 GetLevelMoney(u8 level)
{
    if (!Ready("GetLevelMoney") || !LevelOk("GetLevelMoney", level))
        return 0;
    return Read<s32>(LevelAt(level, 4));
}

s32 GetLevelScore(u8 level)
{
    if (!Ready("GetLevelScore") || !LevelOk("GetLevelScore", level))
        return 0;
    // 32-bit arithmetic, wrapping as the stored counts allow.
    const u32 score = static_cast<u32>(Read<s32>(LevelAt(level, 4))) + 2000u * static_cast<u32>(Read<s32>(LevelAt(level, 8))) +
                      10000u * static_cast<u32>(Read<s32>(LevelAt(level, 12))) +
                      50000u * static_cast<u32>(Read<s32>(LevelAt(level, 16)));
    return static_cast<s32>(score);
}

void SetAllLevelsCleared(u8 value)
{
    if (!Ready("SetAllLevelsCleared"))
        return;
    for (u8 level = 0; level < kLevelCount; ++level)
        s_state.block[LevelAt(level, 0)] = value;
}

bool AreAllLevelsCleared()
{
    if (!Ready("AreAllLevelsCleared"))
        return false;
    for (u8 level = 0; level < kLevelCount; ++level)
        if (!s_state.block[LevelAt(level, 0)])
            return false;
    return true;
}

void AddPlayTime(u64 seconds)
{
    if (!Ready("AddPlayTime"))
        return;
    // The block-wide total and the current file's time each saturate on their own.
    Write<u64>(kTotalPlayTime, SaturatingAdd(Read<u64>(kTotalPlayTime), seconds));
    Write<u64>(FileAt(kFilePlayTime), SaturatingAdd(Read<u64>(FileAt(kFilePlayTime)), seconds));
}

u64 GetGamePlayTime() { return Ready("GetGamePlayTime") ? Read<u64>(FileAt(kFilePlayTime)) : 0; }
u32 GetGameMoney() { return Ready("GetGameMoney") ? Read<u32>(FileAt(kFileMoney)) : 0; }

void AddCollectedMoney(u32 money)
{
    if (!Ready("AddCollectedMoney"))
        return;
    // These plain u32 additions wrap past the maximum, unlike the saturating play time.
    Write<u32>(kLifetimeMoney, Read<u32>(kLifetimeMoney) + money);
    Write<u32>(FileAt(kFileMoney), Read<u32>(FileAt(kFileMoney)) + money);
}

// ---- block-wide values
void AddMoney(s32 money)
{
    if (!Ready("AddMoney"))
        return;
    // The sum is taken in 64 bits, so it cannot overflow before it is clamped to 0..0x7FFFFFFF.
    // For example, 2147483000 + 1000 gives 2147483647.
    s64 total = static_cast<s64>(Read<s32>(kMoney)) + money;
    if (total < 0)
        total = 0;
    if (total > 0x7FFFFFFF)
        total = 0x7FFFFFFF;
    Write<s32>(kMoney, static_cast<s32>(total));
    AwardIfRich();
}

void SpendMoney(s32 money)
{
    if (!Ready("SpendMoney"))
        return;
    // Spending 800 from a balance of 500 leaves 0, but the money spent still rises by 800. A
    // negative amount raises the balance.
    s64 total = static_cast<s64>(Read<s32>(kMoney)) - money;
    if (total < 0)
        total = 0;
    if (total > 0x7FFFFFFF)
        total = 0x7FFFFFFF;
    Write<s32>(kMoney, static_cast<s32>(total));
    AwardIfRich();
    Write<s32>(kMoneySpent, static_cast<s32>(static_cast<u32>(Read<s32>(kMoneySpent)) + static_cast<u32>(money)));
}

s32 GetTotalIncome() { return Ready("GetTotalIncome") ? Read<s32>(kMoney) : 0; }
s32 GetMoneySpent() { return Ready("GetMoneySpent") ? Read<s32>(kMoneySpent) : 0; }

void SetGalleryUnlockMask(u8 category, u32 mask)
{
    if (!Ready("SetGalleryUnlockMask"))
        return;
    if (category >= kGalleryCategoryCount) {
        QM_ASSERT_TEXT(category < kGalleryCategoryCount, "category < 8", "SetGalleryUnlockMask: %d is not < %d",
                       static_cast<int>(category), static_cast<int>(kGalleryCategoryCount));
        return;
    }
    // Each category's mask is one u32, 4 bytes apart.
    Write<u32>(kGalleryMasks + 4u * category, mask);
}

u32 GetGalleryUnlockMask(u8 category)
{
    if (!Ready("GetGalleryUnlockMask"))
        return 0;
    if (category >= kGalleryCategoryCount) {
        QM_ASSERT_TEXT(category < kGalleryCategoryCount, "category < 8", "GetGalleryUnlockMask: %d is not < %d",
                       static_cast<int>(category), static_cast<int>(kGalleryCategoryCount));
        return 0;
    }
    return Read<u32>(kGalleryMasks + 4u * category);
}

bool HasCompletedOnHard() { return Ready("HasCompletedOnHard") && s_state.block[kCompletedOnHard] != 0; }
void SetCompletedOnHard()
{
    if (Ready("SetCompletedOnHard"))
        s_state.block[kCompletedOnHard] = 1;
}
bool HasCompletedGame() { return Ready("HasCompletedGame") && s_state.block[kCompletedGame] != 0; }
void SetCompletedGame()
{
    if (Ready("SetCompletedGame"))
        s_state.block[kCompletedGame] = 1;
}
bool HasPlayedBefore() { return Ready("HasPlayedBefore") && s_state.block[kPlayedBefore] != 0; }
void SetHasPlayedBefore()
{
    if (Ready("SetHasPlayedBefore"))
        s_state.block[kPlayedBefore] = 1;
}
u32 GetLifetimeMoney() { return Ready("GetLifetimeMoney") ? Read<u32>(kLifetimeMoney) : 0; }
u32 GetBestGameMoney() { return Ready("GetBestGameMoney") ? Read<u32>(kBestGameMoney) : 0; }
u32 GetCompletionCount() { return Ready("GetCompletionCount") ? Read<u32>(kCompletions) : 0; }
u64 GetTotalPlayTime() { return Ready("GetTotalPlayTime") ? Read<u64>(kTotalPlayTime) : 0; }
// Before Init this returns the no-record value, the same one a cleared block holds.
u64 GetBestPlayTime() { return Ready("GetBestPlayTime") ? Read<u64>(kBestPlayTime) : kNoBestPlayTime; }

void RecordBestGameMoney()
{
    // Only a larger amount replaces the best game money.
    if (Ready("RecordBestGameMoney") && Read<u32>(FileAt(kFileMoney)) > Read<u32>(kBestGameMoney))
        Write<u32>(kBestGameMoney, Read<u32>(FileAt(kFileMoney)));
}

void RecordBestPlayTime()
{
    // Only a shorter time replaces the best play time.
    if (Ready("RecordBestPlayTime") && Read<u64>(FileAt(kFilePlayTime)) < Read<u64>(kBestPlayTime))
        Write<u64>(kBestPlayTime, Read<u64>(FileAt(kFilePlayTime)));
}

void AddCompletion()
{
    if (Ready("AddCompletion"))
        Write<u32>(kCompletions, Read<u32>(kCompletions) + 1);
}

}  // namespace SaveGame
