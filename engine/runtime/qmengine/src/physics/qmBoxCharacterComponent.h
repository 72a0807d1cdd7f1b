// qmBoxCharacterComponent: the physics component of characters and of props
// that move like them (moving platforms, destructibles). It integrates its
// velocity from its accelerations (velocity-Verlet: the move of a frame is
// v t + a t^2 / 2) and hands the move to its qmPhysicsCharacterController,
// which the scene's qmControllerManager sweeps through the scene at the start
// of each scene step; after the step it takes the controller's ground, wall
// and ceiling flags.
//
// Update only stores the frame time (and while paused clears the velocity and
// acceleration); the move itself happens in the next scene step. The
// controller's moves go through its motion state, so bodies resting on the
// box ride along. Positions are world values.
//
// Embedded in its owner; SetScene (or the constructor) before
// CreateController. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "physics/qmPhysicsCharacterController.h"
#include "physics/qmPhysicsComponent.h"

class btRigidBody;
class qmComponentContainer;
class qmPhysicsScene;

class qmBoxCharacterComponent : public qmPhysicsComponent {
    QM_COMPONENT_TYPE(qmPhysicsComponent)

public:
    static constexpr f32 kDefaultReserved = 0.15f;
    static constexpr f32 kDefaultStepHeight = 2.0f;
    static constexpr f32 kDefaultSlopeLimit = 0.2588f;

    enum : u32 {
        kContact_Ceiling = qmPhysicsCharacterController::kContact_Ceiling,
        kContact_Ground = qmPhysicsCharacterController::kContact_Ground,
        kContact_Wall = qmPhysicsCharacterController::kContact_Wall,
    };

    qmBoxCharacterComponent() {}
    explicit qmBoxCharacterComponent(qmComponentContainer* owner, qmPhysicsScene* scene = nullptr)
        : qmPhysicsComponent(owner), m_pScene(scene)
    {
    }
    // DestroyController.
    ~qmBoxCharacterComponent() override;

    void SetScene(qmPhysicsScene* scene) { m_pScene = scene; }
    qmPhysicsScene* GetSceneForController() const { return m_pScene; }

    // Makes the controller through the scene (an existing one is replaced).
    // Without a scene, or with a half extent that is not positive, reported
    // ("qmBoxCharacterComponent::CreateController(ERROR) ...") and false.
    bool CreateController(const qmCharacterControllerDesc& desc);
    // {0.15, step 2.0, slope 0.2588, priority, no listener, the half extents}.
    bool CreateDefaultController(f32 halfX, f32 halfY, f32 halfZ, u32 priority);
    void DestroyController();
    qmPhysicsCharacterController* GetController() const { return m_controller; }
    // The controller's body (null without one).
    btRigidBody* GetBody() const;
    // The scene is going with the controller's body in it.
    void ForgetScene();

    // Stores the frame time; paused: velocity and acceleration := 0.
    void Update(f32 seconds) override;

    bool HasBody() const override { return m_controller != nullptr; }
    void GetOrientation(qmQuaternion& out) const override { out.SetIdentity(); }
    void SetOrientation(const qmQuaternion&) override {}
    void GetPosition(qmVec& out) const override;
    void SetPosition(const qmVec& position) override;
    // Moves by velocity x t once, in the next step.
    void AddVelocity(const qmVec& velocity) override { m_extraVelocity += velocity; }
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override { return m_paused != 0; }
    void StoreVelocity() override { m_savedVelocity = m_velocity; }
    void SetCollisionMask(const qmCollisionMask& mask) override;
    const qmCollisionMask* GetCollisionMask() const override { return &m_mask; }
    u64 GetCollideAs() const override { return m_mask.GetCollideAs(); }
    u64 GetCollideWith() const override { return m_mask.GetCollideWith(); }
    void GetAabb(qmBox& out) const override;
    // Contacts reach characters through the controller's contact listener.
    void OnContact(const qmPhysicsContact&) override {}

    const qmVec& GetVelocity() const { return m_velocity; }
    void SetVelocity(const qmVec& velocity) { m_velocity = velocity; }
    const qmVec& GetPreviousVelocity() const { return m_previousVelocity; }
    const qmVec& GetAcceleration() const { return m_acceleration; }
    void SetAcceleration(const qmVec& acceleration) { m_acceleration = acceleration; }
    f32 GetVerticalAcceleration() const { return m_acceleration.y; }
    void SetVerticalAcceleration(f32 y) { m_acceleration.y = y; }
    const qmVec& GetExternalAcceleration() const { return m_externalAcceleration; }
    void SetExternalAcceleration(const qmVec& a) { m_externalAcceleration = a; }
    f32 GetFrameTime() const { return m_frameTime; }

    bool IsTouchingCeiling() const { return (m_contactFlags & kContact_Ceiling) != 0; }
    bool IsOnGround() const { return (m_contactFlags & kContact_Ground) != 0; }
    bool IsTouchingWall() const { return (m_contactFlags & kContact_Wall) != 0; }
    u32 GetContactFlags() const { return m_contactFlags; }
    void SetGroundStop(bool on) { m_groundStop = on ? 1 : 0; }
    bool GetGroundStop() const { return m_groundStop != 0; }
    void SetAlwaysGrounded(bool on) { m_alwaysGrounded = on ? 1 : 0; }
    // The controller probes for and carries linked controllers.
    void SetPushSwitch(bool on) { m_pushSwitch = on ? 1 : 0; }
    bool GetPushSwitch() const { return m_pushSwitch != 0; }
    // The controller's pushable switch (false without a controller).
    void SetControllerFlag(bool pushable);
    bool GetControllerFlag() const;
    // The controller's axis locks (qmPhysicsCharacterController::kLock_*).
    void AddControllerFlags(u32 bits);
    void ClearControllerFlags(u32 bits);
    void SetSize(f32 x, f32 y, f32 z);
    qmVec GetSize() const;
    // Grip of the box's faces for the bodies resting on it (Bullet multiplies
    // the two bodies' values). Nothing without a controller.
    void SetFriction(f32 friction);

    // Hooks of qmControllerManager's passes.
    void IntegrateVelocity();
    void ResetControllerStep();
    void ProbePushes();
    void PropagatePushes();
    // 1: horizontal push, 2: vertical push, 0: own move.
    void MovePass(u32 pass);
    void TakeContacts();

private:
    qmPhysicsScene* m_pScene = nullptr;
    qmPhysicsCharacterController* m_controller = nullptr;
    qmVec m_externalAcceleration;
    qmVec m_acceleration;
    qmVec m_velocity;
    qmVec m_previousVelocity;
    qmVec m_extraVelocity;
    u8 m_paused = 0;
    qmVec m_savedVelocity;
    qmVec m_savedAcceleration;
    f32 m_frameTime = 0.0f;
    u32 m_contactFlags = 0;
    qmCollisionMask m_mask;
    u8 m_groundStop = 1;
    u8 m_alwaysGrounded = 0;
    u8 m_pushSwitch = 0;
};
