/*
 * Sets up and runs a level's environment: names, player slots, checkpoint calls and groove
 * projection, plus file-scope and static objects that outlive a single environment (the static
 * collision record set and the groove manager). Together with the spawn controller, these are torn
 * down by the destructor only when IsGameStateChanging. Otherwise the next environment reuses
 * them: LoadLevelData returns early once records exist, CreateGrooveManager resets the manager,
 * and InitSpawnController retargets the controller. SetNames must run before CreateGrooveManager,
 * because the tile stream name comes from the full name. LoadLevelData must succeed before
 * CreateStaticCollision has records to build from.
 */
#include "framework/frEnvironment.h"

#include <cstring>
#include <utility>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "files/qmStaticCollisionFormat.h"
#include "framework/frBgMesh.h"
#include "framework/frCheckpointSystem.h"
#include "framework/frSpawnController.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntity.h"
#include "framework/qmGameFlow.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmGrooveManager.h"

namespace {

// The static collision record set of the running game state: its own
// reference to the level data file and the checked bytes.
qmFileRef s_staticCollisionFile;
// Points into the bytes held by s_staticCollisionFile, so it is only meaningful while that
// reference holds the file.
const u8* s_staticCollisionData = nullptr;
u32 s_staticCollisionCount = 0;

// Copies at most n characters of text into a name field (always terminated).
void CopyField(char* field, const char* text, size_t n)
{
    // The length stops at n, at the text's terminator and at kNameSize - 1, so the field gets at
    // most 31 characters plus the terminator; for example, n = 40 with a 50-character text copies
    // 31.
    size_t length = 0;
    while (length < n && length < frEnvironment::kNameSize - 1 && text[length])
        ++length;
    memcpy(field, text, length);
    field[length] = '\0';
}

// Only reports; every caller still tests the index itself before touching the slot arrays.
void CheckPlayerIndex(u32 logicalPlayerIdx)
{
    QM_ASSERT_TEXT(logicalPlayerIdx < frEnvironment::MAX_PLAYERS, "logicalPlayerIdx < MAX_PLAYERS",
                   "frEnvironment(ERROR) Player index %u is out of range\n", logicalPlayerIdx);
}

bool IsGiven(const char* text)
{
    // Null and empty strings both count as not given.
    return text && text[0];
}

}  // namespace

frEnvironment::frEnvironment(qmRenderPass* renderContext, qmRenderPass* meshContext, qmPhysicsScene* physicsScene,
                             qmCameraBase* camera)
    : m_checkpointSystem(nullptr),
      m_renderContext(renderContext),
      m_meshContext(meshContext),
      m_physicsScene(physicsScene),
      m_camera(camera),
      m_fullTeardown(0)
{
    m_name[0] = '\0';
    m_envPakName[0] = '\0';
    for (u32 i = 0; i < MAX_PLAYERS; ++i) {
        m_playerEntity[i] = nullptr;
        // Every player flag starts set; every slot starts empty.
        m_playerFlags[i] = 1;
    }
}

frEnvironment::~frEnvironment()
{
    // The entities go first, while the spawn controller, groove manager and
    // checkpoint system they may still use exist.
    DestroyRoot();
    // Within the same game state, the static collision records and the groove manager stay for the
    // next environment, and only the spawn points of the spawn controller are deleted.
    if (IsGameStateChanging()) {
        DropStaticCollision();
        m_levelData.Release();
        if (s_grooveManager) {
            frBgMesh::DestroyGrooveGroups(s_grooveManager);
            s_grooveManager->Destroy();
            QM_DELETE(s_grooveManager);
            s_grooveManager = nullptr;
        }
        if (frSpawnController* controller = frSpawnController::Get())
            QM_DELETE(controller);
    } else if (frSpawnController* controller = frSpawnController::Get()) {
        controller->DeleteSpawnPoints();
    }
    QM_DELETE(m_checkpointSystem);
    m_checkpointSystem = nullptr;
    m_levelData.Release();
    m_spawnData.Release();
    m_thirdData.Release();
    m_grooveSetFile.Release();
    m_tileTreeFile.Release();
}

// ---------------------------------------------------------------- qmEnvironment

void frEnvironment::Poll()
{
    // The readiness check builds the manager once its files are loaded.
    if (s_grooveManager)
        s_grooveManager->IsReady();
}

