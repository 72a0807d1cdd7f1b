#include "game/geWorld.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntity.h"
#include "game/CinematicMarkerManager.h"
#include "game/DemoCaption.h"
#include "game/DemoGate.h"
#include "game/DemoLevelGeometry.h"
#include "game/DemoLevelObjects.h"
#include "game/DemoMeshes.h"
#include "game/DemoPhysics.h"
#include "game/DemoSprite.h"
#include "game/GameMessageHandler.h"
#include "game/geEnv.h"
#include "game/geLevelCollision.h"
#include "memory/qmMemory.h"
#include "render/qmAnim.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"

geWorld* geWorld::s_singleton = nullptr;
geWorld::CameraDriverFactory geWorld::s_cameraDriverFactory = nullptr;

namespace {

// The passes that draw the level through the world's camera.
const u32 kWorldPasses[] = {qmRenderPasses::kPass_Opaque, qmRenderPasses::kPass_Translucent,
                            qmRenderPasses::kPass_EffectOverlay, qmRenderPasses::kPass_Refraction,
                            qmRenderPasses::kPass_LightPrePass};

// The follow camera's distance in front of what it follows.
const f32 kCameraDistance = 35.0f;

// The cinematic markers the demo level's layout places.
const char* const kDemoMarkerNames[] = {"robot mark", "camera mark"};

void CopyDescName(char* out, const u8* desc, u32 offset)
{
    std::memcpy(out, desc + offset, geWorld::kNameSize);
    out[geWorld::kNameSize - 1] = 0;
}

}  // namespace

geWorld::geWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow),
      m_activeCamera(&m_gameCamera),
      m_cameraDriver(nullptr),
      m_loadingStage(kLoadingStage_Environments),
      m_grooveAngle(0.0f),
      m_pakCount(0),
      m_demoGeometry(nullptr),
      m_demoMeshes(nullptr),
      m_demoSprite(nullptr),
      m_demoPhysics(nullptr),
      m_demoCaption(nullptr),
      m_physicsScene(nullptr)
{
    QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
    if (!s_singleton)
        s_singleton = this;
    for (u32 i = 0; i < kEnv_Count; ++i)
        m_env[i] = nullptr;
    m_descValues[0] = m_descValues[1] = 0;
    m_envName[0] = m_levelName[0] = 0;
    std::memset(m_paks, 0, sizeof(m_paks));
    PopulateDescMembers(description);
    CinematicMarkerManager::GetInstance();
    SetUpCamera();
}

geWorld::~geWorld()
{
    // The demo's parked background meshes go before the groove manager.
    DemoLevelObjects::Destroy();
    for (u32 pass : kWorldPasses)
        if (qmRenderPass* p = qmRenderPasses::GetPass(pass)) {
            if (p->GetCamera() == m_activeCamera)
                p->SetCamera(nullptr);
        }
    if (qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD))
        if (hud->GetCamera() == &m_overlayCamera)
            hud->SetCamera(nullptr);
    qmRenderPasses::ResetOpaqueClear();
    QM_DELETE(m_demoCaption);
    m_demoCaption = nullptr;
    QM_DELETE(m_demoMeshes);
    m_demoMeshes = nullptr;
    QM_DELETE(m_demoGeometry);
    m_demoGeometry = nullptr;
    QM_DELETE(m_demoSprite);
    m_demoSprite = nullptr;
    qmAnim::FinishLoading();
    // With the robot gone and no frame on its way, nothing holds its
    // animation: one still held would keep the level's package referenced.
    if (const qmAnim* robot = qmAnim::Find(DemoSprite::kFileName))
        qmSystem::DebugPrint("geWorld::~geWorld(ERROR) %s is still held (%d references, %u frames unpacking)\n",
                             DemoSprite::kFileName, robot->GetRefCount(), qmAnim::GetLoadingCount());
    // Bodies go before their scene (qmWorld destroys the scenes).
    QM_DELETE(m_demoPhysics);
    m_demoPhysics = nullptr;
    if (m_cameraDriver) {
        QM_DELETE(m_cameraDriver);
        m_cameraDriver = nullptr;
    }
    for (u32 i = 0; i < kEnv_Count; ++i)
        m_env[i] = nullptr;
    // The environments go (with their hold on the level files) before the
    // packages are let go.
    while (qmListNode<qmEnvironment>* node = m_environments.GetHead()) {
        qmEnvironment* environment = node->GetData();
        m_environments.Remove(node);
        if (environment)
            QM_DELETE(environment);
    }
    CinematicMarkerManager::GetInstance().Clear();
    for (u32 i = 0; i < m_pakCount; ++i)
        if (m_paks[i].requests)
            qmFileSystemJob::RequestUnloadPak(m_paks[i].name);
    m_pakCount = 0;
    if (s_singleton == this)
        s_singleton = nullptr;
}

