#include "game/geEnv.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "framework/frBgMesh.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "game/NavigationManager.h"
#include "game/geWorld.h"
#include "render/qmGrooveManager.h"
#include "render/qmRenderPasses.h"

namespace {

void CopyName(char* out, size_t size, const char* name)
{
    std::snprintf(out, size, "%s", name ? name : "");
}

}  // namespace

geEnv::geEnv(geWorld* world, const char* envName, const char* levelName, const char* worldName)
    : frEnvironment(qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                    qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent),
                    world ? world->GetPhysicsScene() : nullptr, world ? world->GetActiveCamera() : nullptr),
      m_elapsedTime(0.0f),
      m_loadingStage(0),
      m_world(world),
      m_stageStart(qmSystem::GetTicks())
{
    CopyName(m_envName, sizeof(m_envName), envName);
    CopyName(m_levelName, sizeof(m_levelName), levelName);
    CopyName(m_worldName, sizeof(m_worldName), worldName);
    m_levelPak[0] = 0;

    if (StrContainsNoCase(m_envName, "Global") || frEnvironment::GetGrooveManager()) {
        LoadLevelFiles(true);
        m_loadingStage = 3;
        return;
    }
    char pak[kNameSize + 4];
    std::snprintf(pak, sizeof(pak), "%s.pak", m_envName);
    if (m_world)
        m_world->RequestPak(pak);
}

geEnv::~geEnv() { NavigationManager::CloseLevel(this); }

void geEnv::LogStage(const char* text)
{
    const u64 now = qmSystem::GetTicks();
    qmSystem::DebugPrint("LoadUpdate, %s - Elapsed: %f sec\n", text, qmSystem::TicksToSeconds(m_stageStart, now));
    m_stageStart = now;
}

void geEnv::LoadLevelFiles(bool withDataFiles)
{
    // The world name is the full "package:name"; the environment name names
    // the package and the level name the level.
    SetNames(m_worldName, m_envName, m_levelName);
    if (withDataFiles)
        LoadLevelDataFiles();
}

void geEnv::LoadLevelDataFiles()
{
    struct DataFile {
        const char* extension;
        qmFileRef* ref;
        bool required;
    };
    const DataFile files[] = {{"clb", &GetLevelDataRef(), false},
                              {"lvb", &GetSpawnDataRef(), false},
                              {"lgb", &GetGrooveSetRef(), true},
                              {"lqb", &GetTileTreeRef(), true}};
    const char* pak = GetEnvPakName();
    for (const DataFile& file : files) {
        char name[2 * kNameSize + 8];
        std::snprintf(name, sizeof(name), "%s:%s.%s", pak, pak, file.extension);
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
    switch (m_loadingStage) {
    case 0:
        if (!m_world || !m_world->ArePaksLoaded())
            return;
        LogStage("env pak load");
        LoadLevelFiles(false);
        m_loadingStage = 1;
        return;
    case 1: {
        // The level package is asked for before the environment package is
        // let go, so a level that is its own environment keeps its package.
        std::snprintf(m_levelPak, sizeof(m_levelPak), "%s.pak", m_levelName);
        char envPak[kNameSize + 4];
        std::snprintf(envPak, sizeof(envPak), "%s.pak", m_envName);
        LogStage("env pak mesh setup");
        m_world->RequestPak(m_levelPak);
        m_world->UnloadPak(envPak);
        m_loadingStage = 2;
        return;
    }
    case 2:
        if (!m_world->ArePaksLoaded())
            return;
        LogStage("main pak load");
        LoadLevelDataFiles();
        m_loadingStage = 3;
        return;
    case 3:
        if (!LoadLevelData() || !NavigationManager::PollLevel())
            return;
        CreateStaticCollision(qmVec(0.0f, 0.0f, 0.0f));
        CreateGrooveManager();
        m_loadingStage = 4;
        return;
    case 4: {
        qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
        const bool ready = grooves && grooves->IsReady();
        if (grooves && !ready && !grooves->HasFailed())
            return;
        if (ready) {
            if (m_world)
                m_world->SetGrooveAngle(grooves->GetViewAngle());
            LogStage("grooves ready");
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
            LogStage("grooves failed");
        }
        StartSpawning();
        m_loadingStage = 5;
        return;
    }
    case 5:
        InitCheckpointSystem();
        m_loadingStage = 6;
        return;
    case 6: {
        frSpawnController* spawner = frSpawnController::Get();
        if (spawner && !spawner->TryFinishLoading() && !spawner->IsLayoutRefused() && !spawner->HasNoLayout())
            return;
        if (spawner && spawner->IsLayoutRefused())
            qmSystem::DebugPrint("geEnv::Poll(ERROR) The layout %s:%s.lvb is unusable, the level \"%s\" goes on "
                                 "without its entities\n",
                                 GetEnvPakName(), GetEnvPakName(), m_levelName);
        m_loadingStage = 7;
        return;
    }
    case 7:
        // The level's entities are placed at the origin.
        if (frSpawnController* spawner = frSpawnController::Get())
            spawner->CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
        LogStage("spawn points");
        // Particles, models and the level's sounds come after the spawn
        // points once the level has them.
        m_loadingStage = kStage_Ready;
        return;
    default:
        return;
    }
}

void geEnv::StartSpawning()
{
    // A level without a layout has no entities to place.
    if (GetSpawnDataRef().IsNull())
        return;
    InitSpawnController(GetSpawnDataRef());
    if (frSpawnController* spawner = frSpawnController::Get()) {
        spawner->SetSpawnCallback(this, &geEnv::OnEntitySpawned);
        spawner->SetRemovedCallback(this, &geEnv::OnSpawnPointEntityRemoved);
    }
}

void geEnv::OnEntitySpawned(void*, s32 typeId, qmEntity* entity)
{
    // Background meshes wait in their groove's parked list until the
    // groove's offset places them.
    if (typeId == ENTITYTYPE_FRBGMESH)
        static_cast<frBgMesh*>(entity)->Park();
    qmVec position;
    entity->GetPosition(position);
    qmSystem::DebugPrint("geEnv: spawned \"%s\" (type %d) at (%.2f, %.2f, %.2f)\n", entity->GetName(), typeId,
                         position.x, position.y, position.z);
}

void geEnv::OnSpawnPointEntityRemoved(void*, frSpawnPoint* point)
{
    qmEntityDesc part;
    ReadDescPart(part, point->GetDescription());
    part.name[sizeof(part.name) - 1] = 0;
    qmSystem::DebugPrint("geEnv: \"%s\" (type %d, spawn point %u) is gone%s\n", part.name, point->GetTypeId(),
                         point->GetIndex(), point->IsSpawned() ? " for good" : "");
}

void geEnv::Update(f32 seconds)
{
    frEnvironment::Update(seconds);
    frBgMesh::UpdateGrooveOffsets();
    NavigationManager::UpdateLevelDemo();
    LateUpdate(seconds);
}

void geEnv::LateUpdate(f32 seconds) { m_elapsedTime += seconds; }
