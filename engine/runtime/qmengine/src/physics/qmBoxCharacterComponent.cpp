/*
 * Links a box character's movement state to its qmPhysicsCharacterController. CreateController
 * builds the controller through the scene. The getters and setters forward to the controller when
 * there is one, and otherwise return zero or do nothing. The hook methods are called by the
 * scene's controller manager in pass order. IntegrateVelocity turns the accelerations and the
 * frame time stored by Update into the frame's desired move, MovePass moves the controller, and
 * TakeContacts reads its contact flags back. Pause and Resume save and restore velocity and
 * acceleration.
 */
#include "physics/qmBoxCharacterComponent.h"

#include <btBulletDynamicsCommon.h>

#include "base/qmSystem.h"
#include "physics/qmPhysicsScene.h"

qmBoxCharacterComponent::~qmBoxCharacterComponent() { DestroyController(); }

bool qmBoxCharacterComponent::CreateController(const qmCharacterControllerDesc& desc)
{
    const qmVec& h = desc.halfExtents;
    // The negated comparisons also reject NaN half extents, because any comparison with NaN is
    // false.
    if (!m_pScene || !(h.x > 0.0f) || !(h.y > 0.0f) || !(h.z > 0.0f)) {
        qmSystem::DebugPrint("qmBoxCharacterComponent::CreateController(ERROR) %s (half extents %f %f %f)\n",
                             m_pScene ? "a half extent is not positive" : "no physics scene", h.x, h.y, h.z);
        return false;
    }
    // An existing controller is destroyed first, so a second call replaces it. If the scene
    // returns null, m_controller stays null and the result is false.
    DestroyController();
    m_controller = m_pScene->CreateCharacterController(GetOwner(), this, desc);
    return m_controller != nullptr;
}

bool qmBoxCharacterComponent::CreateDefaultController(f32 halfX, f32 halfY, f32 halfZ, u32 priority)
{
    qmCharacterControllerDesc desc;
    desc.reserved = kDefaultReserved;
    desc.stepHeight = kDefaultStepHeight;
    desc.slopeLimit = kDefaultSlopeLimit;
    desc.priority = priority;
    desc.halfExtents = qmVec(halfX, halfY, halfZ);
    return CreateController(desc);
}

void qmBoxCharacterComponent::DestroyController()
{
    if (!m_controller)
        return;
    // The member is cleared before the controller is handed off, so the component never keeps a
    // pointer to a destroyed controller.
    qmPhysicsCharacterController* controller = m_controller;
    m_controller = nullptr;
    // The controller goes through the scene only while both the component and the controller still
    // have one. Otherwise it is deleted through the static helper.
    if (m_pScene && controller->GetScene())
        m_pScene->DestroyCharacterController(this, controller);
    else
        qmPhysicsScene::DeleteCharacterController(controller);
}

void qmBoxCharacterComponent::ForgetScene()
{
    if (m_controller)
        m_controller->ForgetScene();
}

btRigidBody* qmBoxCharacterComponent::GetBody() const { return m_controller ? m_controller->GetBody() : nullptr; }

void qmBoxCharacterComponent::Update(f32 seconds)
{
    m_frameTime = seconds;
    // While paused, velocity and acceleration are forced back to zero every frame; Pause saved the
    // real values beforehand.
    if (m_paused) {
        m_velocity = qmVec();
        m_acceleration = qmVec();
    }
}

void qmBoxCharacterComponent::GetPosition(qmVec& out) const
{
    out = m_controller ? m_controller->GetPosition() : qmVec();
}

void qmBoxCharacterComponent::SetPosition(const qmVec& position)
{
    if (m_controller)
        m_controller->SetPosition(position);
}

void qmBoxCharacterComponent::Pause()
{
    if (m_paused)
        return;
    // Repeated Pause calls return early above, so the saved values are not overwritten by the
    // zeros that Update writes while paused.
    m_paused = 1;
    m_savedVelocity = m_velocity;
    m_savedAcceleration = m_acceleration;
}

void qmBoxCharacterComponent::Resume()
{
    if (!m_paused)
        return;
    m_paused = 0;
    m_velocity = m_savedVelocity;
    m_acceleration = m_savedAcceleration;
}

