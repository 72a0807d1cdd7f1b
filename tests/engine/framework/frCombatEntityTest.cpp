// frCombatEntity: the hit pipeline (kinds, damage and kills, remembered hits
// and their re-hit interval), grabbing, hit-pause, and the shape and ray
// attacks delivering hits from querier answers that the tests fill in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frCombatEntity.h"
#include "framework/frHitListener.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmWorld.h"
#include "math/qmBox.h"
#include "math/qmSphere.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmEntityQuerier.h"
#include "support/AssertRecorder.h"

namespace {

// A fighter without physics that logs its hit callbacks.
class TestFighter : public frCombatEntity {
public:
    // Only the parent is passed on; every other constructor argument is null, so the fighter has
    // no physics. When a parent is given, the fighter also adds itself as that parent's child. The
    // grab tests rely on this, because they compare GetParent against the holder and against the
    // shared root.
    explicit TestFighter(qmEntity* parent = nullptr)
        : frCombatEntity(nullptr, parent, nullptr, nullptr, nullptr, nullptr)
    {
        if (parent)
            parent->AddChild(this);
    }
    // Logs "killed" and copies the hit before calling the base handler, so the base behaviour
    // still runs. Tests read m_lastHit back to check the id, the attacker, the position and the
    // six contact offsets.
    void OnKilledByHit(const frHitRecord& hit) override
    {
        m_log.push_back("killed");
        m_lastHit = hit;
        frCombatEntity::OnKilledByHit(hit);
    }
    // Same pattern for a non-lethal hit: the log entry and the copy come first, then the base
    // handler. The table test expects exactly one "damaged" or "killed" entry per processed hit.
    void OnDamagedByHit(const frHitRecord& hit) override
    {
        m_log.push_back("damaged");
        m_lastHit = hit;
        frCombatEntity::OnDamagedByHit(hit);
    }
    // The pause hooks only log and do not call the base. The hit-pause test counts these two
    // entries to tell an armed pause from one that has already ended.
    void OnHitPauseStarted() override { m_log.push_back("pause"); }
    void OnHitPauseEnded() override { m_log.push_back("resume"); }
    // Logged on the attacker when a victim's hit is classified as kind 2. The victim-reaction test
    // expects exactly one such entry.
    void OnAttackHitSomething(const frHitRecord&) override { m_log.push_back("notified"); }

    // Holds the callbacks in arrival order and is compared whole against a CallLog. Both the order
    // and the count of entries matter.
    CallLog m_log;
    frHitRecord m_lastHit;
};

// A body whose world bounds the test gives; owned by its fighter.
class FighterBody : public FakeBody {
public:
    // Stores the given world box and a mask whose collide-as bits are collideAs and whose
    // collide-with bits are 0. The attack tests read these collide-as bits back from the
    // attacker's landed masks.
    FighterBody(const qmVec& min, const qmVec& max, u64 collideAs)
    {
        m_box.FromMinMax(min, max);
        m_mask = qmCollisionMask(collideAs, 0);
    }
    // The shape attack intersects its query volume with this box to find the contact region. The
    // test box therefore fixes the expected contact centre.
    void GetAabb(qmBox& out) const override { out = m_box; }
    qmBox m_box;
};

// A docked body that counts its pauses.
class PauseBody : public FakeBody {
public:
    // Counts every pause call. Resume counts only when the body is actually paused, so m_pauses ==
    // m_resumes + (paused ? 1 : 0) stays checkable after any sequence of calls.
    void Pause() override
    {
        ++m_pauses;
        m_paused = true;
    }
    void Resume() override
    {
        if (!m_paused)
            return;
        ++m_resumes;
        m_paused = false;
    }
    bool IsPaused() const override { return m_paused; }
    bool m_paused = false;
    int m_pauses = 0;
    int m_resumes = 0;
};

// The returned pointer is used only to build querier answers that name this body. The tests never
// delete it.
FighterBody* AddBody(TestFighter& fighter, const qmVec& min, const qmVec& max, u64 collideAs)
{
    FighterBody* body = QM_NEW(s_miscHeap) FighterBody(min, max, collideAs);
    fighter.AddComponent(body, true);
    return body;
}

// Queues a query on the querier with the given hits as its answers and runs
// the step that makes them readable (the querier has no scene: only the
// answers given here come back).
void AnswerQuery(qmEntityQuerier& querier, u32 id, s32 resultKind, const std::vector<qmHitResult>& hits)
{
    // Fails the test and leaves only this helper if the id names no queued query. Answers are
    // added straight onto the record the querier keeps for that query.
    qmQueryRecord* query = querier.FindQuery(static_cast<s32>(id));
    ASSERT_NE(query, nullptr);
    // Answers are appended in the order given. The ray test deliberately lists its own body first
    // and then distances 5, 1 and 3, so any nearest-first order comes from the entity.
    for (const qmHitResult& hit : hits)
        query->results.Add(hit);
    // The result kind decides how an attack treats the answers. A ray-hit kind on a shape query is
    // not taken as an overlap.
    query->resultKind = resultKind;
}

// The ray attack orders answers by distance. Point b is used as the hit point from which the
// contact offsets are measured.
qmHitResult HitOn(qmPhysicsComponent* body, f32 distance = 0.0f, const qmVec& point = qmVec())
{
    qmHitResult hit;
    hit.component = body;
    hit.distance = distance;
    hit.b = point;
    return hit;
}

// Game time of every world frame while in scope.
class FrameTime {
public:
    // Sets the shared static and installs Get as the world's frame-time source. The source is a
    // plain function pointer, so the value has to live in a static rather than in the object.
    explicit FrameTime(f32 seconds)
    {
        s_seconds = seconds;
        qmWorld::SetFrameTimeSource(&FrameTime::Get);
    }
    // Removes the source so later tests start without a fixed frame time.
    ~FrameTime() { qmWorld::SetFrameTimeSource(nullptr); }
    static f32 Get() { return s_seconds; }
    // One value is shared by all FrameTime objects, so nested instances would overwrite each
    // other's time.
    static inline f32 s_seconds = 0.0f;
};

// Builds a hit of the given type, damage and re-hit interval, aimed along +x. The tests rely on
// every call producing a new id: two Hit calls with equal arguments still count as different
// swings.
frHitRecord Hit(f32 damage, u32 flags = 0, f32 rehit = 1.0f, s32 type = 0)
{
    frHitRecord hit(type, damage, rehit, 0.0f, qmVec(), qmVec(1, 0, 0));
    hit.SetFlags(flags);
    return hit;
}

}  // namespace

