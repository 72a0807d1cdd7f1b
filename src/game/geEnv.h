// geEnv: the game environment of a geWorld. It owns the level's entities
// and loads the level in stages spread over frames, polled by the world
// until IsReady:
//   0  the environment package is loaded -> the level's names are taken,
//      the package's own model is preloaded
//   1  the meshes of the environment package are set up -> the level
//      package is requested, the environment package released
//   2  the level package is loaded -> the level data files are taken
//   3  the level collision records are resolved and the navigation mesh
//      settled -> static collision at the origin, the groove manager
//   4  the groove manager is ready (or has failed: reported, the level goes
//      on without grooves) -> the world's groove angle; the layout goes to
//      the spawn controller with the spawn filter
//   5  the checkpoint system is bound
//   6  the layout is checked (a level without one, or with a refused one,
//      goes on without its entities)
//   7  the packages of the level's characters are requested; the spawn
//      points are made at the origin
//   8  those packages are loaded -> the particle files are requested
//   9  the particle files are loaded -> the model preload list is built and
//      its first model preloaded
//   10 each model is loaded -> the next one, one per frame; after the last
//      sound scene 0 is silenced and the persistent spawn points are taken
//   11 the persistent entities are spawned, at most kSpawnBudget seconds of
//      spawning per frame -> the level's sound groups
//   12 the animation cache budget of the level
//   13 the sound preloads are finished -> sound scene 0 is heard again
//   14 ready
// Stages that wait log "LoadUpdate, <what> - Elapsed: %f sec" when done.
// Every wait has a time limit (the start-up limit of qmWaitLimits unless
// set): past it the environment reports what it waited for, stops loading
// and HasLoadFailed answers true, so the world can leave the level.
//
// The level is named by three names: the world name ("package:name", whose
// name part also names the tile stream "name.ltb"), the environment name
// (its package, "name.pak") and the level name (the level package; the
// level's tables below match substrings of it, ignoring case).
// A "Global" environment, or one made while a groove manager exists, takes
// its files at once and starts at stage 3.
// Enemies and destructibles list themselves by kind (AddEntityHandle) while
// they live.
//
// Sections: geEnv.cpp (stages and waits), geEnvSpawning.cpp (the spawn
// filter, the timed persistent spawn, spawn logs), geEnvTables.cpp (the
// per-level packages, particle files, models, sound groups, cache budget).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"
#include "framework/frEntityHandle.h"
#include "framework/frEnvironment.h"

class frSpawnPoint;
class geWorld;
class qmEntity;

class geEnv : public frEnvironment {
public:
    enum {
        kNameSize = 64,
        kStage_Ready = 14,
        kMaxParticleFiles = 8,
        kMaxPreloadModels = 107,  // every row of the model table
        kEntityListCount = 5,     // entity lists by kind: 1 enemies, 3 destructibles
    };
    // Seconds of persistent spawning per loading frame.
    static constexpr f32 kSpawnBudget = 0.25f;
    // Animation frame cache budgets (bytes) by level.
    static constexpr u32 kAnimCacheBudget_Default = 0x1400000;
    static constexpr u32 kAnimCacheBudget_Mines = 0x2800000;
    static constexpr u32 kAnimCacheBudget_Cindermount = 0x3C00000;

    // Milliseconds from an arbitrary start (wrapping): the loading waits
    // measure their limit with it.
    typedef u32 (*ClockFn)();
    // Seconds from an arbitrary start: the timed spawn measures its budget
    // with it.
    typedef f64 (*TimerFn)();

    // Names are cut to 63 characters; null names count as empty.
    geEnv(geWorld* world, const char* envName, const char* levelName, const char* worldName);
    ~geEnv() override;

    // One loading step (the world's loading poll); nothing once loading
    // has failed.
    void Poll() override;
    // frEnvironment's update, then the late update.
    void Update(f32 seconds) override;
    bool IsReady() override { return m_loadingStage == kStage_Ready; }

    // Adds the step to the elapsed time.
    void LateUpdate(f32 seconds);
    f32 GetElapsedTime() const { return m_elapsedTime; }
    s32 GetLoadingStage() const { return m_loadingStage; }
    const char* GetEnvName() const { return m_envName; }
    const char* GetLevelName() const { return m_levelName; }

    // True once a loading wait ran past its limit; the environment then
    // stops loading and GetLoadFailure names what it waited for.
    bool HasLoadFailed() const { return m_loadFailure[0] != 0; }
    const char* GetLoadFailure() const { return m_loadFailure; }

    // Lists the entity under the kind (kinds of kEntityListCount or more are
    // ignored); it leaves the list when it is destroyed.
    void AddEntityHandle(u32 kind, frEntity* entity);
    // The live entities listed under the kind (an empty list past the kinds).
    const qmList<frEntityListHandle>& GetEntityHandles(u32 kind) const;

    // Spawns the persistent points taken at the end of stage 10, from where
    // the last call stopped, until the summed time of this call's spawns
    // passes the budget (a first spawn over it still happens). True once
    // every point has been walked.
    bool SpawnPersistantTimed(f32 budgetSeconds);
    // Takes the spawn controller's always-spawned points as the list that
    // SpawnPersistantTimed walks (stage 10 does this).
    void TakePersistentSpawnPoints();
    u32 GetPersistentSpawnCount() const { return m_persistentCount; }
    s32 GetTimedSpawnFrames() const { return m_timedSpawnFrames; }

