// frSpawnController: creates the placed entities of a level when their spawn
// points come near the camera's view, tells entities when they are far
// outside it, and creates entities on demand from the named templates of
// "autoload:entitytypesdescdef.edb". One per gameplay environment (named
// "Spawn Controller"), published process-wide while it lives; the
// environment updates it first every frame.
//
// Level layout file (".lvb"), little-endian, offsets from the file's start:
//   0   u8    relocated flag: 0 as stored (offsets stay offsets: this flag
//             is never set and no pointer is written into the file)
//   4   u32   entity record count E       8   u32 offset of their table
//   16  u32   spline record count S       24  u32 offset of their table
//   32  u32   third record count T        40  u32 offset of their table
//   48  u32   extra spawn record count X  56  u32 offset of their table
// (the header is 64 bytes). A table holds 8 bytes an element: the u32
// offset of the element, then 4 bytes not read.
//   entity / extra spawn record: u16 type id, u16 no-spawn-point flag
//     (entity records only), then the entity's description (at least its
//     qmEntity and frEntity parts, qmEntityDesc.h), which runs to the start
//     of whatever comes next in the file.
//   spline record: a qmSpline block (qmSpline.h).
//   third record: u8 flag 0, then two u32 offsets (at 8 and 24) from the
//     block's first byte into the block; nothing else is read.
// Descriptions of some game types keep record indices (-1 none) that name
// other records of the file (qmGetDescReferences); they are resolved
// through the controller (GetReferencedEntity, GetReferencedSpline,
// GetEntityListItem). Extra spawn records may name splines but no entities.
//
// A layout is checked whole before use (ValidateLayout): every count,
// offset, table, record, description, reference and list against the file,
// and at most 65536 entity and extra records (spawn point indices are
// 16-bit); a layout that fails any check is reported and none of it is
// used. The template file is checked the same way (qmValidateTemplateFile).
// The only writes into a layout: the check sets each spline record's own
// flag (qmSpline::Relocate), and a spawn puts the point's position over the
// description's for the constructor and the stored one back after.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"
#include "math/qmVec.h"

class frEnvironment;
class frSpawnPoint;
class qmCameraBase;
class qmEntity;
class qmSpline;

class frSpawnController {
public:
    typedef bool (*SpawnFilter)(frSpawnPoint* point);
    typedef void (*SpawnCallback)(void* user, s32 typeId, qmEntity* entity);
    typedef void (*RemovedCallback)(void* user, frSpawnPoint* point);

    enum {
        kLayoutHeaderSize = 64,
        kLayout_EntityCount = 4,
        kLayout_EntityTable = 8,
        kLayout_SplineCount = 16,
        kLayout_SplineTable = 24,
        kLayout_ThirdCount = 32,
        kLayout_ThirdTable = 40,
        kLayout_ExtraCount = 48,
        kLayout_ExtraTable = 56,
        kRecordPrefixSize = 4,
        kThirdBlockSize = 28,
    };
    static constexpr f32 kSpawnMargin = 1.25f;
    static constexpr f32 kDespawnMargin = 1.75f;
    static constexpr f32 kSlowSpawnMs = 0.5f;
    // Longer template names are refused before they are read.
    static constexpr u32 kMaxTemplateName = 127;
    static constexpr const char* kTemplateFileName = "autoload:entitytypesdescdef.edb";

    // A controller with no environment, layout or templates (entities use it
    // for their despawn test).
    frSpawnController();
    // Takes its own reference on the level file, gets and checks the
    // template file (which must be loaded: "autoload.pak" comes before any
    // level); margins 1.25 and 1.75; disabled.
    frSpawnController(frEnvironment* environment, qmFileRef& levelFile, s32 value);
    // Deletes the spawn points and releases both files.
    virtual ~frSpawnController();
    frSpawnController(const frSpawnController&) = delete;
    frSpawnController& operator=(const frSpawnController&) = delete;

    // The controller of the running gameplay environment, or null.
    static frSpawnController* Get() { return s_spawnController; }

    // ------------------------------------------------------------ per frame
    // Spawns the points that came into the spawn area, and clears the
    // in-range latch of each point whose entity has gone once the point is
    // outside the despawn area. Nothing while disabled, without a camera or
    // before the layout is ready.
    virtual void Update();
    // Creates the point's entity at the point's position under the
    // environment's root; null when the filter vetoes it or no entity is made.
    // A type id outside the factory's table (qmFactory) or without a creator
    // is reported ("frSpawnController::CreateEntity(ERROR) ...") and spawns
    // nothing; so is a description from the layout or the template file
    // that ends before its class's whole description (a game record need
    // hold only its frEntity part to pass the file checks); so for
    // templates.
    virtual qmEntity* SpawnAtPoint(frSpawnPoint* point);
    // Reset on every point.
    virtual void ResetPoints();

    // ------------------------------------------------------------ loading
    // Once the level file is loaded: checks the layout; true when the layout
    // is ready. A refused layout is reported once and never becomes ready.
    bool TryFinishLoading();
    // Uses a layout in memory (tools, tests) instead of the one before (its
    // spawn points go): checked like a loaded file; the bytes must stay
    // valid and writable for the controller's life.
    bool SetLevelData(u8* data, u32 size);
    // The same for the template file.
    bool SetTemplateData(u8* data, u32 size);
    // A spawn point for every entity record without the no-spawn-point flag
    // (index = record index) and every extra record (index = E + j), each
    // offset by (x, y, z); then the environment's checkpoint is restored.
    // With once set nothing happens when points exist already.
    void CreateSpawnPoints(bool once, f32 x, f32 y, f32 z);
    // Destroys every spawn point.
    void DeleteSpawnPoints();
    // Another environment and layout for the controller of a game state
    // that continues (the points are dropped and the layout reloaded).
    void Retarget(frEnvironment* environment, qmFileRef& levelFile);