TEST(frCombatEntity, HitKindsDamageAndKills)
{
    FoundationFrame frame;
    // Each case turns on at most one protection. Each of the three setters below receives true
    // only for its own lock.
    enum Lock { kNone, kNoDamage, kInvulnerable, kImmune };
    struct Case {
        const char* name;
        f32 health;
        f32 damage;
        u32 flags;
        Lock lock;
        s32 kind;
        f32 healthAfter;
        const char* callback;  // "" for none
    };
    // Health starts at `health` with max 10.
    const Case cases[] = {
        {"damage below health", 10, 3, 0, kNone, 1, 7, "damaged"},
        {"damage equal to health kills", 10, 10, 0, kNone, 1, 0, "killed"},
        {"non-lethal flag leaves 1", 10, 10, frHitRecord::kFlag_NonLethal, kNone, 1, 1, "damaged"},
        {"overkill clamps at 0", 4, 25, 0, kNone, 1, 0, "killed"},
        {"no-damage lock keeps health", 10, 5, 0, kNoDamage, 5, 10, "damaged"},
        {"no-damage lock at 0 health kills", 0, 5, 0, kNoDamage, 5, 0, "killed"},
        {"invulnerable ignores", 10, 5, 0, kInvulnerable, 4, 10, ""},
        {"special hit damages silently", 10, 4, frHitRecord::kFlag_Special, kNone, 7, 6, ""},
        {"lethal special hit kills", 3, 4, frHitRecord::kFlag_Special, kNone, 7, 0, "killed"},
        {"non-lethal special hit", 3, 4, frHitRecord::kFlag_Special | frHitRecord::kFlag_NonLethal, kNone, 7, 1, ""},
        {"special-hit immune refuses", 10, 4, frHitRecord::kFlag_Special, kImmune, 0, 10, ""},
        {"immunity alone changes nothing else", 10, 4, 0, kImmune, 1, 6, "damaged"},
    };
    // A fresh victim per case keeps one case's remembered hit id from refusing a later case's hit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFighter victim;
        victim.InitHealth(10.0f);
        // With true the health is capped at the maximum of 10. The health-setter test shows that
        // false stores the value unclamped.
        victim.SetHealth(c.health, true);
        victim.SetNoDamage(c.lock == kNoDamage);
        victim.SetInvulnerable(c.lock == kInvulnerable);
        victim.SetSpecialHitImmune(c.lock == kImmune);
        // The expected kinds in the table are: 1 for plain damage, 5 under the no-damage lock, 4
        // when invulnerable, 7 for special hits and 0 for a refusal. Overkill example: 4 − 25 ends
        // at 0, not −21.
        EXPECT_EQ(victim.TryReceiveHit(Hit(c.damage, c.flags), nullptr), c.kind);
        EXPECT_FLOAT_EQ(victim.GetHealth(), c.healthAfter);
        // An empty callback string means the case expects no callback at all. Testing its first
        // character checks for "".
        if (*c.callback)
            EXPECT_EQ(victim.m_log, CallLog{c.callback});
        else
            EXPECT_TRUE(victim.m_log.empty());
    }
}

TEST(frCombatEntity, HealthSettersAndFraction)
{
    TestFighter fighter;
    fighter.InitHealth(20.0f);
    // InitHealth sets both health and maximum, so the fraction starts at 20/20 = 1.
    EXPECT_FLOAT_EQ(fighter.GetHealthFraction(), 1.0f);
    fighter.SetHealth(5.0f, true);
    fighter.SetMaxHealth(40.0f, true);  // 5 of 20 -> 10 of 40
    EXPECT_FLOAT_EQ(fighter.GetHealth(), 10.0f);
    fighter.SetMaxHealth(8.0f, false);  // capped at the new max
    EXPECT_FLOAT_EQ(fighter.GetHealth(), 8.0f);
    // The fraction is taken of the current maximum of 8: 0.25 × 8 = 2.
    fighter.SetHealthFraction(0.25f);
    EXPECT_FLOAT_EQ(fighter.GetHealth(), 2.0f);
    // With true, 12 is capped at the maximum of 8.
    fighter.SetHealth(12.0f, true);
    EXPECT_FLOAT_EQ(fighter.GetHealth(), 8.0f);
    // With false, no clamp applies, not even at zero.
    fighter.SetHealth(-3.0f, false);
    EXPECT_FLOAT_EQ(fighter.GetHealth(), -3.0f);
    // 0/8 gives a fraction of 0.
    fighter.SetHealth(0.0f, false);
    EXPECT_FLOAT_EQ(fighter.GetHealthFraction(), 0.0f);
}

