// geWorld frame: the update order, the debug pause and the pause check, the
// gameplay update (play time, cameras, environments, ambient light), the
// cinematic state machine, the world's screen fade and game-state changes
// through the loading transition.
//
//   Update / UpdateDebugPause / RequestPauseScreen   the frame and pausing
//   UpdateGameplay / UpdateAmbientLight              one gameplay step
//   StartCinematic ... OnEnterState / UpdateState    cinematic states 0..5
//   StartScreenFade / StopScreenFade                 the world's fade
//   ChangeGameStateById / ChangeGameState            state changes
#include <cstring>

#include "base/qmSystem.h"
#include "framework/qmEnvironment.h"
#include "framework/qmGameFlow.h"
#include "game/DemoCaption.h"
#include "game/DemoLevelObjects.h"
#include "game/DemoMeshes.h"
#include "game/DemoPhysics.h"
#include "game/DemoSprite.h"
#include "game/geWorld.h"
#include "input/qmController.h"
#include "input/qmPlatform.h"
#include "memory/qmMemory.h"
#include "render/qmLightManager.h"
#include "render/qmScreenFade.h"

f32 geWorld::s_skipFadeSeconds = 0.5f;
f32 geWorld::s_skipWaitSeconds = 0.5f;
geWorld::BloomFn geWorld::s_bloomHook = nullptr;

// ---------------------------------------------------------------- frame

void geWorld::Update()
{
    // A world whose loading gave up waits for its fallback state.
    if (m_loadFailed)
        return;
    if (PakLoader* loader = PakLoader::GetGlobal())
        loader->UpdateLoadedState();
    UpdateDebugPause();
    if (m_paused && !m_stepFrame)
        return;
    m_stepFrame = false;
    if (m_openOverlayRequest) {
        // The overlays (pause screen, title menu, level select, tally,
        // stage clear) open here once they exist; the request is used up.
        m_openOverlayRequest = false;
    }
    if (m_overlayActive)
        return;  // the overlay's own update runs instead of gameplay
    UpdateGameplay(GetFrameTime());
    if (!m_openOverlayRequest) {
        const qmController* controller = qmPlatform::GetPrimaryController();
        if (controller && controller->GetButtonValue(kPauseButton) != 0.0f)
            RequestPauseScreen();
    }
}

void geWorld::UpdateDebugPause()
{
    qmController* controller = m_debugController;
    if (!controller)
        return;
    controller->Update(GetFrameTime());
    if (!controller->IsButtonConfigLoaded())
        return;
    if (controller->GetActionCount() <= kDebugPauseHoldAction) {
        // Reported once: the configuration lacks the debug actions.
        static bool s_reported = false;
        if (!s_reported)
            qmSystem::DebugPrint("geWorld::Update(ERROR) Invalid Action - Could have wrong scheme loaded or did not "
                                 "build assets with configuration change.\n");
        s_reported = true;
        return;
    }
    if (controller->GetActionValue(kDebugPauseAction) != 0.0f &&
        controller->GetActionHeldTime(kDebugPauseHoldAction) != 0.0f)
        ToggleDebugPause();
    else if (m_paused && controller->GetButtonValue(kDebugStepButton) != 0.0f)
        StepDebugFrame();
}

void geWorld::ToggleDebugPause()
{
    const bool wasPaused = m_paused;
    m_paused = !m_paused;
    // No pause screen over a debug pause.
    m_pauseAllowed = wasPaused;
}

bool geWorld::RequestPauseScreen()
{
    if (m_openOverlayRequest || m_titleScreenActive || !m_pauseAllowed || m_screenFade)
        return false;
    m_openOverlayRequest = true;
    m_overlayKind = kOverlay_Pause;
    return true;
}

// ---------------------------------------------------------------- gameplay