void geWorld::PopulateDescMembers(const void* description)
{
    if (!description)
        return;
    const u8* desc = static_cast<const u8*>(description);
    std::memcpy(m_descValues, desc + kDescValuesOffset, sizeof(m_descValues));
    CopyDescName(m_envName, desc, kDescEnvNameOffset);
    CopyDescName(m_levelName, desc, kDescLevelNameOffset);
}

void geWorld::Init()
{
    const u8 sceneId = m_physicsSystem.CreateFullPhysicsScene(0, 0, 0);
    if (sceneId != qmPhysicsSystem::kInvalidSceneId)
        m_physicsScene = m_physicsSystem.GetPhysicsScene(sceneId);
    frEnvironment::SetStaticCollisionCreator(&geCreateLevelCollision);
    geEnv* env = QM_NEW(g_engineHeap) geEnv(this, m_envName, m_levelName, GetWorldName());
    AddEnvironment(env, kEnv_Game);
    if (s_cameraDriverFactory)
        m_cameraDriver = s_cameraDriverFactory(m_levelName, m_gameCamera);
}

void geWorld::AddEnvironment(qmEnvironment* environment, u32 kind)
{
    if (!environment)
        return;
    const u8 slot = static_cast<u8>(kind);
    if (slot < kEnv_Count)
        m_env[slot] = environment;
    qmWorld::AddEnvironment(environment);
}

qmEnvironment* geWorld::GetEnv(u32 kind) const
{
    QM_ASSERT_TEXT(kind < kEnv_Count, "type < kEnv_Count", "geWorld::GetEnv(ERROR) There is no environment kind %u\n",
                   kind);
    return kind < kEnv_Count ? m_env[kind] : nullptr;
}

geEnv* geWorld::GetGameEnv() const { return static_cast<geEnv*>(m_env[kEnv_Game]); }

void geWorld::UpdateLoading()
{
    if (m_loadingStage != kLoadingStage_Environments)
        return;
    bool ready = true;
    for (u32 i = 0; i < kEnv_Count; ++i) {
        qmEnvironment* env = m_env[i];
        if (!env || env->IsReady())
            continue;
        env->Poll();
        ready = ready && env->IsReady();
    }
    if (ready) {
        qmSystem::DebugPrint("geWorld: \"%s\" is loaded\n", GetWorldName());
        m_loadingStage = kLoadingStage_Ready;
        // A level without a usable layout has no markers.
        frSpawnController* spawner = frSpawnController::Get();
        if (spawner && spawner->IsReady())
            CinematicMarkerManager::GetInstance().AddMarkersFromLevel(spawner);
        if (DemoMeshes::IsForLevel(m_levelName)) {
            for (const char* name : kDemoMarkerNames) {
                if (const CinematicMarker* marker = CinematicMarkerManager::GetInstance().FindMarker(name))
                    qmSystem::DebugPrint("geWorld: cinematic marker \"%s\" at (%.2f, %.2f, %.2f)\n", name,
                                         marker->position.x, marker->position.y, marker->position.z);
                else
                    qmSystem::DebugPrint("geWorld::UpdateLoading(ERROR) The level has no cinematic marker \"%s\"\n",
                                         name);
            }
        }
        if (DemoMeshes::IsForLevel(m_levelName) && !m_demoGeometry)
            m_demoGeometry = QM_NEW(g_engineHeap) DemoLevelGeometry();
        if (DemoMeshes::IsForLevel(m_levelName) && !m_demoMeshes)
            m_demoMeshes = QM_NEW(g_engineHeap) DemoMeshes();
        if (DemoMeshes::IsForLevel(m_levelName) && !m_demoSprite)
            m_demoSprite = QM_NEW(g_engineHeap) DemoSprite(m_physicsSystem.GetSceneQuery(0));
        if (DemoMeshes::IsForLevel(m_levelName) && !m_demoPhysics && m_physicsScene)
            m_demoPhysics = QM_NEW(g_engineHeap) DemoPhysics(m_physicsScene);
        DemoLevelObjects::Create(m_levelName, GetGameEnv(), m_physicsSystem.GetSceneQuery(0));
        DemoGate::AddTo(m_levelName, GetGameEnv());
        if (DemoMeshes::IsForLevel(m_levelName) && !m_demoCaption)
            m_demoCaption = QM_NEW(g_engineHeap) DemoCaption(qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD),
                                                             m_gameCamera.GetViewWidth(), m_gameCamera.GetViewHeight());
    }
}