void frEnvironment::Update(f32 seconds)
{
    // The groove view is taken after the entity tree has updated, so it uses this frame's camera
    // position.
    if (frSpawnController* controller = frSpawnController::Get())
        controller->Update();
    qmEnvironment::Update(seconds);
    if (s_grooveManager && m_camera && s_grooveManager->IsReady()) {
        const qmVec& eye = m_camera->GetPosition();
        const qmVec& view = m_camera->m_forward;
        const f32 zoom = m_camera->GetZoom();
        s_grooveManager->UpdateView(eye.x, eye.y, eye.z, view.x, view.y, view.z, zoom, zoom);
    }
}

bool frEnvironment::IsReady()
{
    return s_grooveManager && s_grooveManager->IsReady();
}

// ---------------------------------------------------------------- hooks

void frEnvironment::CheckpointPack(frCheckpointSystem*) {}

void frEnvironment::CheckpointUnpack(frCheckpointSystem*) {}

void frEnvironment::RestoreCheckpoint()
{
    if (m_checkpointSystem)
        m_checkpointSystem->Restore();
}

void frEnvironment::SaveCheckpoint()
{
    if (m_checkpointSystem)
        m_checkpointSystem->Save();
}

void frEnvironment::ResetCheckpoint(bool clear)
{
    if (m_checkpointSystem)
        m_checkpointSystem->Reset(clear);
}

void frEnvironment::OnPreloadRecord(s32, const void*) {}

void frEnvironment::OnRecordSpawnPoint(s32, const void*) {}

void frEnvironment::InitCheckpointSystem()
{
    if (!m_checkpointSystem)
        m_checkpointSystem = QM_NEW_TOP frCheckpointSystem();
    // Binding also runs when the system already existed, so it is re-bound to the current spawn
    // controller.
    if (m_checkpointSystem)
        m_checkpointSystem->Bind(this, frSpawnController::Get());
}

void frEnvironment::CreateSpawnController(qmFileRef& spawnData, s32 value)
{
    frSpawnController* controller = QM_NEW_TOP frSpawnController(this, spawnData, value);
    // On allocation failure nothing is enabled or updated.
    if (!controller)
        return;
    qmHeap::SetAllocName(controller, "Spawn Controller");
    controller->Enable();
    controller->Update();
}

// ---------------------------------------------------------------- set-up

void frEnvironment::SetNames(const char* fullName, const char* pakOverride, const char* nameOverride)
{
    if (!fullName)
        fullName = "";
    m_fullName.Set(fullName);
    const char* colon = strchr(fullName, ':');
    // Example: "world1:level3" gives beforeColon 6, so the package and the name are both "world1",
    // unless overridden. A name without a colon gives 0, so both become empty.
    const size_t beforeColon = colon ? static_cast<size_t>(colon - fullName) : 0;

    if (IsGiven(pakOverride)) {
        const char* dot = strchr(pakOverride, '.');
        // Example: a package override of "ui.pak" gives length 2, so the package name is "ui". An
        // overlong name is reported, but CopyField still cuts it to 31 characters.
        const size_t envPakLength = dot ? static_cast<size_t>(dot - pakOverride) : strlen(pakOverride);
        QM_ASSERT_TEXT(envPakLength < sizeof(m_envPakName), "envPakLength < QM_ARRAY_SIZE( m_envPakName )",
                       "frEnvironment::SetNames(ERROR) Package name \"%s\" is too long\n", pakOverride);
        CopyField(m_envPakName, pakOverride, envPakLength);
    } else if (IsGiven(nameOverride)) {
        // Without a package override, the name override also serves as the package name.
        CopyField(m_envPakName, nameOverride, strlen(nameOverride));
    } else {
        CopyField(m_envPakName, fullName, beforeColon);
    }

    if (IsGiven(nameOverride))
        CopyField(m_name, nameOverride, strlen(nameOverride));
    else
        CopyField(m_name, fullName, beforeColon);

    frBgMesh::SetGlobals(m_renderContext, m_meshContext);
}

void frEnvironment::GetTileStreamName(qmString& out) const
{
    const char* fullName = GetFullName();
    const char* colon = strchr(fullName, ':');
    // "world1:level3" gives "level3.ltb"; "level3" without a colon gives "level3.ltb" as well.
    out.Set(colon ? colon + 1 : fullName);
    out.Append(".ltb");
}

