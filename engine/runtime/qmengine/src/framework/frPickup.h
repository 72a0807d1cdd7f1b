// frPickup: the base of collectible objects. Every frame it looks for a
// collector overlapping its "pickup_collision" box (a box shape of its 2D
// animation's frame, or a part of its animated mesh), remembers the first
// one found, and then shrinks and fades until it kills itself. A life time
// makes it expire (shrink and go) uncollected.
//
// States: 0 placed from a description, 1 created without one, 2 expiring,
// 3 collected. The collector query runs at the physics step, so a box
// queried this frame is answered next frame; only the first collector found
// in a frame collects.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmEntityQuerier.h"

class qmAnimInstance;
class qmAnimMesh;
class qmSceneQuery;

class frPickup : public frEntity {
public:
    enum State : s32 {
        kState_Placed = 0,
        kState_Created = 1,
        kState_Expiring = 2,
        kState_Collected = 3,
    };
    // Scale and fade fall by this much a second of scaled time once the
    // pickup is collected or expiring.
    static constexpr f32 kShrinkRate = 2.0f;
    // Depth of the 2D box when the frame gives none.
    static constexpr f32 kDefaultDepth = 5.0f;

    // The querier runs on sceneQuery (null: no scene, nothing is answered).
    frPickup(const void* desc, qmEntity* parent, void* creator, qmSceneQuery* sceneQuery, qmEnvironment* environment);
    // The factory's signature: a pickup needs a scene query, so this is
    // reported and leaves a pickup without one.
    frPickup(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frPickup() override;

    // Life time and collect delay count down, then the frEntity update.
    void Update(f32 seconds) override;
    void UpdateState() override;

    // Marks the pickup collected and requests state 3 (unless it is in it).
    virtual s32 Collect(qmEntity* collector);
    // Collects the first other entity overlapping the last answered box,
    // else queues the next box query.
    virtual void CheckCollectors();

    void PopulateDescMembers(const void* desc);

    f32 GetLifeTime() const { return m_lifeTime; }
    void SetLifeTime(f32 seconds) { m_lifeTime = seconds; }
    f32 GetCollectDelay() const { return m_collectDelay; }
    void SetCollectDelay(f32 seconds) { m_collectDelay = seconds; }
    bool IsCollected() const { return m_collected != 0; }
    // The entity that collected it (null while uncollected).
    qmEntity* GetCollector() const { return m_collector; }

    // Set by the derived class: the visual and collision source.
    void SetAnimInstance(qmAnimInstance* anim) { m_anim = anim; }
    void SetAnimMesh(qmAnimMesh* mesh) { m_animMesh = mesh; }
    qmAnimInstance* GetAnimInstance() const { return m_anim; }
    qmAnimMesh* GetAnimMesh() const { return m_animMesh; }

    qmEntityQuerier& GetQuerier() { return m_querier; }
    const qmCollisionMask& GetCollectorMask() const { return m_collectorMask; }
    void SetCollectorMask(const qmCollisionMask& mask) { m_collectorMask = mask; }

private:
    void EnterFirstState(s32 state);
    // The collector box of this frame; false when there is none.
    bool GetCollectorBox(qmVec& centre, qmVec& halfExtents) const;

    f32 m_lifeTime;
    f32 m_collectDelay;
    u8 m_collected;
    qmAnimInstance* m_anim;
    qmAnimMesh* m_animMesh;
    qmEntityQuerier m_querier;
    qmCollisionMask m_collectorMask;
    qmEntity* m_collector;
};
