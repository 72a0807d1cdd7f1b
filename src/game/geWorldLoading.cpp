// geWorld loading: the six loading stages, the time limit of every loading
// wait and the fall back to "BlankState" when one passes.
//
//   UpdateLoading        the stages, one step each call
//   OnEnvironmentsReady  stage 2's end: markers and the demo level's objects
//   WaitTimedOut         the time limit of the current stage's wait
//   FailLoading          report, stop loading, ask for the fallback state
#include <cstdio>
#include <cstring>

#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileSystemJob.h"
#include "framework/frSpawnController.h"
#include "framework/qmGameFlow.h"
#include "framework/qmTransitionWorld.h"
#include "game/CinematicMarkerManager.h"
#include "game/DemoCaption.h"
#include "game/DemoGate.h"
#include "game/DemoLevelGeometry.h"
#include "game/DemoLevelObjects.h"
#include "game/DemoMeshes.h"
#include "game/DemoPhysics.h"
#include "game/DemoSprite.h"
#include "game/SaveGame.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "render/qmLightManager.h"
#include "render/qmRenderPasses.h"
#include "render/qmTexCache.h"
#include "win32/Time.h"

bool geWorld::s_waitForSave = false;
u32 geWorld::s_waitLimitMs = 0;
PakLoader::ClockFn geWorld::s_clock = nullptr;
geWorld::SaveInProgressFn geWorld::s_saveInProgress = nullptr;

namespace {

// The cinematic markers the demo level's layout places.
const char* const kDemoMarkerNames[] = {"robot mark", "camera mark"};

}  // namespace

u32 geWorld::GetWaitLimitMs() { return s_waitLimitMs ? s_waitLimitMs : qmWaitLimits::GetStartupMs(); }

u32 geWorld::Now() { return s_clock ? s_clock() : static_cast<u32>(GetTickCount()); }

bool geWorld::WaitTimedOut(u32 start, const char* what)
{
    const u32 waited = Now() - start;
    if (waited < GetWaitLimitMs())
        return false;
    char text[sizeof(m_loadFailure)];
    std::snprintf(text, sizeof(text), "Waited %u ms for %s", waited, what);
    FailLoading(text);
    return true;
}

void geWorld::FailLoading(const char* text)
{
    std::snprintf(m_loadFailure, sizeof(m_loadFailure), "%s", text);
    m_loadFailed = true;
    qmGameFlow& flow = GetStateFlow();
    const s32 fallback = flow.FindGameState(kFallbackStateName);
    qmSystem::DebugPrint("geWorld::UpdateLoading(ERROR) \"%s\": %s; going to \"%s\"\n", GetWorldName(), text,
                         kFallbackStateName);
    if (fallback < 0) {
        qmSystem::DebugPrint("geWorld::UpdateLoading(ERROR) There is no game state \"%s\"\n", kFallbackStateName);
        return;
    }
    // The transition that brought this world in holds the screen until the
    // world is ready; the fallback follows once it has finished.
    qmTransitionWorld* transition = flow.GetTransitionWorld();
    if (flow.IsTransitioning() && transition)
        transition->SetPendingState(fallback);
    else
        ChangeGameStateById(fallback);
}

const char* geWorld::FindWaitingPak() const
{
    for (u32 i = 0; i < m_pakCount; ++i) {
        const Pak& pak = m_paks[i];
        if (!pak.requests)
            continue;
        const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(pak.name, false);
        if (state != qmFileSystemJob::ePackageState_Loaded && state != qmFileSystemJob::ePackageState_Failed)
            return pak.name;
    }
    return nullptr;
}

