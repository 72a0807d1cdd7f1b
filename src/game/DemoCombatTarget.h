// DemoCombatTarget: a combat dummy for the demo level that the player's
// attack can knock out. It stands where it is placed (a box character
// without gravity in the environment's physics scene) and is hit through a
// defense box of collide-as kDefenseCollideAs; an attack whose collide-with
// has that bit finds it. One point of health: the first hit that deals
// damage knocks it out, it vanishes at once (hidden, no collision) and dies
// five updates later, as every combat entity's death is deferred.
//
// It draws nothing of its own: the level's only sprite (the robot) is held
// by the world, which checks at its end that nothing else still holds it.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "game/geCombatEntity.h"
#include "math/qmBox.h"
#include "math/qmVec.h"

class frEnvironment;
class qmEntity;
class qmPhysicsScene;
class qmSceneQuery;

class DemoCombatTarget : public geCombatEntity {
public:
    // The defense box's category: attacks meant to hit the target include it
    // in their collide-with.
    static constexpr u64 kDefenseCollideAs = 1ull << 20;
    // The body's category and what it stands on (the level geometry).
    static constexpr u64 kBodyCollideAs = 1ull << 21;
    static constexpr u64 kBodyCollideWith = 0x1;
    static constexpr f32 kHealth = 1.0f;
    // Half extents of the body and of the defense box.
    static constexpr f32 kHalfWidth = 0.35f;
    static constexpr f32 kHalfHeight = 0.5f;
    static constexpr f32 kHalfDepth = 0.5f;

    // parent: the entity the caller adds it to as a child.
    DemoCombatTarget(qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery, frEnvironment* environment,
                     const qmVec& position);
    ~DemoCombatTarget() override;

    const char* GetStateName(s32 state) const override;
    // Logs the death of a knocked-out target.
    void OnKill() override;
    void OnKilledByHit(const frHitRecord& hit) override;

    bool IsKnockedOut() const { return m_knockedOut; }

private:
    qmBox m_defenseBox;
    bool m_knockedOut;
};

namespace DemoCombatTargets {

// Places a target at position in the environment (its root entity is the
// parent; its physics scene holds the body). Null, reported, without an
// environment, a root or a physics scene.
DemoCombatTarget* Place(frEnvironment* environment, qmSceneQuery* sceneQuery, const qmVec& position);

}  // namespace DemoCombatTargets
