// geEnv's loading stages and their waits (see geEnv.h); the spawning and
// the per-level tables live in geEnvSpawning.cpp and geEnvTables.cpp.
#include "game/geEnv.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "containers/qmString.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "framework/frBgMesh.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmGameFlow.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "game/NavigationManager.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "render/qmAnim.h"
#include "render/qmGrooveManager.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderPasses.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"

// Set by the level's scripts and read by the spawn filter; it is static, so it outlives any one
// environment and carries over to the next level until set again.
bool geEnv::s_enemySpawningStopped = false;
// Zero means no override: GetWaitLimitMs then falls back to the qmWaitLimits start-up limit.
u32 geEnv::s_waitLimitMs = 0;
// Null until the first constructor or SetClock call, which installs EnvClockMs; every loading wait
// reads its start and end through this pointer, so a test can swap in its own clock.
geEnv::ClockFn geEnv::s_clock = nullptr;
geEnv::TimerFn geEnv::s_spawnTimer = nullptr;

namespace {

// Using snprintf with "%s" cuts a long name to size - 1 characters and always ends it with a
// terminator; a null name is written as an empty string.
void CopyName(char* out, size_t size, const char* name)
{
    std::snprintf(out, size, "%s", name ? name : "");
}

// GetTickCount wraps about every 49.7 days; WaitFor subtracts in u32, so the wrap does no harm to
// the waits.
u32 EnvClockMs() { return static_cast<u32>(GetTickCount()); }

// The performance counter in seconds.
f64 EnvTimerSeconds()
{
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Dividing the count by the ticks per second gives seconds; a zero frequency returns 0.0
    // rather than dividing by zero.
    return frequency.QuadPart > 0 ? static_cast<f64>(count.QuadPart) / static_cast<f64>(frequency.QuadPart) : 0.0;
}

// The name of the game state being played ("" before the state table).
const char* CurrentGameStateName()
{
    const qmGameFlow& flow = qmGameFlow::GetInstance();
    const char* name = flow.GetGameStateRecord(flow.GetCurrentGameState()).m_name;
    return name ? name : "";
}

bool IsReenteringState()
{
    const qmGameFlow& flow = qmGameFlow::GetInstance();
    // Re-entry means the flow is loaded, not shutting down, and the current state equals the
    // previous one; preloads left by the last environment of that state can then be taken over.
    return flow.IsLoaded() && !flow.IsShuttingDown() && flow.GetCurrentGameState() == flow.GetPreviousGameState();
}

}  // namespace

// Passing null restores the tick-count clock instead of leaving the pointer null.
void geEnv::SetClock(ClockFn clock) { s_clock = clock ? clock : &EnvClockMs; }

void geEnv::SetSpawnTimer(TimerFn timer) { s_spawnTimer = timer ? timer : &EnvTimerSeconds; }

// For example, SetWaitLimitMs(5000) makes every wait give up after 5000 ms; SetWaitLimitMs(0)
// returns to the start-up limit.
u32 geEnv::GetWaitLimitMs() { return s_waitLimitMs ? s_waitLimitMs : qmWaitLimits::GetStartupMs(); }