bool frEnvironment::LoadLevelData()
{
    // True at once when an earlier environment of this game state already installed the records,
    // or when no level data file was given.
    if (s_staticCollisionData || m_levelData.IsNull())
        return true;
    // False while the file is still loading, so the caller calls again later.
    if (!m_levelData.IsLoaded())
        return false;
    const u8* data = m_levelData.GetData();
    u32 count = 0;
    const char* problem = qmStaticCollisionFormat::Check(data, m_levelData.GetSize(), &count);
    QM_ASSERT_TEXT(problem == nullptr, "frEnvironment::LoadLevelData",
                   "frEnvironment::LoadLevelData(ERROR) Bad static collision records in %s:%s.clb: %s\n",
                   m_envPakName, m_envPakName, problem ? problem : "");
    // Refused data still lets set-up go on, only without records; m_levelData keeps the file until
    // it is released.
    if (problem)
        return true;
    // The records live as long as the game state: they keep the file.
    s_staticCollisionFile = std::move(m_levelData);
    s_staticCollisionData = data;
    s_staticCollisionCount = count;
    return true;
}

void frEnvironment::CreateStaticCollision(const qmVec& position)
{
    // Without records, an installed creator or a root entity, no collision entity is made.
    if (!s_staticCollisionData || !s_staticCollisionCreator || !m_pRootEntity)
        return;
    for (u32 i = 0; i < s_staticCollisionCount; ++i) {
        const u8* record = qmStaticCollisionFormat::GetRecord(s_staticCollisionData, i);
        const u8* shape = qmStaticCollisionFormat::GetShapeBlock(s_staticCollisionData, record);
        const u64 collideAs = qmStaticCollisionFormat::GetCollideAs(record);
        // Only the lowest flag bit of the record reaches the creator.
        const u8 flag = qmStaticCollisionFormat::GetFlags(record) & 1;
        qmEntity* entity = s_staticCollisionCreator(m_pRootEntity, m_physicsScene, this, shape, flag, collideAs);
        // A record the creator refuses is skipped; the rest are still built.
        if (!entity)
            continue;
        entity->SetPosition(position);
        m_pRootEntity->AddChild(entity);
    }
}

u32 frEnvironment::GetStaticCollisionRecordCount()
{
    return s_staticCollisionData ? s_staticCollisionCount : 0;
}

void frEnvironment::DropStaticCollision()
{
    // The pointer and count are cleared before the file they refer to is released.
    s_staticCollisionData = nullptr;
    s_staticCollisionCount = 0;
    s_staticCollisionFile.Release();
}

void frEnvironment::CreateGrooveManager()
{
    if (s_grooveManager) {
        // Reusing the manager means the environment's own groove files are unused; they are still
        // released below.
        s_grooveManager->Reset();
    } else {
        qmString tileStream;
        GetTileStreamName(tileStream);
        s_grooveManager = qmGrooveManager::Create();
        if (s_grooveManager)
            s_grooveManager->Setup(tileStream.CStr(), std::move(m_grooveSetFile), std::move(m_tileTreeFile),
                                   m_renderContext, m_meshContext);
    }
    // Runs after Setup and also when creation failed, so the environment never keeps the two
    // groove files.
    m_grooveSetFile.Release();
    m_tileTreeFile.Release();
}

void frEnvironment::InitSpawnController(qmFileRef& spawnData)
{
    if (frSpawnController* controller = frSpawnController::Get()) {
        controller->Retarget(this, spawnData);
        controller->Enable();
        controller->Update();
    } else {
        CreateSpawnController(spawnData, 0);
    }
    m_spawnData.Release();
}

// ---------------------------------------------------------------- queries

void frEnvironment::SetCamera(qmCameraBase* camera)
{
    m_camera = camera;
    frSpawnController* controller = frSpawnController::Get();
    // Only the controller's own environment may change its camera; an environment that is not the
    // controller's target leaves it alone.
    if (controller && controller->GetEnvironment() == this)
        controller->SetCamera(camera);
}

qmEntity* frEnvironment::FindEntityByName(const char* name)
{
    if (!name || !m_pRootEntity)
        return nullptr;
    // Entities are found by hash alone; FindByNameHash never sees the string itself.
    return m_pRootEntity->FindByNameHash(qmHash(name, strlen(name), 123456789));
}

void frEnvironment::SetPlayerEntity(u32 logicalPlayerIdx, qmEntity* entity)
{
    CheckPlayerIndex(logicalPlayerIdx);
    if (logicalPlayerIdx >= MAX_PLAYERS)
        return;
    // Clearing a slot is always allowed. Filling one needs it empty: with slot 2 holding A,
    // setting B is refused, while setting null and then B succeeds.
    const bool free = entity == nullptr || m_playerEntity[logicalPlayerIdx] == nullptr;
    QM_ASSERT_TEXT(free, "entity == NULL || m_playerEntity[ logicalPlayerIdx ] == NULL",
                   "frEnvironment::SetPlayerEntity(ERROR) Player %u already has an entity\n", logicalPlayerIdx);
    if (!free)
        return;
    m_playerEntity[logicalPlayerIdx] = entity;
}