void geWorld::UpdateGameplay(f32 seconds)
{
    const f32 frame = GetFrameTime();
    if (!m_overlayActive)
        m_playTime += frame;
    UpdateCamera(frame);
    if (m_demoMeshes)
        m_demoMeshes->Update(frame, m_gameCamera.GetPosition());
    if (m_demoSprite)
        m_demoSprite->Update(frame, m_gameCamera.GetPosition());
    if (m_demoPhysics)
        m_demoPhysics->Update(frame, m_gameCamera.GetPosition());
    if (m_demoCaption)
        m_demoCaption->Update(frame);
    DemoLevelObjects::Update(frame);
    // The environments, then the physics scenes.
    qmWorld::Update();
    UpdateAmbientLight();
    m_cinematicLogic.Update(seconds);
    UpdateScreenFade(seconds);
    m_ambientMultiplier = 1.0f;
}

void geWorld::UpdateAmbientLight()
{
    const f32* colour = m_lightsOutActive ? m_lightsOutColour : s_defaultAmbient;
    for (u32 i = 0; i < 3; ++i)
        m_appliedAmbient[i] = colour[i] * m_ambientMultiplier;
    m_appliedAmbient[3] = colour[3];
    qmLightManager::SetGlobalAmbient(m_appliedAmbient[0], m_appliedAmbient[1], m_appliedAmbient[2],
                                     m_appliedAmbient[3]);
    if (!s_bloomHook)
        return;
    // Light above 1 is held as bloom; otherwise back to the base level.
    if (m_ambientMultiplier > 1.0f)
        s_bloomHook((m_ambientMultiplier - 1.0f) * 0.5f, 0.0f, -1.0f, 0.0f);
    else
        s_bloomHook(0.0f, 0.0f, 0.0f, 0.0f);
}

// ---------------------------------------------------------------- cinematics

void geWorld::SetSkipCinematicDurations(f32 fadeSeconds, f32 waitWhileFadedOutSeconds)
{
    s_skipFadeSeconds = fadeSeconds > 0.0f ? fadeSeconds : 0.0f;
    s_skipWaitSeconds = waitWhileFadedOutSeconds > 0.0f ? waitWhileFadedOutSeconds : 0.0f;
}

void geWorld::SetCinematicState(s32 state)
{
    m_cinematicLogic.SetNextState(state);
    // Applied at once.
    m_cinematicLogic.Update(0.0f);
}

void geWorld::StartCinematic(bool skippable)
{
    m_cinematicSkippable = skippable;
    if (GetCinematicState() != kCinematic_Playing)
        SetCinematicState(kCinematic_Playing);
}

void geWorld::EndCinematic(bool skipToEnd)
{
    const s32 state = GetCinematicState();
    if (skipToEnd && (state == kCinematic_SkipFadeOut || state == kCinematic_Skipping))
        SetCinematicState(kCinematic_FadedOut);
    else if (state != kCinematic_Gameplay)
        SetCinematicState(kCinematic_Gameplay);
}

void geWorld::SkipCinematic()
{
    if (GetCinematicState() == kCinematic_Playing)
        SetCinematicState(kCinematic_SkipFadeOut);
}

void geWorld::OnEnterState()
{
    const s32 previous = m_cinematicLogic.GetPreviousState();
    switch (m_cinematicLogic.GetState()) {
    case kCinematic_Gameplay:
        // A skip ended early leaves no black screen behind.
        if (previous >= kCinematic_SkipFadeOut && previous <= kCinematic_SkipFadeIn)
            StopScreenFade();
        // The HUD comes back and the cinematic bars slide out here once the
        // HUD environment has them.
        break;
    case kCinematic_Playing:
        // Gameplay dialogue stops, and coming from gameplay the HUD hides
        // and the cinematic bars slide in, once those exist.
        break;
    case kCinematic_SkipFadeOut:
        StartScreenFade(qmScreenFade::kMode_FadeOut, s_skipFadeSeconds, false);
        break;
    case kCinematic_SkipFadeIn:
        m_gameCamera.Snap();
        StartScreenFade(qmScreenFade::kMode_FadeIn, s_skipFadeSeconds, false);
        break;
    default:
        break;
    }
}

