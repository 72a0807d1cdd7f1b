// geWorld: the world of every gameplay game state. It owns the level's game
// environment (geEnv) and the cameras the level is seen through, asks the
// file system job for the level's packages, and is the one gameplay world of
// the process (GetSingleton).
//
// The state's world description adds to the qmWorld part (the world name,
// "package:name") two 32-bit values that the world keeps but does not use,
// the environment name and the level name (64 characters each).
//
// Init creates the world's physics scene 0 (with its particle system and
// scene query), which the game environment's bodies live in, and installs
// the level-collision creator.
//
// Loading (UpdateLoading, geWorldLoading.cpp) runs through six stages:
//   0  waits for the save job, when the previous level ended with a save
//      (SetWaitForSave), then
//   1  lets 2.5 s of frame time pass and clears the wait-for-save flag;
//   2  polls the environments and waits for the requested packages; once
//      ready the level's cinematic markers join the CinematicMarkerManager
//      (cleared again when the world ends);
//   3  waits for the pending texture uploads;
//   4  one frame for the menu movies, then
//   5  ready.
// Every wait (save job, packages, environments, texture uploads) has a time
// limit (qmWaitLimits' start-up limit unless set) measured with a
// milliseconds clock; when it passes, or the game environment gives up on
// its own wait, the world reports what it waited for, stops loading and asks
// the game flow for "BlankState" (through the running transition). It then
// counts as ready so that the transition can finish, and updates nothing.
//
// Each frame (Update) the world runs the debug pause, the pause check and
// the gameplay update: play time, the cameras, the environments and physics,
// the ambient light, the cinematic state machine and the screen fade
// (geWorldCinematic.cpp). The camera is the follow camera (frCamera), reset
// with the world, standing 35 units in front of what it follows and pitched
// by the level's groove angle. The HUD pass sees through the world's overlay
// camera.
//
// Cinematic states: 0 gameplay, 1 cinematic, 2 skip fade-out (D1), 3
// skipping (until EndCinematic), 4 faded out (D2 after EndCinematic with skip
// to end), 5 skip fade-in (D1), back to 0. A state change is applied at once.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "core/PakLoader.h"
#include "framework/frCamera.h"
#include "framework/frOverlayCamera.h"
#include "framework/frStateLogic.h"
#include "framework/qmWorld.h"
#include "game/GameMessageQueue.h"

class DemoCaption;
class DemoLevelGeometry;
class DemoMeshes;
class DemoSprite;
class DemoPhysics;
class geEnv;
class qmController;
class qmEnvironment;
class qmScreenFade;

// Steps the game camera of a level each frame in the world's place (moving
// what the follow camera follows while the level has no player).
class geCameraDriver {
public:
    virtual ~geCameraDriver() {}
    virtual void Update(frCamera& camera, f32 seconds) = 0;
};

class geWorld : public qmWorld, private frStateListener {
public:
    enum { kEnv_Game = 0, kEnv_Hud = 1, kEnv_Count = 2 };
    enum { kNameSize = 64, kMaxPaks = 16, kPakNameSize = 32 };
    enum {
        kLoadingStage_WaitForSave = 0,
        kLoadingStage_SaveGrace = 1,
        kLoadingStage_Environments = 2,
        kLoadingStage_Textures = 3,
        kLoadingStage_Movies = 4,
        kLoadingStage_Ready = 5,
    };
    enum {
        kCinematic_Gameplay = 0,
        kCinematic_Playing = 1,
        kCinematic_SkipFadeOut = 2,
        kCinematic_Skipping = 3,
        kCinematic_FadedOut = 4,
        kCinematic_SkipFadeIn = 5,
    };
    enum {
        kOverlay_None = -1,
        kOverlay_Pause = 0,
        kOverlay_TitleMenu = 1,
        kOverlay_LevelSelect = 2,
        kOverlay_Tally = 3,
        kOverlay_StageClear = 4,
    };
    // The primary controller's logical button that opens the pause screen
    // (Start), and the debug controller's actions and button of the debug
    // pause.
    enum { kPauseButton = 14, kDebugPauseAction = 5, kDebugPauseHoldAction = 8, kDebugStepButton = 4 };

    // Frame time that passes after the save job before loading goes on.
    static constexpr f32 kSaveGraceSeconds = 2.5f;
    // The state a world whose loading gave up falls back to.
    static constexpr const char* kFallbackStateName = "BlankState";
    // The screen fades of a state change (opaque black, 1 s each).
    static constexpr f32 kStateFadeSeconds = 1.0f;
    static constexpr u32 kFadeColour = 0xFF000000u;
    static constexpr const char* kDebugControlsFile = "autoload:default_controls.acts";