geEnv::geEnv(geWorld* world, const char* envName, const char* levelName, const char* worldName)
    : frEnvironment(qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                    qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent),
                    world ? world->GetPhysicsScene() : nullptr, world ? world->GetActiveCamera() : nullptr),
      m_elapsedTime(0.0f),
      m_loadingStage(0),
      m_world(world),
      m_stageStart(qmSystem::GetTicks()),
      m_waitStart(0),
      m_particleFileCount(0),
      m_preloadCount(0),
      m_silencedVolume(-1.0f),
      m_preloadCursor(0),
      m_persistent(nullptr),
      m_persistentCount(0),
      m_persistentCursor(0),
      m_longestTimedSpawn(0.0f),
      m_timedSpawnFrames(0)
{
    // The static clocks are filled here as well as in the setters, so an environment built without
    // calling SetClock or SetSpawnTimer still has both.
    if (!s_clock)
        s_clock = &EnvClockMs;
    if (!s_spawnTimer)
        s_spawnTimer = &EnvTimerSeconds;
    CopyName(m_envName, sizeof(m_envName), envName);
    CopyName(m_levelName, sizeof(m_levelName), levelName);
    CopyName(m_worldName, sizeof(m_worldName), worldName);
    m_levelPak[0] = 0;
    m_loadFailure[0] = 0;
    m_envModel[0] = 0;
    std::memset(m_modelOwned, 0, sizeof(m_modelOwned));

    // A "Global" environment, or one made while a groove manager already exists, needs no
    // packages: it takes its names and data files now and skips the package stages 0 to 2.
    if (StrContainsNoCase(m_envName, "Global") || frEnvironment::GetGrooveManager()) {
        LoadLevelFiles(true);
        EnterStage(3);
        return;
    }
    // 68 bytes hold a 63-character name, ".pak" and the terminator.
    char pak[kNameSize + 4];
    std::snprintf(pak, sizeof(pak), "%s.pak", m_envName);
    if (m_world)
        m_world->RequestPak(pak);
    EnterStage(0);
}

geEnv::~geEnv()
{
    // The entity lists are emptied before anything else is torn down.
    DeleteEntityHandles();
    // Leaving for another game state (or for good, the game flow shutting
    // down) drops the level's preloads; the same state coming back keeps
    // them for its next environment.
    const qmGameFlow& flow = qmGameFlow::GetInstance();
    // Preloads stay only when the next state is the current one and the flow is loaded and not
    // shutting down (and this is not a full teardown); that next environment's PreloadModel or
    // LoadLevelFiles then takes them over.
    if (IsFullTeardown() || !flow.IsLoaded() || flow.IsShuttingDown() ||
        flow.GetNextGameState() != flow.GetCurrentGameState())
        ReleasePreloads();
    // Gives sound scene 0 its volume back if loading stopped between the end of stage 10 and stage
    // 13.
    UnsilenceSpawning();
    ReleaseParticleFiles();
    if (m_persistent)
        QM_FREE(m_persistent);
    NavigationManager::CloseLevel(this);
}

void geEnv::LogStage(const char* text)
{
    const u64 now = qmSystem::GetTicks();
    // m_stageStart moves only here, not in EnterStage, so a log line covers every stage since the
    // last log; for example, "level specific pak load" at stage 8 also counts stages 3 to 7.
    qmSystem::DebugPrint("LoadUpdate, %s - Elapsed: %f sec\n", text, qmSystem::TicksToSeconds(m_stageStart, now));
    m_stageStart = now;
}

void geEnv::EnterStage(s32 stage)
{
    m_loadingStage = stage;
    // The wait clock restarts on every entry, including stage 10 re-entering itself, so each model
    // gets a full limit of its own.
    m_waitStart = s_clock();
}

bool geEnv::WaitFor(bool ready, const char* what)
{
    if (ready)
        return true;
    const u32 limit = GetWaitLimitMs();
    // The u32 subtraction survives the clock wrapping: a start of 0xFFFFFF00 and a reading of
    // 0x100 give 512 ms.
    if (static_cast<u32>(s_clock() - m_waitStart) < limit)
        return false;
    // Once m_loadFailure is written, HasLoadFailed is true and Poll returns at once on every later
    // call, so the stage is never retried.
    std::snprintf(m_loadFailure, sizeof(m_loadFailure), "%s", what && what[0] ? what : "the level");
    qmSystem::DebugPrint("geEnv::Poll(ERROR) Waited %u ms for %s; the level \"%s\" stops loading at stage %d\n",
                         limit, m_loadFailure, m_levelName, m_loadingStage);
    return false;
}

