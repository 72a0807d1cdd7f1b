// frDestructible: a combat entity shown by a 2D animation whose body is an
// animated box character (qmAnimatedBoxCharacterComponent): crates, barrels,
// anything that breaks under hits.
//
// Until it is set up, each Update tries the set-up instead of the combat
// update: the first sequence of the animation file (SetAnimationName) plays
// looping, and once the animation shows a "world_collision" box the body's
// controller is made from that box (depth 5), placed at the entity's
// position, docked (not owned) and given a fall of -98.1 units/s². From then
// on it updates as a combat entity. A hit that takes its last health kills
// it (the parent deletes it after the tree's update).
//
// Type id 0. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmString.h"
#include "framework/frCombatEntity.h"
#include "framework/qmAnimatedBoxCharacterComponent.h"

class qmPhysicsScene;
class qmSceneQuery;

class frDestructible : public frCombatEntity {
public:
    static constexpr f32 kFallAcceleration = -98.1f;
    static constexpr f32 kHalfDepth = 5.0f;

    frDestructible(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                   void* creator, qmEnvironment* environment);
    // The factory's signature: builds the destructible without a physics
    // scene and reports that it should not be used.
    frDestructible(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frDestructible() override;

    // The combat update once set up; until then the set-up (class comment).
    void Update(f32 seconds) override;
    // The killing hit's reaction, then Kill.
    void OnKilledByHit(const frHitRecord& hit) override;

    // The animation file ("package:name.anb") the set-up plays.
    void SetAnimationName(const char* name) { m_animationName.Set(name ? name : ""); }
    const char* GetAnimationName() const { return m_animationName.CStr() ? m_animationName.CStr() : ""; }
    bool IsSetUp() const { return m_setUp != 0; }

    qmAnimatedBoxCharacterComponent& GetBody() { return m_body; }
    qmAnimInstance& GetAnimation() { return m_body.GetAnimation(); }

private:
    void InitMembers(qmPhysicsScene* scene);
    // True once the body is docked.
    bool TrySetUp();

    qmAnimatedBoxCharacterComponent m_body;
    u8 m_setUp;
    qmString m_animationName;
};
