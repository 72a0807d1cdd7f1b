// qmPhysicsCharacterController: the kinematic box a character moves by
// convex sweeps through its scene instead of being simulated. Each Move runs
// an up sweep (rising by the step height to climb ledges), a side sweep that
// slides along what it hits, and a down sweep that lands the box again (and
// snaps it down slopes and stairs), gathering ceiling, ground and wall
// contact flags. Controllers that touch are joined for one step by push
// links (from one pool of 1024 records) so that a pusher moves a pushable
// box beside it and carries one standing on it.
//
// Sweep filtering: the 64-bit masks of the owning component (both ways),
// the own body left out, walls ignored by vertical sweeps (slope limit),
// one-way bodies (collide-as in the global skip mask) only block from above,
// and bodies in the global special mask never block.
//
// Made and destroyed by qmPhysicsScene (CreateCharacterController); moved by
// the scene's qmControllerManager. "Physics" heap. Game thread only.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "physics/qmPhysicsContact.h"

class btBoxShape;
class btCollisionObject;
class btRigidBody;
class qmBoxCharacterComponent;
class qmMotionState;
class qmPhysicsCharacterController;
class qmPhysicsScene;

// Where a controller's contacts go (its owner's contact list).
class qmControllerContactListener {
public:
    virtual ~qmControllerContactListener() = default;
    virtual void OnControllerContact(const qmPhysicsContact& contact) = 0;
    // False vetoes a push link found by a probe.
    virtual bool FilterContact(const qmPhysicsContact&) { return true; }
};

struct qmCharacterControllerDesc {
    f32 reserved = 0.15f;
    // How far the box may rise to climb a ledge.
    f32 stepHeight = 2.0f;
    // Least cosine between a hit normal and a vertical sweep's reference
    // direction for the hit to block it (75 degrees).
    f32 slopeLimit = 0.2588f;
    // Manager list, 0 to 15.
    u32 priority = 0;
    qmControllerContactListener* contactListener = nullptr;
    qmVec halfExtents;
};

// The shared pool of push link records.
class qmPhysicsPushContactList {
public:
    struct Bucket {
        qmPhysicsCharacterController* controller;
        u32 flags;
        Bucket* next;
    };
    static constexpr u32 kPoolSize = 1024;

    // One record (nBytes must be the record's size, nCount 1); null, reported
    // ("pBucket"), when the pool is empty.
    static Bucket* Alloc(size_t nBytes, u32 nCount);
    static void Free(Bucket* bucket);
    static u32 GetFreeCount();
};

class qmPhysicsCharacterController {
public:
    enum : u32 {
        kContact_Ceiling = 1,
        kContact_Ground = 2,
        kContact_Wall = 4,
    };
    // Link flags: where the linked controller is.
    enum : u32 {
        kLink_Above = 1,
        kLink_Below = 2,
        kLink_NegX = 4,
        kLink_PosX = 8,
        kLink_NegZ = 16,
        kLink_PosZ = 32,
        kLink_Side = 4 | 8 | 16 | 32,
    };
    enum : u32 {
        kLock_X = 1,
        kLock_Y = 2,
        kLock_Z = 4,
    };
    static constexpr f32 kSkin = 0.02f;
    static constexpr f32 kDownSnapFactor = 1.5f;
    static constexpr f32 kMinRemaining = 0.001f;
    static constexpr f32 kAllowedPenetration = 0.001f;
    static constexpr u32 kMaxWalk = 64;

    qmPhysicsCharacterController(qmPhysicsScene* scene, qmBoxCharacterComponent* component,
                                 const qmCharacterControllerDesc& desc);
    // Takes the body out of the world, deletes shape, motion state and body,
    // and returns the link records.
    ~qmPhysicsCharacterController();
    qmPhysicsCharacterController(const qmPhysicsCharacterController&) = delete;
    qmPhysicsCharacterController& operator=(const qmPhysicsCharacterController&) = delete;

    // Teleports (body transform and motion state); wakes the body.
    void SetPosition(const qmVec& position);
    const qmVec& GetPosition() const { return m_position; }
    const qmVec& GetSize() const { return m_halfExtents; }
    // Resizes the box in place; a half extent that is not positive is
    // reported and the box kept.
    void SetSize(f32 x, f32 y, f32 z);

