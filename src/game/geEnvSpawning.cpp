// geEnv's spawning: the layout handed to the spawn controller, the spawn
// filter, the persistent entities spawned under a time budget per loading
// frame, and the log lines of spawns and removals.
#include <algorithm>
#include <cstdio>

#include "base/qmConsole.h"
#include "base/qmSystem.h"
#include "framework/frBgMesh.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "game/PatrolRegionComponent.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "memory/qmMemory.h"

namespace {

// The name of a spawn point's record.
void SpawnRecordName(const frSpawnPoint* point, char (&name)[sizeof(qmEntityDesc::name)])
{
    qmEntityDesc part;
    ReadDescPart(part, point->GetDescription());
    std::snprintf(name, sizeof(name), "%.*s", static_cast<int>(sizeof(part.name) - 1), part.name);
}

// True when a unit box centred on the point lies in an enemy's patrol region.
bool InPatrolRegion(const frSpawnPoint* point)
{
    const qmVec& at = point->GetPosition();
    return PatrolRegionComponent::IntersectsAnyRegion(qmVec(at.x - 0.5f, at.y - 0.5f, at.z - 0.5f),
                                                      qmVec(at.x + 0.5f, at.y + 0.5f, at.z + 0.5f));
}

// An entry of the environment's entity lists: it goes (with its place in
// the list) when its entity is destroyed.
class EnvEntityHandle : public frEntityListHandle {
public:
    void OnTargetDestroyed() override
    {
        frEntityListHandle::OnTargetDestroyed();
        QM_DELETE(this);
    }
};

}  // namespace

void geEnv::AddEntityHandle(u32 kind, frEntity* entity)
{
    if (kind >= kEntityListCount || !entity)
        return;
    EnvEntityHandle* handle = QM_NEW_TOP EnvEntityHandle();
    if (!handle)
        return;
    m_entityLists[kind].PushBack(&handle->GetNode());
    handle->SetTarget(entity);
    // An entity being destroyed takes no handle: nothing to list.
    if (!handle->GetTarget())
        QM_DELETE(handle);
}

const qmList<frEntityListHandle>& geEnv::GetEntityHandles(u32 kind) const
{
    static const qmList<frEntityListHandle> s_none;
    return kind < kEntityListCount ? m_entityLists[kind] : s_none;
}

void geEnv::DeleteEntityHandles()
{
    for (qmList<frEntityListHandle>& list : m_entityLists)
        while (qmListNode<frEntityListHandle>* node = list.GetHead())
            QM_DELETE(node->GetData());
}

void geEnv::StartSpawning()
{
    // A level without a layout has no entities to place.
    if (GetSpawnDataRef().IsNull())
        return;
    InitSpawnController(GetSpawnDataRef());
    if (frSpawnController* spawner = frSpawnController::Get()) {
        spawner->SetSpawnFilter(&geEnv::FilterSpawn);
        spawner->SetSpawnCallback(this, &geEnv::OnEntitySpawned);
        spawner->SetRemovedCallback(this, &geEnv::OnSpawnPointEntityRemoved);
    }
}

void geEnv::MarkRemoved(frSpawnPoint* point)
{
    // Spawned and not respawnable: the controller passes it by from now on.
    point->SetRespawnable(false);
    point->TryMarkSpawned();
}

