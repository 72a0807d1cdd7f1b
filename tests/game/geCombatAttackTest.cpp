// geCombatEntity's attack resolution through a real scene query (its sphere
// answered by the physics step, victims hit through their defense boxes):
// damage-once, the grab limit, deflection by bit 63 and the entity's own
// vetoes; then the knockback, camera clamp and jump velocity helpers against
// hand-worked values, and collision from a sprite without its rectangle.
#include <gtest/gtest.h>

#include <initializer_list>

#include "game/geCombatEntity.h"
#include "math/qmSphere.h"
#include "render/qmCamera.h"
#include "support/AssertRecorder.h"
#include "support/CombatTestScene.h"
#include "support/MathExpect.h"

namespace {

// The scene's own step, used for the victims' updates that place their defense boxes before each
// query.
constexpr f32 kAttackStep = CombatTestScene::kStep;
// WasHit compares against this starting health, so any damage at all counts as a hit.
constexpr f32 kVictimHealth = 10.0f;
constexpr f32 kSwingDamage = 3.0f;

frHitRecord MakeSwing(s32 type = 0)
{
    // The fourth argument is the knockback speed and the last the direction (see the knockback
    // cases), so a swing pushes nothing: zero speed along +x.
    return frHitRecord(type, kSwingDamage, 1.0f, 0.0f, qmVec(), qmVec(1.0f, 0.0f, 0.0f));
}

// Places the victims' defense boxes (their updates), queues a sphere on the
// attacker's querier, lets the scene answer it and resolves the attack.
void RunAttack(CombatTestScene& test, geCombatEntity& attacker, std::initializer_list<geCombatEntity*> victims,
               const qmSphere& sphere, u64 collideWith)
{
    // The victims update first so their defense boxes sit where the query will look for them.
    for (geCombatEntity* victim : victims)
        victim->Update(kAttackStep);
    attacker.GetShapeQuerier().QuerySphere(sphere, qmCollisionMask(0, collideWith), 0);
    // The sphere is answered only by the physics step, so Step must run between queuing it and
    // UpdateAttack, which reads the answers.
    test.Step();
    attacker.UpdateAttack();
}

// A victim at x with a defense box of half extent 0.5 and that collide-as.
struct AttackVictim : TestCombatant {
    // The box spans x - 0.5 to x + 0.5; victims are told apart in the hit mask by their
    // collide-as.
    AttackVictim(CombatTestScene& test, f32 x, u64 collideAs) : TestCombatant(test, qmVec(x, 0.0f, 0.0f))
    {
        InitHealth(kVictimHealth);
        AddDefense(0.5f, collideAs);
    }
    bool WasHit() const { return GetHealth() < kVictimHealth; }
};

}  // namespace

TEST(geCombatAttack, DamageOnceStopsAfterTheFirstOfTwoVictims)
{
    struct Case {
        bool damageOnce;
        s32 type;
        int damaged;
        f32 recordDamageAfter;
    };
    // The sphere at 2.3 with radius 1 spans 1.3..3.3 and overlaps both boxes (1.5..2.5 and
    // 2.1..3.1); collide-with 0xC0 covers both victims' 0x40 and 0x80. Damage-once stops after one
    // victim and zeroes the record's damage, except for type 7.
    const Case cases[] = {
        {false, 0, 2, kSwingDamage},
        {true, 0, 1, 0.0f},
        {true, 7, 1, kSwingDamage},  // type 7 keeps its damage
    };
    for (const Case& c : cases) {
        CombatTestScene test;
        TestCombatant attacker(test, qmVec());
        AttackVictim first(test, 2.0f, 0x40);
        AttackVictim second(test, 2.6f, 0x80);
        attacker.SetDamageOnce(c.damageOnce);
        attacker.SetAttackHit(MakeSwing(c.type));
        RunAttack(test, attacker, {&first, &second}, qmSphere(2.3f, 0.0f, 0.0f, 1.0f), 0xC0);

        // The bools sum as ints to the number of damaged victims.
        EXPECT_EQ(first.WasHit() + second.WasHit(), c.damaged) << c.damageOnce << " " << c.type;
        EXPECT_FLOAT_EQ(attacker.GetAttackHit().GetDamage(), c.recordDamageAfter) << c.damageOnce << " " << c.type;
        // The attacker's hit mask is the OR of the collide-as of just the victims that took
        // damage.
        const u64 expectedMask = (first.WasHit() ? 0x40u : 0u) | (second.WasHit() ? 0x80u : 0u);
        EXPECT_EQ(attacker.GetAttackHitMask(), expectedMask);
    }
}