void geEnv::LoadLevelFiles(bool withDataFiles)
{
    // The world name is the full "package:name"; the environment name names
    // the package and the level name the level.
    SetNames(m_worldName, m_envName, m_levelName);
    if (withDataFiles)
        LoadLevelDataFiles();
    // A level that is its own environment has no separate environment model, and m_envModel stays
    // empty.
    if (std::strcmp(m_envName, m_levelName) == 0)
        return;
    // The environment package's own model, when it has one. Re-entering the
    // same game state keeps it from the environment before.
    const char* pak = GetEnvPakName();
    std::snprintf(m_envModel, sizeof(m_envModel), "%s:%s.gr2", pak, pak);
    // On re-entry, the preload made by the environment before is kept and m_envModel stays set, so
    // this environment becomes the one to release it.
    if (IsReenteringState() && qmMeshManager::FindStaticPreload(m_envModel))
        return;
    // Otherwise an existing preload belongs to someone else, so the name is cleared and
    // ReleasePreloads will not touch it; a missing file is simply skipped.
    if (!qmFileSystemJob::FileExists(m_envModel) || qmMeshManager::FindStaticPreload(m_envModel)) {
        m_envModel[0] = 0;
        return;
    }
    qmMeshManager::PreloadStaticMesh(m_envModel, true);
    qmMeshManager::ResolvePreloadsForPackage(pak);
}

void geEnv::ReleasePreloads()
{
    // Only preloads this environment owns are released; the flags and the name are cleared as it
    // goes, so a second call releases nothing.
    if (m_envModel[0])
        if (qmMeshManager::StaticMeshPreload* preload = qmMeshManager::FindStaticPreload(m_envModel))
            qmMeshManager::Release(preload);
    m_envModel[0] = 0;
    for (u32 i = 0; i < m_preloadCount; ++i) {
        if (!m_modelOwned[i])
            continue;
        m_modelOwned[i] = 0;
        if (qmMeshManager::AnimMeshPreload* preload = qmMeshManager::FindAnimPreload(m_preloadModels[i]))
            qmMeshManager::Release(preload);
    }
}

void geEnv::LoadLevelDataFiles()
{
    struct DataFile {
        const char* extension;
        qmFileRef* ref;
        bool required;
    };
    // Only the groove set (.lgb) and the tile tree (.lqb) are reported when missing; a missing
    // .clb or .lvb just leaves its reference empty.
    const DataFile files[] = {{"clb", &GetLevelDataRef(), false},
                              {"lvb", &GetSpawnDataRef(), false},
                              {"lgb", &GetGrooveSetRef(), true},
                              {"lqb", &GetTileTreeRef(), true}};
    const char* pak = GetEnvPakName();
    for (const DataFile& file : files) {
        char name[2 * kNameSize + 8];
        // 136 bytes fit the longest name: two 63-character package names, ':', '.', a three-letter
        // extension and the terminator (132).
        std::snprintf(name, sizeof(name), "%s:%s.%s", pak, pak, file.extension);
        // The reference is given up before being taken again, because the constructor path and
        // stage 2 both reach this function.
        file.ref->Release();
        if (qmFileSystemJob::FileExists(name))
            qmFileManager::GetFile(file.ref, name);
        else if (file.required)
            qmSystem::DebugPrint("geEnv::LoadLevelDataFiles(ERROR) The level has no file %s\n", name);
    }
    // The navigation mesh, "%s:%s.nav", when the package has one.
    NavigationManager::OpenLevel(this, pak);
}