    // The description's layout after the qmWorld part.
    static constexpr u32 kDescValuesOffset = qmWorld::kDescPartSize;
    static constexpr u32 kDescEnvNameOffset = kDescValuesOffset + 8;
    static constexpr u32 kDescLevelNameOffset = kDescEnvNameOffset + kNameSize;
    static constexpr u32 kDescSize = kDescLevelNameOffset + kNameSize;

    // Makes the camera driver of a level (null: the level has none). The
    // game installs one; the driver is deleted with the world.
    typedef geCameraDriver* (*CameraDriverFactory)(const char* levelName, frCamera& camera);
    static void SetCameraDriverFactory(CameraDriverFactory factory) { s_cameraDriverFactory = factory; }

    // A second world while one exists is reported ("s_singleton == NULL")
    // and does not replace the first as the singleton.
    geWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Deletes the screen fade, detaches the camera from the passes, deletes
    // the environments and unloads the packages the world requested (or
    // keeps them for a re-entered state, see RequestPak).
    ~geWorld() override;

    // Creates the game environment for the description's names.
    void Init() override;
    void UpdateLoading() override;
    void Update() override;
    // Loaded, or loading gave up (HasLoadFailed) and the fallback state is
    // on its way.
    bool IsReady() override { return m_loadingStage == kLoadingStage_Ready || m_loadFailed; }
    // Loading ran past a time limit or the game environment gave up: the
    // world updates nothing more. GetLoadFailure names what it waited for.
    bool HasLoadFailed() const { return m_loadFailed; }
    const char* GetLoadFailure() const { return m_loadFailure; }

    // A kind below kEnv_Count fills that slot; every environment joins the
    // world's list (the world owns it).
    void AddEnvironment(qmEnvironment* environment, u32 kind);

    // Kinds of kEnv_Count or more are reported ("type < kEnv_Count") and give
    // null.
    qmEnvironment* GetEnv(u32 kind) const;
    geEnv* GetGameEnv() const;
    qmCameraBase* GetActiveCamera() const { return m_activeCamera; }
    // The camera the level's passes draw through (null: the game camera).
    void SetActiveCamera(qmCameraBase* camera);
    // Scene 0 (null before Init or when it could not be made).
    qmPhysicsScene* GetPhysicsScene() const { return m_physicsScene; }
    // Scene 0's query (null without the scene).
    qmSceneQuery* GetSceneQuery() const { return m_physicsScene ? m_physicsSystem.GetSceneQuery(0) : nullptr; }
    frCamera* GetCamera() { return &m_gameCamera; }
    geCameraDriver* GetCameraDriver() const { return m_cameraDriver; }
    s32 GetLoadingStage() const { return m_loadingStage; }

    // Packages of the level: a request loads the package (once; a second
    // request of the same name only counts); ArePaksLoaded is true when every
    // requested package has loaded or failed (failures are reported);
    // UnloadPak drops one request and unloads the package with the last.
    // Names of kPakNameSize characters or more, and more than kMaxPaks
    // packages, are reported and refused.
    //
    // A world deleted while the game flow re-enters its state (a level
    // restart) keeps its packages loaded for the next world, whose requests
    // take them over; leaving for another state, or with the level-reload
    // flag set, unloads them (and any the next world did not take over).
    bool RequestPak(const char* name, u32 parameter = 0);
    bool ArePaksLoaded();
    void UnloadPak(const char* name);

    // The groove angle of the level (radians): the cameras look along
    // (0, -sin a, cos a) (the follow camera's pitch).
    void SetGrooveAngle(f32 angle) { m_grooveAngle = angle; }
    f32 GetGrooveAngle() const { return m_grooveAngle; }

    const char* GetEnvName() const { return m_envName; }
    const char* GetLevelName() const { return m_levelName; }
    const char* GetWorldName() const { return GetDescText(); }
    u32 GetDescValue(u32 index) const { return index < 2 ? m_descValues[index] : 0; }

    // The messages posted in this world (GameMessageQueue), cleared when the
    // world ends. PostGameMessage adds a GameMessageHandler for the type to
    // the game environment's root entity: the message stands in the queue
    // until that entity next updates its components. Without a game
    // environment the message is reported and not posted.
    GameMessageQueue& GetGameMessageQueue() { return m_gameMessageQueue; }
    void PostGameMessage(s32 type);

    // ---- loading waits
    // Set when a level end writes a save: the next world waits for the save
    // job and 2.5 s before it loads. Loading stage 1 clears it.
    static void SetWaitForSave(bool wait) { s_waitForSave = wait; }
    static bool IsWaitForSave() { return s_waitForSave; }
    // The wait limit of every loading wait in milliseconds; 0 (the default)
    // follows qmWaitLimits::GetStartupMs.
    static void SetWaitLimitMs(u32 milliseconds) { s_waitLimitMs = milliseconds; }
    static u32 GetWaitLimitMs();
    // The milliseconds clock of the waits; null restores GetTickCount.
    static void SetClock(PakLoader::ClockFn clock) { s_clock = clock; }
    // Whether a save job is still running; null restores
    // SaveGame::IsSaveInProgress.
    typedef bool (*SaveInProgressFn)();
    static void SetSaveInProgressCheck(SaveInProgressFn check) { s_saveInProgress = check; }
    f32 GetLoadingTimer() const { return m_loadingTimer; }