TEST(geCombatAttack, AGrabLimitOfOneTakesOneVictim)
{
    CombatTestScene test;
    TestCombatant attacker(test, qmVec());
    AttackVictim first(test, 2.0f, 0x40);
    AttackVictim second(test, 2.6f, 0x40);
    first.SetGrabbable(true);
    second.SetGrabbable(true);
    // Both grabbable victims overlap the sphere, so only the limit keeps the count at one.
    attacker.SetGrabLimits(1, 1);
    attacker.SetAttackHit(MakeSwing(frHitRecord::kType_Grab));
    RunAttack(test, attacker, {&first, &second}, qmSphere(2.3f, 0.0f, 0.0f, 1.0f), 0x40);

    EXPECT_EQ(attacker.GetGrabCount(), 1);
    EXPECT_EQ(first.IsGrabbed() + second.IsGrabbed(), 1);
    // The grabbed victim is attached to the attacker as its parent.
    EXPECT_EQ(attacker.GetGrabPartner()->GetParent(), &attacker);
}

namespace {

struct NonBlockingAttackVictim : AttackVictim {
    using AttackVictim::AttackVictim;
    // Declines every block, so its bit 63 does not deflect.
    bool CanBlockHit(frCombatEntity*, const frHitRecord&) override { return false; }
};

}  // namespace

TEST(geCombatAttack, BitSixtyThreeDeflectsUnlessTheVictimDeclines)
{
    // Both victims get the same collide-as, so the expected hit mask below cannot tell them apart;
    // only one of them is hit.
    constexpr u64 kDeflecting = frCombatEntity::kBlockingCollideAs | 0x40;
    CombatTestScene test;
    TestCombatant attacker(test, qmVec());
    AttackVictim shield(test, 2.0f, kDeflecting);
    NonBlockingAttackVictim open(test, -2.0f, kDeflecting);
    const frHitRecord swing = MakeSwing();
    attacker.SetAttackHit(swing);
    // A radius of 2.2 at the origin reaches both boxes, at 1.5..2.5 and -2.5..-1.5.
    RunAttack(test, attacker, {&shield, &open}, qmSphere(0.0f, 0.0f, 0.0f, 2.2f), 0x40);

    EXPECT_FALSE(shield.WasHit());
    // A deflected swing is remembered once by its id, so later frames of the same swing are not
    // tried on the shield.
    EXPECT_TRUE(shield.IsHitRemembered(swing.GetId())) << "the deflected swing is not tried again";
    EXPECT_EQ(shield.GetRememberedHitCount(), 1u);
    EXPECT_TRUE(open.WasHit());
    EXPECT_EQ(attacker.GetAttackHitMask(), kDeflecting) << "only the victim that was hit";
}

namespace {

// Vetoes its attack on one victim, or every attack record.
struct VetoingTestAttacker : TestCombatant {
    using TestCombatant::TestCombatant;
    // Returning true for the spared victim vetoes the attack on it alone.
    bool IsAttackerDefeated(frCombatEntity* victim) const override { return victim == spared; }
    bool IsAttackSuppressed(const frHitRecord&) const override { return suppressed; }
    const frCombatEntity* spared = nullptr;
    bool suppressed = false;
};

}  // namespace

TEST(geCombatAttack, TheAttackersVetoesSpareVictims)
{
    CombatTestScene test;
    VetoingTestAttacker attacker(test, qmVec());
    AttackVictim spared(test, 2.0f, 0x40);
    AttackVictim hit(test, -2.0f, 0x40);
    attacker.spared = &spared;
    attacker.SetAttackHit(MakeSwing());
    RunAttack(test, attacker, {&spared, &hit}, qmSphere(0.0f, 0.0f, 0.0f, 2.2f), 0x40);
    EXPECT_FALSE(spared.WasHit());
    // Unlike a deflection, a vetoed hit leaves no memory of the swing on the victim.
    EXPECT_FALSE(spared.IsHitRemembered(attacker.GetAttackHit().GetId()));
    EXPECT_TRUE(hit.WasHit());

    CombatTestScene test2;
    VetoingTestAttacker suppressing(test2, qmVec());
    AttackVictim other(test2, 2.0f, 0x40);
    suppressing.suppressed = true;
    suppressing.SetAttackHit(MakeSwing());
    // Suppression vetoes the whole record, so even a victim inside the sphere gets nothing and the
    // mask stays 0.
    RunAttack(test2, suppressing, {&other}, qmSphere(2.0f, 0.0f, 0.0f, 1.0f), 0x40);
    EXPECT_FALSE(other.WasHit());
    EXPECT_EQ(suppressing.GetAttackHitMask(), 0u);
}

