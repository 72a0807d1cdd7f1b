// geWorld: construction and teardown, environments, the camera and the
// level's packages. Loading is in geWorldLoading.cpp, the frame update
// (pause, gameplay, cinematics, fades, state changes) in geWorldCinematic.cpp.
#include "game/geWorld.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/qmEntity.h"
#include "framework/qmGameFlow.h"
#include "game/CinematicMarkerManager.h"
#include "game/DemoCaption.h"
#include "game/DemoGate.h"
#include "game/DemoLevelGeometry.h"
#include "game/DemoLevelObjects.h"
#include "game/DemoMeshes.h"
#include "game/DemoPhysics.h"
#include "game/DemoSprite.h"
#include "game/GameMessageHandler.h"
#include "game/SaveGame.h"
#include "game/geEnv.h"
#include "game/geLevelCollision.h"
#include "input/qmController.h"
#include "memory/qmMemory.h"
#include "render/qmScreenFade.h"
#include "render/qmAnim.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"

// Stays set to the first live world: the constructor only claims it when it is empty, and the
// destructor only clears it when it points at that world.
geWorld* geWorld::s_singleton = nullptr;
geWorld::CameraDriverFactory geWorld::s_cameraDriverFactory = nullptr;
// Shared by every world. Each constructor writes 0.75 grey back, so a colour set by one level's
// light manager does not reach the next.
f32 geWorld::s_defaultAmbient[4] = {0.75f, 0.75f, 0.75f, 0.0f};
geWorld::FlagFn geWorld::s_levelReloadQuery = nullptr;
// These outlive each world: a world leaving for the same state fills them, and the next world's
// RequestPak takes names back out.
char geWorld::s_keptPaks[geWorld::kMaxPaks][geWorld::kPakNameSize];
u32 geWorld::s_keptPakCount = 0;

namespace {

// The passes that draw the level through the world's camera.
const u32 kWorldPasses[] = {qmRenderPasses::kPass_Opaque, qmRenderPasses::kPass_Translucent,
                            qmRenderPasses::kPass_EffectOverlay, qmRenderPasses::kPass_Refraction,
                            qmRenderPasses::kPass_LightPrePass};

// The follow camera's distance in front of what it follows.
const f32 kCameraDistance = 35.0f;

// Copies kNameSize bytes and then forces the last one to zero, so a name that fills all 64 bytes
// comes out as its first 63 characters.
void CopyDescName(char* out, const u8* desc, u32 offset)
{
    std::memcpy(out, desc + offset, geWorld::kNameSize);
    out[geWorld::kNameSize - 1] = 0;
}

}  // namespace

// The loading stage set here is replaced in the body once the wait-for-save flag is read.
geWorld::geWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow),
      m_activeCamera(&m_gameCamera),
      m_cameraDriver(nullptr),
      m_loadingStage(kLoadingStage_Environments),
      m_grooveAngle(0.0f),
      m_pakCount(0),
      m_loadingTimer(0.0f),
      m_waitStart(0),
      m_waitStarted(false),
      m_loadFailed(false),
      m_cinematicLogic(nullptr),
      m_cinematicSkippable(false),
      m_screenFade(nullptr),
      m_destroyFadeWhenFinished(false),
      m_paused(false),
      m_stepFrame(false),
      m_openOverlayRequest(false),
      m_pauseAllowed(true),
      m_overlayActive(false),
      m_titleScreenActive(false),
      m_overlayKind(kOverlay_None),
      m_debugController(nullptr),
      m_playTime(0.0f),
      m_ambientMultiplier(1.0f),
      m_lightsOutDefaultLevel(0.1f),
      m_lightsOutActive(false),
      m_demoGeometry(nullptr),
      m_demoMeshes(nullptr),
      m_demoSprite(nullptr),
      m_demoPhysics(nullptr),
      m_demoCaption(nullptr),
      m_physicsScene(nullptr)
{
    QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
    // A second world only reports through the assert and leaves the first as the singleton.
    if (!s_singleton)
        s_singleton = this;
    for (u32 i = 0; i < kEnv_Count; ++i)
        m_env[i] = nullptr;
    // Cleared before PopulateDescMembers, which returns at once for a null description and leaves
    // these as zero values and empty names.
    m_descValues[0] = m_descValues[1] = 0;
    m_envName[0] = m_levelName[0] = 0;
    m_loadFailure[0] = 0;
    std::memset(m_paks, 0, sizeof(m_paks));
    PopulateDescMembers(description);
    // After a level end with a save the world first waits for the save job.
    m_loadingStage = s_waitForSave ? kLoadingStage_WaitForSave : kLoadingStage_Environments;
    // Restores the shared default ambient to 0.75 grey, the same as the static's first value.
    SetDefaultAmbientColor(0.75f, 0.75f, 0.75f, 0.0f);
    // The lights-out colour starts at (0.1, 0.1, 0.1, 0), the same level m_lightsOutDefaultLevel
    // begins with.
    m_lightsOutColour[0] = m_lightsOutColour[1] = m_lightsOutColour[2] = 0.1f;
    m_lightsOutColour[3] = 0.0f;
    // The applied colour starts as the default ambient just set, until the first gameplay update
    // writes it.
    std::memcpy(m_appliedAmbient, s_defaultAmbient, sizeof(m_appliedAmbient));
    // Cinematic state 0 (gameplay) from the start, without callbacks.
    m_cinematicLogic.SetNextState(kCinematic_Gameplay);
    m_cinematicLogic.ApplyNextState();
    // The listener is attached only after the state is applied, which is why the initial gameplay
    // state raises no callback.
    m_cinematicLogic.SetListener(this);
    // The debug pause's controller; without its configuration (a test's
    // data) it reads no actions.
    m_debugController = QM_NEW(g_engineHeap) qmController(0);
    // The button configuration is loaded only when the file system job exists and the controls
    // file is found; otherwise the controller has no configuration.
    if (m_debugController && qmFileSystemJob::PeekSingleton() && qmFileSystemJob::FileExists(kDebugControlsFile))
        m_debugController->SetButtonConfig(kDebugControlsFile);
    // Takes the marker manager's instance here, before loading adds the level's markers to it.
    CinematicMarkerManager::GetInstance();
    // Attaches the world's cameras to the render passes; the destructor detaches them again.
    SetUpCamera();
}

