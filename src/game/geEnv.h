// geEnv: the game environment of a geWorld. It loads the level in stages
// spread over frames, polled by the world until IsReady:
//   0  the environment package is loaded -> the level's names are taken
//   1  the level package is requested, the environment package released
//   2  the level package is loaded -> the level data files are taken
//   3  the level collision records are resolved -> static collision at the
//      origin, the groove manager is created
//   4  the groove manager is ready -> the world's groove angle; a manager
//      whose files failed their checks is reported and the level goes on
//      without grooves; the layout goes to the spawn controller
//   5  the checkpoint system is bound
//   6  the layout is checked (a level without one, or with a refused one,
//      goes on without its entities)
//   7  the spawn points are made at the origin
//   14 ready
// Every spawn and every entity removed from its spawn point is logged.
// The level is named by three names: the world name ("package:name", whose
// name part also names the tile stream "name.ltb"), the environment name
// (its package, "name.pak") and the level name (the level package).
// A "Global" environment, or one made while a groove manager exists, takes
// its files at once and starts at stage 3.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEnvironment.h"

class frSpawnPoint;
class geWorld;
class qmEntity;

class geEnv : public frEnvironment {
public:
    enum { kNameSize = 64, kStage_Ready = 14 };

    // Names are cut to 63 characters; null names count as empty.
    geEnv(geWorld* world, const char* envName, const char* levelName, const char* worldName);
    ~geEnv() override;

    // One loading step (the world's loading poll).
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

private:
    // The names go to frEnvironment; with data files also the level data.
    void LoadLevelFiles(bool withDataFiles);
    // "%s:%s.clb", ".lvb", ".lgb" and ".lqb" after the environment package
    // (the collision records and the layout only when the package has them).
    void LoadLevelDataFiles();
    void LogStage(const char* text);
    // Hands the layout (when the level has one) to the spawn controller and
    // installs the log lines.
    void StartSpawning();
    static void OnEntitySpawned(void* user, s32 typeId, qmEntity* entity);
    static void OnSpawnPointEntityRemoved(void* user, frSpawnPoint* point);

    f32 m_elapsedTime;
    s32 m_loadingStage;
    geWorld* m_world;
    u64 m_stageStart;
    char m_envName[kNameSize];
    char m_levelName[kNameSize];
    char m_worldName[kNameSize];
    char m_levelPak[kNameSize + 4];  // the level name and ".pak"
};