TEST(geCombatAttack, KnockbackFromHandWorkedHits)
{
    // The attacker stands at the origin.
    struct Case {
        qmVec position;
        qmVec direction;
        f32 speed;
        u32 flags;
        qmVec expected;  // zero: nothing set
    };
    // Worked by the cases: with kFlag_NoMirror the x sign follows the entity's side (-2 gives -10,
    // +2 gives +10), and without it the direction is kept (-2 gives +10); kFlag_FixedY does the
    // same for y. Direction (3, 4) is normalised and scaled by 5 to give (3, 4). A speed of ±5000
    // is cut to a magnitude of 1000, and a zero direction or speed sets nothing.
    const Case cases[] = {
        {qmVec(-2, 0, 0), qmVec(1, 0, 0), 10.0f, frHitRecord::kFlag_NoMirror, qmVec(-10, 0, 0)},
        {qmVec(2, 0, 0), qmVec(1, 0, 0), 10.0f, frHitRecord::kFlag_NoMirror, qmVec(10, 0, 0)},
        {qmVec(-2, 0, 0), qmVec(1, 0, 0), 10.0f, 0, qmVec(10, 0, 0)},
        {qmVec(0, -1, 0), qmVec(0, 1, 0), 6.0f, frHitRecord::kFlag_FixedY, qmVec(0, -6, 0)},
        {qmVec(0, 1, 0), qmVec(0, 1, 0), 6.0f, frHitRecord::kFlag_FixedY, qmVec(0, 6, 0)},
        {qmVec(1, 1, 0), qmVec(3, 4, 0), 5.0f, 0, qmVec(3, 4, 0)},
        {qmVec(1, 0, 0), qmVec(1, 0, 0), 5000.0f, 0, qmVec(1000, 0, 0)},
        {qmVec(1, 0, 0), qmVec(1, 0, 0), -5000.0f, 0, qmVec(-1000, 0, 0)},
        {qmVec(1, 0, 0), qmVec(0, 0, 0), 10.0f, 0, qmVec()},
        {qmVec(1, 0, 0), qmVec(1, 0, 0), 0.0f, 0, qmVec()},
    };
    CombatTestScene test;
    TestCombatant attacker(test, qmVec());
    const qmVec before(7.0f, 7.0f, 7.0f);
    for (const Case& c : cases) {
        TestCombatant entity(test, c.position);
        entity.SetVelocity(before);
        frHitRecord hit(0, 1.0f, 1.0f, c.speed, qmVec(), c.direction);
        hit.SetFlags(c.flags);
        hit.SetAttacker(&attacker);
        entity.ApplyHitKnockback(hit);
        // The zero vector in the table marks the cases where no knockback is set.
        const bool none = c.expected.x == 0.0f && c.expected.y == 0.0f && c.expected.z == 0.0f;
        qmVec velocity;
        entity.GetVelocity(velocity);
        ExpectVecNear(entity.GetKnockbackVelocity(), c.expected, 1e-4f);
        // A knockback replaces the velocity outright rather than adding to (7, 7, 7); without one,
        // the old velocity stays.
        ExpectVecNear(velocity, none ? before : c.expected, 1e-4f);
    }
}

