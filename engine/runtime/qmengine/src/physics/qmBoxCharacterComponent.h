// qmBoxCharacterComponent: the physics component that moves its entity as a
// box swept through its scene (moving platforms, destructibles). Its
// "character controller" is a kinematic box body of the scene: while it
// exists the component is initialised (HasBody).
//
// Each Update integrates the three accelerations into the velocity, then
// sweeps the box by seconds x (velocity + the extra velocity of AddVelocity,
// which lasts that one update) against every static or kinematic body its
// mask meets: it stops just short of the first hit and loses the part of its
// velocity running into it. A mask that meets none moves freely; dynamic
// bodies are pushed aside by the step, not swept against. The move is written to
// the body's motion state only, so the step derives the kinematic body's
// velocity from it and bodies resting on the box ride along (the bodies it
// touches are woken as it moves). SetPosition teleports (no velocity).
//
// Positions and orientations are world values, as for qmRigidBodyComponent.
// Embedded in its owner with no scene; SetScene before CreateController.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "physics/qmRigidBodyComponent.h"

class qmComponentContainer;
class qmPhysicsScene;

// What a controller is made from.
struct qmBoxCharacterDesc {
    // Height of a step the box may climb; kept for the character driver.
    f32 stepHeight = 0.15f;
    // Distance the box keeps to the ground when walking down; kept.
    f32 stepDown = 2.0f;
    // Sine of the steepest slope it may stand on; kept.
    f32 slopeLimit = 0.2588f;
    s32 priority = 0;
    // Where the owner collects contacts (its contact list); not owned.
    void* contactTarget = nullptr;
    qmVec halfExtents;
};

class qmBoxCharacterComponent : public qmRigidBodyComponent {
    QM_COMPONENT_TYPE(qmRigidBodyComponent)

public:
    static constexpr f32 kDefaultStepHeight = 0.15f;
    static constexpr f32 kDefaultStepDown = 2.0f;
    static constexpr f32 kDefaultSlopeLimit = 0.2588f;
    // Gap left between the box and what it was swept into.
    static constexpr f32 kSkinDistance = 0.002f;

    qmBoxCharacterComponent() {}
    explicit qmBoxCharacterComponent(qmComponentContainer* owner, qmPhysicsScene* scene = nullptr)
        : qmRigidBodyComponent(owner), m_pScene(scene)
    {
    }
    ~qmBoxCharacterComponent() override = default;

    void SetScene(qmPhysicsScene* scene) { m_pScene = scene; }
    qmPhysicsScene* GetSceneForController() const { return m_pScene; }

    // Makes the kinematic box at the origin (an existing one is replaced).
    // Without a scene, or with a half extent that is not positive, reported
    // ("qmBoxCharacterComponent::CreateController(ERROR) ...") and false.
    bool CreateController(const qmBoxCharacterDesc& desc);
    // The same with step 0.15, 2.0 and slope 0.2588.
    bool CreateDefaultController(f32 halfX, f32 halfY, f32 halfZ, s32 priority);
    // Takes the box out of the scene and deletes it; velocity and
    // accelerations are kept.
    void DestroyController();
    const qmBoxCharacterDesc& GetDesc() const { return m_desc; }

    // Integrates, sweeps and moves (see the class comment). Nothing without a
    // controller or while paused.
    void Update(f32 seconds) override;

    void AddVelocity(const qmVec& velocity) override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override { return m_boxPaused != 0; }
    void StoreVelocity() override;

    const qmVec& GetVelocity() const { return m_velocity; }
    void SetVelocity(const qmVec& velocity) { m_velocity = velocity; }
    const qmVec& GetAcceleration() const { return m_acceleration; }
    void SetAcceleration(const qmVec& acceleration) { m_acceleration = acceleration; }
    // The second of the three accelerations.
    f32 GetVerticalAcceleration() const { return m_acceleration.y; }
    void SetVerticalAcceleration(f32 y) { m_acceleration.y = y; }
    // Grip of the box's faces (Bullet multiplies the two bodies' values;
    // bodies are made with 0.5). Nothing without a controller.
    void SetFriction(f32 friction);
    // The last update's sweep stopped at something.
    bool WasBlocked() const { return m_blocked != 0; }

private:
    // Moves the box to position through its motion state.
    void MoveTo(const qmVec& position);
    // Wakes every body the box touches.
    void WakeTouching();

    qmPhysicsScene* m_pScene = nullptr;
    qmBoxCharacterDesc m_desc;
    qmVec m_velocity;
    qmVec m_acceleration;
    qmVec m_extraVelocity;
    qmVec m_savedVelocity;
    qmVec m_savedAcceleration;
    u8 m_blocked = 0;
    u8 m_boxPaused = 0;
};