    // ---- cinematics
    // Enters state 1 (from any other state); skippable allows SkipCinematic.
    void StartCinematic(bool skippable);
    // In states 2 and 3 with skipToEnd: state 4 (stay black, then fade in);
    // otherwise back to gameplay from any state but gameplay.
    void EndCinematic(bool skipToEnd);
    // In state 1: fade out and wait for EndCinematic (state 2).
    void SkipCinematic();
    bool CanSkipCinematic() const { return m_cinematicSkippable && GetCinematicState() == kCinematic_Playing; }
    s32 GetCinematicState() const { return m_cinematicLogic.GetState(); }
    // The skip fade (D1) and the black hold after it (D2), seconds; 0.5 s
    // each until the entity globals set them.
    static void SetSkipCinematicDurations(f32 fadeSeconds, f32 waitWhileFadedOutSeconds);
    static f32 GetSkipCinematicFadeSeconds() { return s_skipFadeSeconds; }
    static f32 GetSkipCinematicWaitSeconds() { return s_skipWaitSeconds; }

    // ---- screen fade and state changes
    // A fade of the mode of the current one only updates destroyWhenFinished;
    // otherwise the current fade goes and a new one (opaque black, in the
    // game flow's transition pass) starts. Modes: qmScreenFade::Mode.
    void StartScreenFade(s32 mode, f32 duration, bool destroyWhenFinished);
    void StopScreenFade();
    // False without a fade.
    bool IsScreenFadeFinished() const;
    qmScreenFade* GetScreenFade() const { return m_screenFade; }
    // Switches to the state through the loading transition: the fade-out
    // (1 s of black unless one is given; owned from here on), a solid black
    // hold while the new world loads, and a 1 s fade-in. A state the game
    // flow does not have is reported.
    void ChangeGameStateById(s32 state, qmScreenFade* fadeOut = nullptr);
    void ChangeGameState(const char* stateName, qmScreenFade* fadeOut = nullptr);
    // The game flow the world changes states with (its own, else the
    // engine's).
    qmGameFlow& GetStateFlow() const;

    // ---- pause and overlays
    // The pause check: asks for the pause screen (overlay kind 0) unless an
    // open request is pending, the title screen is active, pausing is
    // disabled, or a screen fade exists. True when the request was made.
    bool RequestPauseScreen();
    void SetPauseEnabled(bool enabled) { m_pauseAllowed = enabled; }
    bool IsPauseEnabled() const { return m_pauseAllowed; }
    void SetTitleScreenActive(bool active) { m_titleScreenActive = active; }
    bool IsTitleScreenActive() const { return m_titleScreenActive; }
    bool IsOverlayOpenRequested() const { return m_openOverlayRequest; }
    bool IsOverlayActive() const { return m_overlayActive; }
    s32 GetOverlayKind() const { return m_overlayKind; }
    // The debug pause: gameplay stops until toggled again; StepDebugFrame
    // runs one gameplay update while paused.
    bool IsDebugPaused() const { return m_paused; }
    void ToggleDebugPause();
    void StepDebugFrame() { m_stepFrame = true; }

    // ---- play time and ambient light
    // Seconds of unscaled frame time played while no overlay was active.
    f32 GetPlayTime() const { return m_playTime; }
    // Multiplies this frame's ambient light (reset after the frame); above 1
    // the excess is held as bloom.
    void MultiplyAmbient(f32 factor) { m_ambientMultiplier *= factor; }
    f32 GetAmbientMultiplier() const { return m_ambientMultiplier; }
    // While a darkness zone is active the lights-out colour replaces the
    // default ambient colour.
    void SetLightsOutActive(bool active) { m_lightsOutActive = active; }
    void SetLightsOutDefaultLevel(f32 level) { m_lightsOutDefaultLevel = level; }
    f32 GetLightsOutDefaultLevel() const { return m_lightsOutDefaultLevel; }
    // (v, v, v, 0) of the lights-out default level.
    void GetDefaultLightsOutAmbientLightColor(f32 out[4]) const;
    // Copies the default level into the lights-out colour's first three.
    void ResetLightsOutAmbientLightColor();
    const f32* GetLightsOutColor() const { return m_lightsOutColour; }
    // The ambient colour outside darkness zones (every world starts it at
    // 0.75 grey; the level's light manager replaces it).
    static void SetDefaultAmbientColor(f32 r, f32 g, f32 b, f32 a);
    static const f32* GetDefaultAmbientColor() { return s_defaultAmbient; }
    // The ambient colour given to the renderer by the last gameplay update.
    const f32* GetAppliedAmbientColor() const { return m_appliedAmbient; }
    // Bloom requests of the ambient multiplier (target, in, hold, out
    // seconds); null: none.
    typedef void (*BloomFn)(f32 target, f32 inSeconds, f32 holdSeconds, f32 outSeconds);
    static void SetBloomHook(BloomFn hook) { s_bloomHook = hook; }

