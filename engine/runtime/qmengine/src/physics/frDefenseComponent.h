// frDefenseComponent: the kinematic box a fighting entity is hit through
// ("defense_collision"). It starts as a box of half extents 3 in its physics
// scene; each update keeps it on its owner (the owner's world position is the
// top of the foundation stack while the owner updates its components) plus
// the component's offset. Attacks find it by its collide-as bits: while the
// volume is active (explicit extents given) the body carries the active
// collide-as, else what its owner last set through SetCollisionMask.
//
// This version sizes the box from explicit extents only; it does not read
// shapes from the owner's animation or animated mesh.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "physics/qmRigidBodyComponent.h"

class qmAnimInstance;
class qmAnimMesh;
class qmComponentContainer;
class qmPhysicsScene;

class frDefenseComponent : public qmRigidBodyComponent {
    QM_COMPONENT_TYPE(qmRigidBodyComponent)

public:
    // Half extent of the starting box on each axis.
    static constexpr f32 kStartHalfExtent = 3.0f;

    // Both build the starting box in scene (none when scene is null) and make
    // it kinematic; either source may be null.
    frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimMesh* mesh);
    frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimInstance* animation);
    ~frDefenseComponent() override;

    // Follows the owner (when a frame is on the foundation stack), applies the
    // active collide-as while extents are explicit, then the rigid body's own
    // update.
    void Update(f32 seconds) override;

    // Resizes the box to the given half extents (each must be positive: else
    // reported and nothing changes) and makes the volume active. Position,
    // orientation and mask survive the resize.
    bool SetExtents(f32 halfX, f32 halfY, f32 halfZ);
    const qmVec& GetExtents() const { return m_halfExtents; }
    bool HasExplicitExtents() const { return m_explicitExtents != 0; }

    // The collide-as the body carries while the volume is active.
    void SetActiveCollideAs(const qmCollisionMask& mask) { m_activeCollideAs = mask.GetCollideAs(); }
    u64 GetActiveCollideAs() const { return m_activeCollideAs; }

    // Added to the owner's position (x, y).
    void SetOffset(f32 x, f32 y)
    {
        m_offsetX = x;
        m_offsetY = y;
    }

    // A fixed box record (centre and half extents in the owner's space) kept
    // for owners without an animation; not owned.
    void SetShapeRecord(const qmBox* record) { m_pShapeRecord = record; }
    const qmBox* GetShapeRecord() const { return m_pShapeRecord; }

    qmAnimInstance* GetAnimInstance() const { return m_pAnimInstance; }
    qmAnimMesh* GetAnimMesh() const { return m_pAnimMesh; }
    const char* GetName() const { return m_name; }

private:
    void CreateStartBox(qmPhysicsScene* scene);

    f32 m_offsetX = 0.0f;
    f32 m_offsetY = 0.0f;
    qmAnimInstance* m_pAnimInstance = nullptr;
    const qmBox* m_pShapeRecord = nullptr;
    qmAnimMesh* m_pAnimMesh = nullptr;
    u64 m_activeCollideAs = 0;
    qmVec m_halfExtents;
    u8 m_explicitExtents = 0;
    char m_name[32];
};
