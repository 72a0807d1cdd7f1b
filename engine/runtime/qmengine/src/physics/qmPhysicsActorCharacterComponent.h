// qmPhysicsActorCharacterComponent: drives a rigid-body character. Each
// Update sets the driven body's velocity from its own (velocity mode) or
// hands the body its acceleration as a velocity change; the owner entity
// hands it every contact of the body (qmEntity::OnCollision), from which it
// derives its ground, ceiling and wall flags and stops running into what it
// hits (stop on contact).
//
// Carries the character's 2D animation, added to the owner's components
// while the component is docked. Game thread only.
#pragma once

#include "component/qmComponent.h"
#include "math/qmVec.h"
#include "physics/qmPhysicsContact.h"
#include "render/qmAnimInstance.h"

class qmEntity;
class qmRenderPass;
class qmRigidBodyComponent;

class qmPhysicsActorCharacterComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum : u32 {
        kContact_Ceiling = 1,
        kContact_Ground = 2,
        kContact_Wall = 4,
    };

    qmPhysicsActorCharacterComponent() {}
    qmPhysicsActorCharacterComponent(qmComponentContainer* owner, qmRigidBodyComponent* body = nullptr,
                                     qmRenderPass* pass = nullptr);

    // Takes the previous body out of the owner, docks this one as the
    // owner's main component and clears its gravity.
    void SetPhysicsComponent(qmRigidBodyComponent* body);
    qmRigidBodyComponent* GetPhysicsComponent() const { return m_body; }

    void Update(f32 seconds) override;
    void OnDock() override;
    void OnUndock() override;

    // A contact of the driven body with other (the contact's normal points
    // towards this body; otherComponent is the other's physics component).
    virtual void OnCharacterContact(qmEntity* other, const qmPhysicsContact& contact);

    const qmVec& GetVelocity() const { return m_velocity; }
    void SetVelocity(const qmVec& v) { m_velocity = v; }
    const qmVec& GetAcceleration() const { return m_acceleration; }
    void SetAcceleration(const qmVec& a) { m_acceleration = a; }
    u32 GetContactFlags() const { return m_contactFlags; }
    bool IsOnGround() const { return (m_contactFlags & kContact_Ground) != 0; }
    bool IsTouchingCeiling() const { return (m_contactFlags & kContact_Ceiling) != 0; }
    bool IsTouchingWall() const { return (m_contactFlags & kContact_Wall) != 0; }
    void SetVelocityMode(bool on) { m_velocityMode = on ? 1 : 0; }
    void SetStopOnContact(bool on) { m_stopOnContact = on ? 1 : 0; }
    qmAnimInstance& GetAnimation() { return m_animation; }

private:
    qmAnimInstance m_animation;
    qmRigidBodyComponent* m_body = nullptr;
    qmVec m_acceleration;
    qmVec m_velocity;
    u32 m_contactFlags = 0;
    u8 m_velocityMode = 1;
    u8 m_stopOnContact = 1;
};