void qmBoxCharacterComponent::SetCollisionMask(const qmCollisionMask& mask)
{
    // An unchanged mask skips the controller's filter refresh.
    if (mask == m_mask)
        return;
    m_mask = mask;
    if (m_controller)
        m_controller->RefreshFilter();
}

void qmBoxCharacterComponent::GetAabb(qmBox& out) const
{
    qmVec centre;
    GetPosition(centre);
    // The box is centred on the controller's position. Without a controller, both the centre and
    // the half extents are zero.
    const qmVec half = GetSize();
    out.m_centre = centre;
    out.m_halfExtents = half;
}

void qmBoxCharacterComponent::SetControllerFlag(bool pushable)
{
    if (m_controller)
        m_controller->SetControllerFlag(pushable);
}

bool qmBoxCharacterComponent::GetControllerFlag() const { return m_controller && m_controller->GetControllerFlag(); }

void qmBoxCharacterComponent::AddControllerFlags(u32 bits)
{
    if (m_controller)
        m_controller->AddAxisLocks(bits);
}

void qmBoxCharacterComponent::ClearControllerFlags(u32 bits)
{
    if (m_controller)
        m_controller->ClearAxisLocks(bits);
}

void qmBoxCharacterComponent::SetSize(f32 x, f32 y, f32 z)
{
    if (m_controller)
        m_controller->SetSize(x, y, z);
}

void qmBoxCharacterComponent::SetFriction(f32 friction)
{
    if (btRigidBody* body = GetBody())
        body->setFriction(friction);
}

qmVec qmBoxCharacterComponent::GetSize() const { return m_controller ? m_controller->GetSize() : qmVec(); }

// Velocity-Verlet in two half steps. For example, with v=(0,0,0), a=(0,-10,0) and t=0.1:
// half=(0,-0.5,0), move=(0,-0.05,0) and v ends at (0,-1,0). That move equals v t + a t²/2.
void qmBoxCharacterComponent::IntegrateVelocity()
{
    qmVec move;
    // While paused, the desired move stays the zero vector and the previous velocity still records
    // the last value.
    if (m_paused) {
        m_previousVelocity = m_velocity;
        m_velocity = qmVec();
    } else {
        const f32 t = m_frameTime;
        m_previousVelocity = m_velocity;
        const qmVec half = (m_acceleration + m_externalAcceleration) * (0.5f * t);
        m_velocity += half;
        move = (m_velocity + m_extraVelocity) * t;
        m_velocity += half;
    }
    // Velocity added through AddVelocity counts for one move only, so it is cleared on every call,
    // paused or not.
    m_extraVelocity = qmVec();
    if (m_controller)
        m_controller->SetDesiredMove(move);
}

void qmBoxCharacterComponent::ResetControllerStep()
{
    if (m_controller)
        m_controller->ResetStep();
}

void qmBoxCharacterComponent::ProbePushes()
{
    if (m_controller && m_pushSwitch)
        m_controller->PushProbe();
}

void qmBoxCharacterComponent::PropagatePushes()
{
    if (m_controller && m_pushSwitch)
        m_controller->PushPropagate();
}

void qmBoxCharacterComponent::MovePass(u32 pass)
{
    if (!m_controller)
        return;
    // Pass 0 is the component's own integrated move; passes 1 and 2 are the controller's push
    // moves, in the order the manager calls them.
    if (pass == 0)
        m_controller->Move(m_controller->GetDesiredMove(), false);
    else
        m_controller->MovePush(pass);
}

void qmBoxCharacterComponent::TakeContacts()
{
    if (!m_controller)
        return;
    u32 flags = 0;
    m_controller->GetContactFlags(flags);
    // A forced ground flag also triggers the ground stop below.
    if (m_alwaysGrounded)
        flags |= kContact_Ground;
    m_contactFlags = flags;
    // The ground stop zeroes the vertical velocity of either sign, so gravity does not keep
    // building speed while the character stands on ground.
    if (m_groundStop && (flags & kContact_Ground))
        m_velocity.y = 0.0f;
}