    // out := this step's flags; they become the previous flags and clear.
    void GetContactFlags(u32& out);
    u32 PeekContactFlags() const { return m_contactFlags; }
    u32 GetPreviousContactFlags() const { return m_previousContactFlags; }

    // Switch A: receives pushes and carries from linked controllers.
    void SetControllerFlag(bool pushable) { m_pushable = pushable ? 1 : 0; }
    bool GetControllerFlag() const { return m_pushable != 0; }
    // Switch B: takes part in links without receiving pushes.
    void SetPushLinked(bool linked) { m_pushLinked = linked ? 1 : 0; }
    bool IsPushLinked() const { return m_pushLinked != 0; }
    void AddAxisLocks(u32 bits) { m_axisLocks |= bits & 7u; }
    void ClearAxisLocks(u32 bits) { m_axisLocks &= ~bits; }
    u32 GetAxisLocks() const { return m_axisLocks; }
    void SetSlopeFilter(bool on) { m_slopeFilter = on ? 1 : 0; }
    f32 GetStepHeight() const { return m_stepHeight; }
    f32 GetSlopeLimit() const { return m_slopeLimit; }
    u32 GetPriority() const { return m_priority; }

    // The component's masks changed: the body's pairs are filtered anew.
    void RefreshFilter();

    void SetDesiredMove(const qmVec& move) { m_desiredMove = move; }
    const qmVec& GetDesiredMove() const { return m_desiredMove; }
    const qmVec& GetPushDisplacement() const { return m_pushDisplacement; }
    u32 GetPushFlags() const { return m_pushFlags; }
    const qmPhysicsPushContactList::Bucket* GetLinks() const { return m_links; }
    // The link record to that controller, or null.
    qmPhysicsPushContactList::Bucket* FindLink(const qmPhysicsCharacterController* other) const;
    // ORs flags into the link to other (a new record when there is none);
    // false when the pool is empty.
    bool AddLink(qmPhysicsCharacterController* other, u32 flags);

    // The passes of one step (qmControllerManager).
    void ResetStep();
    void PushProbe();
    void PushPropagate();
    // 1: the horizontal part of the push displacement, 2: the vertical part.
    void MovePush(u32 pass);
    // Moves by m: up, side and down sweeps; locked axes restored.
    void Move(const qmVec& m, bool pushMode);

    btRigidBody* GetBody() const { return m_body; }
    btBoxShape* GetShape() const { return m_shape; }
    qmBoxCharacterComponent* GetComponent() const { return m_component; }
    qmPhysicsScene* GetScene() const { return m_scene; }
    // The scene is going: the body is out of its world already.
    void ForgetScene() { m_scene = nullptr; }
    qmControllerContactListener* GetContactListener() const { return m_contactListener; }

    // One pair for the whole program: one-way bodies and bodies that never block.
    static void SetSweepSkipMask(u64 mask);
    static u64 GetSweepSkipMask();
    static void SetSweepSpecialMask(u64 mask);
    static u64 GetSweepSpecialMask();

private:
    // True when a hit was counted.
    bool Sweep(const qmVec& d, s32 budget, const qmVec& reference, bool slopeLimit, bool side);
    // Moves the linked controllers back by delta (push mode, a blocked sweep).
    void MoveLinkedBack(const qmVec& delta, const btCollisionObject* hitBody);
    void ReleaseLinks();
    void Report(const qmPhysicsContact& contact) const;

    u32 m_contactFlags;
    u32 m_previousContactFlags;
    u8 m_pushMode;
    u8 m_pushable;
    u8 m_pushLinked;
    f32 m_slopeLimit;
    btRigidBody* m_body;
    qmMotionState* m_motionState;
    qmVec m_pushDisplacement;
    u32 m_pushFlags;
    qmPhysicsPushContactList::Bucket* m_links;
    qmVec m_startPosition;
    qmVec m_desiredMove;
    u8 m_slopeFilter;
    btBoxShape* m_shape;
    f32 m_stepHeight;
    f32 m_skin;
    qmBoxCharacterComponent* m_component;
    qmVec m_halfExtents;
    qmVec m_position;
    u32 m_priority;
    u32 m_axisLocks;
    qmPhysicsScene* m_scene;
    qmControllerContactListener* m_contactListener;
};