    void Enable() { m_disabled = 0; }
    void Disable() { m_disabled = 1; }
    bool IsDisabled() const { return m_disabled != 0; }
    bool IsReady() const { return m_ready != 0; }
    // The layout failed its checks (reported); it never becomes ready.
    bool IsLayoutRefused() const { return m_layoutRefused != 0; }
    // There is no layout to wait for (no level file was given).
    bool HasNoLayout() const { return !m_ready && m_levelFile.IsNull(); }

    void SetSpawnFilter(SpawnFilter filter) { m_spawnFilter = filter; }
    void SetSpawnCallback(void* user, SpawnCallback callback);
    // Called after a point's entity has died or despawned.
    void SetRemovedCallback(void* user, RemovedCallback callback);
    void SetCamera(qmCameraBase* camera) { m_camera = camera; }
    qmCameraBase* GetCamera() const { return m_camera; }
    frEnvironment* GetEnvironment() const { return m_environment; }
    s32 GetValue() const { return m_value; }

    // ------------------------------------------------------------ camera tests
    // The camera sees the sphere with both margins 1.25.
    bool IsInsideSpawnArea(const qmVec& position, f32 radius) const;
    // The camera does not see the sphere with both margins 1.75; false while
    // disabled.
    virtual bool IsOutsideDespawnArea(const qmVec& position, f32 radius) const;

    // ------------------------------------------------------------ templates
    // The template with the case-sensitive name hash, or null (before the
    // template file is checked, for a name of more than 127 characters, or
    // when none matches). A template: u32 name hash, u32 type id, the
    // description.
    const u8* FindTemplate(const char* name) const;
    // Creates the named template's entity under the parent (default: the
    // environment's root). An unknown name is reported in red, opens the
    // console and gives null; so is a name of more than 127 characters,
    // which is not looked up.
    qmEntity* SpawnEntityFromTemplate(const char* name, qmEntity* parent);

    // ------------------------------------------------------------ points
    qmList<frSpawnPoint>& GetSpawnPoints() { return m_spawnPoints; }
    // The point whose 16-bit index equals the low 16 bits of index, or null.
    frSpawnPoint* FindSpawnPoint(u32 index) const;
    // Called by a point when its entity has gone.
    void OnPointEntityRemoved(frSpawnPoint* point);

    // ------------------------------------------------------------ layout
    u32 GetEntityRecordCount() const;
    u32 GetExtraRecordCount() const;
    u32 GetSplineCount() const;
    // The type id and description of entity record i (null past the end).
    const void* GetEntityDescription(u32 i, s32* typeId = nullptr) const;
    const void* GetExtraDescription(u32 j, s32* typeId = nullptr) const;
    const qmSpline* GetSpline(u32 i) const;
    // The record named by the reference field at byte fieldOffset of a
    // description of this layout: null for -1, and for a description or
    // field outside the layout.
    const void* GetReferencedEntity(const void* desc, u32 fieldOffset) const;
    const qmSpline* GetReferencedSpline(const void* desc, u32 fieldOffset) const;
    // The entries of a description's entity list (its type's list; 0
    // without one) and entry k of it.
    u32 GetEntityListCount(const void* desc, u32 typeId) const;
    const void* GetEntityListItem(const void* desc, u32 typeId, u32 k) const;

    // The checks a layout passes before use (see the file comment); reports
    // the first failure ("frSpawnController::ValidateLayout(ERROR) ...")
    // and answers false. Marks the spline records it checks (their own
    // flag, qmSpline::Relocate); nothing else is written.
    static bool ValidateLayout(u8* data, u32 size);

private:
    bool UseLayout(u8* data, u32 size);
    qmEntity* CreateEntity(s32 typeId, const void* desc, qmEntity* parent);
    // The bytes from desc to the end of the layout or template data that
    // holds it; ~0u for a description from elsewhere.
    u32 BytesInData(const void* desc) const;
    void FinishSpawn(s32 typeId, qmEntity* entity, qmEntity* parent, frSpawnPoint* point);
    void WorldPosition(const frSpawnPoint* point, qmVec& out) const;
    qmEntity* GetRoot() const;
    frSpawnPoint* NewPoint(s32 typeId, const void* desc, u16 index, f32 x, f32 y, f32 z);
    const u8* TableEntry(u32 countField, u32 tableField, u32 i) const;
    // The record index stored at a description's field, checked against the
    // layout (-1 and anything outside: false).
    bool ReadIndex(const void* desc, u32 fieldOffset, u32* index) const;

    frEnvironment* m_environment;
    qmFileRef m_templateFile;
    qmFileRef m_levelFile;
    qmList<frSpawnPoint> m_spawnPoints;
    u8* m_levelData;
    u32 m_levelSize;
    const u8* m_templateData;
    u32 m_templateSize;
    u8 m_ready;
    u8 m_disabled;
    u8 m_layoutRefused;
    f32 m_spawnMargin;
    f32 m_despawnMargin;
    SpawnFilter m_spawnFilter;
    SpawnCallback m_spawnCallback;
    void* m_spawnCallbackUser;
    RemovedCallback m_removedCallback;
    void* m_removedCallbackUser;
    qmCameraBase* m_camera;
    s32 m_value;

    static inline frSpawnController* s_spawnController = nullptr;
};