void geWorld::UpdateLoading()
{
    if (m_loadFailed || m_loadingStage == kLoadingStage_Ready)
        return;
    if (PakLoader* loader = PakLoader::GetGlobal())
        loader->UpdateLoadedState();
    if (!m_waitStarted) {
        m_waitStart = Now();
        m_waitStarted = true;
    }
    char what[320];
    switch (m_loadingStage) {
    case kLoadingStage_WaitForSave: {
        const bool saving = s_saveInProgress ? s_saveInProgress() : SaveGame::IsSaveInProgress();
        if (saving) {
            WaitTimedOut(m_waitStart, "the save job");
            return;
        }
        m_loadingTimer = 0.0f;
        m_loadingStage = kLoadingStage_SaveGrace;
        return;
    }
    case kLoadingStage_SaveGrace:
        m_loadingTimer += GetFrameTime();
        if (m_loadingTimer > kSaveGraceSeconds) {
            s_waitForSave = false;
            m_loadingStage = kLoadingStage_Environments;
            m_waitStarted = false;
        }
        return;
    case kLoadingStage_Environments: {
        bool ready = true;
        for (u32 i = 0; i < kEnv_Count; ++i) {
            qmEnvironment* env = m_env[i];
            if (!env || env->IsReady())
                continue;
            env->Poll();
            ready = ready && env->IsReady();
        }
        if (geEnv* env = GetGameEnv(); env && env->HasLoadFailed()) {
            std::snprintf(what, sizeof(what), "The game environment gave up: %s", env->GetLoadFailure());
            FailLoading(what);
            return;
        }
        if (const char* pak = FindWaitingPak()) {
            std::snprintf(what, sizeof(what), "the package \"%s\"", pak);
            WaitTimedOut(m_waitStart, what);
            return;
        }
        // The game environment keeps its own time limits (HasLoadFailed).
        if (!ready)
            return;
        ArePaksLoaded();  // reports the packages that failed
        OnEnvironmentsReady();
        m_loadingTimer = 0.0f;
        m_loadingStage = kLoadingStage_Textures;
        m_waitStarted = false;
        return;
    }
    case kLoadingStage_Textures:
        if (const u32 pending = qmTexCache::GetPendingCount()) {
            std::snprintf(what, sizeof(what), "%u texture uploads", pending);
            WaitTimedOut(m_waitStart, what);
            return;
        }
        // The pause-menu movie is shown for one frame here once the menu
        // movies exist.
        m_loadingStage = kLoadingStage_Movies;
        return;
    case kLoadingStage_Movies:
        m_loadingStage = kLoadingStage_Ready;
        qmSystem::DebugPrint("geWorld: \"%s\" is ready\n", GetWorldName());
        return;
    default:
        return;
    }
}

void geWorld::OnEnvironmentsReady()
{
    qmSystem::DebugPrint("geWorld: \"%s\" is loaded\n", GetWorldName());
    // The level's light manager has set the renderer's ambient light while
    // spawning: it is the level's default ambient colour from here on.
    const f32* ambient = qmLightManager::GetGlobalAmbient();
    SetDefaultAmbientColor(ambient[0], ambient[1], ambient[2], ambient[3]);
    // A level without a usable layout has no markers.
    frSpawnController* spawner = frSpawnController::Get();
    if (spawner && spawner->IsReady())
        CinematicMarkerManager::GetInstance().AddMarkersFromLevel(spawner);
    // The menu movies, the progress manager's level start and the pause
    // map's reachable rooms follow here once those exist.
    qmSceneQuery* query = GetSceneQuery();
    if (!DemoMeshes::IsForLevel(m_levelName)) {
        DemoLevelObjects::Create(m_levelName, GetGameEnv(), query);
        DemoGate::AddTo(m_levelName, GetGameEnv());
        return;
    }
    for (const char* name : kDemoMarkerNames) {
        if (const CinematicMarker* marker = CinematicMarkerManager::GetInstance().FindMarker(name))
            qmSystem::DebugPrint("geWorld: cinematic marker \"%s\" at (%.2f, %.2f, %.2f)\n", name, marker->position.x,
                                 marker->position.y, marker->position.z);
        else
            qmSystem::DebugPrint("geWorld::UpdateLoading(ERROR) The level has no cinematic marker \"%s\"\n", name);
    }
    if (!m_demoGeometry)
        m_demoGeometry = QM_NEW(g_engineHeap) DemoLevelGeometry();
    if (!m_demoMeshes)
        m_demoMeshes = QM_NEW(g_engineHeap) DemoMeshes();
    if (!m_demoSprite)
        m_demoSprite = QM_NEW(g_engineHeap) DemoSprite(query);
    if (!m_demoPhysics && m_physicsScene)
        m_demoPhysics = QM_NEW(g_engineHeap) DemoPhysics(m_physicsScene);
    DemoLevelObjects::Create(m_levelName, GetGameEnv(), query);
    DemoGate::AddTo(m_levelName, GetGameEnv());
    if (!m_demoCaption)
        m_demoCaption = QM_NEW(g_engineHeap) DemoCaption(qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD),
                                                         m_gameCamera.GetViewWidth(), m_gameCamera.GetViewHeight());
}
