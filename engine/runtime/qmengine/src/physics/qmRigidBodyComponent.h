// qmRigidBodyComponent: the physics component that owns one Bullet rigid body
// with its shape and motion state (and, for level meshes, the triangle array
// and internal-edge map). Bodies are made by qmPhysicsScene's factories; the
// body's user pointer is the component, whose 64-bit collision mask the
// scene's filter reads.
//
// Its move operation is a velocity applied over its next update. Positions
// and orientations are world values.
//
// The body's state is open to gameplay through the setters below (each does
// nothing without a body): velocities, damping, friction, mass, gravity,
// impulses, axis locks (as Bullet's linear and angular factors), activation
// and collision flags, and SetBoxSize, which rebuilds the body as a box of
// another size and carries its state over.
#pragma once

#include "physics/qmPhysicsComponent.h"

class btCollisionShape;
class btRigidBody;
class btTriangleIndexVertexArray;
class qmMotionState;
class qmPhysicsScene;
struct btTriangleInfoMap;

class qmRigidBodyComponent : public qmPhysicsComponent {
    QM_COMPONENT_TYPE(qmPhysicsComponent)

public:
    // Replaces the default contact routing when set.
    typedef void (*ContactCallback)(void* userData, const qmPhysicsContact& contact);

    // Axis-lock bits: a locked axis neither moves nor turns under forces.
    enum : u32 {
        kAxisLock_LinearX = 0x01,
        kAxisLock_LinearY = 0x02,
        kAxisLock_LinearZ = 0x04,
        kAxisLock_AngularX = 0x08,
        kAxisLock_AngularY = 0x10,
        kAxisLock_AngularZ = 0x20,
        kAxisLock_AllAngular = kAxisLock_AngularX | kAxisLock_AngularY | kAxisLock_AngularZ,
    };

    qmRigidBodyComponent() {}
    explicit qmRigidBodyComponent(qmComponentContainer* owner) : qmPhysicsComponent(owner) {}
    // Removes the body from its scene and deletes body, triangle-info map,
    // mesh array, motion state and shape.
    ~qmRigidBodyComponent() override;

    // Paused: zeroes both velocities. Otherwise moves the body by the pending
    // velocity x seconds once and clears it.
    void Update(f32 seconds) override;

    bool HasBody() const override { return m_body != nullptr; }
    void GetOrientation(qmQuaternion& out) const override;
    void GetPosition(qmVec& out) const override;
    void SetPosition(const qmVec& position) override;
    void SetOrientation(const qmQuaternion& orientation) override;
    void AddVelocity(const qmVec& velocity) override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override { return m_paused != 0; }
    void StoreVelocity() override;
    void SetCollisionMask(const qmCollisionMask& mask) override;
    const qmCollisionMask* GetCollisionMask() const override { return &m_mask; }
    u64 GetCollideAs() const override { return m_mask.GetCollideAs(); }
    u64 GetCollideWith() const override { return m_mask.GetCollideWith(); }
    void GetAabb(qmBox& out) const override;
    void OnContact(const qmPhysicsContact& contact) override;
    // Called by SaveVelocity after the velocity is stored; nothing here.
    virtual void OnVelocityStored() {}
    // StoreVelocity, then OnVelocityStored.
    virtual void SaveVelocity();

    void SetContactCallback(ContactCallback callback, void* userData)
    {
        m_contactCallback = callback;
        m_contactUserData = userData;
    }