TEST(frCombatEntity, SameHitIdIsRefusedForItsRehitInterval)
{
    FoundationFrame frame;
    // The world frame time and each Update step are both 0.25 s. The swing's 0.5 s interval
    // therefore lapses after exactly two updates.
    FrameTime time(0.25f);
    TestFighter victim;
    victim.InitHealth(100.0f);
    const frHitRecord swing = Hit(1.0f, 0, 0.5f);
    // First receipt gives kind 1. An immediate repeat of the same id is refused with 0 while the
    // id is remembered.
    EXPECT_EQ(victim.TryReceiveHit(swing, nullptr), 1);
    EXPECT_EQ(victim.TryReceiveHit(swing, nullptr), 0);
    EXPECT_TRUE(victim.IsHitRemembered(swing.GetId()));
    // Another swing is a new id.
    EXPECT_EQ(victim.TryReceiveHit(Hit(1.0f, 0, 0.5f), nullptr), 1);

    victim.Update(0.25f);  // 0.25 s of the 0.5 s left
    EXPECT_EQ(victim.TryReceiveHit(swing, nullptr), 0);
    victim.Update(0.25f);  // expired
    EXPECT_FALSE(victim.IsHitRemembered(swing.GetId()));
    EXPECT_EQ(victim.GetRememberedHitCount(), 0u);
    // The expired id is forgotten, so the same swing lands again.
    EXPECT_EQ(victim.TryReceiveHit(swing, nullptr), 1);
    // Three hits of 1 landed (the first swing, the new swing, and the swing again after expiry):
    // 100 − 3 = 97.
    EXPECT_FLOAT_EQ(victim.GetHealth(), 97.0f);
}

TEST(frCombatEntity, RememberedHitsAgeInScaledTimeWhenAsked)
{
    FoundationFrame frame;
    FrameTime time(0.25f);
    TestFighter victim;
    victim.InitHealth(100.0f);
    // In this mode the memory ages by the Update step times the time scale, 0.25 × 0.5 = 0.125 per
    // update. The 0.25 s interval therefore survives the first update and lapses on the second.
    victim.SetRememberedHitsAgeInGameTime(false);
    victim.SetTimeScale(0.5f);
    const frHitRecord swing = Hit(1.0f, 0, 0.25f);
    victim.TryReceiveHit(swing, nullptr);
    victim.Update(0.25f);  // scaled: 0.125
    EXPECT_TRUE(victim.IsHitRemembered(swing.GetId()));
    victim.Update(0.25f);
    EXPECT_FALSE(victim.IsHitRemembered(swing.GetId()));
}

TEST(frCombatEntity, FullMemoryReplacesTheHitClosestToExpiring)
{
    FoundationFrame frame;
    TestFighter victim;
    victim.InitHealth(1000.0f);
    std::vector<frHitRecord> hits;
    // Intervals 10, 11, ... with two equal smallest ones (2.0) at 7 and 20.
    for (u32 i = 0; i < 31; ++i)
        hits.push_back(Hit(1.0f, 0, (i == 7 || i == 20) ? 2.0f : 10.0f + static_cast<f32>(i)));
    for (const frHitRecord& hit : hits)
        ASSERT_EQ(victim.TryReceiveHit(hit, nullptr), 1);
    // The memory holds 31 hits. A 32nd hit must replace one of them rather than grow the count.
    EXPECT_EQ(victim.GetRememberedHitCount(), 31u);

    const frHitRecord newest = Hit(1.0f, 0, 5.0f);
    // The hit with the least time left is replaced. Slots 7 and 20 tie at 2.0, and slot 7, the
    // first of the two, is chosen.
    EXPECT_EQ(victim.TryReceiveHit(newest, nullptr), 1);
    EXPECT_EQ(victim.GetRememberedHitCount(), 31u);
    EXPECT_EQ(victim.GetRememberedHit(7).id, newest.GetId());
    EXPECT_FALSE(victim.IsHitRemembered(hits[7].GetId()));
    EXPECT_TRUE(victim.IsHitRemembered(hits[20].GetId()));
    for (u32 i = 0; i < 31; ++i) {
        if (i != 7) {
            EXPECT_TRUE(victim.IsHitRemembered(hits[i].GetId())) << i;
        }
    }
    // The replaced swing lands again.
    EXPECT_EQ(victim.TryReceiveHit(hits[7], nullptr), 1);
    EXPECT_FALSE(victim.IsHitRemembered(hits[20].GetId()));
}