void geWorld::Update()
{
    UpdateCamera(GetFrameTime());
    if (m_demoMeshes)
        m_demoMeshes->Update(GetFrameTime(), m_gameCamera.GetPosition());
    if (m_demoSprite)
        m_demoSprite->Update(GetFrameTime(), m_gameCamera.GetPosition());
    if (m_demoPhysics)
        m_demoPhysics->Update(GetFrameTime(), m_gameCamera.GetPosition());
    if (m_demoCaption)
        m_demoCaption->Update(GetFrameTime());
    DemoLevelObjects::Update(GetFrameTime());
    qmWorld::Update();
}

void geWorld::PostGameMessage(s32 type)
{
    qmEntity* root = GetGameEnv() ? GetGameEnv()->GetRootEntity() : nullptr;
    if (!root) {
        qmSystem::DebugPrint("geWorld::PostGameMessage(ERROR) There is no game environment; message type %d is not "
                             "posted\n",
                             type);
        return;
    }
    GameMessageHandler* handler = QM_NEW_TOP GameMessageHandler(type);
    if (handler && !root->AddComponent(handler, true))
        QM_DELETE(handler);
}

// ---------------------------------------------------------------- camera

void geWorld::SetUpCamera()
{
    m_gameCamera.Reset();
    m_gameCamera.SetFollowDistance(kCameraDistance);
    m_gameCamera.SetPitch(m_grooveAngle);
    UpdateCamera(0.0f);

    for (u32 pass : kWorldPasses)
        if (qmRenderPass* p = qmRenderPasses::GetPass(pass)) {
            p->SetCamera(m_activeCamera);
            p->SetViewportRect(qmRenderPass::s_fullScreenRect);
        }
    if (qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD))
        hud->SetCamera(&m_overlayCamera);
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, 0xFF000000u);
}

void geWorld::UpdateCamera(f32 seconds)
{
    // The camera faces the grooves.
    if (m_gameCamera.GetPitchSetting() != m_grooveAngle)
        m_gameCamera.SetPitch(m_grooveAngle);
    if (m_cameraDriver)
        m_cameraDriver->Update(m_gameCamera, seconds);
    else
        m_gameCamera.Update(seconds);
}

// ---------------------------------------------------------------- packages

geWorld::Pak* geWorld::FindPak(const char* name)
{
    for (u32 i = 0; i < m_pakCount; ++i)
        if (std::strcmp(m_paks[i].name, name) == 0)
            return &m_paks[i];
    return nullptr;
}

bool geWorld::RequestPak(const char* name, u32 parameter)
{
    if (!name || !name[0] || std::strlen(name) >= kPakNameSize) {
        qmSystem::DebugPrint("geWorld::RequestPak(ERROR) \"%s\" is not a package name\n", name ? name : "");
        return false;
    }
    if (Pak* pak = FindPak(name)) {
        if (pak->requests++ == 0)
            qmFileSystemJob::RequestLoadPak(name, parameter);
        return true;
    }
    if (m_pakCount >= kMaxPaks) {
        qmSystem::DebugPrint("geWorld::RequestPak(ERROR) More than %u packages requested; \"%s\" is not loaded\n",
                             static_cast<u32>(kMaxPaks), name);
        return false;
    }
    Pak& pak = m_paks[m_pakCount++];
    std::snprintf(pak.name, sizeof(pak.name), "%s", name);
    pak.requests = 1;
    pak.reported = 0;
    return qmFileSystemJob::RequestLoadPak(name, parameter);
}

bool geWorld::ArePaksLoaded()
{
    bool loaded = true;
    for (u32 i = 0; i < m_pakCount; ++i) {
        Pak& pak = m_paks[i];
        if (!pak.requests)
            continue;
        const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(pak.name, false);
        if (state == qmFileSystemJob::ePackageState_Failed) {
            if (!pak.reported)
                qmSystem::DebugPrint("geWorld::ArePaksLoaded(ERROR) The package \"%s\" could not be loaded\n",
                                     pak.name);
            pak.reported = 1;
        } else if (state != qmFileSystemJob::ePackageState_Loaded) {
            loaded = false;
        }
    }
    return loaded;
}

void geWorld::UnloadPak(const char* name)
{
    Pak* pak = name ? FindPak(name) : nullptr;
    if (!pak || !pak->requests)
        return;
    if (--pak->requests == 0)
        qmFileSystemJob::RequestUnloadPak(pak->name);
}
