/*
 * Drives a rigid body from a velocity and acceleration held here, and derives ground, ceiling and
 * wall flags from the contacts reported to it. Update first clears the flags. In velocity mode it
 * adds acceleration times seconds to the stored velocity and sets the body's linear velocity from
 * it. Otherwise it passes the acceleration to the body as a velocity change. Contacts reported
 * after an Update set the flags and can zero a velocity component. The animation instance joins
 * the owner's components on dock and leaves on undock.
 */
#include "physics/qmPhysicsActorCharacterComponent.h"

#include <cmath>

#include "component/qmComponentContainer.h"
#include "physics/qmRigidBodyComponent.h"

qmPhysicsActorCharacterComponent::qmPhysicsActorCharacterComponent(qmComponentContainer* owner,
                                                                   qmRigidBodyComponent* body, qmRenderPass* pass)
    : qmComponent(owner), m_animation(pass, 0), m_body(body)
{
}

void qmPhysicsActorCharacterComponent::SetPhysicsComponent(qmRigidBodyComponent* body)
{
    qmComponentContainer* owner = GetOwner();
    // The previous body leaves the owner only when both exist; a null body just detaches and
    // returns.
    if (m_body && owner)
        owner->RemoveComponent(m_body);
    m_body = body;
    if (!m_body)
        return;
    if (owner)
        owner->AddComponent(m_body, false);
    m_body->ClearGravity();
}

void qmPhysicsActorCharacterComponent::Update(f32 seconds)
{
    m_contactFlags = 0;
    if (m_body) {
        if (m_velocityMode) {
            // Example: velocity (0,2,0), acceleration (0,-10,0), seconds 0.1 gives velocity
            // (0,1,0).
            m_velocity += m_acceleration * seconds;
            m_body->SetLinearVelocity(m_velocity);
            m_body->SetAngularVelocity(qmVec());
            // A kinematic body also gets the per-frame displacement velocity × seconds, e.g.
            // (4,0,0) × 0.5 = (2,0,0).
            if (m_body->IsKinematic())
                m_body->AddVelocity(m_velocity * seconds);
        } else {
            // The stored velocity is left untouched here, and the acceleration goes in unscaled by
            // seconds.
            m_body->ApplyVelocityChange(m_acceleration, qmVec());
        }
    }
    m_animation.Update(seconds);
}

void qmPhysicsActorCharacterComponent::OnDock()
{
    if (GetOwner())
        GetOwner()->AddComponent(&m_animation, false);
}

void qmPhysicsActorCharacterComponent::OnUndock()
{
    if (GetOwner())
        GetOwner()->RemoveComponent(&m_animation);
}

void qmPhysicsActorCharacterComponent::OnCharacterContact(qmEntity*, const qmPhysicsContact& contact)
{
    if (!m_body || !contact.otherComponent)
        return;
    // A contact counts only if the other's collide-as bits overlap this body's collide-with bits.
    if ((contact.otherComponent->GetCollideAs() & m_body->GetCollideWith()) == 0)
        return;
    const qmVec& n = contact.normal;
    // A mostly vertical normal wins over x. The normal points toward this body, so y >= 0 means
    // the surface is below. A normal whose z dominates sets no flag.
    if (std::fabs(n.y) > 0.5f) {
        if (n.y >= 0.0f) {
            m_contactFlags |= kContact_Ground;
            if (m_stopOnContact && m_velocity.y < 0.0f)
                m_velocity.y = 0.0f;
        } else {
            m_contactFlags |= kContact_Ceiling;
            if (m_stopOnContact && m_velocity.y > 0.0f)
                m_velocity.y = 0.0f;
        }
    } else if (std::fabs(n.x) > 0.5f) {
        m_contactFlags |= kContact_Wall;
        // x is zeroed only when moving into the wall: a wall on the +x side has n.x < 0 and stops
        // velocity.x > 0.
        if (m_stopOnContact && ((n.x < 0.0f && m_velocity.x > 0.0f) || (n.x > 0.0f && m_velocity.x < 0.0f)))
            m_velocity.x = 0.0f;
    }
}
