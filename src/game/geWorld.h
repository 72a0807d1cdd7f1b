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
// the level-collision creator. Loading: stage 2 polls the game environment
// until it is ready; stage 5 is ready, with the cinematic markers of the
// level's layout added to the CinematicMarkerManager (cleared again when the
// world ends). The world then updates its camera (through the level's camera
// driver, when one is installed for the level) and its environments each
// frame. The camera is the follow camera (frCamera), reset with the world,
// standing 35 units in front of what it follows and pitched by the level's
// groove angle. The HUD pass sees through the world's overlay camera.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frCamera.h"
#include "framework/frOverlayCamera.h"
#include "framework/qmWorld.h"
#include "game/GameMessageQueue.h"

class DemoCaption;
class DemoLevelGeometry;
class DemoMeshes;
class DemoSprite;
class DemoPhysics;
class geEnv;
class qmEnvironment;

// Steps the game camera of a level each frame in the world's place (moving
// what the follow camera follows while the level has no player).
class geCameraDriver {
public:
    virtual ~geCameraDriver() {}
    virtual void Update(frCamera& camera, f32 seconds) = 0;
};

class geWorld : public qmWorld {
public:
    enum { kEnv_Game = 0, kEnv_Hud = 1, kEnv_Count = 2 };
    enum { kNameSize = 64, kMaxPaks = 16, kPakNameSize = 32 };
    enum { kLoadingStage_Environments = 2, kLoadingStage_Ready = 5 };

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
    // Detaches the camera from the passes, deletes the environments and
    // unloads the packages the world requested.
    ~geWorld() override;

    // Creates the game environment for the description's names.
    void Init() override;
    void UpdateLoading() override;
    void Update() override;
    bool IsReady() override { return m_loadingStage == kLoadingStage_Ready; }

    // A kind below kEnv_Count fills that slot; every environment joins the
    // world's list (the world owns it).
    void AddEnvironment(qmEnvironment* environment, u32 kind);

    // Kinds of kEnv_Count or more are reported ("type < kEnv_Count") and give
    // null.
    qmEnvironment* GetEnv(u32 kind) const;
    geEnv* GetGameEnv() const;
    qmCameraBase* GetActiveCamera() const { return m_activeCamera; }
    // Scene 0 (null before Init or when it could not be made).
    qmPhysicsScene* GetPhysicsScene() const { return m_physicsScene; }
    frCamera* GetCamera() { return &m_gameCamera; }
    geCameraDriver* GetCameraDriver() const { return m_cameraDriver; }
    s32 GetLoadingStage() const { return m_loadingStage; }

    // Packages of the level: a request loads the package (once; a second
    // request of the same name only counts); ArePaksLoaded is true when every
    // requested package has loaded or failed (failures are reported);
    // UnloadPak drops one request and unloads the package with the last.
    // Names of kPakNameSize characters or more, and more than kMaxPaks
    // packages, are reported and refused.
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

    static geWorld* GetSingleton() { return s_singleton; }

private:
    struct Pak {
        char name[kPakNameSize];
        u32 requests;
        u8 reported;
    };

    void PopulateDescMembers(const void* description);
    void SetUpCamera();
    void UpdateCamera(f32 seconds);
    Pak* FindPak(const char* name);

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
};
