// frDefenseComponent: the kinematic volume a fighting entity is hit through
// ("defense_collision"). It starts as a box of half extents 3 in its physics
// scene and is shaped and placed on every update:
//
// - from the owner's animated mesh, when it has one: the mesh part
//   "defense_collision" + the current animation's name gives a box (its
//   bounding box under the part's world matrix), active while the part's
//   "active" track is set;
// - else from the frame shape "defense_collision" of the owner's 2D
//   animation's current frame, or, without an animation, from a fixed shape
//   record: a box, circle or capsule in animation pixels, placed on the
//   owner (the top of the foundation stack while the owner updates its
//   components).
//
// A frame without the shape leaves the volume where its owner is with
// collide-as 0, so attacks stop finding it until a frame has the shape
// again. A shape of the kind the body has is resized in place; another kind
// replaces the body's shape, and the old one is deleted at the next update
// (contacts of this step may still name it). A dimension that is not
// positive is reported and the body keeps its shape: Bullet never sees a zero
// or negative box.
//
// Explicit extents (SetExtents) keep the volume active as a box while no
// frame shape is found. The body carries the active collide-as while the
// volume is active, else 0; collide-with is always 0 (it wants nothing).
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "physics/qmRigidBodyComponent.h"

class qmAnimInstance;
class qmAnimMesh;
class qmComponentContainer;
class qmPhysicsScene;
struct qmBox;

// A shape on a 2D animation frame, in animation pixels and degrees.
struct frFrameShape {
    enum Kind : s32 { kKind_None = -1, kKind_Box = 3, kKind_Circle = 4, kKind_Capsule = 5 };
    s32 kind = kKind_None;
    f32 x = 0.0f;
    f32 y = 0.0f;
    // Box: width, height, rotation. Circle: radius. Capsule: radius,
    // rotation, height (of the cylinder part).
    f32 a = 0.0f;
    f32 b = 0.0f;
    f32 c = 0.0f;
};

class frDefenseComponent : public qmRigidBodyComponent {
    QM_COMPONENT_TYPE(qmRigidBodyComponent)

public:
    // Half extent of the starting box on each axis.
    static constexpr f32 kStartHalfExtent = 3.0f;
    // World units per animation pixel, and radians per degree.
    static constexpr f32 kPixelScale = 0.01038961f;
    static constexpr f32 kRadiansPerDegree = 0.017453292f;
    // Half depth of a frame box without a "defense_collision_z" property.
    static constexpr f32 kDefaultHalfDepth = 1.0f;

    // Both build the starting box in scene (none when scene is null) and make
    // it kinematic; either source may be null.
    frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimMesh* mesh);
    frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimInstance* animation);
    // Deletes the previous shape too.
    ~frDefenseComponent() override;

    // Frees the previous shape, shapes and places the volume (see above),
    // sets its collide-as, then runs the rigid body's own update.
    void Update(f32 seconds) override;

    // Makes the volume an explicitly sized box and active (a box resized in
    // place, another shape replaced). Each half extent must be positive: else
    // reported and nothing changes.
    bool SetExtents(f32 halfX, f32 halfY, f32 halfZ);
    const qmVec& GetExtents() const { return m_halfExtents; }
    bool HasExplicitExtents() const { return m_explicitExtents != 0; }

    // The collide-as the body carries while the volume is active.
    void SetActiveCollideAs(const qmCollisionMask& mask) { m_activeCollideAs = mask.GetCollideAs(); }
    u64 GetActiveCollideAs() const { return m_activeCollideAs; }

    // Added to the volume's position (x, y).
    void SetOffset(f32 x, f32 y)
    {
        m_offsetX = x;
        m_offsetY = y;
    }
    // Half depth of a box volume when not 0 (in place of the animation's).
    void SetDepthOverride(f32 halfDepth) { m_depthOverride = halfDepth; }
    // The volume's rotation and offset are turned by the owner's rotation.
    void SetFollowOwnerRotation(bool follow) { m_followOwnerRotation = follow ? 1 : 0; }

    // Fixed shapes for owners without an animation; not owned. A frame shape
    // record wins over a box record (centre and half extents in world units
    // on the owner; its half depth stands in for the animation's).
    void SetFrameShapeRecord(const frFrameShape* record) { m_pFrameShapeRecord = record; }
    const frFrameShape* GetFrameShapeRecord() const { return m_pFrameShapeRecord; }
    void SetShapeRecord(const qmBox* record) { m_pShapeRecord = record; }
    const qmBox* GetShapeRecord() const { return m_pShapeRecord; }

    // The kind of the body's shape (frFrameShape::Kind; none until the
    // volume is first shaped) and the shape waiting to be deleted.
    s32 GetShapeKind() const { return m_shapeKind; }
    btCollisionShape* GetPreviousShape() const { return m_previousShape; }

    qmAnimInstance* GetAnimInstance() const { return m_pAnimInstance; }
    qmAnimMesh* GetAnimMesh() const { return m_pAnimMesh; }
    const char* GetName() const { return m_name; }

private:
    void CreateStartBox(qmPhysicsScene* scene);
    void DeletePreviousShape();
    // The frame shape of this update (animation frame or records); false
    // when there is none. halfDepth: the box depth the source gives, or 0.
    bool FindFrameShape(frFrameShape& out, f32& halfDepth) const;
    // Resizes the body's shape of this kind in place, or replaces it. A
    // dimension that is not positive is reported (with the caller's names)
    // and nothing changes; false then.
    bool ApplyBox(const qmVec& halfExtents, const char* expression, const char* message);
    bool ApplyCircle(f32 radius);
    bool ApplyCapsule(f32 radius, f32 height);
    void ReplaceShape(btCollisionShape* shape, s32 kind);
    // Shapes and places the volume from the mesh part, active while the
    // part's "active" track is set.
    void HandleAnimMesh();
    // Kinematic, awake, and the collide-as of an active or inactive volume.
    void FinishUpdate(bool shapeFound);

    f32 m_offsetX = 0.0f;
    f32 m_offsetY = 0.0f;
    qmAnimInstance* m_pAnimInstance = nullptr;
    const qmBox* m_pShapeRecord = nullptr;
    const frFrameShape* m_pFrameShapeRecord = nullptr;
    qmAnimMesh* m_pAnimMesh = nullptr;
    u64 m_activeCollideAs = 0;
    f32 m_depthOverride = 0.0f;
    s32 m_shapeKind = frFrameShape::kKind_None;
    u8 m_followOwnerRotation = 0;
    u8 m_explicitExtents = 0;
    btCollisionShape* m_previousShape = nullptr;
    qmVec m_halfExtents;
    char m_name[32];
};