    // Each does nothing without a body.
    void SetLinearVelocity(const qmVec& velocity);
    qmVec GetLinearVelocity() const;
    void SetAngularVelocity(const qmVec& velocity);
    qmVec GetAngularVelocity() const;
    // Sets one damping, keeping the other.
    void SetLinearDamping(f32 damping);
    void SetAngularDamping(f32 damping);
    void SetFriction(f32 friction);
    void SetRestitution(f32 restitution);
    // Local inertia from the shape when mass is not 0 (zero otherwise).
    void SetMass(f32 mass);
    // 1 / inverse mass; 0 for a static or kinematic body and without a body.
    f32 GetMass() const;
    void UpdateInertiaTensor();
    // True: mass 0 and the static collision flag; false: mass 1, flag clear.
    void SetStatic(bool isStatic);
    bool IsStatic() const;
    void SetKinematic(bool kinematic);
    bool IsKinematic() const;
    void SetNoContactResponse(bool noResponse);
    // Wakes the body (forced).
    void Activate();
    // Lets the body fall asleep, unless deactivation or simulation is off.
    void RequestDeactivation();
    // The body's own gravity zero, the world-gravity switch cleared.
    void ClearGravity();
    // The switch set, the body's gravity the scene's.
    void UseSceneGravity();
    void SetGravity(const qmVec& gravity);
    qmVec GetGravity() const;
    // A central impulse when point is exactly zero, else at point (relative
    // to the centre of mass).
    void ApplyImpulse(const qmVec& impulse, const qmVec& point);
    // The impulse that changes the velocity by velocityChange (it / inverse
    // mass). A body without inverse mass (static or kinematic) is reported
    // and left alone.
    void ApplyVelocityChange(const qmVec& velocityChange, const qmVec& point);
    // OR in / clear axis-lock bits; the body's linear factor is 0 on each
    // locked axis and 1 on the others (bits 0-2), its angular factor likewise
    // (bits 3-5).
    void SetAxisLockFlags(u32 bits);
    void ClearAxisLockFlags(u32 bits);
    u32 GetAxisLockFlags() const { return m_axisLocks; }
    // Rebuilds the body as a dynamic box of the half extents (each must be
    // positive: else reported and nothing changes) and carries over its
    // orientation, position, velocities, angular damping, friction,
    // restitution, static and kinematic flags, activation, gravity, mask and
    // axis locks. A body that is not static ends with mass 1.
    bool SetBoxSize(f32 halfX, f32 halfY, f32 halfZ);

    // A crate a character can shove along its lane: rotation and depth (z)
    // locked, so a push slides it and never tips it over. Clearing it frees
    // those axes again.
    void SetPushable(bool pushable);
    bool IsPushable() const { return m_pushable != 0; }

    btRigidBody* GetBody() const { return m_body; }
    btCollisionShape* GetShape() const { return m_shape; }
    qmPhysicsScene* GetScene() const { return m_scene; }

    // Hands the component what a scene factory built (it then owns all of
    // them); the body's user pointer becomes the component.
    void SetBody(qmPhysicsScene* scene, btRigidBody* body, btCollisionShape* shape, qmMotionState* motionState,
                 btTriangleIndexVertexArray* meshArray = nullptr, btTriangleInfoMap* triangleInfoMap = nullptr);
    // Takes the body out of its world and deletes what the component owns.
    void DestroyBody();
    // The scene is going with the body still in it: the body (out of the
    // world now) stays the component's, the scene is forgotten.
    void ForgetScene() { m_scene = nullptr; }

protected:
    // Switches the body to shape (owned from now on) and hands the old shape
    // back to the caller, who deletes it once nothing can reach it any more.
    // The body's cached pairs are cleaned (their algorithms were made for the
    // old shape) and its bounds updated. Without a body nothing changes and
    // shape itself comes back.
    btCollisionShape* SwapShape(btCollisionShape* shape);
    // Cleans the body's cached broadphase pairs (after a shape changed size).
    void CleanCachedPairs();

private:
    // Linear and angular factors from the axis-lock bits.
    void ApplyAxisLocks();

    qmCollisionMask m_mask;
    qmPhysicsScene* m_scene = nullptr;
    btRigidBody* m_body = nullptr;
    btCollisionShape* m_shape = nullptr;
    btTriangleIndexVertexArray* m_meshArray = nullptr;
    btTriangleInfoMap* m_triangleInfoMap = nullptr;
    qmMotionState* m_motionState = nullptr;
    qmVec m_savedLinearVelocity;
    qmVec m_savedAngularVelocity;
    qmVec m_pendingVelocity;
    u8 m_paused = 0;
    void* m_contactUserData = nullptr;
    ContactCallback m_contactCallback = nullptr;
    u32 m_axisLocks = 0;
    u8 m_pushable = 0;
};

// A rigid body component (not null).
inline bool IsPhysicsBodyComponent(const qmComponent* component)
{
    return component && component->IsType(qmRigidBodyComponent::GetStaticTypeId());
}
