// Hit records (ids, copies, directions), the attack component's 2D shapes
// turned into queries (hand-worked from the frame scale of 0.01038961 world
// units per pixel), and the effect monitor returning pooled effects.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/ComponentFx.h"
#include "framework/frAttackComponent.h"
#include "framework/frCombatEntity.h"
#include "framework/frComponentFxMonitor.h"
#include "framework/frHitRecord.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsScene.h"
#include "support/AssertRecorder.h"

namespace {

// World units per frame pixel; the expected shapes scale pixel offsets, sizes and radii by it.
constexpr f32 kPixel = 0.01038961f;

// An attack on a plain entity, its queries kept pending on two queriers of
// no scene so their shapes can be read.
struct AttackRig {
    CallLog log;
    LogEntity owner{&log, "attacker"};
    qmPhysicsScene scene{nullptr};
    qmEntityQuerier shapes;
    qmEntityQuerier rays;
    // Declared after the owner, the scene and the queriers, so all of them exist when the attack
    // is constructed and given them in Init.
    frAttackComponent attack{&owner};

    AttackRig()
    {
        frAttackComponent::Settings settings;
        settings.scene = &scene;
        settings.shapeQuerier = &shapes;
        settings.rayQuerier = &rays;
        attack.Init(settings);
        // Every query made should carry this mask; FrameShapesBecomeQueries checks it.
        attack.SetMask(qmCollisionMask(1, 2));
        owner.SetPosition(qmVec(10, 20, 5));
    }
    std::vector<f32> Shape(qmEntityQuerier& querier, u32 floats) const
    {
        // Reads the first pending query's shape; with no query pending it gives an empty vector,
        // which fails ExpectFloats on size.
        const qmQueryRecord* query = querier.FindQuery(0);
        if (!query)
            return {};
        return std::vector<f32>(query->shape, query->shape + floats);
    }
};

void ExpectFloats(const std::vector<f32>& actual, const std::vector<f32>& expected)
{
    // A size mismatch stops the comparison before any element is read out of range.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "float " << i;
}

// Effects live in the pool's own slots; a returned effect has been destroyed
// in place and its slot comes back through Release.
class TestFxPool : public ComponentFxPool {
public:
    // Records the slot instead of freeing it; the slots belong to FxSlots.
    void Release(ComponentFx* component) override { m_released.push_back(component); }
    std::vector<ComponentFx*> m_released;
};

class TestFx : public ComponentFx {
public:
    TestFx(ComponentFxPool* pool, CallLog* log, const std::string& name, bool finished)
        : ComponentFx(nullptr, pool), m_log(log), m_name(name), m_finished(finished)
    {
    }
    // Logs its destruction, so a test can tell a destroyed effect from one that was only undocked.
    ~TestFx() override { m_log->push_back("~" + m_name); }
    bool IsFinished() const override { return m_finished; }

    CallLog* m_log;
    std::string m_name;
    bool m_finished;
};

struct FxSlots {
    // Sixteen aligned raw slots. Make constructs an effect named "fxN" in slot N with placement
    // new; the logs show the monitor destroying released effects in place.
    alignas(TestFx) unsigned char bytes[16][sizeof(TestFx)];
    TestFx* Make(u32 i, ComponentFxPool* pool, CallLog* log, bool finished)
    {
        return new (bytes[i]) TestFx(pool, log, "fx" + std::to_string(i), finished);
    }
};

}  // namespace

