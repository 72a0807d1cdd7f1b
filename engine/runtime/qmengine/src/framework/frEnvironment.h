// frEnvironment: the gameplay environment of a level. Besides the entity tree
// of qmEnvironment it knows the level's names and data files, the camera and
// the four player entities, owns the checkpoint system, and drives the
// process-wide objects that live as long as a game state: the spawn
// controller, the groove manager and the level's static collision records.
// It also projects positions into grooves (the parallax lanes of the level).
//
// A world creates it with its passes, physics scene and camera, hands it the
// level's file references, calls SetNames, LoadLevelData,
// CreateStaticCollision, CreateGrooveManager and InitSpawnController, polls
// it until IsReady, updates it every frame and deletes it with the world.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmString.h"
#include "files/qmFileRef.h"
#include "framework/qmEnvironment.h"
#include "math/qmVec.h"

class frCheckpointSystem;
class frSpawnController;
class qmCameraBase;
class qmEntity;
class qmGrooveManager;
class qmPhysicsScene;
class qmRenderPass;

class frEnvironment : public qmEnvironment {
public:
    enum { MAX_PLAYERS = 4, kNameSize = 32 };

    // Builds the static collision entity of one record (the root entity, the
    // physics scene, this environment, the record's shape block, its flag
    // bit and its collide-as mask); null when it cannot.
    typedef qmEntity* (*StaticCollisionCreator)(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                                const u8* shapeBlock, u8 flag, u64 collideAs);

    // renderContext and meshContext are the two passes handed to the groove
    // manager and to the background meshes (opaque, translucent).
    frEnvironment(qmRenderPass* renderContext, qmRenderPass* meshContext, qmPhysicsScene* physicsScene,
                  qmCameraBase* camera);
    // When the game state is changing (or full teardown is set) the
    // process-wide static collision records, groove manager and spawn
    // controller go; otherwise the spawn controller only drops its spawn
    // points. Then the checkpoint system and the file references go.
    ~frEnvironment() override;

    // ------------------------------------------------------------ qmEnvironment
    // Runs the groove manager's readiness check while it is not ready.
    void Poll() override;
    // Spawn controller, then the components and the entity tree, then the
    // groove view from the camera (eye, view direction, zoom twice).
    void Update(f32 seconds) override;
    // The groove manager is ready.
    bool IsReady() override;
    const frEnvironment* AsFrEnvironment() const override { return this; }

    // ------------------------------------------------------------ own hooks
    // The environment's own checkpoint section, packed by the checkpoint
    // system's Save and unpacked by its Restore; nothing here.
    virtual void CheckpointPack(frCheckpointSystem* checkpoints);
    virtual void CheckpointUnpack(frCheckpointSystem* checkpoints);
    // The checkpoint system's Restore / Save / Reset(clear), when there is one.
    virtual void RestoreCheckpoint();
    virtual void SaveCheckpoint();
    virtual void ResetCheckpoint(bool clear);
    // Called by the spawn controller for every entity record of a loaded
    // layout, and after each record's spawn point is made; nothing here.
    virtual void OnPreloadRecord(s32 typeId, const void* desc);
    virtual void OnRecordSpawnPoint(s32 typeId, const void* desc);
    // Creates the checkpoint system (heap on top of the heap stack) if there
    // is none and binds it to this environment and the spawn controller.
    virtual void InitCheckpointSystem();
    // Creates the process-wide spawn controller for this environment with the
    // spawn data (the reference moves to the controller) and the camera,
    // enables it and runs its first Update.
    virtual void CreateSpawnController(qmFileRef& spawnData, s32 value);

    // ------------------------------------------------------------ set-up
    // fullName is "package:name". Package name: the package override up to
    // its first '.', else the name override, else the part of the full name
    // before its colon (empty without one). Name: the name override, else
    // the part before the colon. Both are cut to 31 characters (a package
    // override of 32 characters or more is reported first). Null or empty
    // overrides count as not given. Then installs the two passes for the
    // background meshes.
    void SetNames(const char* fullName, const char* pakOverride = nullptr, const char* nameOverride = nullptr);
    // The tile stream file of the groove manager: the part of the full name
    // after its colon (the whole name without one) followed by ".ltb".
    void GetTileStreamName(qmString& out) const;