    // The spawn filter of the level's spawn controller: false (the point is
    // marked removed and never spawns) for a chest or rock in an enemy's
    // patrol region, and for enemies while enemy spawning is stopped.
    static bool FilterSpawn(frSpawnPoint* point);
    // Set by the level's scripts (enemies already out stay).
    static void SetEnemySpawningStopped(bool stopped) { s_enemySpawningStopped = stopped; }
    static bool IsEnemySpawningStopped() { return s_enemySpawningStopped; }

    // ---- per-level tables (names match as substrings, ignoring case)
    // A test level ("gym" or "test" in its name) loads no particle files
    // of its own.
    static bool IsTestLevel(const char* levelName);
    // The character packages of the level ("npc_tavi.pak", ...), in request
    // order, ending with null; only the first matching level row counts.
    static const char* const* GetCharacterPaks(const char* levelName);
    // The particle files of the level, in load order; the count.
    static u32 GetParticleFiles(const char* levelName, char (*out)[kNameSize], u32 maxFiles);
    // The models preloaded for the level, in table order; the count.
    static u32 GetPreloadModels(const char* levelName, char (*out)[kNameSize], u32 maxModels);
    // The sound groups of a game state ("Vaultholm", "Hub World", ...),
    // ending with null; "VO_BE" is not among them (every level adds it).
    static const char* const* GetStateSfxGroups(const char* stateName);
    // The package an entity type needs ("ai_ghost.pak"), or null; spawners
    // (55, 138) go by the kind they spawn.
    static const char* GetPakForType(s32 typeId, s32 spawnedKind);
    static u32 GetAnimCacheBudget(const char* levelName);

    // ---- waits
    // The wait limit in milliseconds; 0 (the default) follows
    // qmWaitLimits::GetStartupMs.
    static void SetWaitLimitMs(u32 milliseconds) { s_waitLimitMs = milliseconds; }
    static u32 GetWaitLimitMs();
    // Null restores the default (GetTickCount; the performance counter).
    static void SetClock(ClockFn clock);
    static void SetSpawnTimer(TimerFn timer);

private:
    // The names go to frEnvironment; with data files also the level data.
    void LoadLevelFiles(bool withDataFiles);
    // "%s:%s.clb", ".lvb", ".lgb" and ".lqb" after the environment package
    // (the collision records and the layout only when the package has them).
    void LoadLevelDataFiles();
    void LogStage(const char* text);
    // Moves to the stage; its wait starts now.
    void EnterStage(s32 stage);
    // True when ready. Otherwise, once the stage has waited past the limit,
    // reports "geEnv::Poll(ERROR) Waited <limit> ms for <what>; ..." and
    // fails loading.
    bool WaitFor(bool ready, const char* what);
    // Requests the character packages of the level (stage 7).
    void RequestCharacterPaks();
    // Asks for the level's particle files (stage 8); missing ones are
    // reported and left out.
    void LoadParticleFiles();
    bool AreParticleFilesLoaded() const;
    void ReleaseParticleFiles();
    // Preloads model m_preloadCursor (stage 9 and 10).
    void PreloadModel();
    // Drops the preloads this environment made (or took over from the one
    // before it in the same game state).
    void ReleasePreloads();
    void PreloadLevelSfxGroups();
    // Silences sound scene 0 while the persistent entities spawn, keeping
    // its volume; Unsilence gives it back (also when loading stops early).
    void SilenceSpawning();
    void UnsilenceSpawning();
    // The packages the layout's records need, as the layout is read.
    void OnPreloadRecord(s32 typeId, const void* desc) override;
    // Hands the layout (when the level has one) to the spawn controller and
    // installs the filter and the log lines.
    void StartSpawning();
    static void OnEntitySpawned(void* user, s32 typeId, qmEntity* entity);
    static void OnSpawnPointEntityRemoved(void* user, frSpawnPoint* point);
    static void MarkRemoved(frSpawnPoint* point);
    void DeleteEntityHandles();

    f32 m_elapsedTime;
    s32 m_loadingStage;
    geWorld* m_world;
    u64 m_stageStart;
    u32 m_waitStart;  // the clock when the current stage began
    char m_envName[kNameSize];
    char m_levelName[kNameSize];
    char m_worldName[kNameSize];
    char m_levelPak[kNameSize + 4];  // the level name and ".pak"
    char m_loadFailure[256];         // empty while loading goes well

    qmFileRef m_particleFiles[kMaxParticleFiles];
    u32 m_particleFileCount;
    char m_preloadModels[kMaxPreloadModels][kNameSize];
    u8 m_modelOwned[kMaxPreloadModels];  // the preload is this environment's
    char m_envModel[2 * kNameSize + 8];  // "<pak>:<pak>.gr2" when preloaded
    u32 m_preloadCount;
    f32 m_silencedVolume;  // sound scene 0's volume while silenced, else < 0
    u32 m_preloadCursor;

    u16* m_persistent;  // indices of the always-spawned points, in list order
    u32 m_persistentCount;
    u32 m_persistentCursor;
    f32 m_longestTimedSpawn;
    s32 m_timedSpawnFrames;

    qmList<frEntityListHandle> m_entityLists[kEntityListCount];

    static bool s_enemySpawningStopped;
    static u32 s_waitLimitMs;
    static ClockFn s_clock;
    static TimerFn s_spawnTimer;
};