TEST(frCombatEntity, HeldEntityTakesKindSixAndStaysSpawned)
{
    FoundationFrame frame;
    TestFighter holder;
    TestFighter held;
    held.InitHealth(10.0f);
    // A grab on an entity not marked grabbable is refused with kind 0 and grabs nothing.
    EXPECT_EQ(held.TryReceiveHit(Hit(0.0f, 0, 1.0f, frHitRecord::kType_Grab), nullptr), 0) << "not grabbable";
    held.SetGrabbable(true);
    frHitRecord grab = Hit(0.0f, 0, 1.0f, frHitRecord::kType_Grab);
    grab.SetAttacker(&holder);
    // The grab's attacker becomes the held entity's partner.
    EXPECT_EQ(held.TryReceiveHit(grab, nullptr), 1);
    EXPECT_TRUE(held.IsGrabbed());
    EXPECT_EQ(held.GetGrabPartner(), &holder);
    // While held, the entity reports that it should not despawn.
    EXPECT_FALSE(held.ShouldDespawn());

    // Damage is taken without the damaged reaction; a lethal hit does not
    // report the kill either.
    EXPECT_EQ(held.TryReceiveHit(Hit(4.0f), nullptr), 6);
    EXPECT_FLOAT_EQ(held.GetHealth(), 6.0f);
    // 6 − 6 = 0, still kind 6, and with no "killed" entry in the log.
    EXPECT_EQ(held.TryReceiveHit(Hit(6.0f), nullptr), 6);
    EXPECT_FLOAT_EQ(held.GetHealth(), 0.0f);
    EXPECT_TRUE(held.m_log.empty());
    // The lock checks come first.
    held.SetInvulnerable(true);
    // Invulnerability outranks being held and gives kind 4.
    EXPECT_EQ(held.TryReceiveHit(Hit(1.0f), nullptr), 4);
}

TEST(frCombatEntity, GrabReparentsAndThrowHandsTheHitOver)
{
    FoundationFrame frame;
    CallLog rootLog;
    LogEntity root(&rootLog, "root");
    TestFighter holder(&root);
    TestFighter held(&root);
    held.InitHealth(10.0f);
    // Facing left here is what makes the thrown entity end up facing right.
    holder.FaceLeft();

    // The holder's grab is set up first, then the held entity is told who grabbed it. After both
    // calls the held entity sits under the holder and the grab count is 1.
    holder.Grab(&held);
    held.OnGrabbedBy([&] {
        frHitRecord grab = Hit(0.0f, 0, 1.0f, frHitRecord::kType_Grab);
        grab.SetAttacker(&holder);
        return grab;
    }());
    EXPECT_EQ(held.GetParent(), &holder);
    EXPECT_TRUE(holder.IsHolding());
    EXPECT_EQ(holder.GetGrabCount(), 1);

    const frHitRecord throwHit = Hit(3.0f);
    // Throwing clears both partners and the count, then delivers the hit: 10 − 3 = 7 health.
    holder.ThrowGrabbed(throwHit, true);
    EXPECT_TRUE(held.IsFacingRight());
    EXPECT_EQ(holder.GetGrabCount(), 0);
    EXPECT_EQ(holder.GetGrabPartner(), nullptr);
    EXPECT_EQ(held.GetGrabPartner(), nullptr);
    // Not under the holder any more; the hit arrived after the release, as
    // an ordinary hit.
    EXPECT_NE(held.GetParent(), &holder);
    EXPECT_FLOAT_EQ(held.GetHealth(), 7.0f);
    EXPECT_EQ(held.m_log, CallLog{"damaged"});
}

TEST(frCombatEntity, HeldEntityIsPulledToTheGrabPosition)
{
    FoundationFrame frame;
    FrameTime time(0.25f);
    TestFighter holder;
    TestFighter held;
    FakeBody* body = QM_NEW(s_miscHeap) FakeBody();
    // The docked body is what the pull moves. Its world position and pending velocity are checked
    // below.
    ASSERT_TRUE(held.Dock(body, true));
    held.SetPosition(qmVec(1, 1, 0));
    // The pull target is set in advance and stays inert until a grab.
    held.SetHitParam(frCombatEntity::kHitParam_GrabPosition, qmVec(5, 2, 0));

    // Not held: nothing pulls.
    held.Update(0.25f);
    held.Update(0.25f);
    ExpectVecNear(body->m_world, qmVec(1, 1, 0));

    frHitRecord grab = Hit(0.0f, 0, 1.0f, frHitRecord::kType_Grab);
    grab.SetAttacker(&holder);
    held.OnGrabbedBy(grab);
    // The pull is a velocity of offset / frame time, moving the body at its
    // next update: there after two frames.
    held.Update(0.25f);
    // Offset (5,2,0) − (1,1,0) = (4,1,0), divided by the 0.25 s frame time, gives a velocity of
    // (16,4,0).
    ExpectVecNear(body->m_pending, qmVec(16, 4, 0));
    held.Update(0.25f);
    ExpectVecNear(body->m_world, qmVec(5, 2, 0));
}

TEST(frCombatEntity, ReleaseGrabWithoutPartnerIsReported)
{
    TestFighter fighter;
    AssertRecorder recorder;
    // With no partner the release reports both failed conditions and leaves the count at 0.
    fighter.ReleaseGrab();
    EXPECT_TRUE(recorder.Saw("m_stGrabEntity.GetTarget()"));
    EXPECT_TRUE(recorder.Saw("m_nCurrentGrabCount > 0"));
    EXPECT_EQ(fighter.GetGrabCount(), 0);
}

