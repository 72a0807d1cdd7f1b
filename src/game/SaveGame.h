// SaveGame: the player's persistent progress, one 1024-byte SaveData block
// that lives for the whole run, read and changed through the accessors
// below and written to / read from save slot 0 of the profile through the
// profile's save and load actions (which add their 128-byte header).
//
// Connecting it (the game application): after the settings are set up call
// SaveGame::Init(), then SaveGame::RegisterTweaks(); every live frame (not
// paused) SaveGame::Update(); at the end SaveGame::Shutdown(). The boot
// world's callback starts the load with StartSaveGameLoad() once the profile
// is active and waits until GetSaveLoadStatus() != kLoadStatus_Loading (the
// per-frame Update finishes it). The hooks connect the save indicator, the
// settings record, awards and the starting lives of services that are not
// part of this module.
//
// Layout (little-endian): 0 stamp, 4 version, 8 SaveFile (168 bytes: 0
// cleared, 1 difficulty, 2 lives, 3 health upgrades, 4 last level, 8 flags,
// 12 seven 20-byte level records, 152 money, 160 play time), 176 settings
// record (12), 188..190 completion bytes, 192 money, 196 money spent, 200
// eight gallery masks, 232 lifetime money, 236 best game money, 240
// completions, 248 total play time, 256 best play time, zero to 1024.
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "game/SaveDataCheck.h"

namespace SaveGame {

constexpr u32 kSaveDataSize = 1024;
constexpr u32 kSaveFileSize = 168;
constexpr u32 kSaveFileOffset = 8;
constexpr u32 kSettingsOffset = 176;
constexpr u32 kSettingsSize = 12;
constexpr u32 kLevelCount = 7;  // GameMain::eLevel_Count
constexpr u32 kLevelRecordSize = 20;
constexpr u32 kGemKindCount = 3;
constexpr u32 kGalleryCategoryCount = 8;
constexpr u32 kDifficultyCount = 4;
constexpr u32 kMaxSaveJobs = 10;
constexpr u32 kSaveFlagCount = 25;
constexpr u32 kSaveSlot = 0;
constexpr f32 kIndicatorSeconds = 3.0f;
constexpr u64 kNoBestPlayTime = ~0ull;
constexpr const char* kBuildTime = "20:07:05";
constexpr const char* kSaveTitle = "Brassvale";
constexpr const char* kThumbnailName = "SAVEICON0.png";

enum SaveFlag : u32 {
    kSaveFlag_EnteredHubWorld = 0,
    kSaveFlag_AzGotTreasure,
    kSaveFlag_TrGotTreasure,
    kSaveFlag_DmGotTreasure,
    kSaveFlag_HiGotTreasure,
    kSaveFlag_MoGotTreasure,
    kSaveFlag_EnteredHubWorldAfterGettingAzTreasure,
    kSaveFlag_EnteredHubWorldAfterGettingTrTreasure,
    kSaveFlag_EnteredHubWorldAfterGettingDmTreasure,
    kSaveFlag_EnteredHubWorldAfterGettingHiTreasure,
    kSaveFlag_EnteredHubWorldAfterGettingMoTreasure,
    kSaveFlag_AzGotHeart,
    kSaveFlag_TrGotHeart,
    kSaveFlag_DmGotHeart,
    kSaveFlag_HiGotHeart,
    kSaveFlag_MoGotHeart,
    kSaveFlag_GotRing,
    kSaveFlag_GotMedal,
    kSaveFlag_GotGoldBlock,
    kSaveFlag_SawMapTutorial,
    kSaveFlag_PausedSinceSeeingMapTutorial,
    kSaveFlag_HasSeenVexmoorTreachery,
    kSaveFlag_DefeatedThuddInHubWorld,
    kSaveFlag_MustShowEndingCinematicOnNextEnteringVaultholm,
    kSaveFlag_EncounteredBlimmel,
    kSaveFlag_Count
};

enum LoadStatus : int {
    kLoadStatus_Loading = 0,
    kLoadStatus_Idle = 1,
    kLoadStatus_Failed = 2,
};

// Services outside this module; null hooks do nothing (starting lives: 3).
struct Hooks {
    void (*showIndicator)(bool show) = nullptr;
    void (*loadSettings)(const u8* record) = nullptr;  // kSettingsSize bytes
    void (*storeSettings)(u8* record) = nullptr;
    void (*award)(u32 achievement) = nullptr;
    u32 (*startingLives)() = nullptr;
    // Seconds on a steady clock (default: the system's tick counter).
    f64 (*now)() = nullptr;
    // The state-changing tweaks: the switch to a named game state with its
    // fade (default: the engine's game flow), the game world's
    // skip-title-screen flag and the progress manager's request to show the
    // tally on the next level entry.
    void (*changeGameState)(const char* name) = nullptr;
    void (*setSkipTitleScreen)(bool skip) = nullptr;
    void (*showTallyOnNextLevel)() = nullptr;
};
void SetHooks(const Hooks& hooks);
// The picture copied beside a local save: the data directory's
// kThumbnailName when it has one; "" (the default) copies none.
void SetThumbnailPath(const char* path);


void Init();
void RegisterTweaks();
void Update();
void Shutdown();
bool IsInitialised();

// The block (null outside Init..Shutdown).
u8* GetSaveData();

void StartSaveGameLoad();
int GetSaveLoadStatus();
bool FinishSaveGameLoad();
void WriteSaveGame();
bool IsSaveInProgress();
bool IsSaveStampValid();
u32 GetSaveJobCount();
bool IsIndicatorShown();
// A block a loader may take: the stamp is this build's (or the version is 0)
// and the difficulty and last level are in range.
bool IsBlockValid(const u8* block);

void ClearAllSaveData();
void ClearAllSaveFiles();

// The current SaveFile.
bool IsGameCleared();
void SetGameCleared();
u8 GetDifficulty();
void SetDifficulty(u8 difficulty);
u8 GetLives();
void SetLives(u8 lives);
u8 ResetSavedLives();
u8 GetHealthUpgrades();
void SetHealthUpgrades(u8 upgrades);
u8 GetLastLevel();
void SetSaveFlag(u32 flag, bool on);
bool IsSaveFlagSet(u32 flag);
void SetLevelCleared(u8 level, s32 small, s32 large, s32 red, s32 money);
bool IsLevelCleared(u8 level);
s32 GetGemCount(u8 level, u32 kind);
s32 GetLevelMoney(u8 level);
s32 GetLevelScore(u8 level);
void SetAllLevelsCleared(u8 value);
bool AreAllLevelsCleared();
void AddPlayTime(u64 seconds);
u64 GetGamePlayTime();
u32 GetGameMoney();
void AddCollectedMoney(u32 money);

// Block-wide values.
void AddMoney(s32 money);
void SpendMoney(s32 money);
s32 GetTotalIncome();
s32 GetMoneySpent();
void SetGalleryUnlockMask(u8 category, u32 mask);
u32 GetGalleryUnlockMask(u8 category);
bool HasCompletedOnHard();
void SetCompletedOnHard();
bool HasCompletedGame();
void SetCompletedGame();
bool HasPlayedBefore();
void SetHasPlayedBefore();
u32 GetLifetimeMoney();
u32 GetBestGameMoney();
u32 GetCompletionCount();
u64 GetTotalPlayTime();
u64 GetBestPlayTime();
void RecordBestGameMoney();
void RecordBestPlayTime();
void AddCompletion();

}  // namespace SaveGame