void geEnv::Poll()
{
    // After a failed wait, the environment stays at the stage where it stopped, and IsReady stays
    // false.
    if (HasLoadFailed())
        return;
    char what[2 * kNameSize + 48];
    switch (m_loadingStage) {
    case 0:
        // Packages are asked for through the world: without one there is
        // nothing to wait for.
        std::snprintf(what, sizeof(what), "the package %s.pak", m_envName);
        // The world's check covers every package requested so far, not only this one.
        if (!WaitFor(!m_world || m_world->ArePaksLoaded(), what))
            return;
        LogStage("env pak load");
        LoadLevelFiles(false);
        EnterStage(1);
        return;
    case 1: {
        std::snprintf(what, sizeof(what), "the meshes of the package %s.pak", m_envName);
        if (!WaitFor(qmMeshManager::ArePackageMeshesReady(GetEnvPakName()), what))
            return;
        // The level package is asked for before the environment package is
        // let go, so a level that is its own environment keeps its package.
        std::snprintf(m_levelPak, sizeof(m_levelPak), "%s.pak", m_levelName);
        char envPak[kNameSize + 4];
        std::snprintf(envPak, sizeof(envPak), "%s.pak", m_envName);
        LogStage("env pak mesh setup");
        if (m_world) {
            m_world->RequestPak(m_levelPak);
            m_world->UnloadPak(envPak);
        }
        EnterStage(2);
        return;
    }
    case 2:
        std::snprintf(what, sizeof(what), "the package %s", m_levelPak);
        if (!WaitFor(!m_world || m_world->ArePaksLoaded(), what))
            return;
        LogStage("main pak load");
        LoadLevelDataFiles();
        EnterStage(3);
        return;
    case 3: {
        // Both polls run on every call rather than one after the other, so collision and
        // navigation progress together; the failure text names the collision records first if they
        // are not ready.
        const bool collision = LoadLevelData();
        const bool navigation = NavigationManager::PollLevel();
        std::snprintf(what, sizeof(what), "%s", !collision ? "the level collision records" : "the navigation mesh");
        if (!WaitFor(collision && navigation, what))
            return;
        CreateStaticCollision(qmVec(0.0f, 0.0f, 0.0f));
        CreateGrooveManager();
        EnterStage(4);
        return;
    }
    case 4: {
        qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
        const bool ready = grooves && grooves->IsReady();
        // The wait ends when there is no groove manager, it is ready, or it has failed; with no
        // manager, ready is false, and the "could not be built" message is printed.
        if (!WaitFor(!grooves || ready || grooves->HasFailed(), "the groove manager"))
            return;
        if (ready) {
            if (m_world)
                m_world->SetGrooveAngle(grooves->GetViewAngle());
        } else {
            // The groove manager has reported what is wrong with the file
            // (it knows its files by reference only: the name comes from
            // here); the level goes on without its grooves rather than wait
            // forever.
            const qmGrooveManager::FailedFile failed =
                grooves ? grooves->GetFailedFile() : qmGrooveManager::kFailed_None;
            const char* pak = GetEnvPakName();
            if (failed == qmGrooveManager::kFailed_None)
                qmSystem::DebugPrint("geEnv::Poll(ERROR) The grooves of the level \"%s\" could not be built, it goes "
                                     "on without them\n",
                                     m_levelName);
            else
                qmSystem::DebugPrint("geEnv::Poll(ERROR) The groove file %s:%s.%s is unusable, the level \"%s\" goes "
                                     "on without grooves\n",
                                     pak, pak, failed == qmGrooveManager::kFailed_GrooveSet ? "lgb" : "lqb", m_levelName);
        }
        StartSpawning();
        EnterStage(5);
        return;
    }
    case 5:
        InitCheckpointSystem();
        EnterStage(6);
        return;
    case 6: {
        frSpawnController* spawner = frSpawnController::Get();
        // TryFinishLoading is called first on every poll, so the controller advances its loading
        // even while this stage waits.
        const bool settled =
            !spawner || spawner->TryFinishLoading() || spawner->IsLayoutRefused() || spawner->HasNoLayout();
        std::snprintf(what, sizeof(what), "the layout %s:%s.lvb", GetEnvPakName(), GetEnvPakName());
        if (!WaitFor(settled, what))
            return;
        if (spawner && spawner->IsLayoutRefused())
            qmSystem::DebugPrint("geEnv::Poll(ERROR) The layout %s:%s.lvb is unusable, the level \"%s\" goes on "
                                 "without its entities\n",
                                 GetEnvPakName(), GetEnvPakName(), m_levelName);
        EnterStage(7);
        return;
    }
    case 7:
        // No wait here: the requests made now, together with those from OnPreloadRecord, are
        // waited on as a whole in stage 8.
        RequestCharacterPaks();
        // The level's entities are placed at the origin (a level without a
        // layout has no controller and nothing to place).
        if (frSpawnController* spawner = frSpawnController::Get())
            spawner->CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
        EnterStage(8);
        return;
    case 8:
        if (!WaitFor(!m_world || m_world->ArePaksLoaded(), "the character packages of the level"))
            return;
        LogStage("level specific pak load");
        LoadParticleFiles();
        EnterStage(9);
        return;
    case 9:
        if (!WaitFor(AreParticleFilesLoaded(), "the particle files of the level"))
            return;
        LogStage("vfx load");
        // The count is capped at kMaxPreloadModels; PreloadModel may skip past missing files, even
        // all of them.
        m_preloadCount = GetPreloadModels(m_levelName, m_preloadModels, kMaxPreloadModels);
        m_preloadCursor = 0;
        PreloadModel();
        EnterStage(10);
        return;
    case 10: {
        // With no models, or all of them skipped, the cursor already equals the count, and the
        // stage goes straight on to silencing.
        if (m_preloadCursor < m_preloadCount) {
            std::snprintf(what, sizeof(what), "the model %s", m_preloadModels[m_preloadCursor]);
            if (!WaitFor(qmMeshManager::FinishPendingLoads(), what))
                return;
            char text[kNameSize + 16];
            std::snprintf(text, sizeof(text), "gr2 preload %s", m_preloadModels[m_preloadCursor]);
            LogStage(text);
            ++m_preloadCursor;
            if (m_preloadCursor < m_preloadCount) {
                PreloadModel();
                // Re-entering stage 10 restarts the wait clock for the next model.
                EnterStage(10);
                return;
            }
        }
        // Spawning makes no noise until the level's sounds are in.
        SilenceSpawning();
        TakePersistentSpawnPoints();
        EnterStage(11);
        return;
    }
    case 11:
        // This stage has no WaitFor limit; it moves on only once SpawnPersistantTimed reports that
        // every persistent point has been walked.
        if (!SpawnPersistantTimed(kSpawnBudget))
            return;
        PreloadLevelSfxGroups();
        EnterStage(12);
        return;
    case 12:
        qmAnim::SetCacheBudget(GetAnimCacheBudget(m_levelName));
        EnterStage(13);
        return;
    case 13: {
        // The sound manager counts only when it has a scene; with none, the preload wait is
        // satisfied at once.
        qmSfxManager* sound = qmSfxManager::GetInstance().GetSceneCount() ? &qmSfxManager::GetInstance() : nullptr;
        if (!WaitFor(!sound || sound->IsPreloadFinished(), "the sound preloads of the level"))
            return;
        LogStage("preload vo");
        UnsilenceSpawning();
        EnterStage(kStage_Ready);
        return;
    }
    // Stage kStage_Ready and any stage past it do nothing.
    default:
        return;
    }
}

