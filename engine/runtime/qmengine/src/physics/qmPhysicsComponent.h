// qmPhysicsComponent: the interface of every physics body an entity can dock
// as its main component (rigid bodies, box characters, static meshes). The
// entity reads and writes its position and orientation through it and hands
// it the entity's collision masks.
//
// Positions and orientations are in the owner's parent space when the owner
// is attached to its parent (transform flag 0x80), else world values.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmBox.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmPhysicsContact.h"

class qmPhysicsComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    qmPhysicsComponent() {}
    explicit qmPhysicsComponent(qmComponentContainer* owner) : qmComponent(owner) {}

    // The component has its body (or controller).
    virtual bool HasBody() const = 0;
    virtual void GetOrientation(qmQuaternion& out) const = 0;
    virtual void GetPosition(qmVec& out) const = 0;
    // Teleports the body and wakes it.
    virtual void SetPosition(const qmVec& position) = 0;
    virtual void SetOrientation(const qmQuaternion& orientation) = 0;
    // A velocity that moves the body by velocity x seconds during its next
    // update only.
    virtual void AddVelocity(const qmVec& velocity) = 0;
    // Pause stores the velocities and freezes motion (again while paused:
    // nothing); Resume restores them (not paused: nothing).
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() const = 0;
    // Copies the current linear velocity into the stored one, not pausing.
    virtual void StoreVelocity() = 0;
    // Replaces the mask; a different one is filtered anew from the next step.
    virtual void SetCollisionMask(const qmCollisionMask& mask) = 0;
    virtual const qmCollisionMask* GetCollisionMask() const = 0;
    virtual u64 GetCollideAs() const = 0;
    virtual u64 GetCollideWith() const = 0;
    // World bounds; empty (all zero) by default.
    virtual void GetAabb(qmBox& out) const { out = qmBox(); }
    // One call per contact point per step.
    virtual void OnContact(const qmPhysicsContact&) {}
};
