/*
 * Exercises frEntity and its helpers with gtest. It covers the state logic that applies requested
 * states inside Update, the per-entity clock scaled down the parent tree, and despawn and respawn
 * bookkeeping with frSpawnPoint. It also covers contact lists filed by normal and the riding they
 * drive, handles cleared when their target is destroyed, queriers switched off by Kill, and facing
 * from the sign of scale X. StateEntity writes each callback into a CallLog, so tests compare the
 * exact order of enter, exit and update calls. The helper subclasses fix the despawn area and the
 * body bounds, so outcomes depend only on the positions a test sets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "FrameworkTestSupport.h"
#include "framework/frEntity.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEnvironment.h"
#include "math/qmBox.h"
#include "physics/qmEntityQuerier.h"
#include "support/AssertRecorder.h"

namespace {

// Logs its state callbacks as "enter S", "exit P>S", "update S"; an optional
// action runs on entry.
class StateEntity : public frEntity {
public:
    // The child adds itself to the parent, which is how the parent's Update reaches it; the clock
    // test sees the child's time advance only through parent.Update.
    explicit StateEntity(CallLog* log, qmEntity* parent = nullptr, qmEnvironment* environment = nullptr)
        : frEntity(nullptr, parent, environment), m_log(log)
    {
        if (parent)
            parent->AddChild(this);
    }
    void OnEnterState() override
    {
        // The first Update enters the initial state -1, which shows up as "enter -1" before any
        // requested state.
        m_log->push_back("enter " + std::to_string(GetState()));
        // The action runs after the log entry, so a state it requests is logged after this state's
        // "enter" line.
        if (m_onEnter)
            m_onEnter(this);
    }
    void OnExitState() override
    {
        // By the time exit is logged GetState already holds the new state and the old one comes
        // from the logic, which gives "exit 4>4" on re-entry and "exit 5>5" on shutdown.
        m_log->push_back("exit " + std::to_string(GetStateLogic().GetPreviousState()) + ">" +
                         std::to_string(GetState()));
    }
    void UpdateState() override { m_log->push_back("update " + std::to_string(GetState())); }

    CallLog* m_log;
    std::function<void(StateEntity*)> m_onEnter;
};

// Reports every position farther than 10 units from the origin as outside.
class BoxSpawnController : public frSpawnController {
public:
    // The radius argument is ignored, so only distance counts: (20, 0, 0) has a squared length of
    // 400 and is outside, while (5, 0, 0) has 25 and is inside. A disabled controller reports
    // nothing outside.
    bool IsOutsideDespawnArea(const qmVec& position, f32) const override
    {
        return !IsDisabled() && position.LengthSquared() > 100.0f;
    }
};

// A body whose world bounds are a box around its position.
class BoundedBody : public FakeBody {
public:
    using FakeBody::FakeBody;
    // The box does not follow the body's position; the riding test puts a rider at y 1 (rides) and
    // y 0.25 (does not), on either side of its top.
    void GetAabb(qmBox& out) const override { out.InitCentreExtents(qmVec(), 1.0f, 0.5f, 1.0f); }
};

class frEntityTest : public testing::Test {
protected:
    FoundationFrame m_frame;
    // One log is shared by every StateEntity in a test, so parent and child callbacks interleave
    // in a single list.
    CallLog m_log;
};

}  // namespace

// ---------------------------------------------------------------- state logic

TEST_F(frEntityTest, FirstUpdateEntersTheInitialStateThenAStateRequestedBeforeIt)
{
    StateEntity entity(&m_log);
    // A request made before the first Update is applied in that same Update right after -1 is
    // entered, so both enter callbacks come before the single update callback.
    entity.SetNextState(3);
    entity.Update(0.5f);
    EXPECT_EQ(m_log, (CallLog{"enter -1", "exit -1>3", "enter 3", "update 3"}));
    EXPECT_EQ(entity.GetStateLogic().GetTimeInState(), 0.5f);
    EXPECT_EQ(entity.GetStateLogic().GetTimeAtLastUpdate(), 0.0f);
    // The second step adds to the same state, 0.5 + 0.25 = 0.75, and the frame count becomes 2,
    // one per Update.
    entity.Update(0.25f);
    EXPECT_EQ(entity.GetStateLogic().GetTimeInState(), 0.75f);
    EXPECT_EQ(entity.GetStateLogic().GetFrames(), 2u);
}

TEST_F(frEntityTest, AnEnterCallbackRequestingAnotherStateEntersItInTheSameUpdate)
{
    StateEntity entity(&m_log);
    // This first Update settles the entity in -1 before the callback is installed, so the callback
    // never sees the initial enter.
    entity.Update(0.1f);
    entity.m_onEnter = [](StateEntity* self) {
        if (self->GetState() == 1)
            self->SetNextState(2);
    };
    m_log.clear();
    entity.SetNextState(1);
    entity.Update(0.1f);
    // Requests made inside OnEnterState are applied in the same Update: -1 to 1, then 1 to 2, and
    // UpdateState runs once for the final state. The previous state afterwards is 1, not -1.
    EXPECT_EQ(m_log, (CallLog{"exit -1>1", "enter 1", "exit 1>2", "enter 2", "update 2"}));
    EXPECT_EQ(entity.GetStateLogic().GetPreviousState(), 1);
}

TEST_F(frEntityTest, RequestsForTheCurrentStateAreIgnoredUnlessReEntering)
{
    StateEntity entity(&m_log);
    entity.SetNextState(4);
    entity.Update(0.1f);
    m_log.clear();

    entity.SetNextState(4);
    // Asking for the current state without the re-enter flag leaves no valid next state, so the
    // following Update only calls UpdateState.
    EXPECT_FALSE(entity.GetStateLogic().IsNextStateValid());
    entity.Update(0.1f);
    EXPECT_EQ(m_log, (CallLog{"update 4"}));

    m_log.clear();
    // With the flag true the state is exited and entered again and time in state restarts: 0.1
    // after this step, not the 0.3 accumulated in state 4 so far.
    entity.SetNextState(4, true);
    entity.Update(0.1f);
    EXPECT_EQ(m_log, (CallLog{"exit 4>4", "enter 4", "update 4"}));
    EXPECT_FLOAT_EQ(entity.GetStateLogic().GetTimeInState(), 0.1f);
}

TEST_F(frEntityTest, NextStateWithoutARequestIsReported)
{
    frStateLogic logic;
    AssertRecorder rec;
    EXPECT_EQ(logic.GetNextState(), -1);
    // Reading the next state and applying it with no request each report once, two reports in all;
    // the state stays -1.
    logic.ApplyNextState();
    EXPECT_EQ(rec.Count(), 2);
    EXPECT_TRUE(rec.Saw("IsNextStateValid()"));
    EXPECT_EQ(logic.GetState(), -1);
}

TEST_F(frEntityTest, StatesThatRequestEachOtherOnEntryStopAfterABoundedChain)
{
    StateEntity entity(&m_log);
    // Each entry requests the other state, so 1 and 2 would alternate forever. The chain stops
    // after kMaxTransitionsPerUpdate transitions with a single report, leaving at most an exit and
    // an enter per transition, plus the first enter and the update.
    entity.m_onEnter = [](StateEntity* self) { self->SetNextState(self->GetState() == 1 ? 2 : 1); };
    AssertRecorder rec;
    entity.Update(0.1f);
    EXPECT_EQ(rec.Count(), 1);
    EXPECT_LE(m_log.size(), 2u * frStateLogic::kMaxTransitionsPerUpdate + 2u);
}

TEST_F(frEntityTest, ShutdownExitsTheCurrentState)
{
    StateEntity entity(&m_log);
    entity.SetNextState(5);
    entity.Update(0.1f);
    m_log.clear();
    // Shutdown calls OnExitState without changing state, so previous and current are both 5.
    entity.Shutdown();
    EXPECT_EQ(m_log, (CallLog{"exit 5>5"}));
}

// ---------------------------------------------------------------- clock

TEST_F(frEntityTest, TimeScalesMultiplyDownTheTree)
{
    StateEntity parent(&m_log);
    StateEntity* child = QM_NEW(s_miscHeap) StateEntity(&m_log, &parent);
    // Scales multiply: the parent runs at 0.5 and the child at 0.5 x 0.5 = 0.25.
    parent.SetTimeScale(0.5f);
    child->SetTimeScale(0.5f);
    f32 componentSeconds = 0.0f;
    // Records the seconds its Update was last given.
    struct Probe : qmComponent {
        f32* seconds;
        explicit Probe(f32* s) : seconds(s) {}
        void Update(f32 s) override { *seconds = s; }
    };
    parent.AddComponent(QM_NEW(s_miscHeap) Probe(&componentSeconds), true);

    for (int i = 0; i < 4; ++i)
        parent.Update(1.0f);
    // After four 1 s updates the parent has 4 x 0.5 = 2 s in state and the child 4 x 0.25 = 1 s.
    // The child's raw time is 2, what it receives before its own scale, and the parent's raw time
    // is the unscaled 4.
    EXPECT_FLOAT_EQ(parent.GetStateLogic().GetTimeInState(), 2.0f);
    EXPECT_FLOAT_EQ(child->GetStateLogic().GetTimeInState(), 1.0f);
    EXPECT_FLOAT_EQ(child->GetRawTime(), 2.0f);
    EXPECT_FLOAT_EQ(parent.GetRawTime(), 4.0f);
    // Components get the already scaled time scaled once more.
    EXPECT_FLOAT_EQ(componentSeconds, 0.25f);
}

TEST_F(frEntityTest, TimeScaleZeroFreezesTheSubtreeIncludingDespawnAndContacts)
{
    qmEnvironment environment;
    BoxSpawnController controller;
    controller.Enable();
    StateEntity parent(&m_log, nullptr, &environment);
    StateEntity* child = QM_NEW(s_miscHeap) StateEntity(&m_log, &parent, &environment);
    child->SetPosition(qmVec(50.0f, 0.0f, 0.0f));  // outside the despawn area
    FakeBody ground;
    ground.m_mask = qmCollisionMask(0x4, 0);
    qmPhysicsContact contact;
    contact.normal = qmVec(0.0f, 1.0f, 0.0f);
    contact.otherComponent = &ground;
    // A contact against a body colliding as 0x4, with a +Y normal, is queued before any update.
    parent.GetContacts().AddContact(contact);

    // At scale 0 the update has no visible effect on the subtree: no callbacks run, the child
    // outside the area stays alive, and the queued contact never becomes readable.
    parent.SetTimeScale(0.0f);
    parent.Update(1.0f);
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(child->IsDead());
    EXPECT_EQ(parent.GetContacts().GetMask(frContactList::kDir_NormalPosY).GetCollideAs(), 0u);

    // Back at scale 1 the same update despawns the child, 50 units out against a 10 unit area, and
    // the contact becomes readable under +Y.
    parent.SetTimeScale(1.0f);
    parent.Update(1.0f);
    EXPECT_TRUE(child->IsDead());
    EXPECT_EQ(parent.GetContacts().GetMask(frContactList::kDir_NormalPosY).GetCollideAs(), 0x4u);
    parent.ReapDeadChildren();
}

// ---------------------------------------------------------------- despawning

TEST_F(frEntityTest, DespawnsOnlyWhenEnabledWithARadiusAndOutsideTheArea)
{
    struct Case {
        const char* what;
        f32 radius;
        bool despawnWhenOffscreen;
        bool alwaysSpawnPoint;
        bool controller;
        bool withEnvironment;
        qmVec position;
        bool despawns;
    };
    // Each row changes one input from the first. A radius of -1 turns despawning off but 0 does
    // not, and a spawn point whose desc radius is -1 keeps its entity. BoxSpawnController decides
    // distance: 20 units is outside, 5 inside.
    const Case cases[] = {
        {"outside", 1.0f, true, false, true, true, qmVec(20, 0, 0), true},
        {"inside", 1.0f, true, false, true, true, qmVec(5, 0, 0), false},
        {"radius -1 never despawns", -1.0f, true, false, true, true, qmVec(20, 0, 0), false},
        {"radius 0 despawns", 0.0f, true, false, true, true, qmVec(20, 0, 0), true},
        {"switched off", 1.0f, false, false, true, true, qmVec(20, 0, 0), false},
        {"always-spawn point", 1.0f, true, true, true, true, qmVec(20, 0, 0), false},
        {"no spawn controller", 1.0f, true, false, false, true, qmVec(20, 0, 0), false},
        {"no environment", 1.0f, true, false, true, false, qmVec(20, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmEnvironment environment;
        BoxSpawnController* controller = c.controller ? new BoxSpawnController() : nullptr;
        if (controller)
            controller->Enable();
        frEntityDesc desc = {};
        desc.entity.scale[0] = desc.entity.scale[1] = desc.entity.scale[2] = 1.0f;
        // The desc radius gives the always-spawn case -1 and every other case 1.
        desc.radius = c.alwaysSpawnPoint ? -1.0f : 1.0f;
        frSpawnPoint point(controller, ENTITYTYPE_FRENTITY, &desc);
        // Marking must succeed when there is a controller; without one its result is not required.
        ASSERT_TRUE(point.TryMarkSpawned() || !controller);

        frEntity entity(nullptr, nullptr, c.withEnvironment ? &environment : nullptr);
        entity.SetRadius(c.radius);
        entity.SetDespawnWhenOffscreen(c.despawnWhenOffscreen);
        entity.SetSpawnPoint(&point);
        entity.SetPosition(c.position);
        entity.Update(0.1f);
        EXPECT_EQ(entity.IsDead(), c.despawns);
        if (c.despawns) {
            // Respawn after despawn is on by default: the point may spawn again.
            EXPECT_FALSE(point.IsSpawned());
        }
        delete controller;
    }
}

TEST_F(frEntityTest, DeathAndDespawnTellTheSpawnPointWhetherToComeBack)
{
    frEntityDesc desc = {};
    frSpawnController controller;
    struct Case {
        bool die;
        bool respawnFlag;
        bool spawnedAfter;
    };
    // Rows are {die, flag, spawned after}. A true respawn flag frees the point and a false one
    // keeps it marked, for death and despawn alike.
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        frSpawnPoint point(&controller, ENTITYTYPE_FRENTITY, &desc);
        ASSERT_TRUE(point.TryMarkSpawned());
        frEntity entity;
        entity.SetSpawnPoint(&point);
        if (c.die) {
            entity.SetRespawnAfterDeath(c.respawnFlag);
            entity.Die();
        } else {
            entity.SetRespawnAfterDespawn(c.respawnFlag);
            entity.Despawn();
        }
        EXPECT_TRUE(entity.IsDead());
        EXPECT_EQ(point.IsSpawned(), c.spawnedAfter) << c.die << c.respawnFlag;
    }
}

// ---------------------------------------------------------------- contacts and riding

TEST_F(frEntityTest, ContactsAreFiledByNormalAndReadableAfterTheSwap)
{
    struct Case {
        qmVec normal;
        s32 direction;
    };
    // A unit axis normal files under that axis, (0.7, 0.7, 0) files under +Y and (0.4, 0.4, 0.4)
    // under no direction.
    const Case cases[] = {
        {qmVec(0, 1, 0), frContactList::kDir_NormalPosY},   {qmVec(0, -1, 0), frContactList::kDir_NormalNegY},
        {qmVec(1, 0, 0), frContactList::kDir_NormalPosX},   {qmVec(-1, 0, 0), frContactList::kDir_NormalNegX},
        {qmVec(0, 0, 1), frContactList::kDir_NormalPosZ},   {qmVec(0, 0, -1), frContactList::kDir_NormalNegZ},
        {qmVec(0.7f, 0.7f, 0), frContactList::kDir_NormalPosY}, {qmVec(0.4f, 0.4f, 0.4f), frContactList::kDir_None},
    };
    FakeBody other;
    other.m_mask = qmCollisionMask(0x10, 0x3);
    for (const Case& c : cases) {
        frContactList list;
        qmPhysicsContact contact;
        contact.normal = c.normal;
        contact.otherComponent = &other;
        list.AddContact(contact);
        EXPECT_EQ(list.GetCombinedMask(), qmCollisionMask());  // not readable before the swap
        // Swap makes the added contacts readable: the filed direction carries the other body's
        // mask and every other direction is empty.
        list.Swap();
        for (s32 d = 0; d < frContactList::kDir_Count; ++d)
            EXPECT_EQ(list.GetMask(d), d == c.direction ? qmCollisionMask(0x10, 0x3) : qmCollisionMask()) << d;
        // A second Swap with nothing added in between empties the readable masks again.
        list.Swap();
        EXPECT_EQ(list.GetCombinedMask(), qmCollisionMask());
    }
}

TEST_F(frEntityTest, RidingLastsWhileContactsKeepComingAndEndsAfterTheTimeout)
{
    frEntity carrier;
    BoundedBody* platform = QM_NEW(s_miscHeap) BoundedBody(qmVec(0.0f, 0.0f, 0.0f));
    // Because the platform is docked on the carrier, riding the platform makes the carrier the
    // riding target.
    ASSERT_TRUE(carrier.Dock(platform, true));
    // A collide-as of kRideableMask makes the platform rideable; later in the test mask 1 is not.
    platform->m_mask = qmCollisionMask(frEntity::kRideableMask, 0);

    frEntity rider;
    rider.SetPosition(qmVec(0.0f, 1.0f, 0.0f));
    qmPhysicsContact contact;
    contact.normal = qmVec(0.0f, 1.0f, 0.0f);
    contact.otherComponent = platform;

    // The riding target is set by AddContact itself, before any Update.
    rider.GetContacts().AddContact(contact);
    EXPECT_EQ(rider.GetRidingTarget(), &carrier);
    // Contacts every 0.1 s keep it.
    for (int i = 0; i < 5; ++i) {
        rider.Update(0.1f);
        rider.GetContacts().AddContact(contact);
        EXPECT_EQ(rider.GetRidingTarget(), &carrier) << i;
    }
    // One 0.1 s step without a new contact keeps riding and a second one ends it, so the timeout
    // lies between 0.1 s and 0.2 s.
    rider.Update(0.1f);
    EXPECT_EQ(rider.GetRidingTarget(), &carrier);
    rider.Update(0.1f);  // 0.2 s after the last contact
    EXPECT_EQ(rider.GetRidingTarget(), nullptr);

    // Below the body's top, or a body that is not rideable: no riding.
    rider.SetPosition(qmVec(0.0f, 0.25f, 0.0f));
    rider.GetContacts().AddContact(contact);
    EXPECT_EQ(rider.GetRidingTarget(), nullptr);
    rider.SetPosition(qmVec(0.0f, 1.0f, 0.0f));
    platform->m_mask = qmCollisionMask(1, 0);
    rider.GetContacts().AddContact(contact);
    EXPECT_EQ(rider.GetRidingTarget(), nullptr);
}

// ---------------------------------------------------------------- handles

TEST_F(frEntityTest, HandlesAreClearedOldestFirstWhenTheTargetIsReaped)
{
    struct OrderHandle : frEntityHandle {
        CallLog* log = nullptr;
        std::string name;
        void OnTargetDestroyed() override
        {
            // The target is already cleared when the callback runs, so each handle logs "cleared".
            log->push_back(name + (GetTarget() ? " sees target" : " cleared"));
        }
    };
    qmEntity root(nullptr, nullptr);
    frEntity* target = QM_NEW(s_miscHeap) frEntity();
    root.AddChild(target);
    // The handles attach in the order a, b, c and their callbacks fire in that same order.
    OrderHandle a, b, c;
    a.log = b.log = c.log = &m_log;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    a.SetTarget(target);
    b.SetTarget(target);
    c.SetTarget(target);
    {
        // This handle unlinks itself when destroyed; no entry for it appears in the log.
        OrderHandle gone;
        gone.log = &m_log;
        gone.SetTarget(target);
    }  // a destroyed handle leaves the list
    frEntityListHandle listed;
    qmList<frEntityListHandle> riders;
    // The list handle's node sits in a rider list; clearing the handle also removes the node,
    // which leaves the list empty.
    riders.PushBack(&listed.GetNode());
    listed.SetTarget(target);

    target->Kill();
    root.ReapDeadChildren();
    EXPECT_EQ(m_log, (CallLog{"a cleared", "b cleared", "c cleared"}));
    EXPECT_EQ(a.GetTarget(), nullptr);
    EXPECT_EQ(c.GetTarget(), nullptr);
    EXPECT_EQ(c.GetNext(), nullptr);
    EXPECT_EQ(listed.GetTarget(), nullptr);
    EXPECT_TRUE(riders.IsEmpty());
}

TEST_F(frEntityTest, AHandleCallbackMayDeleteOtherHandlesOrRetargetButNotToTheDyingEntity)
{
    struct CallbackHandle : frEntityHandle {
        std::function<void()> action;
        void OnTargetDestroyed() override { action(); }
    };
    frEntity survivor;
    frEntity* target = QM_NEW(s_miscHeap) frEntity();
    // The first callback deletes this handle while the handles are being walked, and the walk must
    // go on past it to retarget.
    CallbackHandle* doomed = new CallbackHandle();
    doomed->action = [] {};
    CallbackHandle first, retarget;
    first.action = [&] { delete doomed; };
    retarget.action = [&] {
        retarget.SetTarget(target);  // refused: the target is dying
        EXPECT_EQ(retarget.GetTarget(), nullptr);
        retarget.SetTarget(&survivor);
    };
    first.SetTarget(target);
    doomed->SetTarget(target);
    retarget.SetTarget(target);
    // Deleting the target directly also runs the callbacks, in the order first, doomed, retarget.
    QM_DELETE(target);
    EXPECT_EQ(retarget.GetTarget(), &survivor);
    // The retarget made inside the callback puts retarget at the head of survivor's watching
    // handles.
    EXPECT_EQ(survivor.GetWatchingHandles(), &retarget);
}

// ---------------------------------------------------------------- kill

TEST_F(frEntityTest, KillSwitchesOffTheQueriers)
{
    frEntity entity;
    qmEntityQuerier* a = QM_NEW(s_miscHeap) qmEntityQuerier();
    qmEntityQuerier* b = QM_NEW(s_miscHeap) qmEntityQuerier();
    entity.AddComponent(a, true);
    entity.AddComponent(b, true);
    // Kill sets m_active to 0 on each qmEntityQuerier component.
    entity.Kill();
    EXPECT_EQ(a->m_active, 0);
    EXPECT_EQ(b->m_active, 0);
}

// ---------------------------------------------------------------- facing

TEST_F(frEntityTest, FacingFollowsTheSignOfScaleX)
{
    frEntity entity;
    // At x 2 facing right, x 3 is ahead and x 1 behind.
    entity.SetPosition(qmVec(2.0f, 0.0f, 0.0f));
    EXPECT_TRUE(entity.IsFacingRight());
    EXPECT_TRUE(entity.IsFacingX(3.0f));
    EXPECT_FALSE(entity.IsFacingX(1.0f));
    // ApplyFacing applies the facing sign: 4 when facing right, -4 when facing left.
    EXPECT_EQ(entity.ApplyFacing(4.0f), 4.0f);
    // TurnToFaceX returns false when it had to turn and true when it already faced the point.
    EXPECT_FALSE(entity.TurnToFaceX(1.0f));
    EXPECT_TRUE(entity.IsFacingLeft());
    EXPECT_EQ(entity.ApplyFacing(4.0f), -4.0f);
    EXPECT_TRUE(entity.TurnToFaceX(1.0f));
    EXPECT_TRUE(entity.IsFacingLeft());
    // Repeating FaceLeft or FaceRight keeps that facing.
    entity.FaceLeft();
    EXPECT_TRUE(entity.IsFacingLeft());
    entity.FaceRight();
    entity.FaceRight();
    EXPECT_TRUE(entity.IsFacingRight());
}
