// The demo's combat target knocked out by an attack through the real path:
// the attacker's sphere query answered by the physics step, its update
// resolving the attack against the target's defense box; the target
// vanishes at once and dies in its fifth update after the hit.
#include <gtest/gtest.h>

#include "game/DemoCombatTarget.h"
#include "math/qmSphere.h"
#include "physics/frDefenseComponent.h"
#include "support/CombatTestScene.h"
#include "support/DebugOutputCapture.h"

TEST(DemoCombatTarget, AHitKnocksItOutAndItDiesFiveUpdatesLater)
{
    CombatTestScene test;
    TestCombatant attacker(test, qmVec(-1.0f, 0.0f, 0.0f));
    DemoCombatTarget target(nullptr, test.scene, test.sceneQuery, nullptr, qmVec(0.5f, 0.0f, 0.0f));
    ASSERT_NE(target.GetMainComponent(), nullptr);
    EXPECT_EQ(target.GetCollideAs(), DemoCombatTarget::kBodyCollideAs);

    // A swing of no damage lands but leaves it standing.
    attacker.SetAttackHit(frHitRecord(0, 0.0f, 0.0f, 0.0f, qmVec(), qmVec(1.0f, 0.0f, 0.0f)));
    const qmSphere swing(0.0f, 0.0f, 0.0f, 0.6f);
    const qmCollisionMask mask(0, DemoCombatTarget::kDefenseCollideAs);
    target.Update(CombatTestScene::kStep);
    attacker.GetShapeQuerier().QuerySphere(swing, mask, 0);
    test.Step();
    attacker.Update(CombatTestScene::kStep);
    EXPECT_EQ(attacker.GetAttackHitMask(), DemoCombatTarget::kDefenseCollideAs);
    EXPECT_FALSE(target.IsKnockedOut());

    // A real one: the hit lands in the attacker's update.
    attacker.SetAttackHit(frHitRecord(0, 1.0f, 0.0f, 0.0f, qmVec(), qmVec(1.0f, 0.0f, 0.0f)));
    target.Update(CombatTestScene::kStep);
    attacker.GetShapeQuerier().QuerySphere(swing, mask, 0);
    test.Step();
    attacker.Update(CombatTestScene::kStep);
    ASSERT_TRUE(target.IsKnockedOut());
    EXPECT_FALSE(target.IsActive());
    EXPECT_EQ(target.GetCollideAs(), 0u);
    EXPECT_EQ(target.GetDefenseCollision()->GetActiveCollideAs(), 0u);

    for (int update = 1; update <= 4; ++update) {
        target.Update(CombatTestScene::kStep);
        EXPECT_FALSE(target.IsDead()) << "update " << update;
    }
    DebugOutputCapture output;
    target.Update(CombatTestScene::kStep);
    EXPECT_TRUE(target.IsDead());
    EXPECT_NE(output.Text().find("DemoCombatTarget: \"demo combat target\" died"), std::string::npos);
}

TEST(DemoCombatTarget, PlacingNeedsAnEnvironmentWithAScene)
{
    EXPECT_EQ(DemoCombatTargets::Place(nullptr, nullptr, qmVec()), nullptr);
}
