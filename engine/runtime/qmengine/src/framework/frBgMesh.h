// frBgMesh: a background mesh placed in a groove (depth lane). It loads a
// model by name (static or animated), takes its lighting and shading from
// its description and is drawn in the two passes the environment installs.
//
// A static mesh that does not scroll costs nothing per frame: once spawned it
// is parked, i.e. it leaves the entity tree and joins its groove's parked
// list, and it is only re-placed (UpdateGrooveOffsets) when its groove's
// offset changes. Animated and scrolling meshes stay in the tree and update
// every frame. EnsureDocked brings a parked mesh back (for code that attaches
// things to it).
//
// Every background mesh is in one process-wide list (FindByName). Game
// thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "framework/frEntity.h"
#include "math/qmVec.h"

class qmAnimMesh;
class qmGrooveManager;
class qmRenderPass;
class qmStaticMesh;

class frBgMesh : public frEntity {
public:
    enum { kMeshNameSize = 32 };

    // The environment's passes must be installed first ("s_pOpaquePass !=
    // NULL"). The model is loaded at once; a bare mesh name is looked up as
    // "<environment package>:<name>.gr2".
    frBgMesh(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // Leaves the lists; the static mesh goes with it.
    ~frBgMesh() override;

    // The tree update alone: no time scale, state logic or despawn check.
    void Update(f32 seconds) override;

    // The opaque and translucent passes of the meshes made from now on.
    static void SetGlobals(qmRenderPass* opaquePass, qmRenderPass* translucentPass);
    static qmRenderPass* GetOpaquePass() { return s_pOpaquePass; }
    static qmRenderPass* GetTranslucentPass() { return s_pTranslucentPass; }

    // The first background mesh with exactly that mesh name, or null.
    static frBgMesh* FindByName(const char* name);
    // Every match, at most max, written to out; returns the count.
    static u32 FindAllByName(const char* name, frBgMesh** out, u32 max);
    // The process-wide list, for iteration (head first).
    static const qmList<frBgMesh>& GetListBegin() { return s_list; }
    // Parked groups (for tests and the heap HUD).
    static u32 GetGrooveGroupCount() { return s_groups.GetSize(); }

    // Back into the tree and its mesh docked.
    void EnsureDocked();
    // A static mesh that is not docked leaves the tree for its groove's
    // parked list.
    void Park();
    bool IsParked() const { return m_parkedNode.GetList() != nullptr; }
    bool IsInTree() const { return m_inTree != 0; }
    bool IsMeshDocked() const { return m_meshDocked != 0; }

    // Once a frame: re-places the parked meshes of every groove whose offset
    // changed since the last call.
    static void UpdateGrooveOffsets();
    // Shuts down and deletes the parked meshes of that groove manager's
    // grooves.
    static void DestroyGrooveGroups(qmGrooveManager* grooveManager);

    qmStaticMesh* GetMesh() const { return m_staticMesh; }
    qmAnimMesh* GetAnimMesh() const { return m_animMesh; }
    const char* GetMeshName() const { return m_meshName; }
    // The name the model was loaded under.
    const char* GetModelName() const { return m_modelName; }
    u32 GetLightMask() const { return m_lightMask; }
    const f32* GetTint() const { return m_tint; }

    void PopulateDescMembers(const void* desc);

private:
    struct GrooveGroup {
        qmGrooveManager* grooveManager;
        s32 grooveIndex;
        qmVec lastOffset;
        qmList<frBgMesh> parked;
        qmListNode<GrooveGroup> node;
        GrooveGroup() : grooveManager(nullptr), grooveIndex(-1), node(this) {}
    };

    static GrooveGroup* FindGroup(qmGrooveManager* grooveManager, s32 grooveIndex);
    // Updates of 1/60 s with the mesh in the component list, which then
    // leaves it again.
    void Replace(u32 updates);
    void LeaveParkedList();

    u8 m_static;
    char m_meshName[kMeshNameSize];
    f32 m_dofMultiplier;
    const void* m_desc;
    qmListNode<frBgMesh> m_listNode;
    qmAnimMesh* m_animMesh;
    qmStaticMesh* m_staticMesh;
    u8 m_meshDocked;
    u8 m_inTree;
    u8 m_lightFlags[4];
    u8 m_tintAlphaOn;
    f32 m_tintRgb[3];
    u32 m_shadingIndex;
    f32 m_scrollVelocity[2];
    u8 m_drawFlagSwitch;
    f32 m_shadingValue;
    u8 m_spare;
    qmListNode<frBgMesh> m_parkedNode;

    u32 m_lightMask;
    f32 m_tint[4];
    char m_modelName[2 * kMeshNameSize + 8];

    static inline qmRenderPass* s_pOpaquePass = nullptr;
    static inline qmRenderPass* s_pTranslucentPass = nullptr;
    static qmList<frBgMesh> s_list;
    static qmList<GrooveGroup> s_groups;
};