TEST(frHitRecord, IdsCountUpAndTravelWithCopies)
{
    const frHitRecord first;
    const frHitRecord second(2, 5.0f, 0.5f, 3.0f, qmVec(1, 2, 3), qmVec(0, 1, 0));
    // Each construction takes the next id from a counter: second is first + 1, and PeekNextId is
    // one past second.
    EXPECT_EQ(second.GetId(), first.GetId() + 1);
    EXPECT_EQ(frHitRecord::PeekNextId(), second.GetId() + 1);
    frHitRecord copy(second);
    EXPECT_EQ(copy.GetId(), second.GetId());
    frHitRecord assigned;
    const u32 ownId = assigned.GetId();
    // Assignment replaces the target's own id with the source's, and the memory entry follows it.
    assigned = second;
    EXPECT_EQ(assigned.GetId(), second.GetId());
    EXPECT_NE(ownId, second.GetId());
    EXPECT_EQ(assigned.GetMemoryEntry().id, second.GetId());
    EXPECT_FLOAT_EQ(assigned.GetMemoryEntry().remaining, 0.5f);
    EXPECT_TRUE(assigned.IsGrab());
    EXPECT_FLOAT_EQ(assigned.GetDamage(), 5.0f);
    EXPECT_FLOAT_EQ(assigned.GetKnockback(), 3.0f);
    ExpectVecNear(assigned.GetSourcePosition(), qmVec(1, 2, 3));
    EXPECT_FALSE(first.IsGrab());
    EXPECT_EQ(first.GetAttacker(), nullptr);
    EXPECT_FLOAT_EQ(first.GetHitPause(), 0.0f);
}

TEST(frHitRecord, DirectionsFlagsAndMirror)
{
    frHitRecord hit;
    hit.SetDirection(qmVec(3, 4, 0));
    // The direction is normalised: (3, 4, 0) / 5 = (0.6, 0.8, 0).
    ExpectVecNear(hit.GetDirection(), qmVec(0.6f, 0.8f, 0));
    hit.SetReactionDirection(qmVec(-2, 1, 0));
    // Mirror negates x of both directions; the reaction direction is not normalised, so (-2, 1, 0)
    // becomes (2, 1, 0).
    hit.Mirror();
    ExpectVecNear(hit.GetDirection(), qmVec(-0.6f, 0.8f, 0));
    ExpectVecNear(hit.GetReactionDirection(), qmVec(2, 1, 0));
    // A zero direction stays zero rather than being normalised.
    hit.SetDirection(qmVec());
    ExpectVecNear(hit.GetDirection(), qmVec());

    hit.SetFlags(frHitRecord::kFlag_NonLethal | frHitRecord::kFlag_Special);
    EXPECT_TRUE(hit.HasFlag(frHitRecord::kFlag_Special));
    // HasFlag is true when any of the given bits is set and false only when none is.
    EXPECT_TRUE(hit.HasFlag(frHitRecord::kFlag_NoMirror | frHitRecord::kFlag_NonLethal));
    EXPECT_FALSE(hit.HasFlag(frHitRecord::kFlag_NoAttackerPause | frHitRecord::kFlag_NoMirror));
}

