/*
 * Places a standing combat target with a box body and a defense box of the same size. A killing
 * hit first marks it knocked out and calls Die, and the kill that follows is logged as its death.
 * DemoCombatTargets::Place builds one under the environment's root and returns it, or returns
 * null.
 */
#include "game/DemoCombatTarget.h"

#include "base/qmSystem.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntity.h"
#include "memory/qmMemory.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmPhysicsScene.h"

DemoCombatTarget::DemoCombatTarget(qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                                   frEnvironment* environment, const qmVec& position)
    : geCombatEntity(nullptr, parent, scene, sceneQuery, nullptr, environment),
      m_knockedOut(false)
{
    WriteName("demo combat target");
    SetDespawnWhenOffscreen(false);
    // The target starts with kHealth, and hits are taken against this.
    InitHealth(kHealth);
    SetPosition(position);

    qmCharacterControllerDesc desc;
    desc.halfExtents = qmVec(kHalfWidth, kHalfHeight, kHalfDepth);
    qmAnimatedBoxCharacterComponent& body = GetMainBoxCharacter();
    // The body's collision mask is set and the body docked only when its controller was made.
    if (body.CreateController(desc)) {
        body.SetCollisionMask(qmCollisionMask(kBodyCollideAs, kBodyCollideWith));
        Dock(&body, false);
    }

    // The defense box is centred on the entity's origin with the same half extents as the body, so
    // hits land where the body stands.
    m_defenseBox.InitCentreExtents(qmVec(), kHalfWidth, kHalfHeight, kHalfDepth);
    InitDefenseCollision(&m_defenseBox, kDefenseCollideAs);
}

DemoCombatTarget::~DemoCombatTarget() {}

void DemoCombatTarget::OnKill()
{
    // Only a target that was knocked out by a hit logs its death here; other kills pass straight
    // to the base class.
    if (m_knockedOut)
        qmSystem::DebugPrint("DemoCombatTarget: \"%s\" died\n", GetName());
    geCombatEntity::OnKill();
}

// The state argument is ignored; the name depends only on the knocked-out flag.
const char* DemoCombatTarget::GetStateName(s32) const { return m_knockedOut ? "knocked out" : "standing"; }

void DemoCombatTarget::OnKilledByHit(const frHitRecord& hit)
{
    // The base class handles every killing hit first. The flag then lets only the first one log
    // the knockout and call Die.
    geCombatEntity::OnKilledByHit(hit);
    if (m_knockedOut)
        return;
    m_knockedOut = true;
    qmSystem::DebugPrint("DemoCombatTarget: \"%s\" knocked out; it dies in %d updates\n", GetName(),
                         static_cast<int>(kDeferredFrames));
    Die();
}

namespace DemoCombatTargets {

DemoCombatTarget* Place(frEnvironment* environment, qmSceneQuery* sceneQuery, const qmVec& position)
{
    qmEntity* root = environment ? environment->GetRootEntity() : nullptr;
    qmPhysicsScene* scene = environment ? environment->GetPhysicsScene() : nullptr;
    // The root is checked first, so the message names the root entity when both are missing.
    if (!root || !scene) {
        qmSystem::DebugPrint("DemoCombatTargets::Place(ERROR) the environment has "
                             "no %s; no target\n",
                             root ? "physics scene" : "root entity");
        return nullptr;
    }
    DemoCombatTarget* target = QM_NEW(g_engineHeap) DemoCombatTarget(root, scene, sceneQuery, environment, position);
    if (!target)
        return nullptr;
    // The target joins the root only after its constructor has set its health, body and defense
    // box.
    root->AddChild(target);
    qmSystem::DebugPrint("DemoCombatTarget: \"%s\" placed at (%.2f, %.2f, %.2f)\n", target->GetName(), position.x,
                         position.y, position.z);
    return target;
}

}  // namespace DemoCombatTargets