TEST(frCombatEntity, ShapeAttackDeliversTheContactOfVolumeAndBody)
{
    FoundationFrame frame;
    TestFighter attacker;
    TestFighter victim;
    victim.InitHealth(10.0f);
    victim.SetPosition(qmVec(3.5f, 0.5f, 0.0f));
    // The box spans [2.5,4.5] × [−0.5,1.5] × [−1,1]. Its centre (3.5,0.5,0) equals the victim's
    // position.
    FighterBody* body = AddBody(victim, qmVec(2.5f, -0.5f, -1.0f), qmVec(4.5f, 1.5f, 1.0f), 0x30);
    attacker.SetPosition(qmVec(1.0f, 0.0f, 0.0f));
    frHitRecord swing = Hit(2.0f);
    attacker.SetAttackHit(swing);

    // A sphere at (2, 0, 0) of radius 1: volume [1, 3] x [-1, 1] x [-1, 1];
    // with the body's box the contact is [2.5, 3] x [-0.5, 1] x [-1, 1],
    // centre (2.75, 0.25, 0).
    qmEntityQuerier& querier = attacker.GetShapeQuerier();
    // The query mask has collide-as 1 and collide-with 0x30, which matches the victim body's bits.
    const u32 id = querier.QuerySphere(qmSphere(2, 0, 0, 1), qmCollisionMask(1, 0x30), 0);
    AnswerQuery(querier, id, qmQueryRecord::kResult_Contact, {HitOn(body)});
    // Answers become readable only after ProcessQueries, so it must run before UpdateAttack reads
    // them.
    querier.ProcessQueries();
    attacker.UpdateAttack();

    EXPECT_FLOAT_EQ(victim.GetHealth(), 8.0f);
    EXPECT_EQ(victim.m_log, CallLog{"damaged"});
    EXPECT_EQ(victim.m_lastHit.GetId(), swing.GetId());
    EXPECT_EQ(victim.m_lastHit.GetAttacker(), &attacker);
    ExpectVecNear(victim.m_lastHit.GetPosition(), qmVec(2.75f, 0.25f, 0.0f));
    ExpectVecNear(victim.m_lastHit.GetSourcePosition(), qmVec(1.0f, 0.0f, 0.0f));
    // The first triple is the contact centre minus the victim's position: (2.75 − 3.5, 0.25 − 0.5,
    // 0) = (−0.75, −0.25, 0). A shape attack repeats that triple.
    const f32 offsets[6] = {-0.75f, -0.25f, 0.0f, -0.75f, -0.25f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(victim.m_lastHit.GetContactOffsets()[i], offsets[i]) << i;
    EXPECT_TRUE(attacker.HasLandedAttack());
    // The landed mask collects the collide-as bits of the bodies that took the hit, here 0x30.
    EXPECT_EQ(attacker.GetLandedMask().GetCollideAs(), 0x30u);

    // The same answers next frame: the victim remembers the swing.
    attacker.UpdateAttack();
    EXPECT_FLOAT_EQ(victim.GetHealth(), 8.0f);
    // Nothing landed this frame, so the landed flag is cleared rather than carried over from the
    // previous frame.
    EXPECT_FALSE(attacker.HasLandedAttack());
}

TEST(frCombatEntity, ShapeAttackSkipsItselfNonContactsAndBlockers)
{
    FoundationFrame frame;
    TestFighter attacker;
    TestFighter victim;
    TestFighter blocker;
    victim.InitHealth(10.0f);
    blocker.InitHealth(10.0f);
    FighterBody* own = AddBody(attacker, qmVec(-1, -1, -1), qmVec(1, 1, 1), 1);
    FighterBody* victimBody = AddBody(victim, qmVec(-1, -1, -1), qmVec(1, 1, 1), 2);
    // A body with the blocking collide-as bits is answered like any other body but is not damaged.
    FighterBody* blockBody = AddBody(blocker, qmVec(-1, -1, -1), qmVec(1, 1, 1), frCombatEntity::kBlockingCollideAs);
    const frHitRecord swing = Hit(1.0f);
    attacker.SetAttackHit(swing);

    qmEntityQuerier& querier = attacker.GetShapeQuerier();
    // The mask collides with every bit, so the answers alone decide which bodies are considered.
    const qmCollisionMask mask(1, ~0ull);
    qmBox box;
    box.FromMinMax(qmVec(-1, -1, -1), qmVec(1, 1, 1));
    // A ray-kind answer on a shape query is not an overlap.
    const u32 notOverlap = querier.QueryBox(box, mask);
    AnswerQuery(querier, notOverlap, qmQueryRecord::kResult_RayHit, {HitOn(victimBody)});
    const u32 overlap = querier.QueryBox(box, mask);
    // The attacker's own body is skipped. The blocker appears twice, for two contact points, and
    // must be handled as one entity.
    AnswerQuery(querier, overlap, qmQueryRecord::kResult_Contact, {HitOn(own), HitOn(blockBody), HitOn(blockBody)});
    querier.ProcessQueries();
    attacker.UpdateAttack();

    // The victim's only answer was on the ray-kind query, so it took nothing.
    EXPECT_FLOAT_EQ(victim.GetHealth(), 10.0f);
    // The blocker only remembers the swing.
    EXPECT_FLOAT_EQ(blocker.GetHealth(), 10.0f);
    EXPECT_TRUE(blocker.IsHitRemembered(swing.GetId()));
    EXPECT_EQ(blocker.GetRememberedHitCount(), 1u) << "once for its two contact points";
    // A swing that touched only the blocker does not count as landed.
    EXPECT_FALSE(attacker.HasLandedAttack());
}

TEST(frCombatEntity, GrabAttackWithLimitsOfOneTakesTheFirstVictimOnly)
{
    FoundationFrame frame;
    CallLog rootLog;
    LogEntity root(&rootLog, "root");
    TestFighter attacker(&root);
    TestFighter first(&root);
    TestFighter second(&root);
    FighterBody* firstBody = AddBody(first, qmVec(-1, -1, -1), qmVec(1, 1, 1), 2);
    FighterBody* secondBody = AddBody(second, qmVec(-1, -1, -1), qmVec(1, 1, 1), 2);
    first.SetGrabbable(true);
    second.SetGrabbable(true);
    const frHitRecord grab = Hit(0.0f, 0, 1.0f, frHitRecord::kType_Grab);
    attacker.SetAttackHit(grab);

    qmEntityQuerier& querier = attacker.GetShapeQuerier();
    const u32 id = querier.QuerySphere(qmSphere(0, 0, 0, 1), qmCollisionMask(1, 2), 0);
    // Both bodies overlap, but with limits of one the scan takes the first and stops.
    AnswerQuery(querier, id, qmQueryRecord::kResult_Contact, {HitOn(firstBody), HitOn(secondBody)});
    querier.ProcessQueries();
    attacker.UpdateAttack();

    EXPECT_EQ(attacker.GetGrabCount(), 1);
    EXPECT_EQ(attacker.GetGrabPartner(), &first);
    // A grab made by an attack reparents the victim under the attacker, as Grab does.
    EXPECT_EQ(first.GetParent(), &attacker);
    EXPECT_TRUE(first.IsGrabbed());
    EXPECT_FALSE(second.IsGrabbed());
    EXPECT_FALSE(second.IsHitRemembered(grab.GetId())) << "the scan stopped";

    // Holding one already: the victim's limit of 1 refuses a second grab.
    attacker.UpdateAttack();
    // A second frame with the same answers grabs nothing more.
    EXPECT_EQ(attacker.GetGrabCount(), 1);
    EXPECT_FALSE(second.IsGrabbed());
}

TEST(frCombatEntity, RayAttackHitsNearestFirstUpToItsPierceCount)
{
    FoundationFrame frame;
    struct Case {
        const char* name;
        u8 pierce;
        u64 blocking;
        // Health left of the victims at distances 5, 1 and 3 (10 each).
        f32 health[3];
        u64 rayLanded;
    };
    // Victims sit at distances 5, 1 and 3 with bits 0x4, 0x2 and 0x8. Pierce 1 takes only distance
    // 1; pierce 2 adds distance 3; pierce 5 takes all three. With blocking bits 0x8 | 0x100, the
    // victim at distance 3 stops the ray: its bits and 0x100 join the landed mask, but it keeps 10
    // health.
    const Case cases[] = {
        {"one", 1, 0, {10, 9, 10}, 0x2},
        {"two", 2, 0, {10, 9, 9}, 0x2 | 0x8},
        {"all", 5, 0, {9, 9, 9}, 0x2 | 0x4 | 0x8},
        {"blocked at 3", 5, 0x8 | 0x100, {10, 9, 10}, 0x2 | 0x8 | 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFighter attacker;
        TestFighter victims[3];
        const u64 as[3] = {0x4, 0x2, 0x8};
        const f32 distance[3] = {5, 1, 3};
        std::vector<qmHitResult> hits;
        for (int i = 0; i < 3; ++i) {
            victims[i].InitHealth(10.0f);
            victims[i].SetPosition(qmVec(distance[i] + 0.5f, 0, 0));
            FighterBody* body = AddBody(victims[i], qmVec(-1, -1, -1), qmVec(1, 1, 1), as[i]);
            hits.push_back(HitOn(body, distance[i], qmVec(distance[i], 0, 0)));
        }
        FighterBody* own = AddBody(attacker, qmVec(-1, -1, -1), qmVec(1, 1, 1), 1);
        // The attacker's own body, at distance 0 and listed first, must be skipped without using
        // up the pierce count.
        hits.insert(hits.begin(), HitOn(own, 0.0f));
        attacker.SetRayPierceCount(c.pierce);
        attacker.SetRayBlockingMask(c.blocking);
        attacker.SetAttackHit(Hit(1.0f));

        qmEntityQuerier& querier = attacker.GetRayQuerier();
        const u32 id = querier.QuerySweep(qmVec(), qmVec(1, 0, 0), 10.0f, qmCollisionMask(1, ~0ull), 1, 0, 0);
        AnswerQuery(querier, id, qmQueryRecord::kResult_RayHit, hits);
        querier.ProcessQueries();
        // The ray path has its own update and its own querier. The shape querier plays no part
        // here.
        attacker.UpdateRayAttack();

        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(victims[i].GetHealth(), c.health[i]) << i;
        EXPECT_EQ(attacker.GetRayLandedMask().GetCollideAs(), c.rayLanded);
        // The nearest victim: hit point (1, 0, 0), victim at (1.5, 0, 0), ray
        // end (10, 0, 0).
        const f32 offsets[6] = {-0.5f, 0, 0, 9, 0, 0};
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(victims[1].m_lastHit.GetContactOffsets()[i], offsets[i]) << i;
    }
}

TEST(frCombatEntity, LandedHitPausesTheAttackerFromItsSecondFrame)
{
    FoundationFrame frame;
    FrameTime time(1.0f / 32.0f);
    struct Case {
        const char* name;
        u32 flags;
        f32 attackerMultiplier;
        f32 victimMultiplier;
        // Main component paused after frames 1..5.
        bool paused[5];
    };
    // Hit-pause 0.125 s at 1/32 s a frame: frame 1 arms the pause, frames 2
    // and 3 hold it, frame 4 (1/32 left) ends it.
    const Case cases[] = {
        {"plain", 0, 1.0f, 1.0f, {false, true, true, false, false}},
        {"no attacker pause", frHitRecord::kFlag_NoAttackerPause, 1.0f, 1.0f, {false, false, false, false, false}},
        {"doubled by the victim", 0, 1.0f, 2.0f, {false, true, true, true, true}},
        {"scaled by the attacker", 0, 0.75f, 1.0f, {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFighter attacker;
        TestFighter victim;
        victim.InitHealth(10.0f);
        victim.SetVictimPauseMultiplier(c.victimMultiplier);
        attacker.SetAttackerPauseMultiplier(c.attackerMultiplier);
        PauseBody* main = QM_NEW(s_miscHeap) PauseBody();
        ASSERT_TRUE(attacker.Dock(main, true));
        frHitRecord swing = Hit(1.0f, c.flags);
        swing.SetHitPause(0.125f);
        attacker.SetAttackHit(swing);
        FighterBody* body = AddBody(victim, qmVec(-1, -1, -1), qmVec(1, 1, 1), 2);
        qmEntityQuerier& querier = attacker.GetShapeQuerier();
        const u32 id = querier.QuerySphere(qmSphere(0, 0, 0, 1), qmCollisionMask(1, 2), 0);
        AnswerQuery(querier, id, qmQueryRecord::kResult_Contact, {HitOn(body)});
        querier.ProcessQueries();

        // Each Update is one 1/32 s frame. The query answers were placed once before the loop.
        for (int f = 0; f < 5; ++f) {
            attacker.Update(1.0f / 32.0f);
            EXPECT_EQ(main->IsPaused(), c.paused[f]) << "frame " << f + 1;
        }
        // However the case runs, the body is paused at most once.
        EXPECT_LE(main->m_pauses, 1);
        EXPECT_EQ(main->m_pauses, main->m_resumes + (main->IsPaused() ? 1 : 0));
        const bool paused = c.flags == 0;
        // A paused case logs "pause" and then "resume" once the pause has ended, or only "pause"
        // while it is still active. The flag case logs nothing. Only the no-pause case sets a
        // flag, so flags == 0 marks the paused cases.
        EXPECT_EQ(attacker.m_log.size(), paused && !main->IsPaused() ? 2u : (paused ? 1u : 0u));
    }
}

TEST(frCombatEntity, VictimReactionStartsItsOwnPauseAndHoldStun)
{
    FoundationFrame frame;
    TestFighter victim;
    victim.InitHealth(10.0f);
    victim.SetVictimPauseMultiplier(0.5f);
    frHitRecord hit = Hit(1.0f);
    hit.SetHitPause(0.2f);
    hit.SetHoldStun(0.4f);
    victim.TryReceiveHit(hit, nullptr);
    // The victim's own pause is 0.2 × 0.5 = 0.1 s. The hold-stun of 0.4 s is taken unscaled.
    EXPECT_FLOAT_EQ(victim.GetHitPause(), 0.1f);
    EXPECT_TRUE(victim.IsHitPauseActive());
    EXPECT_TRUE(victim.IsHitPauseFresh());
    EXPECT_FLOAT_EQ(victim.GetHoldStun(), 0.4f);
    // The damaged reaction comes before the victim's pause starts.
    EXPECT_EQ(victim.m_log, (CallLog{"damaged", "pause"}));

    // Kind 2 reacts and tells the attacker.
    TestFighter attacker;
    class ReactFighter : public TestFighter {
    public:
        // Forcing the classification to 2 shows that this kind makes the victim tell the hit's
        // attacker.
        s32 ClassifyHit(const frHitRecord&) override { return 2; }
    } reacting;
    frHitRecord notify = Hit(1.0f);
    notify.SetAttacker(&attacker);
    EXPECT_EQ(reacting.TryReceiveHit(notify, nullptr), 2);
    EXPECT_EQ(attacker.m_log, CallLog{"notified"});
}

TEST(frCombatEntity, HitListenerHearsEveryProcessedHit)
{
    class Listener : public frHitListener {
    public:
        void OnHit(s32 kind, const frHitRecord& hit, const f32* contact) override
        {
            m_kinds.push_back(kind);
            m_ids.push_back(hit.GetId());
            m_contacts.push_back(contact);
        }
        std::vector<s32> m_kinds;
        std::vector<u32> m_ids;
        std::vector<const f32*> m_contacts;
    };
    TestFighter victim;
    victim.InitHealth(10.0f);
    Listener listener;
    // With false, the stack-owned listener is attached and is removed again before it goes out of
    // scope.
    victim.AddComponent(&listener, false);
    const frHitRecord a = Hit(1.0f);
    const f32 contact[6] = {1, 2, 3, 4, 5, 6};
    victim.TryReceiveHit(a, contact);
    victim.TryReceiveHit(a, nullptr);  // remembered: not processed
    victim.SetInvulnerable(true);
    const frHitRecord b = Hit(1.0f);
    victim.TryReceiveHit(b, nullptr);
    // The remembered repeat is never processed and so is not heard. The invulnerable hit is heard,
    // with kind 4.
    EXPECT_EQ(listener.m_kinds, (std::vector<s32>{1, 4}));
    EXPECT_EQ(listener.m_ids, (std::vector<u32>{a.GetId(), b.GetId()}));
    // The caller's contact array is passed through as the same pointer, not copied.
    EXPECT_EQ(listener.m_contacts[0], contact);
    victim.RemoveComponent(&listener);
}

TEST(frCombatEntity, SetAttackHitMirrorsForLeftFacingUnlessTold)
{
    TestFighter attacker;
    frHitRecord hit = Hit(1.0f);
    hit.SetDirection(qmVec(3, 4, 0));
    hit.SetReactionDirection(qmVec(1, 1, 0));
    attacker.SetAttackHit(hit);
    // Direction (3,4,0) has length 5, so it is normalised to (0.6,0.8,0). The attack hit is also
    // stamped with this attacker and keeps the hit's id.
    ExpectVecNear(attacker.GetAttackHit().GetDirection(), qmVec(0.6f, 0.8f, 0));
    EXPECT_EQ(attacker.GetAttackHit().GetAttacker(), &attacker);
    EXPECT_EQ(attacker.GetAttackHit().GetId(), hit.GetId());

    attacker.FaceLeft();
    attacker.SetAttackHit(hit);
    ExpectVecNear(attacker.GetAttackHit().GetDirection(), qmVec(-0.6f, 0.8f, 0));
    // Facing left negates x. The reaction direction is mirrored but not normalised: (1,1,0)
    // becomes (−1,1,0).
    ExpectVecNear(attacker.GetAttackHit().GetReactionDirection(), qmVec(-1, 1, 0));
    // The no-mirror flag keeps +x even while the attacker faces left.
    hit.SetFlags(frHitRecord::kFlag_NoMirror);
    attacker.SetAttackHit(hit);
    ExpectVecNear(attacker.GetAttackHit().GetDirection(), qmVec(0.6f, 0.8f, 0));
}

TEST(frCombatEntity, DefenseCollisionIsMadeOnceWithItsCollideAs)
{
    TestFighter fighter;
    EXPECT_EQ(fighter.GetDefenseCollision(), nullptr);
    fighter.SetDefenseCollideAs(4);  // nothing to set yet
    qmBox record;
    record.InitCentreExtents(qmVec(0, 1, 0), 1, 1, 1);
    // Creates the volume from the box record with collide-as 0x40 and collide-with 0. Later calls
    // to SetDefenseCollideAs then reach it.
    fighter.InitDefenseCollision(&record, 0x40);
    frDefenseComponent* defense = fighter.GetDefenseCollision();
    ASSERT_NE(defense, nullptr);
    EXPECT_EQ(defense->GetOwner(), &fighter);
    EXPECT_EQ(defense->GetShapeRecord(), &record);
    EXPECT_EQ(defense->GetCollideAs(), 0x40u);
    EXPECT_EQ(defense->GetCollideWith(), 0u);
    fighter.SetDefenseCollideAs(0x81);
    EXPECT_EQ(defense->GetCollideAs(), 0x81u);
    // Activating the volume keeps the entity's bits.
    defense->SetExtents(1, 1, 1);
    defense->Update(0.1f);
    EXPECT_EQ(defense->GetCollideAs(), 0x81u);
    fighter.ClearDefenseCollideAs();
    EXPECT_EQ(defense->GetCollideAs(), 0u);

    AssertRecorder recorder;
    // A second init is reported twice and keeps the first volume.
    fighter.InitDefenseCollision(static_cast<qmAnimMesh*>(nullptr), 1);
    EXPECT_TRUE(recorder.Saw("m_defenseCollision == NULL"));
    EXPECT_TRUE(recorder.Saw("Resetting the defense collision is not supported at this time"));
    EXPECT_EQ(fighter.GetDefenseCollision(), defense);
}

TEST(frCombatEntity, FactorySignatureIsReported)
{
    AssertRecorder recorder;
    // Creating through the factory type id warns about that constructor but still makes an entity.
    // The test deletes it itself.
    qmEntity* entity = qmFactory::Create(ENTITYTYPE_FRCOMBATENTITY, nullptr, nullptr, nullptr);
    EXPECT_TRUE(recorder.Saw("frCombatEntity( void*, qmEntity*, qmEnvironment* const ) should not be used"));
    ASSERT_NE(entity, nullptr);
    EXPECT_NE(frCombatEntity::FromContainer(entity), nullptr);
    QM_DELETE(entity);
}