bool geEnv::FilterSpawn(frSpawnPoint* point)
{
    if (!point)
        return false;
    const s32 type = point->GetTypeId();
    if (type == ENTITYTYPE_FRLIGHTMANAGER) {
        // The level's light manager sets the ambient colour of its worlds.
        frLightManagerDesc light;
        ReadDescPart(light, point->GetDescription());
        geWorld::SetDefaultAmbientColor(light.ambient[0], light.ambient[1], light.ambient[2], 0.0f);
        return true;
    }
    if (type == ENTITYTYPE_CHEST) {
        if (!InPatrolRegion(point))
            return true;
        qmConsole::PrintColor(qmConsole::kRed, "Warning: chest destroyed because it was in the path of an enemy.\n");
        qmConsole::PrintColor(qmConsole::kRed, "Try increasing the chest's spawn radius.  Current radius is %f.\n",
                              point->GetSpawnRadius());
        if (qmInput* input = qmInput::GetInstance())
            if (qmController* controller = input->GetController(0))
                controller->ClearKeyboard();
        MarkRemoved(point);
        return false;
    }
    if (type == ENTITYTYPE_ROCK) {
        if (!InPatrolRegion(point))
            return true;
        MarkRemoved(point);
        return false;
    }
    if (s_enemySpawningStopped && type >= 0 && InheritsType(static_cast<u32>(type), ENTITYTYPE_ENEMYENTITY)) {
        MarkRemoved(point);
        return false;
    }
    return true;
}

void geEnv::TakePersistentSpawnPoints()
{
    if (m_persistent)
        QM_FREE(m_persistent);
    m_persistent = nullptr;
    m_persistentCount = 0;
    m_persistentCursor = 0;
    frSpawnController* spawner = frSpawnController::Get();
    if (!spawner || spawner->GetEnvironment() != this)
        return;
    qmList<frSpawnPoint>& points = spawner->GetSpawnPoints();
    if (points.GetSize() == 0)
        return;
    // Indices, not pointers: a point that goes before its turn is skipped.
    m_persistent = static_cast<u16*>(QM_ALLOC(g_engineHeap, points.GetSize() * sizeof(u16)));
    if (!m_persistent)
        return;
    for (qmListNode<frSpawnPoint>* node = points.GetHead(); node; node = node->GetNext())
        if (node->GetData()->IsAlwaysSpawn() && node->GetData()->IsRespawnable())
            m_persistent[m_persistentCount++] = node->GetData()->GetIndex();
}

bool geEnv::SpawnPersistantTimed(f32 budgetSeconds)
{
    frSpawnController* spawner = frSpawnController::Get();
    if (spawner && spawner->GetEnvironment() != this)
        spawner = nullptr;
    f64 spent = 0.0;
    s32 spawned = 0;
    while (m_persistentCursor < m_persistentCount && spent <= budgetSeconds) {
        const f64 start = s_spawnTimer();
        frSpawnPoint* point = spawner ? spawner->FindSpawnPoint(m_persistent[m_persistentCursor]) : nullptr;
        ++m_persistentCursor;
        if (point && point->IsRespawnable() && point->TryMarkSpawned()) {
            if (spawner->SpawnAtPoint(point)) {
                ++spawned;
                if (point->GetTypeId() != ENTITYTYPE_FRBGMESH) {
                    char name[sizeof(qmEntityDesc::name)];
                    SpawnRecordName(point, name);
                    qmSystem::DebugPrint("%s, %d\n", name, point->GetTypeId());
                }
            }
        }
        spent += s_spawnTimer() - start;
    }
    if (m_persistentCursor < m_persistentCount) {
        ++m_timedSpawnFrames;
        m_longestTimedSpawn = std::max(m_longestTimedSpawn, static_cast<f32>(spent));
        qmSystem::DebugPrint("SpawnPersistantTimed - spawned %d, took %f, waiting for next frame!\n", spawned, spent);
        return false;
    }
    qmSystem::DebugPrint("SpawnPersistantTimed - longest timed spawn: %f, total frames: %d - finished!\n",
                         m_longestTimedSpawn, m_timedSpawnFrames);
    return true;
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
    char name[sizeof(qmEntityDesc::name)];
    SpawnRecordName(point, name);
    qmSystem::DebugPrint("geEnv: \"%s\" (type %d, spawn point %u) is gone%s\n", name, point->GetTypeId(),
                         point->GetIndex(), point->IsSpawned() ? " for good" : "");
}