    // Returns b for difficulty 2, c for difficulty 3, else a.
    static f32 PickByDifficulty(f32 a, f32 b, f32 c);

    // The level-reload flag (set by the reload console commands); null:
    // never set.
    typedef bool (*FlagFn)();
    static void SetLevelReloadQuery(FlagFn query) { s_levelReloadQuery = query; }
    // Packages kept loaded from the previous world of the same state.
    static u32 GetKeptPakCount() { return s_keptPakCount; }

    static geWorld* GetSingleton() { return s_singleton; }

private:
    struct Pak {
        char name[kPakNameSize];
        u32 requests;
        u8 reported;
    };

    void PopulateDescMembers(const void* description);
    // ---- loading (geWorldLoading.cpp)
    void OnEnvironmentsReady();
    // True (reported, with the fallback) once the wait begun at start has
    // run past the limit; what names what the world waited for.
    bool WaitTimedOut(u32 start, const char* what);
    void FailLoading(const char* text);
    const char* FindWaitingPak() const;
    static u32 Now();
    // ---- frame (geWorldCinematic.cpp)
    void UpdateDebugPause();
    void UpdateGameplay(f32 seconds);
    void UpdateAmbientLight();
    void UpdateScreenFade(f32 seconds);
    void SetCinematicState(s32 state);
    void OnEnterState() override;
    void UpdateState() override;
    void SetUpCamera();
    void UpdateCamera(f32 seconds);
    Pak* FindPak(const char* name);
    // Whether the game flow is re-entering this world's state without a
    // level reload (the packages then stay loaded).
    bool IsReenteringState() const;
    static bool TakeKeptPak(const char* name);
    static void UnloadKeptPaks();

    qmEnvironment* m_env[kEnv_Count];
    qmCameraBase* m_activeCamera;
    frCamera m_gameCamera;
    geCameraDriver* m_cameraDriver;
    s32 m_loadingStage;
    f32 m_grooveAngle;
    u32 m_descValues[2];
    char m_envName[kNameSize];
    char m_levelName[kNameSize];
    Pak m_paks[kMaxPaks];
    u32 m_pakCount;
    // Loading.
    f32 m_loadingTimer;
    u32 m_waitStart;  // clock at which the current stage's wait began
    bool m_waitStarted;
    bool m_loadFailed;
    char m_loadFailure[128];
    // Cinematics, fades and pause.
    frStateLogic m_cinematicLogic;
    bool m_cinematicSkippable;
    qmScreenFade* m_screenFade;
    bool m_destroyFadeWhenFinished;
    bool m_paused;
    bool m_stepFrame;
    bool m_openOverlayRequest;
    bool m_pauseAllowed;
    bool m_overlayActive;
    bool m_titleScreenActive;
    s32 m_overlayKind;
    qmController* m_debugController;
    // Play time and light.
    f32 m_playTime;
    f32 m_lightsOutColour[4];
    f32 m_ambientMultiplier;
    f32 m_lightsOutDefaultLevel;
    bool m_lightsOutActive;
    f32 m_appliedAmbient[4];
    DemoLevelGeometry* m_demoGeometry;  // the demo level's static geometry, likewise
    DemoMeshes* m_demoMeshes;  // the demo level's lit meshes, once it is loaded
    DemoSprite* m_demoSprite;  // the demo level's 2D-animated robot, likewise
    DemoPhysics* m_demoPhysics;  // the demo level's falling boxes, likewise
    DemoCaption* m_demoCaption;  // the demo level's HUD caption, likewise
    frOverlayCamera m_overlayCamera;
    qmPhysicsScene* m_physicsScene;
    // Cleared as the world goes, after its environments (and the handlers
    // on their entities) have been deleted.
    GameMessageQueue m_gameMessageQueue;

    static geWorld* s_singleton;
    static CameraDriverFactory s_cameraDriverFactory;
    static bool s_waitForSave;
    static u32 s_waitLimitMs;
    static PakLoader::ClockFn s_clock;
    static SaveInProgressFn s_saveInProgress;
    static f32 s_skipFadeSeconds;
    static f32 s_skipWaitSeconds;
    static f32 s_defaultAmbient[4];
    static BloomFn s_bloomHook;
    static FlagFn s_levelReloadQuery;
    static char s_keptPaks[kMaxPaks][kPakNameSize];
    static u32 s_keptPakCount;
};