geWorld::~geWorld()
{
    // The fade goes first, before the listener and the passes are let go.
    StopScreenFade();
    // No state callbacks reach this world while it is torn down.
    m_cinematicLogic.SetListener(nullptr);
    if (m_debugController) {
        QM_DELETE(m_debugController);
        m_debugController = nullptr;
    }
    // The demo's parked background meshes go before the groove manager.
    DemoLevelObjects::Destroy();
    // Only passes still drawing through this world's active camera are detached; a pass given
    // another camera keeps it.
    for (u32 pass : kWorldPasses)
        if (qmRenderPass* p = qmRenderPasses::GetPass(pass)) {
            if (p->GetCamera() == m_activeCamera)
                p->SetCamera(nullptr);
        }
    if (qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD))
        if (hud->GetCamera() == &m_overlayCamera)
            hud->SetCamera(nullptr);
    // Undoes the opaque pass's clear that SetUpCamera turned on.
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
    // The driver from the factory is owned by the world and deleted here.
    if (m_cameraDriver) {
        QM_DELETE(m_cameraDriver);
        m_cameraDriver = nullptr;
    }
    // The slots are nulled before the list deletes the environments they point to, so no slot is
    // left pointing at a deleted environment.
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
    // Packages the next world of this state did not take over go now.
    UnloadKeptPaks();
    const bool keep = IsReenteringState();
    // Entries with no requests left were already unloaded by UnloadPak. For example, a package
    // requested twice and released once still has one request, so it is either kept or unloaded
    // here.
    for (u32 i = 0; i < m_pakCount; ++i) {
        if (!m_paks[i].requests)
            continue;
        if (keep)
            std::snprintf(s_keptPaks[s_keptPakCount++], kPakNameSize, "%s", m_paks[i].name);
        else
            qmFileSystemJob::RequestUnloadPak(m_paks[i].name);
    }
    m_pakCount = 0;
    if (s_singleton == this)
        s_singleton = nullptr;
}

void geWorld::PopulateDescMembers(const void* description)
{
    if (!description)
        return;
    const u8* desc = static_cast<const u8*>(description);
    // The two 32-bit values sit at kDescValuesOffset, the environment name 8 bytes later, and the
    // level name kNameSize (64) bytes after that.
    std::memcpy(m_descValues, desc + kDescValuesOffset, sizeof(m_descValues));
    CopyDescName(m_envName, desc, kDescEnvNameOffset);
    CopyDescName(m_levelName, desc, kDescLevelNameOffset);
}

void geWorld::Init()
{
    // When the scene cannot be made, m_physicsScene stays null and the collision creator makes no
    // bodies.
    const u8 sceneId = m_physicsSystem.CreateFullPhysicsScene(0, 0, 0);
    if (sceneId != qmPhysicsSystem::kInvalidSceneId)
        m_physicsScene = m_physicsSystem.GetPhysicsScene(sceneId);
    // Installed before the game environment is made, so that its static collision goes through
    // geCreateLevelCollision.
    frEnvironment::SetStaticCollisionCreator(&geCreateLevelCollision);
    geEnv* env = QM_NEW(g_engineHeap) geEnv(this, m_envName, m_levelName, GetWorldName());
    AddEnvironment(env, kEnv_Game);
    // Without a factory, or when the factory gives null, UpdateCamera steps the game camera
    // itself.
    if (s_cameraDriverFactory)
        m_cameraDriver = s_cameraDriverFactory(m_levelName, m_gameCamera);
}