TEST(geCombatAttack, ClampToCameraStopsMotionAtTheViewEdges)
{
    // The default 2D view spans x -96..96 and y -54..54; the body's half
    // extents are (0.5, 1, 0.5).
    struct Case {
        qmVec position;
        qmVec velocity;
        bool clampX;
        bool clampY;
        qmVec expected;
        bool touching;
    };
    // At x 95.6 the body reaches 96.1, past 96, so outward motion stops and the touching flag is
    // set, while inward motion is kept. At y 53.2 the body reaches 54.2: the motion stops but the
    // flag stays clear, so only the x edges set it. (94, 52) reaches 94.5 and 53 and is inside the
    // view.
    const Case cases[] = {
        {qmVec(95.6f, 0, 0), qmVec(5, 0, 0), true, true, qmVec(0, 0, 0), true},
        {qmVec(95.6f, 0, 0), qmVec(-5, 0, 0), true, true, qmVec(-5, 0, 0), false},
        {qmVec(-95.6f, 0, 0), qmVec(-5, 0, 0), true, true, qmVec(0, 0, 0), true},
        {qmVec(0, 53.2f, 0), qmVec(0, 5, 0), true, true, qmVec(0, 0, 0), false},
        {qmVec(0, -53.2f, 0), qmVec(0, -5, 0), true, true, qmVec(0, 0, 0), false},
        {qmVec(95.6f, 0, 0), qmVec(5, 0, 0), false, true, qmVec(5, 0, 0), false},
        {qmVec(94.0f, 52.0f, 0), qmVec(5, 5, 0), true, true, qmVec(5, 5, 0), false},
    };
    qmCamera camera;
    camera.InitDefault2D();
    camera.UpdateViewProjection();
    CombatTestScene test;
    for (const Case& c : cases) {
        TestCombatant entity(test, c.position);
        ASSERT_TRUE(entity.AddBody(qmVec(0.5f, 1.0f, 0.5f), 0x8, 0x1));
        entity.SetVelocity(c.velocity);
        entity.ClampToCameraView(&camera, c.clampX, c.clampY);
        qmVec velocity;
        entity.GetVelocity(velocity);
        ExpectVecNear(velocity, c.expected, 1e-4f);
        EXPECT_EQ(entity.IsTouchingCameraBound(), c.touching) << c.position.x << ", " << c.position.y;
        // Without a camera only the flag is cleared.
        entity.ClampToCameraView(nullptr, true, true);
        EXPECT_FALSE(entity.IsTouchingCameraBound());
        entity.GetVelocity(velocity);
        ExpectVecNear(velocity, c.expected, 1e-4f);
    }
}

TEST(geCombatAttack, JumpVelocityReachesTheTarget)
{
    // Gravity -20: up 5 at the apex takes vy = sqrt(200) and t = vy / 20;
    // down 5 from rest takes t = sqrt(0.5); level with 10 up lands at t = 1.
    struct Case {
        qmVec start;
        qmVec target;
        f32 extra;
        qmVec expected;
    };
    // The horizontal parts are the distance over the flight time: 4 / 0.7071 = 5.657; 6 / 0.7071 =
    // 8.485 and 2 / 0.7071 = 2.828; 3 / 1 = 3.
    const Case cases[] = {
        {qmVec(0, 0, 0), qmVec(4, 5, 0), 0.0f, qmVec(5.656854f, 14.142136f, 0)},
        {qmVec(0, 5, 0), qmVec(6, 0, 2), 0.0f, qmVec(8.485281f, 0, 2.828427f)},
        {qmVec(0, 0, 0), qmVec(3, 0, 0), 10.0f, qmVec(3, 10, 0)},
    };
    CombatTestScene test;
    TestCombatant entity(test, qmVec());
    entity.SetAcceleration(qmVec(0.0f, -20.0f, 0.0f));
    for (const Case& c : cases) {
        qmVec out;
        EXPECT_TRUE(entity.CalculateJumpVelInitY(out, c.start, c.target, c.extra));
        ExpectVecNear(out, c.expected, 1e-3f);
    }

    // Thrown down from level ground: no positive flight time.
    AssertRecorder recorder;
    qmVec out(1.0f, 1.0f, 1.0f);
    // With vy -10 and gravity -20 the height is -10t - 10t², zero only at t = 0 and t = -1, so
    // there is no positive time. The call fails, reports it and zeroes the output.
    EXPECT_FALSE(entity.CalculateJumpVelInitY(out, qmVec(), qmVec(1, 0, 0), -10.0f));
    EXPECT_TRUE(recorder.Saw("a problem occured calculating the jump velocity"));
    ExpectVecNear(out, qmVec(), 0.0f);
}

TEST(geCombatAttack, CollisionFromASpriteWithoutItsRectangle)
{
    CombatTestScene test;
    TestCombatant entity(test, qmVec(1.0f, 2.0f, 0.0f));
    AssertRecorder recorder;
    // Without its rectangle the call fails without a report, leaving the main component and the
    // position as they were.
    EXPECT_FALSE(entity.Init2DWorldCollision(0.0f, false, false));
    EXPECT_EQ(entity.GetMainComponent(), nullptr) << "the collision is as it was";
    EXPECT_EQ(recorder.Count(), 0u);
    qmVec position;
    entity.GetPosition(position);
    ExpectVecNear(position, qmVec(1.0f, 2.0f, 0.0f), 0.0f);

    // For an actor the actor character must exist first.
    EXPECT_FALSE(entity.Init2DWorldCollision(0.0f, true, false));
    // The actor path instead requires the actor character component and reports its absence.
    EXPECT_TRUE(recorder.Saw("m_pPhysicsActorCharacterComponent != NULL"));
}
