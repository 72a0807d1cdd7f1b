// qmRenderPass: one step of the frame. A pass owns a list of render objects;
// each frame Cull collects the visible ones (with a sort key) into the
// frame's shared arrays (qmRenderPasses), and Pack writes the pass into the
// render command list: begin marker, render targets, viewport, clear, the
// pass's render states, the visible objects in key order, resolve, post
// processes, end marker. A disabled pass culls and packs nothing.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderStateBlock.h"

class qmCamera;
class qmRenderCommandList;

class qmRenderPass {
public:
    typedef f32 (*SortKeyFunc)(const qmRenderObject* object);

    enum PassFlags : u32 {
        kPassFlag_Opaque = 1,     // meshes and grooves choose their opaque variants
        kPassFlag_Wireframe = 8,  // drawn in wireframe while the perf HUD asks for it
    };

    qmRenderPass(bool clear = false, u32 clearColour = 0, bool resolve = false, s32 renderTarget0 = -1,
                 s32 renderTarget1 = -1, s32 renderTarget2 = -1, s32 renderTarget3 = -1, bool clearDepth = false,
                 f32 clearDepthValue = 1.0f);
    // Leaves the pass list; members and post processes are unlinked, not
    // destroyed.
    virtual ~qmRenderPass();
    qmRenderPass(const qmRenderPass&) = delete;
    qmRenderPass& operator=(const qmRenderPass&) = delete;

    virtual void Pack(qmRenderCommandList& list);
    void Cull();

    // An object already in a pass is reported and not added again.
    void AddRenderObject(qmRenderObject* renderObject);
    void RemoveRenderObject(qmRenderObject* renderObject);
    bool IsMember(const qmRenderObject* renderObject) const;
    u32 GetNumRenderObjects() const { return m_objects.m_count; }
    const qmRenderObjectList& GetRenderObjects() const { return m_objects; }

    // Null selects the default camera.
    void SetCamera(qmCamera* camera);
    qmCamera* GetCamera() const { return m_camera; }
    static qmCamera& GetDefaultCamera();
    // The camera a render object in this pass draws with: the pass's own, or
    // the default camera when there is no pass or it has none.
    static const qmCamera& CameraOf(const qmRenderPass* pass)
    {
        return pass && pass->m_camera ? *pass->m_camera : GetDefaultCamera();
    }

    void SetClear(bool enabled, u32 colour);
    void SetClearDepth(bool enabled, f32 value);
    void SetStateBlock(const qmRenderStateBlock& block) { m_stateBlock = block; }
    const qmRenderStateBlock& GetStateBlock() const { return m_stateBlock; }
    qmRenderStateBlock& GetStateBlock() { return m_stateBlock; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetDynamicResolution(bool enabled) { m_dynamicResolution = enabled ? 1 : 0; }
    bool IsDynamicResolution() const { return m_dynamicResolution != 0; }
    // Null selects the default key (no sorting).
    void SetSortKey(SortKeyFunc sortKey);
    SortKeyFunc GetSortKey() const { return m_sortKey; }
    void SetPassFlags(u32 bits, bool on) { m_passFlags = on ? (m_passFlags | bits) : (m_passFlags & ~bits); }
    bool TestPassFlags(u32 bits) const { return (m_passFlags & bits) != 0; }
    void SetResolve(bool resolve, u8 argument) { m_resolve = resolve ? 1 : 0, m_resolveArgument = argument; }
    // Slot 0..3; any other slot is reported and gives -1.
    s32 GetRenderTargetId(u32 slot) const;
    void SetRenderTargetId(u32 slot, s32 id);
    // The rectangle x0, y0, x1, y1 in 0..1 of the pass's target; the pointer
    // is kept (null selects the full screen).
    void SetViewportRect(const f32* rect);
    const f32* GetViewportRect() const { return m_viewportRect; }
    // The text is kept, not copied.
    void SetName(const char* name) { m_name = name ? name : "<Render Pass>"; }
    const char* GetName() const { return m_name; }
    void SetForwardingPass(qmRenderPass* pass) { m_forwardingPass = pass; }

    // Post processes pack after the pass's objects, in list order.
    qmRenderObjectList& GetPostProcesses() { return m_postProcesses; }
    // An object already in a list is reported and not added.
    void AddPostProcess(qmRenderObject* postProcess);

    // The rectangle times the size of render target 0, without dynamic
    // resolution, each value rounded to nearest.
    void GetViewport(u16& x, u16& y, u16& width, u16& height, f32& minDepth, f32& maxDepth) const;

    // The visible objects Cull collected (sorted by Pack).
    qmRenderObject** GetVisibleObjects() const { return m_visibleObjects; }
    const f32* GetSortKeys() const { return m_sortKeys; }
    u32 GetNumVisible() const { return m_numVisible; }

    // Sort keys of the engine passes: A, the z translation minus the local
    // box's half depth; B, -(z translation + m10 x (box centre z + half depth)).
    static f32 DefaultSortKey(const qmRenderObject* object);
    static f32 SortKeyDepthA(const qmRenderObject* object);
    static f32 SortKeyDepthB(const qmRenderObject* object);

    static const f32 s_fullScreenRect[4];

    qmListNode<qmRenderPass> m_passListNode;

private:
    void PackViewport(qmRenderCommandList& list);

    qmRenderObjectList m_objects;
    SortKeyFunc m_sortKey;
    qmRenderStateBlock m_stateBlock;
    const f32* m_viewportRect;
    qmCamera* m_camera;
    s32 m_renderTargets[4];
    u32 m_clearColour;
    f32 m_clearDepthValue;
    u8 m_clear;
    u8 m_clearDepth;
    u8 m_resolve;
    u8 m_resolveArgument;
    u8 m_dynamicResolution;
    u8 m_enabled;
    u32 m_passFlags;
    const char* m_name;
    qmRenderObjectList m_postProcesses;
    qmRenderPass* m_forwardingPass;
    qmRenderObject** m_visibleObjects;
    u32 m_numVisible;
    f32* m_sortKeys;
};