void geWorld::AddEnvironment(qmEnvironment* environment, u32 kind)
{
    // A null environment neither fills a slot nor joins the list.
    if (!environment)
        return;
    const u8 slot = static_cast<u8>(kind);
    // A kind past the slots, such as 5, fills no slot but still joins the world's list, which owns
    // every environment.
    if (slot < kEnv_Count)
        m_env[slot] = environment;
    qmWorld::AddEnvironment(environment);
}

qmEnvironment* geWorld::GetEnv(u32 kind) const
{
    QM_ASSERT_TEXT(kind < kEnv_Count, "type < kEnv_Count", "geWorld::GetEnv(ERROR) There is no environment kind %u\n",
                   kind);
    // The assert only reports; the range check still returns null for a bad kind.
    return kind < kEnv_Count ? m_env[kind] : nullptr;
}

geEnv* geWorld::GetGameEnv() const { return static_cast<geEnv*>(m_env[kEnv_Game]); }

void geWorld::PostGameMessage(s32 type)
{
    // Without a game environment, or with one that has no root entity, the message is reported and
    // dropped.
    qmEntity* root = GetGameEnv() ? GetGameEnv()->GetRootEntity() : nullptr;
    if (!root) {
        qmSystem::DebugPrint("geWorld::PostGameMessage(ERROR) There is no game environment; message type %d is not "
                             "posted\n",
                             type);
        return;
    }
    GameMessageHandler* handler = QM_NEW_TOP GameMessageHandler(type);
    // When the root entity refuses the handler, the handler is deleted here instead.
    if (handler && !root->AddComponent(handler, true))
        QM_DELETE(handler);
}

void geWorld::GetDefaultLightsOutAmbientLightColor(f32 out[4]) const
{
    out[0] = out[1] = out[2] = m_lightsOutDefaultLevel;
    out[3] = 0.0f;
}

void geWorld::ResetLightsOutAmbientLightColor()
{
    // Only the colour channels are reset; the fourth value keeps whatever it held.
    m_lightsOutColour[0] = m_lightsOutColour[1] = m_lightsOutColour[2] = m_lightsOutDefaultLevel;
}

void geWorld::SetDefaultAmbientColor(f32 r, f32 g, f32 b, f32 a)
{
    // The colour is static, so it applies to every world until the next world's constructor resets
    // it.
    s_defaultAmbient[0] = r;
    s_defaultAmbient[1] = g;
    s_defaultAmbient[2] = b;
    s_defaultAmbient[3] = a;
}

f32 geWorld::PickByDifficulty(f32 a, f32 b, f32 c)
{
    // Without save data the difficulty counts as 0. For example, PickByDifficulty(1, 2, 3) gives 2
    // for difficulty 2, 3 for difficulty 3, and 1 for difficulties 0 and 1 or any value above 3.
    const u8 difficulty = SaveGame::GetSaveData() ? SaveGame::GetDifficulty() : 0;
    if (difficulty == 3)
        return c;
    if (difficulty == 2)
        return b;
    return a;
}

// ---------------------------------------------------------------- camera

void geWorld::SetUpCamera()
{
    // The camera is reset, given its follow distance and groove pitch, then updated for zero
    // seconds so it is placed before the first frame draws.
    m_gameCamera.Reset();
    m_gameCamera.SetFollowDistance(kCameraDistance);
    m_gameCamera.SetPitch(m_grooveAngle);
    UpdateCamera(0.0f);

    // Passes the render system does not have are skipped; the rest draw through the active camera
    // over the full screen.
    for (u32 pass : kWorldPasses)
        if (qmRenderPass* p = qmRenderPasses::GetPass(pass)) {
            p->SetCamera(m_activeCamera);
            p->SetViewportRect(qmRenderPass::s_fullScreenRect);
        }
    if (qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD))
        hud->SetCamera(&m_overlayCamera);
    // The opaque pass is set to clear, with the same colour value as kFadeColour.
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, 0xFF000000u);
}

void geWorld::SetActiveCamera(qmCameraBase* camera)
{
    // Null goes back to the game camera.
    if (!camera)
        camera = &m_gameCamera;
    // Only passes showing the old active camera switch, so a pass pointed at another camera keeps
    // it.
    for (u32 pass : kWorldPasses)
        if (qmRenderPass* p = qmRenderPasses::GetPass(pass)) {
            if (p->GetCamera() == m_activeCamera)
                p->SetCamera(camera);
        }
    m_activeCamera = camera;
}