qmEntity* frEnvironment::GetPlayerEntity(u32 logicalPlayerIdx) const
{
    CheckPlayerIndex(logicalPlayerIdx);
    return logicalPlayerIdx < MAX_PLAYERS ? m_playerEntity[logicalPlayerIdx] : nullptr;
}

void frEnvironment::SetPlayerFlag(u32 logicalPlayerIdx, bool flag)
{
    CheckPlayerIndex(logicalPlayerIdx);
    if (logicalPlayerIdx < MAX_PLAYERS)
        m_playerFlags[logicalPlayerIdx] = flag ? 1 : 0;
}

bool frEnvironment::GetPlayerFlag(u32 logicalPlayerIdx) const
{
    CheckPlayerIndex(logicalPlayerIdx);
    return logicalPlayerIdx < MAX_PLAYERS && m_playerFlags[logicalPlayerIdx] != 0;
}

u32 frEnvironment::GetPlayerEntityCount() const
{
    // Occupied slots are counted anywhere in the array: entities in slots 0 and 3 give 2.
    u32 count = 0;
    for (u32 i = 0; i < MAX_PLAYERS; ++i)
        if (m_playerEntity[i])
            ++count;
    return count;
}

// ---------------------------------------------------------------- grooves

void frEnvironment::GrooveProject(qmVec& outPosition, qmVec& outScale, s32 groove, f32 x, f32 y, f32 z) const
{
    outPosition.Set(x, y, z);
    outScale.Set(1.0f, 1.0f, 1.0f);
    // A negative groove means no groove, so the position and scale of 1 set above stand.
    if (groove < 0 || !m_camera || !s_grooveManager || !s_grooveManager->IsReady())
        return;
    if (static_cast<u32>(groove) >= s_grooveManager->GetGrooveCount())
        return;
    const qmVec parallax = s_grooveManager->GetParallax(static_cast<u32>(groove));
    const f32 px = parallax.x;
    const f32 py = parallax.y;
    // A parallax of (0, 0) returns before the groove offset is applied, so such a groove keeps the
    // world position.
    if (px == 0.0f && py == 0.0f)
        return;
    const qmVec& eye = m_camera->GetPosition();
    const qmVec& view = m_camera->m_forward;
    const f32 s = m_camera->GetZoom();
    // A view without depth or a zoom of 0 has no projection.
    if (view.z == 0.0f || s == 0.0f)
        return;
    const f32 depth = s_grooveManager->GetGrooveDepth(static_cast<u32>(groove));
    const qmVec offset = s_grooveManager->GetOffset(static_cast<u32>(groove));

    // The height of the view axis at depth -35.
    const f32 a = eye.y - ((eye.z + 35.0f) / view.z) * view.y;
    // Zoom 1 gives a factor of 1 for any parallax. At zoom 2, a parallax of 0.5 gives 0.5 * 2 +
    // 0.5 = 1.5, and a parallax of -0.5 gives -0.5 + 1 + 0.25 = 0.75.
    const f32 fx = px > 0.0f ? px * s + (1.0f - px) : px + 1.0f - px / s;
    const f32 fy = py > 0.0f ? py * s + (1.0f - py) : py + 1.0f - py / s;
    // With a factor of 1 (zoom 1), this reduces to x + offset.x + px * eye.x: the groove shifts by
    // the parallax times the camera's x.
    outPosition.x = (x + offset.x) * fx + px * eye.x + (fx - 1.0f) * (px * eye.x - eye.x);
    // The depth term is scaled by (fy - 1), so it vanishes at zoom 1, and groove depth only moves
    // y when zoomed.
    outPosition.y = (y + offset.y) * fy + py * a + (fy - 1.0f) * (py * a - a) - (fy - 1.0f) * (depth / view.z) * view.y;
    outPosition.z = z;
    outScale.Set(fx, fy, 1.0f);
}

// ---------------------------------------------------------------- game state

bool frEnvironment::IsGameStateChanging() const
{
    // Full teardown forces the process-wide objects to go, even when the game flow stays in the
    // same state.
    if (m_fullTeardown)
        return true;
    const qmGameFlow& flow = qmGameFlow::GetInstance();
    return flow.GetCurrentGameState() != flow.GetNextGameState() || flow.IsShuttingDown();
}
