// qmRigidBodyComponent: the physics component that owns one Bullet rigid body
// with its shape and motion state (and, for level meshes, the triangle array
// and internal-edge map). Bodies are made by qmPhysicsScene's factories; the
// body's user pointer is the component, whose 64-bit collision mask the
// scene's filter reads.
//
// Its move operation is a velocity applied over its next update. Positions
// and orientations are world values.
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

    void SetContactCallback(ContactCallback callback, void* userData)
    {
        m_contactCallback = callback;
        m_contactUserData = userData;
    }

    // Each does nothing without a body.
    void SetLinearVelocity(const qmVec& velocity);
    qmVec GetLinearVelocity() const;
    void SetAngularVelocity(const qmVec& velocity);
    // True: mass 0 and the static collision flag; false: mass 1, flag clear.
    void SetStatic(bool isStatic);
    void SetKinematic(bool kinematic);
    bool IsKinematic() const;
    void Activate();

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

private:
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
};

// A rigid body component (not null).
inline bool IsPhysicsBodyComponent(const qmComponent* component)
{
    return component && component->IsType(qmRigidBodyComponent::GetStaticTypeId());
}