void geWorld::UpdateCamera(f32 seconds)
{
    // The camera faces the grooves.
    if (m_gameCamera.GetPitchSetting() != m_grooveAngle)
        m_gameCamera.SetPitch(m_grooveAngle);
    // A driver replaces the camera's own update for the frame.
    if (m_cameraDriver)
        m_cameraDriver->Update(m_gameCamera, seconds);
    else
        m_gameCamera.Update(seconds);
}

// ---------------------------------------------------------------- packages

geWorld::Pak* geWorld::FindPak(const char* name)
{
    // A linear search over every entry, including those whose requests dropped to zero, so a
    // released name is reused rather than added again.
    for (u32 i = 0; i < m_pakCount; ++i)
        if (std::strcmp(m_paks[i].name, name) == 0)
            return &m_paks[i];
    return nullptr;
}

bool geWorld::RequestPak(const char* name, u32 parameter)
{
    // A name needs room for its terminator: 31 characters fit in kPakNameSize (32), while 32 or
    // more are refused, as are null and empty names.
    if (!name || !name[0] || std::strlen(name) >= kPakNameSize) {
        qmSystem::DebugPrint("geWorld::RequestPak(ERROR) \"%s\" is not a package name\n", name ? name : "");
        return false;
    }
    if (Pak* pak = FindPak(name)) {
        // Only a count rising from 0 to 1 loads again, and not when a kept package of that name is
        // taken over; later requests only count. The result is true without waiting on the load.
        if (pak->requests++ == 0 && !TakeKeptPak(name))
            qmFileSystemJob::RequestLoadPak(name, parameter);
        return true;
    }
    // Entries are never removed, so released names still take up places among the kMaxPaks (16).
    if (m_pakCount >= kMaxPaks) {
        qmSystem::DebugPrint("geWorld::RequestPak(ERROR) More than %u packages requested; \"%s\" is not loaded\n",
                             static_cast<u32>(kMaxPaks), name);
        return false;
    }
    Pak& pak = m_paks[m_pakCount++];
    std::snprintf(pak.name, sizeof(pak.name), "%s", name);
    pak.requests = 1;
    pak.reported = 0;
    // A name taken from the kept list is already loaded and needs no load request.
    if (TakeKeptPak(name))
        return true;
    // The entry stays recorded even when the load request returns false.
    return qmFileSystemJob::RequestLoadPak(name, parameter);
}

bool geWorld::IsReenteringState() const
{
    // With the level-reload flag set, the packages are never kept.
    if (s_levelReloadQuery && s_levelReloadQuery())
        return false;
    // The game flow deletes the old world once the new state is current;
    // when it shuts down, no world comes next.
    const qmGameFlow& flow = GetStateFlow();
    // Re-entry means the flow is loaded and not shutting down, and its current state is a valid
    // index equal to the previous one.
    return flow.IsLoaded() && !flow.IsShuttingDown() && flow.GetCurrentGameState() >= 0 &&
           flow.GetCurrentGameState() == flow.GetPreviousGameState();
}

bool geWorld::TakeKeptPak(const char* name)
{
    // The kept list is unordered: a match is overwritten by the last name. For example, with a, b,
    // c kept, taking a leaves c, b and a count of 2.
    for (u32 i = 0; i < s_keptPakCount; ++i) {
        if (std::strcmp(s_keptPaks[i], name) != 0)
            continue;
        // The last kept name fills the gap.
        std::memcpy(s_keptPaks[i], s_keptPaks[--s_keptPakCount], kPakNameSize);
        return true;
    }
    return false;
}

void geWorld::UnloadKeptPaks()
{
    // Every remaining kept name is unloaded and the list emptied.
    for (u32 i = 0; i < s_keptPakCount; ++i)
        qmFileSystemJob::RequestUnloadPak(s_keptPaks[i]);
    s_keptPakCount = 0;
}

bool geWorld::ArePaksLoaded()
{
    bool loaded = true;
    for (u32 i = 0; i < m_pakCount; ++i) {
        Pak& pak = m_paks[i];
        // Released entries are skipped and not waited for.
        if (!pak.requests)
            continue;
        const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(pak.name, false);
        // A failed package counts as done and is reported once, through the reported flag.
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
    // Null, unknown or already released names are ignored, so extra releases cannot drive the
    // count below zero.
    if (!pak || !pak->requests)
        return;
    // The package unloads with the last release; its entry stays, with zero requests.
    if (--pak->requests == 0)
        qmFileSystemJob::RequestUnloadPak(pak->name);
}