TEST(frAttackComponent, FrameShapesBecomeQueries)
{
    FoundationFrame frame;
    struct Case {
        const char* name;
        frAttackShape shape;
        bool faceLeft;
        f32 depth;
        bool ray;
        std::vector<f32> expected;
    };
    // Owner at (10, 20, 5), scale 1 (x -1 facing left), no rotation, ray
    // length 100.
    const f32 hundred = 100 * kPixel;  // 1.038961
    const f32 fifty = 50 * kPixel;     // 0.5194805
    // The circle at (100, -50) px with radius 50 becomes centre (10 + 100 px, 20 - 50 px, 5) and
    // radius 50 px; facing left flips only the x offset. A ray keeps its length of 100 unscaled,
    // and a box ends with an identity rotation.
    const Case cases[] = {
        {"circle", {frAttackShape::kCircle, 100, -50, 50}, false, 0, false, {10 + hundred, 20 - fifty, 5, fifty}},
        {"circle facing left", {frAttackShape::kCircle, 100, -50, 50}, true, 0, false,
         {10 - hundred, 20 - fifty, 5, fifty}},
        // Angle 0 points up; 90 degrees turns it to -x (+x facing left).
        {"ray up", {frAttackShape::kRay, 100, 0, 0}, false, 0, true, {10 + hundred, 20, 5, 0, 1, 0, 100}},
        {"ray at 90", {frAttackShape::kRay, 100, 0, 90}, false, 0, true, {10 + hundred, 20, 5, -1, 0, 0, 100}},
        {"ray at 90 facing left", {frAttackShape::kRay, 100, 0, 90}, true, 0, true,
         {10 - hundred, 20, 5, 1, 0, 0, 100}},
        // Half extents: width and height halved in world units; half depth 1
        // without a depth.
        {"box", {frAttackShape::kBox, 0, 0, 200, 100, 0}, false, 0, false,
         {10, 20, 5, hundred, fifty, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"box with depth", {frAttackShape::kBox, 0, 0, 200, 100, 0}, false, 0.25f, false,
         {10, 20, 5, hundred, fifty, 0.25f, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttackRig rig;
        // Facing left is a scale of -1 on x.
        if (c.faceLeft)
            rig.owner.SetScale(qmVec(-1, 1, 1));
        rig.attack.SetDepth(c.depth);
        rig.attack.SetExplicitShape(&c.shape);
        rig.attack.Update(1.0f / 60.0f);
        // Rays go to the ray querier and every other shape to the shape querier, so exactly one of
        // them holds a query.
        qmEntityQuerier& used = c.ray ? rig.rays : rig.shapes;
        qmEntityQuerier& unused = c.ray ? rig.shapes : rig.rays;
        EXPECT_EQ(used.GetPendingCount(), 1u);
        EXPECT_EQ(unused.GetPendingCount(), 0u);
        ExpectFloats(rig.Shape(used, static_cast<u32>(c.expected.size())), c.expected);
        EXPECT_EQ(used.FindQuery(0)->mask, qmCollisionMask(1, 2));
    }
}

TEST(frAttackComponent, NothingIsQueriedWhenSwitchedOff)
{
    FoundationFrame frame;
    const frAttackShape circle{frAttackShape::kCircle, 0, 0, 10};
    // A kind the component does not turn into a query.
    const frAttackShape unknown{2, 0, 0, 10};
    struct Case {
        const char* name;
        void (*setUp)(AttackRig&);
        const frAttackShape* shape;
    };
    const Case cases[] = {
        {"both masks empty", [](AttackRig& r) { r.attack.ClearMask(); }, &circle},
        {"collide-with alone is enough", [](AttackRig& r) { r.attack.SetMask(qmCollisionMask(0, 4)); }, nullptr},
        {"paused", [](AttackRig& r) { r.attack.SetPaused(true); }, &circle},
        {"dead owner", [](AttackRig& r) { r.owner.Kill(); }, &circle},
        {"no scene", [](AttackRig& r) { r.attack.Init(frAttackComponent::Settings()); }, &circle},
        {"unknown kind", [](AttackRig&) {}, &unknown},
        {"no shape", [](AttackRig&) {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttackRig rig;
        c.setUp(rig);
        // The one positive case: a collide-with bit alone, with collide-as empty, still sends a
        // query.
        if (c.name == std::string("collide-with alone is enough")) {
            rig.attack.SetExplicitShape(&circle);
            rig.attack.Update(0.1f);
            EXPECT_EQ(rig.shapes.GetPendingCount(), 1u);
            continue;
        }
        rig.attack.SetExplicitShape(c.shape);
        rig.attack.Update(0.1f);
        EXPECT_EQ(rig.shapes.GetPendingCount() + rig.rays.GetPendingCount(), 0u);
    }
}

TEST(frAttackComponent, InitWithoutOwnerIsReported)
{
    frAttackComponent attack(nullptr);
    AssertRecorder recorder;
    attack.Init(frAttackComponent::Settings());
    // A null owner is reported through the assert handler; CollectParts with no entity finds
    // nothing.
    EXPECT_TRUE(recorder.Saw("m_pOwner"));
    EXPECT_EQ(frAttackComponent::CollectParts("attack_collision", nullptr, nullptr, 10), 0u);
}

TEST(frComponentFxMonitor, ReturnsAtMostEightFinishedEffectsAFrame)
{
    CallLog log;
    LogEntity owner(&log, "owner");
    TestFxPool pool;
    FxSlots slots;
    std::vector<TestFx*> effects;
    // Eleven effects; the fourth is still playing.
    for (u32 i = 0; i < 11; ++i) {
        effects.push_back(slots.Make(i, &pool, &log, i != 3));
        ASSERT_TRUE(owner.AddComponent(effects.back(), false));
    }
    frComponentFxMonitor monitor(&owner);
    // Clears what the effects logged while being added, so only destructions are compared.
    log.clear();
    // Each update looks at eight effects: fx0 to fx7 less the playing fx3 returns 7, the next
    // update returns fx8 to fx10, and then none are left until fx3 finishes.
    EXPECT_EQ(monitor.Update(), 7u);  // the first eight looked at
    EXPECT_EQ(pool.m_released.size(), 7u);
    EXPECT_EQ(log, (CallLog{"~fx0", "~fx1", "~fx2", "~fx4", "~fx5", "~fx6", "~fx7"}));
    EXPECT_EQ(monitor.Update(), 3u);
    EXPECT_EQ(monitor.Update(), 0u);
    EXPECT_EQ(owner.FindComponent(ComponentFx::GetStaticTypeId()), effects[3]);
    effects[3]->m_finished = true;
    EXPECT_EQ(monitor.Update(), 1u);
    ASSERT_EQ(pool.m_released.size(), 11u);
    EXPECT_EQ(pool.m_released[10], effects[3]);
    EXPECT_EQ(owner.FindComponent(ComponentFx::GetStaticTypeId()), nullptr);
}

TEST(frComponentFxMonitor, EffectsWithoutPoolAreOnlyTakenOff)
{
    CallLog log;
    LogEntity owner(&log, "owner");
    // An effect with no pool is only undocked: nothing is destroyed or released.
    TestFx loose(nullptr, &log, "loose", true);
    owner.AddComponent(&loose, false);
    frComponentFxMonitor monitor(&owner);
    log.clear();
    EXPECT_EQ(monitor.Update(), 1u);
    EXPECT_TRUE(log.empty()) << "not destroyed";
    EXPECT_EQ(loose.GetOwner(), nullptr);
    EXPECT_EQ(owner.FindComponent(ComponentFx::GetStaticTypeId()), nullptr);
}

TEST(frComponentFxMonitor, ReleaseAllAndTheCombatEntityReturnEverything)
{
    CallLog log;
    TestFxPool pool;
    FxSlots slots;
    {
        LogEntity owner(&log, "owner");
        for (u32 i = 0; i < 10; ++i)
            owner.AddComponent(slots.Make(i, &pool, &log, false), false);
        frComponentFxMonitor monitor(&owner);
        // ReleaseAll returns every effect, finished or not.
        EXPECT_EQ(monitor.ReleaseAll(), 10u);
        EXPECT_EQ(pool.m_released.size(), 10u);
    }

    pool.m_released.clear();
    log.clear();
    frCombatEntity* fighter = QM_NEW(s_miscHeap) frCombatEntity(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    TestFx* finished = slots.Make(0, &pool, &log, true);
    TestFx* playing = slots.Make(1, &pool, &log, false);
    fighter->AddComponent(finished, false);
    fighter->AddComponent(playing, false);
    fighter->Update(1.0f / 60.0f);  // the monitor runs first in the update
    EXPECT_EQ(pool.m_released, (std::vector<ComponentFx*>{finished}));
    // Deleting the entity returns the effect still playing, destroying it as well.
    QM_DELETE(fighter);
    EXPECT_EQ(pool.m_released, (std::vector<ComponentFx*>{finished, playing}));
    EXPECT_EQ(log, (CallLog{"~fx0", "~fx1"}));
}

TEST(frComponentFxMonitor, AnEffectTheOwnerKeepsIsReportedAndLeftAlone)
{
    class StickyEntity : public LogEntity {
    public:
        using LogEntity::LogEntity;
        // Refuses every removal, so the monitor cannot undock the effect.
        bool RemoveComponent(qmComponent*) override { return false; }
    };
    CallLog log;
    StickyEntity owner(&log, "owner");
    TestFxPool pool;
    TestFx effect(&pool, &log, "kept", true);
    owner.AddComponent(&effect, false);
    frComponentFxMonitor monitor(&owner);
    log.clear();
    AssertRecorder recorder;
    EXPECT_EQ(monitor.Update(), 0u);
    EXPECT_TRUE(recorder.Saw("Could not undock component"));
    EXPECT_EQ(monitor.ReleaseAll(), 0u);  // stops rather than spin
    EXPECT_TRUE(pool.m_released.empty());
    EXPECT_TRUE(log.empty()) << "not destroyed";
    // Undocks through the base class, because the effect is destroyed before the owner at the end
    // of the scope.
    owner.qmEntity::RemoveComponent(&effect);
}
