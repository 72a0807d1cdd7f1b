/*
 * Tests two components that move entities. The first is a path follower that moves its owner along
 * a spline in timed phases. The second is a mount component that attaches one entity under
 * another. The helpers build a straight spline record, an owner entity that carries a follower,
 * and path data with fixed defaults. Each path test calls Init before any Update, steps time in
 * fixed deltas, and compares state, phase and position with timings worked by hand. The mount
 * tests build an environment root with children, then attach, re-attach and detach, checking
 * parent, transform flags, the stored name, the despawn flag and offsets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "framework/frMountComponent.h"
#include "framework/frPathFollower.h"
#include "framework/qmSpline.h"
#include "render/qmAnimInstance.h"
#include "spline/SplineWriter.h"
#include "support/AssertRecorder.h"

namespace {

// A relocated spline record through the points (3N + 1 of them).
struct PathSpline {
    // Builds the record from the points, serialises it into bytes and relocates it in place; the
    // test fails here if either step reports an error.
    explicit PathSpline(const std::vector<std::vector<float>>& points)
    {
        bvtools::SplineRecord record;
        std::string error;
        EXPECT_TRUE(bvtools::MakeSpline(points, 0.0f, &record, &error)) << error;
        bytes = bvtools::BuildSplineRecord(record);
        EXPECT_TRUE(qmSpline::FromData(static_cast<void*>(bytes.data()))->Relocate(static_cast<u32>(bytes.size())));
    }
    // Reads straight out of bytes, so the PathSpline must outlive every follower given this
    // pointer.
    const qmSpline* spline() { return qmSpline::FromData(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// From x 0 to x 10 with evenly spaced control points: the curve parameter is
// the share of the distance, so parameter p lies at x = 10 p.
PathSpline StraightPath() { return PathSpline({{0, 0, 0}, {10.0f / 3.0f, 0, 0}, {20.0f / 3.0f, 0, 0}, {10, 0, 0}}); }

// An owner without a body: the follower reports position changes.
struct PathOwner {
    // The entity has no parent or environment; the follower is added as a component, so position
    // changes land on this entity.
    PathOwner() : entity(nullptr, nullptr, -1), follower(QM_NEW(s_miscHeap) frPathFollower(&entity))
    {
        entity.WriteName("lift");
        EXPECT_TRUE(entity.AddComponent(follower, true));
    }
    // Every test path runs along x, so x alone shows how far the owner has gone.
    f32 X() const
    {
        qmVec position;
        entity.GetPosition(position);
        return position.x;
    }
    qmEntity entity;
    frPathFollower* follower;
};

// Sets a quarter of the moving time for the back run and deltaFlag 1; tests that need other values
// override them after the call.
frPathData PathData(const qmSpline* spline, f32 total, f32 pause, f32 ease, s32 endRule)
{
    frPathData data;
    data.spline = spline;
    data.totalTime = total;
    data.pauseTime = pause;
    data.easeTime = ease;
    data.endRule = endRule;
    data.backTimePercent = 0.25f;
    data.deltaFlag = 1;
    return data;
}

const s32 kFwd = frPathFollower::kState_Forward;
const s32 kBack = frPathFollower::kState_Back;
const s32 kWait = frPathFollower::kState_Waiting;
const s32 kStop = frPathFollower::kState_Stopped;

}  // namespace

// Total 10 s, 1-second pauses, going back takes a quarter of the 8 moving
// seconds: wait 1, forward 6, wait 1, back 2.
TEST(frPathFollowerTest, ReverseCycleTimingAndPauses)
{
    FoundationFrame frame;
    PathSpline path = StraightPath();
    PathOwner owner;
    owner.follower->Init(PathData(path.spline(), 10.0f, 1.0f, 0.0f, kPathEnd_Reverse));
    EXPECT_FLOAT_EQ(owner.follower->GetForwardTime(), 6.0f);
    EXPECT_FLOAT_EQ(owner.follower->GetBackTime(), 2.0f);
    EXPECT_EQ(owner.follower->GetState(), kWait);

    struct Step {
        f32 time;  // seconds since Init, after the update
        s32 state;
        f32 x;
    };
    // Each row is traced from the 10 s cycle. At 1.5 s the owner is 0.5 s into the 6 s forward
    // run, so x = 10 × 0.5 / 6 ≈ 0.833. At 8.5 s it is 0.5 s into the 2 s back run, so x = 10 − 10
    // × 0.25 = 7.5. From 11 s the second cycle repeats the first.
    const Step steps[] = {
        {0.5f, kWait, 0.0f},   {1.0f, kFwd, 0.0f},   {1.5f, kFwd, 10.0f * 0.5f / 6.0f},
        {4.0f, kFwd, 5.0f},    {7.0f, kWait, 10.0f}, {7.5f, kWait, 10.0f},
        {8.0f, kBack, 10.0f},  {8.5f, kBack, 7.5f},  {9.0f, kBack, 5.0f},
        {10.0f, kWait, 0.0f},  {11.0f, kFwd, 0.0f},  {11.5f, kFwd, 10.0f * 0.5f / 6.0f},
    };
    f32 now = 0.0f;
    for (const Step& s : steps) {
        // Step times are totals since Init, so now carries over between rows; 0.5 is exact in
        // float, so now lands on each row time exactly.
        while (now < s.time) {
            owner.follower->Update(0.5f);
            now += 0.5f;
        }
        SCOPED_TRACE(s.time);
        EXPECT_EQ(owner.follower->GetState(), s.state);
        EXPECT_NEAR(owner.X(), s.x, 1e-3f);
        // The follower's recorded last position must agree with where the entity actually is.
        EXPECT_NEAR(owner.follower->GetLastPosition().x, s.x, 1e-3f);
    }
}

TEST(frPathFollowerTest, StartPercentPicksThePhaseOfTheCycle)
{
    FoundationFrame frame;
    PathSpline path = StraightPath();
    struct Case {
        f32 startPercent;
        s32 state, previous;
        f32 phase, x;
    };
    // The share times the 10 s cycle gives the start point. For example, 0.5 is 5 s, which is 1 s
    // of waiting and then 4 s into the forward run, so x = 10 × 4 / 6. Likewise, 0.9 is 9 s, which
    // is 1 s into the back run, so x = 5. Starting in the first wait leaves no previous state
    // (−1).
    const Case cases[] = {
        {0.0f, kWait, -1, 0.0f, 0.0f},
        {0.05f, kWait, -1, 0.5f, 0.0f},
        {0.5f, kFwd, kWait, 4.0f, 10.0f * 4.0f / 6.0f},
        {0.75f, kWait, kFwd, 0.5f, 10.0f},
        {0.9f, kBack, kWait, 1.0f, 5.0f},
        // Past a whole cycle: the remainder.
        {1.5f, kFwd, kWait, 4.0f, 10.0f * 4.0f / 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startPercent);
        PathOwner owner;
        frPathData data = PathData(path.spline(), 10.0f, 1.0f, 0.0f, kPathEnd_Reverse);
        data.startPercent = c.startPercent;
        owner.follower->Init(data);
        EXPECT_EQ(owner.follower->GetState(), c.state);
        EXPECT_EQ(owner.follower->GetPreviousState(), c.previous);
        EXPECT_NEAR(owner.follower->GetPhaseTime(), c.phase, 1e-4f);
        EXPECT_NEAR(owner.X(), c.x, 1e-3f);
    }
}

TEST(frPathFollowerTest, EndRulesStopAndLoop)
{
    FoundationFrame frame;
    PathSpline path = StraightPath();
    {
        PathOwner owner;
        // With no pauses the whole 4 s is forward time, so each 1 s update adds 2.5. The owner
        // reaches 10 on the fourth update and then stays stopped there.
        owner.follower->Init(PathData(path.spline(), 4.0f, 0.0f, 0.0f, kPathEnd_Stop));
        EXPECT_EQ(owner.follower->GetState(), kFwd);
        EXPECT_EQ(owner.follower->GetPreviousState(), -1);
        const f32 xs[] = {2.5f, 5.0f, 7.5f, 10.0f, 10.0f, 10.0f};
        const s32 states[] = {kFwd, kFwd, kFwd, kStop, kStop, kStop};
        for (int i = 0; i < 6; ++i) {
            owner.follower->Update(1.0f);
            EXPECT_EQ(owner.follower->GetState(), states[i]) << i;
            EXPECT_NEAR(owner.X(), xs[i], 1e-3f) << i;
        }
    }
    {
        // Ends 10 units apart: the owner is placed back at the start.
        PathOwner owner;
        owner.follower->Init(PathData(path.spline(), 4.0f, 0.0f, 0.0f, kPathEnd_Loop));
        // At 4 s a looping follower wraps the owner to x = 0 instead of holding it at 10.
        const f32 xs[] = {2.5f, 5.0f, 7.5f, 0.0f, 2.5f};
        for (int i = 0; i < 5; ++i) {
            owner.follower->Update(1.0f);
            EXPECT_EQ(owner.follower->GetState(), kFwd) << i;
            EXPECT_NEAR(owner.X(), xs[i], 1e-3f) << i;
        }
    }
}

TEST(frPathFollowerTest, LoopWhoseEndsMeetContinuesWithoutAJump)
{
    FoundationFrame frame;
    // Out along x and back to (0.5, 0, 0): the ends are half a unit apart.
    PathSpline path({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {4, 1, 0}, {2, 1, 0}, {0.5f, 0, 0}});
    for (const bool meet : {true, false}) {
        SCOPED_TRACE(meet);
        PathSpline far = StraightPath();
        PathOwner owner;
        frPathData data = PathData(meet ? path.spline() : far.spline(), 4.0f, 0.0f, 0.0f, kPathEnd_Loop);
        // Both runs clear deltaFlag, so the only difference between them is how far apart the path
        // ends are.
        data.deltaFlag = 0;
        owner.follower->Init(data);
        // Three 1 s updates reach three quarters of the 4 s loop, and the fourth update wraps.
        for (int i = 0; i < 3; ++i)
            owner.follower->Update(1.0f);
        qmVec before;
        owner.entity.GetPosition(before);
        owner.follower->Update(1.0f);
        // Either way the owner stands at the start; only the ends that meet
        // get there by a velocity.
        qmVec start;
        (meet ? path.spline() : far.spline())->GetPointAtPercent(start, 0.0f);
        qmVec now;
        owner.entity.GetPosition(now);
        ExpectVecNear(now, start, 1e-3f);
        // The step is 1 s, so a per-second velocity equals the displacement start − before; ends
        // that are far apart teleport the owner and leave zero velocity.
        if (meet)
            ExpectVecNear(owner.follower->GetLastVelocity(), start - before, 1e-3f);
        else
            ExpectVecNear(owner.follower->GetLastVelocity(), qmVec(), 1e-6f);
    }
}

// Ease maps the linear share p of a d-second move, with E seconds of easing, to an eased share.
// With E = 0 it returns p unchanged. The eased curve is symmetric: Ease(0.75) = 1 − Ease(0.25) ≈ 1
// − 0.1945.
TEST(frPathFollowerTest, EaseZeroIsLinearAndEasedEndsStartAtRest)
{
    // Hand-worked: d = 4, E = 1, so a = 0.25, b = 0.75 and
    // u = 0.5 (pi/2 - 1) + 1 = 1.2853982.
    const f32 u = 1.2853982f;
    struct Case {
        f32 p, ease, expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},    {0.3f, 0.0f, 0.3f},     {0.8f, 0.0f, 0.8f},       {1.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.0f},    {0.25f, 1.0f, 0.25f / u}, {0.5f, 1.0f, 0.5f},     {1.0f, 1.0f, 1.0f},
        {0.75f, 1.0f, 1.0f - 0.25f / u},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(frPathFollower::Ease(c.p, 4.0f, c.ease), c.expected, 1e-5f) << c.p << " ease " << c.ease;
    // Constant speed in the middle, nearly none at the ends.
    const f32 middle = (frPathFollower::Ease(0.5f, 4.0f, 1.0f) - frPathFollower::Ease(0.4f, 4.0f, 1.0f)) / 0.1f;
    // The middle slope is (π/2) / u ≈ 1.222, which is faster than linear so that the slow ends are
    // made up.
    EXPECT_NEAR(middle, 1.5707963f / u, 1e-4f);
    EXPECT_LT(frPathFollower::Ease(0.01f, 4.0f, 1.0f) / 0.01f, 0.05f);
    EXPECT_LT((1.0f - frPathFollower::Ease(0.99f, 4.0f, 1.0f)) / 0.01f, 0.05f);

    // Through a follower: a 4-second move, a second in.
    FoundationFrame frame;
    PathSpline path = StraightPath();
    // One second of a 4 s move gives p = 0.25. Unweighted, x = 2.5; eased, x = 10 × 0.25 / u ≈
    // 1.945.
    for (const Case& c : {Case{0.25f, 0.0f, 2.5f}, Case{0.25f, 1.0f, 10.0f * 0.25f / u}}) {
        PathOwner owner;
        owner.follower->Init(PathData(path.spline(), 4.0f, 0.0f, c.ease, kPathEnd_Stop));
        owner.follower->Update(1.0f);
        EXPECT_NEAR(owner.X(), c.expected, 1e-3f) << "ease " << c.ease;
    }
}

// Checks that velocity is per second and that pausing freezes both position and phase time.
TEST(frPathFollowerTest, PausedFollowerHoldsAndVelocityIsPerSecond)
{
    FoundationFrame frame;
    PathSpline path = StraightPath();
    PathOwner owner;
    frPathData data = PathData(path.spline(), 4.0f, 0.0f, 0.0f, kPathEnd_Stop);
    data.deltaFlag = 0;
    owner.follower->Init(data);
    owner.follower->SetDisplacement(true);
    owner.follower->Update(0.5f);
    // Half a second of a 4 s run over 10 units moves 1.25, which is 1.25 / 0.5 = 2.5 units a
    // second.
    EXPECT_NEAR(owner.follower->GetLastVelocity().x, 2.5f, 1e-3f);  // units a second
    EXPECT_NEAR(owner.X(), 1.25f, 1e-3f);
    owner.follower->SetPaused(true);
    owner.follower->Update(1.0f);
    EXPECT_NEAR(owner.X(), 1.25f, 1e-3f);
    // The phase clock stays at the 0.5 s it had reached before the pause.
    EXPECT_NEAR(owner.follower->GetPhaseTime(), 0.5f, 1e-6f);
}

TEST(frPathFollowerTest, InitErrorsAreReportedAndChangeNothing)
{
    FoundationFrame frame;
    PathSpline path = StraightPath();
    {
        PathOwner owner;
        AssertRecorder rec;
        // A null spline raises two assertions and leaves the follower stopped; the later Update
        // must not move the owner.
        owner.follower->Init(PathData(nullptr, 10.0f, 1.0f, 0.0f, kPathEnd_Reverse));
        EXPECT_TRUE(rec.Saw("pathData.spline != NULL"));
        EXPECT_TRUE(rec.Saw("Object: lift has no spline\nfrPathFollower::Init No Spline Given!"));
        EXPECT_EQ(owner.follower->GetState(), kStop);
        owner.follower->Update(1.0f);
        EXPECT_EQ(owner.X(), 0.0f);
    }
    // A share of 0, a share of 1 and a negative share are each rejected, and each rejection also
    // stops the follower.
    for (const f32 percent : {0.0f, 1.0f, -0.5f}) {
        SCOPED_TRACE(percent);
        PathOwner owner;
        AssertRecorder rec;
        frPathData data = PathData(path.spline(), 10.0f, 1.0f, 0.0f, kPathEnd_Reverse);
        data.backTimePercent = percent;
        owner.follower->Init(data);
        EXPECT_TRUE(rec.Saw("frPathFollower::Init Invalid Reverse Percent!"));
        EXPECT_EQ(owner.follower->GetState(), kStop);
    }
    // The share is only read for the reverse rule.
    PathOwner owner;
    AssertRecorder rec;
    frPathData data = PathData(path.spline(), 10.0f, 1.0f, 0.0f, kPathEnd_Loop);
    data.backTimePercent = 0.0f;
    owner.follower->Init(data);
    EXPECT_EQ(rec.Count(), 0u);
    // With no back run, forward time is all the moving time: 10 − 2 × 1 = 8.
    EXPECT_FLOAT_EQ(owner.follower->GetForwardTime(), 8.0f);
}

// AttachEntity creates a mount component on first use and reuses it later. It reparents the
// entity, sets its local offset and transform flags, and stores the attach name. It also clears
// the despawn-when-offscreen flag, which detaching gives back.
TEST(frPathFollowerTest, MountReusesItsComponentAndUnmountedDoesNothing)
{
    FoundationFrame frame;
    frEnvironment env(nullptr, nullptr, nullptr, nullptr);
    env.SetFullTeardown(true);
    qmEntity* root = env.GetRootEntity();
    qmEntity* safe = QM_NEW(s_miscHeap) qmEntity(root, &env, -1);
    root->AddChild(safe);
    safe->SetPosition(qmVec(5.0f, 0.0f, 0.0f));
    qmEntity* cart = QM_NEW(s_miscHeap) qmEntity(root, &env, -1);
    root->AddChild(cart);
    frEntity* door = QM_NEW(s_miscHeap) frEntity(nullptr, root, &env);
    root->AddChild(door);
    door->SetDespawnWhenOffscreen(true);

    // The safe stands at x = 5, so the door's offset of 1 puts it at world x = 6.
    frMountComponent::AttachEntity(door, safe, "hinge", qmVec(1.0f, 0.0f, 0.0f), true, true, false);
    frMountComponent* mount = qmEntity::GetComponent<frMountComponent>(door);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(door->GetParent(), safe);
    EXPECT_EQ(door->GetTransformFlags(), 0x07u);
    EXPECT_STREQ(mount->GetAttachName(), "hinge");
    EXPECT_FALSE(door->GetDespawnWhenOffscreen());
    qmVec local;
    door->GetLocalPosition(local);
    ExpectVecNear(local, qmVec(1.0f, 0.0f, 0.0f));

    // Again, elsewhere: the same component, the new name, no second one.
    frMountComponent::AttachEntity(door, cart, "knob", qmVec(0.0f, 2.0f, 0.0f), false, false, true);
    EXPECT_EQ(qmEntity::GetComponent<frMountComponent>(door), mount);
    frMountComponent* all[4] = {};
    EXPECT_EQ(qmEntity::GetComponents<frMountComponent>(all, 4, door), 1u);
    EXPECT_EQ(door->GetParent(), cart);
    // Different bool arguments give different transform flags, and detaching clears them to 0.
    EXPECT_EQ(door->GetTransformFlags(), 0x47u | 0x20u | 0x80u);
    EXPECT_STREQ(mount->GetAttachName(), "knob");
    // A null name keeps the stored one.
    frMountComponent::AttachEntity(door, safe, nullptr, qmVec(1.0f, 0.0f, 0.0f), true, true, false);
    EXPECT_STREQ(mount->GetAttachName(), "knob");

    // Detached: under the root at its world position.
    EXPECT_TRUE(frMountComponent::DetachEntity(door));
    EXPECT_EQ(door->GetParent(), root);
    EXPECT_EQ(door->GetTransformFlags(), 0u);
    EXPECT_EQ(mount->GetAttachName(), nullptr);
    qmVec world;
    door->GetPosition(world);
    // Detaching keeps the world position: 5 + 1 = 6.
    ExpectVecNear(world, qmVec(6.0f, 0.0f, 0.0f));
    // Its update now leaves it where it is.
    door->SetPosition(qmVec(-3.0f, 0.0f, 0.0f));
    mount->Update(0.5f);
    door->GetPosition(world);
    ExpectVecNear(world, qmVec(-3.0f, 0.0f, 0.0f));

    // Detaching fails for a null entity and for an entity that was never mounted.
    EXPECT_FALSE(frMountComponent::DetachEntity(nullptr));
    frEntity* loose = QM_NEW(s_miscHeap) frEntity(nullptr, root, &env);
    root->AddChild(loose);
    EXPECT_FALSE(frMountComponent::DetachEntity(loose));
    // One mount and detach gives the despawn flag back.
    loose->SetDespawnWhenOffscreen(true);
    frMountComponent::AttachEntity(loose, safe, nullptr, qmVec(), true, true, false);
    EXPECT_FALSE(loose->GetDespawnWhenOffscreen());
    EXPECT_TRUE(frMountComponent::DetachEntity(loose));
    EXPECT_TRUE(loose->GetDespawnWhenOffscreen());
}

// A mounted child's local position is the mount offset plus the parent's animation offset, minus
// the child's own animation offset. For the needle, y = 0 + 0.25 − 0.125 = 0.125.
TEST(frPathFollowerTest, MountFollowsTheParentsAnimationOffset)
{
    FoundationFrame frame;
    frEnvironment env(nullptr, nullptr, nullptr, nullptr);
    env.SetFullTeardown(true);
    qmEntity* root = env.GetRootEntity();
    qmEntity* dial = QM_NEW(s_miscHeap) qmEntity(root, &env, -1);
    root->AddChild(dial);
    qmAnimInstance* dialAnim = QM_NEW(s_miscHeap) qmAnimInstance();
    dialAnim->m_position = qmVec(0.5f, 0.25f, 0.0f);
    ASSERT_TRUE(dial->AddComponent(dialAnim, true));

    // A child drawn with its own offset has it taken off.
    frEntity* needle = QM_NEW(s_miscHeap) frEntity(nullptr, root, &env);
    root->AddChild(needle);
    qmAnimInstance* needleAnim = QM_NEW(s_miscHeap) qmAnimInstance();
    needleAnim->m_position = qmVec(0.0f, 0.125f, 0.0f);
    ASSERT_TRUE(needle->AddComponent(needleAnim, true));
    // A child with a body is moved by velocity.
    frEntity* weight = QM_NEW(s_miscHeap) frEntity(nullptr, root, &env);
    root->AddChild(weight);
    FakeBody* body = QM_NEW(s_miscHeap) FakeBody();
    ASSERT_TRUE(weight->Dock(body, true));

    frMountComponent::AttachEntity(needle, dial, nullptr, qmVec(1.0f, 0.0f, 0.0f), true, true, false);
    // The weight has a body, so its mount should move it by a velocity through the body rather
    // than by setting a position.
    frMountComponent::AttachEntity(weight, dial, nullptr, qmVec(0.0f, -1.0f, 0.0f), true, true, true);
    qmVec local;
    needle->GetLocalPosition(local);
    ExpectVecNear(local, qmVec(1.5f, 0.125f, 0.0f));

    // Moving the dial's animation offset by 1 in x should carry the needle from 1.5 to 2.5.
    dialAnim->m_position = qmVec(1.5f, 0.25f, 0.0f);
    qmEntity::GetComponent<frMountComponent>(needle)->Update(0.5f);
    needle->GetLocalPosition(local);
    ExpectVecNear(local, qmVec(2.5f, 0.125f, 0.0f));
    body->m_pending = qmVec();
    qmEntity::GetComponent<frMountComponent>(weight)->Update(0.5f);
    // The body's pending value is what the mount requested; a 1 unit shift over 0.5 s is 2 units a
    // second.
    ExpectVecNear(body->m_pending, qmVec(2.0f, 0.0f, 0.0f));  // 1 unit in half a second
    // Nothing moved: nothing asked.
    body->m_pending = qmVec();
    qmEntity::GetComponent<frMountComponent>(weight)->Update(0.5f);
    ExpectVecNear(body->m_pending, qmVec());
}