void geEnv::SilenceSpawning()
{
    qmSfxManager& sound = qmSfxManager::GetInstance();
    qmSfxScene* scene = sound.GetSceneCount() ? sound.GetScene(0) : nullptr;
    // A volume of zero or more means a silence is already under way; returning here keeps a second
    // call from saving 0 over the real volume.
    if (!scene || m_silencedVolume >= 0.0f)
        return;
    m_silencedVolume = scene->GetVolume();
    scene->SetVolume(0.0f);
}

void geEnv::UnsilenceSpawning()
{
    if (m_silencedVolume < 0.0f)
        return;
    qmSfxManager& sound = qmSfxManager::GetInstance();
    if (qmSfxScene* scene = sound.GetSceneCount() ? sound.GetScene(0) : nullptr)
        scene->SetVolume(m_silencedVolume);
    // The marker is reset even when the scene is gone, so the destructor does not restore the
    // volume again.
    m_silencedVolume = -1.0f;
}

void geEnv::RequestCharacterPaks()
{
    if (!m_world)
        return;
    // The list ends with a null entry; a level with no row gives a list holding just the null.
    for (const char* const* pak = GetCharacterPaks(m_levelName); *pak; ++pak)
        m_world->RequestPak(*pak);
}

void geEnv::OnPreloadRecord(s32 typeId, const void*)
{
    // Spawners would go by the kind they spawn, which their description
    // part does not name yet.
    const char* pak = GetPakForType(typeId, -1);
    if (pak && m_world)
        m_world->RequestPak(pak);
}