void geWorld::UpdateState()
{
    const f32 time = m_cinematicLogic.GetTimeInState();
    switch (m_cinematicLogic.GetState()) {
    case kCinematic_SkipFadeOut:
        if (time >= s_skipFadeSeconds)
            m_cinematicLogic.SetNextState(kCinematic_Skipping);
        break;
    case kCinematic_FadedOut:
        if (time >= s_skipWaitSeconds)
            m_cinematicLogic.SetNextState(kCinematic_SkipFadeIn);
        break;
    case kCinematic_SkipFadeIn:
        if (time >= s_skipFadeSeconds) {
            StopScreenFade();
            m_cinematicLogic.SetNextState(kCinematic_Gameplay);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- fades

void geWorld::StartScreenFade(s32 mode, f32 duration, bool destroyWhenFinished)
{
    m_destroyFadeWhenFinished = destroyWhenFinished;
    if (m_screenFade && m_screenFade->GetMode() == mode)
        return;
    StopScreenFade();
    const qmGameFlow& flow = GetStateFlow();
    qmRenderPass* pass = flow.IsInitialized() ? flow.GetOverlayPass() : nullptr;
    m_screenFade = QM_NEW(g_engineHeap) qmScreenFade(pass, kFadeColour, duration, mode, nullptr);
    if (!m_screenFade)
        return;
    m_screenFade->SetActive(true);
    m_screenFade->Update(0.0f);
}

void geWorld::StopScreenFade()
{
    if (!m_screenFade)
        return;
    QM_DELETE(m_screenFade);
    m_screenFade = nullptr;
}

bool geWorld::IsScreenFadeFinished() const { return m_screenFade && m_screenFade->IsFinished(); }

void geWorld::UpdateScreenFade(f32 seconds)
{
    if (!m_screenFade)
        return;
    m_screenFade->Update(seconds);
    if (m_screenFade->IsFinished() && m_destroyFadeWhenFinished)
        StopScreenFade();
}

// ---------------------------------------------------------------- states

qmGameFlow& geWorld::GetStateFlow() const { return m_pGameFlow ? *m_pGameFlow : qmGameFlow::GetInstance(); }

void geWorld::ChangeGameStateById(s32 state, qmScreenFade* fadeOut)
{
    qmGameFlow& flow = GetStateFlow();
    if (state < 0 || static_cast<u32>(state) >= flow.GetGameStateCount()) {
        qmSystem::DebugPrint("geWorld::ChangeGameStateById(ERROR) There is no game state %d\n", state);
        QM_DELETE(fadeOut);
        return;
    }
    qmHeap* heap = qmGameFlow::GetTransitionHeap() ? qmGameFlow::GetTransitionHeap() : g_engineHeap;
    qmRenderPass* pass = flow.IsInitialized() ? flow.GetOverlayPass() : nullptr;
    qmEnvironment* environment = flow.GetTransitionEnvironment();
    if (!fadeOut)
        fadeOut = QM_NEW(heap) qmScreenFade(pass, kFadeColour, kStateFadeSeconds, qmScreenFade::kMode_FadeOut,
                                            environment);
    // The loading screen: solid black for as long as the new world loads.
    qmScreenFade* loading = QM_NEW(heap) qmScreenFade(pass, kFadeColour, -1.0f, qmScreenFade::kMode_Solid, environment);
    qmScreenFade* fadeIn =
        QM_NEW(heap) qmScreenFade(pass, kFadeColour, kStateFadeSeconds, qmScreenFade::kMode_FadeIn, environment);
    flow.ChangeGameState(state, fadeOut, loading, fadeIn);
}

void geWorld::ChangeGameState(const char* stateName, qmScreenFade* fadeOut)
{
    const s32 state = GetStateFlow().FindGameState(stateName);
    if (state < 0) {
        qmSystem::DebugPrint("geWorld::ChangeGameState(ERROR) There is no game state \"%s\"\n",
                             stateName ? stateName : "");
        QM_DELETE(fadeOut);
        return;
    }
    ChangeGameStateById(state, fadeOut);
}
