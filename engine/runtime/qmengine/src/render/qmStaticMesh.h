// qmStaticMesh: the component that shows a rigid, unanimated model. It holds
// one static mesh resource of the mesh manager and one render object per mesh
// of it, keeps them in an opaque and a translucent pass while visible, places
// them every Update from its position, rotation and scale, and can scroll
// their texture coordinates at a constant rate (the offset is never wrapped).
//
// The constructor reads the resource's meshes at once, so it asks for a
// synchronous load, or runs after the level's preloads have finished. A
// model that cannot be loaded leaves the component without render objects.
//
// qmActivatableComponent, beside it, is the small base of components that
// are done once they have run while active.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderObject.h"

class qmRenderObjectGAnimMesh;
class qmRenderPass;

class qmStaticMesh : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    qmStaticMesh(const char* name, qmRenderPass* opaque, qmRenderPass* translucent, bool async);
    ~qmStaticMesh() override;

    void Update(f32 seconds) override;

    // Hiding leaves the passes at once; showing takes effect at the next
    // Update (not while frozen).
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible != 0; }
    void SetRenderPasses(qmRenderPass* opaque, qmRenderPass* translucent);
    void RemoveFromPasses();
    bool IsInPasses() const { return m_inPasses != 0; }
    void SetFrozen(bool frozen) { m_frozen = frozen ? 1 : 0; }

    qmRenderObjectGAnimMesh* GetRenderObject(u32 index) const;
    qmRenderObjectGAnimMesh* GetFirstRenderObject() const { return GetRenderObject(0); }
    u32 GetRenderObjectCount() const { return m_renderObjects.m_count; }
    qmMeshManager::StaticMesh* GetResource() const { return m_staticMesh; }

    // Applied to every render object.
    void SetAlpha(f32 alpha);
    f32 GetAlpha() const { return m_alpha; }
    void SetLightMask(u32 mask);
    void SetLightTint(f32 r, f32 g, f32 b, f32 a);
    void SetDofMultiplier(f32 multiplier);
    void SetShadingIndex(u8 index);
    void SetShadingValue(f32 value);
    void SetDrawFlags(u32 bits, bool on);
    void SetScrollEnabled(bool enabled);
    void SetScrollVelocity(f32 x, f32 y, f32 z);
    const qmVec& GetScrollOffset() const { return m_scrollOffset; }

    qmQuaternion m_rotation;
    qmVec m_scale;
    qmVec m_position;

private:
    void AddObjectsToPasses();
    void RemoveObjectsFromPasses();

    qmMeshManager::StaticMesh* m_staticMesh;
    qmRenderObjectList m_renderObjects;
    qmRenderPass* m_opaquePass;
    qmRenderPass* m_translucentPass;
    f32 m_alpha;
    u8 m_frozen;
    u8 m_visible;
    u8 m_inPasses;
    qmVec m_scrollVelocity;
    qmVec m_scrollOffset;
};

class qmActivatableComponent : public qmComponent {
public:
    explicit qmActivatableComponent(qmComponentContainer* owner);
    // Sets done when active; always sets updated.
    void Update(f32 seconds) override;
    // Stores the flag and clears updated.
    void SetActive(bool active);
    bool IsDone() const { return m_done != 0; }
    bool IsActive() const { return m_active != 0; }
    bool WasUpdated() const { return m_updated != 0; }

protected:
    u8 m_done;
    u8 m_active;
    u8 m_updated;
};
