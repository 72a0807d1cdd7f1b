// qmRenderObject: everything that is drawn. An object sits in at most one
// render pass (or one pass's post-process list); each frame the pass culls it
// against its camera and, when visible, asks it to Pack its own draw commands
// into the frame's render command list.
//
// The world matrix is row-major with the translation in elements 3, 7 and 11;
// points are transformed as column vectors. Every transform setter marks the
// world bounds stale; UpdateBounds recomputes the world sphere from the local
// box when they are.
//
// Game thread only: the render thread only sees the commands objects wrote.
#pragma once

#include "base/qmTypes.h"
#include "math/qmBox.h"
#include "math/qmMatrix44.h"
#include "math/qmSphere.h"

class qmCamera;
class qmRenderCommandList;
class qmRenderObject;
class qmRenderPass;
struct qmQuaternion;
struct qmRenderObjectList;

// Membership of a render object in a pass's object list (or post-process
// list); m_list is null while the object is in none.
struct qmRenderObjectListNode {
    qmRenderObjectList* m_list;
    qmRenderObject* m_owner;
    qmRenderObjectListNode* m_next;
    qmRenderObjectListNode* m_prev;
};

// An intrusive list of render objects in insertion order. It never
// allocates; destroying it unlinks what is left.
struct qmRenderObjectList {
    qmRenderObjectListNode* m_head;
    qmRenderObjectListNode* m_tail;
    u32 m_count;

    qmRenderObjectList() : m_head(nullptr), m_tail(nullptr), m_count(0) {}
    ~qmRenderObjectList();
    qmRenderObjectList(const qmRenderObjectList&) = delete;
    qmRenderObjectList& operator=(const qmRenderObjectList&) = delete;

    // A node that is already in a list is not linked again (false).
    bool PushBack(qmRenderObjectListNode* node);
    // A node of another list (or of none) is left alone (false).
    bool Remove(qmRenderObjectListNode* node);
};

class qmRenderObject {
public:
    enum Flags : u32 {
        kFlag_Cull = 2,          // test against the pass camera
        kFlag_Culled = 4,        // outside the camera this frame
        kFlag_BoundsValid = 16,  // the world sphere matches matrix and box
    };

    explicit qmRenderObject(u32 flags = 0);
    // Leaves the pass (or post-process list) it is in.
    virtual ~qmRenderObject();
    qmRenderObject(const qmRenderObject&) = delete;
    qmRenderObject& operator=(const qmRenderObject&) = delete;

    // Writes the object's draw commands for the pass into the list.
    virtual void Pack(qmRenderPass* pass, qmRenderCommandList& list) = 0;

    // Transform setters: each marks the world bounds stale.
    void SetWorldMatrix(const qmMatrix44& matrix);
    void SetWorldMatrix(const f32* matrix);
    void SetTransform(const qmQuaternion& rotation);
    // Rotation with its three axis columns scaled, and the translation.
    void SetTransformScaled(const qmQuaternion& rotation, f32 sx, f32 sy, f32 sz, f32 px, f32 py, f32 pz);
    void SetTransformFromFoundationStack();
    void SetPosition(f32 x, f32 y, f32 z);
    void SetDepth(f32 z);
    void SetScale(f32 x, f32 y, f32 z);
    void SetLocalBounds(const qmBox& box);
    void InvalidateBounds() { m_flags &= ~kFlag_BoundsValid; }

    qmVec GetPosition() const { return qmVec(m_worldMatrix.m[3], m_worldMatrix.m[7], m_worldMatrix.m[11]); }
    const qmMatrix44& GetWorldMatrix() const { return m_worldMatrix; }
    const qmBox& GetLocalBounds() const { return m_localBounds; }
    const qmSphere& GetWorldSphere() const { return m_worldSphere; }

    // Recomputes the world sphere when the bounds are stale.
    void UpdateBounds();
    // Clears the culled flag; sets it when the world sphere lies outside the
    // camera's frustum and counts the object as culled this frame. True when
    // the object is inside.
    bool Cull(const qmCamera& camera);

    u32 GetFlags() const { return m_flags; }
    bool TestFlags(u32 bits) const { return (m_flags & bits) != 0; }
    void SetFlags(u32 bits, bool on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }

    // Objects found outside their camera since the last reset (the culled
    // counter of the frame).
    static u32 GetNumCulled() { return s_numCulled; }
    static void ResetNumCulled() { s_numCulled = 0; }

    qmRenderObjectListNode m_listNode;

protected:
    u32 m_flags;
    u32 m_reserved;
    qmMatrix44 m_worldMatrix;
    qmBox m_localBounds;
    qmSphere m_worldSphere;

private:
    static u32 s_numCulled;
};