    // Once per game state: when the level data is loaded, its data is
    // checked as a static collision record set and becomes the process-wide
    // record set (which keeps its own reference to the file). True when the
    // records exist or there is no level data (or it was refused, reported);
    // false while the file still loads.
    bool LoadLevelData();
    // One static collision entity per record, placed at position under the
    // root entity, through the installed creator (none installed: nothing).
    void CreateStaticCollision(const qmVec& position);
    static void SetStaticCollisionCreator(StaticCollisionCreator creator) { s_staticCollisionCreator = creator; }
    // Records of the process-wide set (0 without one).
    static u32 GetStaticCollisionRecordCount();

    // Re-initialises an existing groove manager; else creates it ("Groove
    // Manager") with the tile stream name, the two groove files and the two
    // passes. The two groove file references are released either way.
    void CreateGrooveManager();
    // An existing spawn controller is re-targeted (spawn data, environment,
    // camera, enabled) and updated once; else CreateSpawnController. The
    // spawn data reference held by the environment is released.
    void InitSpawnController(qmFileRef& spawnData);

    // ------------------------------------------------------------ queries
    // The root entity's entity with the name's hash (seed 123456789).
    qmEntity* FindEntityByName(const char* name);

    // Player slots 0..3 (MAX_PLAYERS); other indices are reported (null /
    // false / nothing set). A non-null entity into an occupied slot is
    // reported and refused.
    void SetPlayerEntity(u32 logicalPlayerIdx, qmEntity* entity);
    qmEntity* GetPlayerEntity(u32 logicalPlayerIdx) const;
    void SetPlayerFlag(u32 logicalPlayerIdx, bool flag);
    bool GetPlayerFlag(u32 logicalPlayerIdx) const;
    u32 GetPlayerEntityCount() const;

    qmCameraBase* GetCamera() const { return m_camera; }
    // Also the camera of this environment's spawn controller.
    void SetCamera(qmCameraBase* camera);

    // (x, y, z) projected into groove g as the camera sees it: position and
    // scale factor (x, y, 1). Unchanged (scale 1) without a groove, camera or
    // ready groove manager, for a groove with parallax (0, 0), for a groove
    // index past the groove count, and for a camera whose view direction has
    // no depth or whose zoom is 0.
    void GrooveProject(qmVec& outPosition, qmVec& outScale, s32 groove, f32 x, f32 y, f32 z) const;

    const char* GetName() const { return m_name; }
    const char* GetEnvPakName() const { return m_envPakName; }
    const char* GetFullName() const { return m_fullName.CStr() ? m_fullName.CStr() : ""; }
    qmRenderPass* GetRenderContext() const { return m_renderContext; }
    qmRenderPass* GetMeshContext() const { return m_meshContext; }
    qmPhysicsScene* GetPhysicsScene() const { return m_physicsScene; }
    frCheckpointSystem* GetCheckpointSystem() const { return m_checkpointSystem; }

    // The five file references the game environment supplies before set-up.
    qmFileRef& GetLevelDataRef() { return m_levelData; }
    qmFileRef& GetSpawnDataRef() { return m_spawnData; }
    qmFileRef& GetThirdDataRef() { return m_thirdData; }
    qmFileRef& GetGrooveSetRef() { return m_grooveSetFile; }
    qmFileRef& GetTileTreeRef() { return m_tileTreeFile; }

    void SetFullTeardown(bool teardown) { m_fullTeardown = teardown ? 1 : 0; }
    bool IsFullTeardown() const { return m_fullTeardown != 0; }

    // The process-wide groove manager (null while no environment made one).
    static qmGrooveManager* GetGrooveManager() { return s_grooveManager; }

private:
    // The game flow is moving to another state or shutting down.
    bool IsGameStateChanging() const;
    static void DropStaticCollision();

    frCheckpointSystem* m_checkpointSystem;
    char m_name[kNameSize];
    char m_envPakName[kNameSize];
    qmString m_fullName;
    qmRenderPass* m_renderContext;
    qmRenderPass* m_meshContext;
    qmPhysicsScene* m_physicsScene;
    qmCameraBase* m_camera;
    qmFileRef m_levelData;
    qmFileRef m_spawnData;
    qmFileRef m_thirdData;
    qmFileRef m_grooveSetFile;
    qmFileRef m_tileTreeFile;
    u8 m_fullTeardown;
    qmEntity* m_playerEntity[MAX_PLAYERS];
    u8 m_playerFlags[MAX_PLAYERS];

    static inline qmGrooveManager* s_grooveManager = nullptr;
    static inline StaticCollisionCreator s_staticCollisionCreator = nullptr;
};