void geEnv::LoadParticleFiles()
{
    ReleaseParticleFiles();
    char names[kMaxParticleFiles][kNameSize];
    const u32 count = GetParticleFiles(m_levelName, names, kMaxParticleFiles);
    for (u32 i = 0; i < count; ++i) {
        // Only the last name is logged, and never for a test level.
        if (i + 1 == count && !IsTestLevel(m_levelName))
            qmSystem::DebugPrint("loading %s\n", names[i]);
        if (!qmFileSystemJob::FileExists(names[i])) {
            qmSystem::DebugPrint("geEnv::LoadParticleFiles(WARNING) There is no particle file %s, the level goes on "
                                 "without it\n",
                                 names[i]);
            continue;
        }
        // Missing files take no slot, so m_particleFileCount counts only the requested files and
        // stays within kMaxParticleFiles.
        qmFileManager::GetFile(&m_particleFiles[m_particleFileCount++], names[i]);
    }
}

bool geEnv::AreParticleFilesLoaded() const
{
    // With no files, this returns true and stage 9 goes on at once.
    for (u32 i = 0; i < m_particleFileCount; ++i)
        if (!m_particleFiles[i].IsLoaded())
            return false;
    return true;
}

void geEnv::ReleaseParticleFiles()
{
    for (u32 i = 0; i < m_particleFileCount; ++i)
        m_particleFiles[i].Release();
    m_particleFileCount = 0;
}

void geEnv::PreloadModel()
{
    // A model the packages do not hold is left out (and reported once):
    // the mesh manager would make an empty resource of it.
    while (m_preloadCursor < m_preloadCount && !qmFileSystemJob::FileExists(m_preloadModels[m_preloadCursor])) {
        qmSystem::DebugPrint("geEnv::PreloadModel(WARNING) There is no model %s to preload\n",
                             m_preloadModels[m_preloadCursor]);
        ++m_preloadCursor;
    }
    if (m_preloadCursor >= m_preloadCount)
        return;
    // A model listed twice, or kept from an environment of the same state
    // before, is preloaded already: only a new one (or a kept one) becomes
    // this environment's to release.
    const char* model = m_preloadModels[m_preloadCursor];
    // Example: for the list "a", "b", "a", the second "a" finds index 0 owned, so it is not owned
    // and the preload is released once. Without re-entry, an existing preload is never owned here.
    if (qmMeshManager::FindAnimPreload(model)) {
        bool listed = false;
        for (u32 i = 0; i < m_preloadCursor && !listed; ++i)
            listed = m_modelOwned[i] && std::strcmp(m_preloadModels[i], model) == 0;
        m_modelOwned[m_preloadCursor] = !listed && IsReenteringState() ? 1 : 0;
        return;
    }
    qmMeshManager::PreloadAnimMesh(model, true, false, nullptr, 0, nullptr);
    // Ownership rests on the preload actually existing after the request, so a failed preload is
    // never released later.
    m_modelOwned[m_preloadCursor] = qmMeshManager::FindAnimPreload(model) ? 1 : 0;
    qmMeshManager::ResolvePreloads();
}

void geEnv::PreloadLevelSfxGroups()
{
    // The groups go to the level's sound group preloader once the game has
    // one; until then they are named in the log.
    for (const char* const* group = GetStateSfxGroups(CurrentGameStateName()); *group; ++group)
        qmSystem::DebugPrint("geEnv: sound group %s\n", *group);
    // "VO_BE" is logged after the state's groups for every level.
    qmSystem::DebugPrint("geEnv: sound group %s\n", "VO_BE");
}

void geEnv::Update(f32 seconds)
{
    // The base update runs before the groove offsets, the navigation demo and the elapsed time.
    frEnvironment::Update(seconds);
    frBgMesh::UpdateGrooveOffsets();
    NavigationManager::UpdateLevelDemo();
    LateUpdate(seconds);
}

void geEnv::LateUpdate(f32 seconds) { m_elapsedTime += seconds; }
