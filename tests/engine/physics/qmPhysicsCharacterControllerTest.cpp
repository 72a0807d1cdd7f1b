// qmPhysicsCharacterController and qmControllerManager: the controller's
// cases on one table (ground flags, ledges, snapping, one-way and special
// bodies, free movers, steep surfaces, axis locks), the deeper drop, a pusher
// moving a crate and a platform carrying a rider, and the reports of the
// manager's priorities, the 64-controller walk and the link pool.
//
// Hand-worked numbers: a character is a 1 x 2 x 1 box (half 0.5, 1, 0.5)
// with a step height of 1; it rests a skin (0.02) above what it stands on,
// so on a floor at height f its centre is at f + 1.02. Frames are 1/60 s
// with a fall of 30 units/s^2 unless the row says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <btBulletDynamicsCommon.h>

#include "physics/qmControllerManager.h"
#include "physics/qmPhysicsCharacterController.h"
#include "support/AssertRecorder.h"
#include "support/CharacterTestScene.h"

namespace {

const f32 kCtlGravity = -30.0f;
const u64 kOneWay = 8;
const u64 kSpecial = 16;
const f32 kCtlPi = 3.14159265f;

// A long static box whose upper face is the plane through (2, 0) rising at
// degrees from the horizontal; its upper end lies at y = -1, right of a
// character standing at x = 0.
void AddSlope(CharacterTestScene& s, f32 degrees)
{
    const f32 a = degrees * kCtlPi / 180.0f;
    const f32 c = std::cos(a), n = std::sin(a);
    const qmVec end(2.0f - 1.0f / std::tan(a), -1.0f, 0.0f);
    const qmVec faceCentre = end - qmVec(c, n, 0.0f) * 15.0f;
    const qmVec centre = faceCentre + qmVec(n, -c, 0.0f);
    PhysicsBodyPtr box(s.scene.CreateBoxBody(nullptr, 15.0f, 1.0f, 5.0f, false));
    box->SetCollisionMask(qmCollisionMask(CharacterTestScene::kSolid, ~0ull));
    box->SetOrientation(qmQuaternion::FromAxisAngle(a, qmVec(0, 0, 1)));
    box->SetPosition(centre);
    s.boxes.push_back(std::move(box));
}

// Sets the one-way and special masks for one test and puts them back.
struct SweepMasks {
    SweepMasks()
    {
        qmPhysicsCharacterController::SetSweepSkipMask(kOneWay);
        qmPhysicsCharacterController::SetSweepSpecialMask(kSpecial);
    }
    ~SweepMasks()
    {
        qmPhysicsCharacterController::SetSweepSkipMask(0);
        qmPhysicsCharacterController::SetSweepSpecialMask(0);
    }
};

enum CtlCheck { kNear, kBelow, kAbove };

}  // namespace

TEST(qmPhysicsCharacterController, MovesThroughTheCasesOfItsSweeps)
{
    struct Row {
        const char* what;
        std::function<void(CharacterTestScene&)> build;
        f32 vx, vy;
        int frames;
        u32 locks;
        u64 collideWith;
        f32 x;
        CtlCheck yCheck;
        f32 y;
        s32 flags;  // -1: not checked
        bool groundedThroughout;
    };
    const u64 all = CharacterTestScene::kSolid | CharacterTestScene::kCharacter | kOneWay | kSpecial;
    auto ground = [](CharacterTestScene& s) { s.AddBox(-20.0f, 20.0f, 0.0f); };
    const Row rows[] = {
        {"idle on flat ground: only the ground bit", ground, 0, 0, 30, 0, all, 0.0f, kNear, 1.02f, 2, true},
        {"a ledge lower than the step is climbed",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(1.0f, 20.0f, 0.8f, 0.4f);
         },
         6, 0, 60, 0, all, 6.0f, kNear, 1.82f, 2, true},
        {"a ledge higher than the step stops the box at the wall",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(1.0f, 20.0f, 1.5f, 0.75f);
         },
         6, 0, 30, 0, all, 0.48f, kNear, 1.02f, 2 | 4, true},
        {"a floor 0.5 lower is snapped onto without leaving the ground",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 1.0f, 0.0f);
             s.AddBox(1.0f, 20.0f, -0.5f);
         },
         6, 0, 30, 0, all, 3.0f, kNear, 0.52f, 2, true},
        {"a deeper drop finds no floor",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 1.0f, 0.0f);
             s.AddBox(1.0f, 20.0f, -5.0f);
         },
         6, 0, 30, 0, all, 3.0f, kBelow, 0.52f, 0, false},
        {"a one-way platform is passed from below and stood on",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(-3.0f, 3.0f, 3.0f, 0.1f, kOneWay);
         },
         0, 15, 90, 0, all, 0.0f, kNear, 4.02f, 2, false},
        {"a one-way block lets the box through from the side",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(1.0f, 1.4f, 3.5f, 1.6f, kOneWay);
         },
         6, 0, 30, 0, all, 3.0f, kNear, 1.02f, 2, true},
        {"a one-way platform holds the box standing on it",
         [](CharacterTestScene& s) { s.AddBox(-3.0f, 3.0f, 0.0f, 0.1f, kOneWay); }, 0, 0, 30, 0, all, 0.0f, kNear,
         1.02f, 2, true},
        {"a special body never blocks",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(1.0f, 1.4f, 3.5f, 1.6f, kSpecial);
         },
         6, 0, 30, 0, all, 3.0f, kNear, 1.02f, 2, true},
        // 30 frames of a free fall from rest: 30 x 0.5^2 / 2 = 3.75 down.
        {"collide-with 0 moves exactly by the move, through walls and floors",
         [](CharacterTestScene& s) {
             s.AddBox(-20.0f, 20.0f, 0.0f);
             s.AddBox(1.0f, 20.0f, 5.0f);
         },
         6, 0, 30, 0, 0, 3.0f, kNear, 1.02f - 3.75f, 0, false},
        // One second of free fall: 15 units.
        {"a surface steeper than 75 degrees does not stop the fall", [](CharacterTestScene& s) { AddSlope(s, 80.0f); },
         0, 0, 60, 0, all, 0.0f, kNear, 1.02f - 15.0f, 0, false},
        {"a 60 degree surface does", [](CharacterTestScene& s) { AddSlope(s, 60.0f); }, 0, 0, 60, 0, all, 0.0f,
         kAbove, -5.0f, -1, false},
        {"a locked y keeps the height whatever the move", ground, 3, 10, 30, qmPhysicsCharacterController::kLock_Y, all,
         1.5f, kNear, 1.02f, -1, false},
    };
    SweepMasks masks;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CharacterTestScene s;
        row.build(s);
        qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, row.collideWith);
        c->AddControllerFlags(row.locks);
        c->SetAcceleration(qmVec(0.0f, kCtlGravity, 0.0f));
        c->SetVelocity(qmVec(row.vx, row.vy, 0.0f));
        bool grounded = true;
        for (int i = 0; i < row.frames; ++i) {
            s.Frame();
            grounded = grounded && c->IsOnGround();
            if (row.locks & qmPhysicsCharacterController::kLock_Y)
                EXPECT_FLOAT_EQ(CharacterTestScene::PositionOf(c).y, 1.02f);
        }
        const qmVec p = CharacterTestScene::PositionOf(c);
        EXPECT_NEAR(p.x, row.x, 0.01f);
        EXPECT_NEAR(p.z, 0.0f, 1e-4f);
        switch (row.yCheck) {
        case kNear:
            EXPECT_NEAR(p.y, row.y, 0.01f);
            break;
        case kBelow:
            EXPECT_LT(p.y, row.y);
            break;
        case kAbove:
            EXPECT_GT(p.y, row.y);
            break;
        }
        if (row.flags >= 0)
            EXPECT_EQ(c->GetContactFlags(), static_cast<u32>(row.flags));
        if (row.groundedThroughout)
            EXPECT_TRUE(grounded);
    }
}

// The step that walks off a deep drop rises by the step height and reaches
// 1.5 x (step + fall) down; from the next step on there is no ground bit, so
// the box neither rises nor reaches further: it moves by its own move alone.
TEST(qmPhysicsCharacterController, AfterADeepDropTheBoxMovesByItsOwnMoveOnly)
{
    CharacterTestScene s;
    s.AddBox(-20.0f, 1.0f, 0.0f);
    s.AddBox(1.0f, 20.0f, -20.0f);
    qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f);
    c->SetAcceleration(qmVec(0.0f, kCtlGravity, 0.0f));
    c->SetVelocity(qmVec(6.0f, 0.0f, 0.0f));
    int frames = 0;
    f32 yBefore = 0.0f;
    do {
        yBefore = CharacterTestScene::PositionOf(c).y;
        s.Frame();
    } while (c->IsOnGround() && ++frames < 60);
    ASSERT_FALSE(c->IsOnGround());
    // The step that left: up 1, then down 1.5 x (1 + 30 t^2 / 2).
    const f32 t = CharacterTestScene::kStep;
    EXPECT_NEAR(CharacterTestScene::PositionOf(c).y - yBefore, 1.0f - 1.5f * (1.0f + 15.0f * t * t), 0.002f);
    for (int i = 0; i < 5; ++i) {
        const qmVec before = CharacterTestScene::PositionOf(c);
        const f32 vy = c->GetVelocity().y;
        s.Frame();
        SCOPED_TRACE(i);
        EXPECT_NEAR(CharacterTestScene::PositionOf(c).y - before.y, vy * t + 0.5f * kCtlGravity * t * t, 1e-4f);
        EXPECT_FALSE(c->IsOnGround());
    }
}

TEST(qmPhysicsCharacterController, APusherMovesAPushableCrateAndANonPushableOneStopsIt)
{
    struct Row {
        const char* what;
        bool pushable;
        f32 crateX;
        f32 pusherX;
    };
    // One second at 3 units/s; the crate starts 0.04 beyond the pusher's face.
    const Row rows[] = {
        {"a pushable crate moves ahead of the pusher", true, 4.04f, 3.0f},
        {"a crate that is not pushable stops the pusher a skin short", false, 1.04f, 0.02f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CharacterTestScene s;
        s.AddBox(-20.0f, 20.0f, 0.0f);
        qmBoxCharacterComponent* pusher = s.AddCharacter(0.0f, 0.0f);
        qmBoxCharacterComponent* crate = s.AddCharacter(1.04f, 0.0f);
        pusher->SetPushSwitch(true);
        crate->SetControllerFlag(row.pushable);
        EXPECT_EQ(crate->GetControllerFlag(), row.pushable);
        for (qmBoxCharacterComponent* c : {pusher, crate})
            c->SetAcceleration(qmVec(0.0f, kCtlGravity, 0.0f));
        for (int i = 0; i < 60; ++i) {
            pusher->SetVelocity(qmVec(3.0f, pusher->GetVelocity().y, 0.0f));
            s.Frame();
        }
        EXPECT_NEAR(CharacterTestScene::PositionOf(crate).x, row.crateX, 0.06f);
        EXPECT_NEAR(CharacterTestScene::PositionOf(pusher).x, row.pusherX, 0.06f);
        EXPECT_NEAR(CharacterTestScene::PositionOf(crate).y, 1.02f, 0.01f);
        EXPECT_TRUE(crate->IsOnGround());
    }
}

TEST(qmPhysicsCharacterController, APlatformCarriesAPushableRider)
{
    struct Row {
        const char* what;
        bool pushable;
        f32 riderX;
    };
    // Half a second at 3 units/s: the platform (4 wide) moves 1.5.
    const Row rows[] = {
        {"a pushable rider is carried", true, 1.5f},
        {"a rider that is not pushable stays where it stood", false, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CharacterTestScene s;
        s.AddBox(-20.0f, 20.0f, 0.0f);
        qmBoxCharacterComponent* platform = s.AddCharacter(0.0f, 2.0f, qmVec(2.0f, 0.25f, 1.0f));
        qmBoxCharacterComponent* rider = s.AddCharacter(0.0f, 2.0f + 0.52f);
        platform->SetPushSwitch(true);
        rider->SetControllerFlag(row.pushable);
        rider->SetAcceleration(qmVec(0.0f, kCtlGravity, 0.0f));
        platform->SetVelocity(qmVec(3.0f, 0.0f, 0.0f));
        for (int i = 0; i < 30; ++i)
            s.Frame();
        EXPECT_NEAR(CharacterTestScene::PositionOf(platform).x, 1.5f, 1e-3f);
        EXPECT_NEAR(CharacterTestScene::PositionOf(rider).x, row.riderX, 0.03f);
        // Standing on the platform's top (2.52) throughout.
        EXPECT_NEAR(CharacterTestScene::PositionOf(rider).y, 2.52f + 1.02f, 0.02f);
        EXPECT_TRUE(rider->IsOnGround());
    }
}

TEST(qmPhysicsCharacterController, SizeAndPositionReachTheBody)
{
    CharacterTestScene s;
    qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f);
    c->SetPosition(qmVec(1.0f, 2.0f, 3.0f));
    const btVector3 origin = c->GetBody()->getWorldTransform().getOrigin();
    EXPECT_EQ(qmVec(origin.x(), origin.y(), origin.z()), qmVec(1.0f, 2.0f, 3.0f));
    EXPECT_NE(c->GetBody()->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT, 0);
    EXPECT_EQ(c->GetBody()->getUserPointer(), static_cast<qmPhysicsComponent*>(c));
    c->SetSize(1.0f, 2.0f, 0.25f);
    EXPECT_EQ(c->GetSize(), qmVec(1.0f, 2.0f, 0.25f));
    const btVector3 half = c->GetController()->GetShape()->getHalfExtentsWithMargin();
    EXPECT_NEAR(half.x(), 1.0f, 1e-5f);
    EXPECT_NEAR(half.y(), 2.0f, 1e-5f);
    EXPECT_NEAR(half.z(), 0.25f, 1e-5f);
    qmBox box;
    c->GetAabb(box);
    EXPECT_EQ(box.GetMin(), qmVec(0.0f, 0.0f, 2.75f));
    // A size that is not positive is refused and the box kept.
    c->SetSize(0.0f, 1.0f, 1.0f);
    EXPECT_EQ(c->GetSize(), qmVec(1.0f, 2.0f, 0.25f));
}

// ----------------------------------------------------------------- reports

TEST(qmControllerManager, APriorityAbove15IsReportedAndNothingIsListed)
{
    AssertRecorder asserts;
    CharacterTestScene s;
    qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f,
                                                CharacterTestScene::kSolid, 15);
    qmControllerManager& manager = s.scene.GetControllerManager();
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(manager.GetList(15).head->component, c);
    EXPECT_EQ(asserts.Count(), 0u);

    manager.Add(c, 16);
    EXPECT_TRUE(asserts.Saw("priority < QM_CONTROLLER_MANAGER_LIST_COUNT"));
    EXPECT_EQ(manager.GetCount(), 1u);
    asserts.Clear();
    manager.Remove(c, 99);
    EXPECT_TRUE(asserts.Saw("priority < QM_CONTROLLER_MANAGER_LIST_COUNT"));
    EXPECT_EQ(manager.GetCount(), 1u);

    // A controller made with such a priority is reported, driven by no list
    // and still destroyed cleanly.
    asserts.Clear();
    qmBoxCharacterComponent* stray =
        s.AddCharacter(5.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, CharacterTestScene::kSolid, 16);
    EXPECT_TRUE(asserts.Saw("priority < QM_CONTROLLER_MANAGER_LIST_COUNT"));
    EXPECT_NE(stray->GetController(), nullptr);
    EXPECT_EQ(manager.GetCount(), 1u);
    stray->DestroyController();
    EXPECT_EQ(stray->GetController(), nullptr);
    c->DestroyController();
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST(qmControllerManager, RemovingTheMiddleOfAListKeepsItsEnds)
{
    CharacterTestScene s;
    qmBoxCharacterComponent* a = s.AddCharacter(0.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, 1, 3);
    qmBoxCharacterComponent* b = s.AddCharacter(3.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, 1, 3);
    qmBoxCharacterComponent* c = s.AddCharacter(6.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, 1, 3);
    const qmControllerManager::List& list = s.scene.GetControllerManager().GetList(3);
    ASSERT_EQ(list.count, 3u);
    b->DestroyController();
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.head->component, a);
    EXPECT_EQ(list.tail->component, c);
    EXPECT_EQ(list.head->next, list.tail);
    EXPECT_EQ(list.tail->previous, list.head);
}

TEST(qmPhysicsCharacterController, APushWalkStopsAt64Controllers)
{
    struct Row {
        const char* what;
        bool chain;  // else a star: the first linked to every other
    };
    const Row rows[] = {{"a chain of 70", true}, {"a star of 70", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AssertRecorder asserts;
        CharacterTestScene s;
        std::vector<qmPhysicsCharacterController*> all;
        for (int i = 0; i < 70; ++i) {
            qmBoxCharacterComponent* c = s.AddCharacter(static_cast<f32>(i) * 5.0f, 100.0f);
            c->SetControllerFlag(true);
            all.push_back(c->GetController());
        }
        for (int i = 1; i < 70; ++i)
            ASSERT_TRUE((row.chain ? all[i - 1] : all[0])->AddLink(all[i], qmPhysicsCharacterController::kLink_PosX));
        all[0]->SetDesiredMove(qmVec(0.1f, 0.0f, 0.0f));
        all[0]->PushPropagate();
        EXPECT_TRUE(asserts.Saw("controllerCount < 64"));
        int pushed = 0;
        for (int i = 1; i < 70; ++i)
            pushed += all[i]->GetPushDisplacement().x != 0.0f ? 1 : 0;
        // The walk visits the prober and 63 others, then stops.
        EXPECT_EQ(pushed, 63);
        for (int i = 1; i < 70; ++i)
            EXPECT_TRUE(all[i]->GetPushDisplacement().x == 0.0f || all[i]->GetPushDisplacement().x == 0.1f);
    }
}

TEST(qmPhysicsCharacterController, AnEmptyLinkPoolIsReportedAndNoLinkIsMade)
{
    AssertRecorder asserts;
    CharacterTestScene s;
    qmBoxCharacterComponent* a = s.AddCharacter(0.0f, 0.0f);
    qmBoxCharacterComponent* b = s.AddCharacter(5.0f, 0.0f);
    std::vector<qmPhysicsPushContactList::Bucket*> taken;
    const u32 free = qmPhysicsPushContactList::GetFreeCount();
    for (u32 i = 0; i < free; ++i)
        taken.push_back(qmPhysicsPushContactList::Alloc(sizeof(qmPhysicsPushContactList::Bucket), 1));
    EXPECT_EQ(asserts.Count(), 0u);
    EXPECT_EQ(qmPhysicsPushContactList::GetFreeCount(), 0u);
    EXPECT_FALSE(a->GetController()->AddLink(b->GetController(), qmPhysicsCharacterController::kLink_PosX));
    EXPECT_TRUE(asserts.Saw("pBucket"));
    EXPECT_EQ(a->GetController()->GetLinks(), nullptr);
    // A wrong record size or count is refused as well.
    asserts.Clear();
    for (qmPhysicsPushContactList::Bucket* bucket : taken)
        qmPhysicsPushContactList::Free(bucket);
    EXPECT_EQ(qmPhysicsPushContactList::Alloc(8, 1), nullptr);
    EXPECT_TRUE(asserts.Saw("nBytes == sizeof(qmPhysicsPushContactList::Bucket)"));
    EXPECT_EQ(qmPhysicsPushContactList::Alloc(sizeof(qmPhysicsPushContactList::Bucket), 2), nullptr);
    EXPECT_TRUE(asserts.Saw("nCount == 1"));
    EXPECT_EQ(qmPhysicsPushContactList::GetFreeCount(), free);
}

// A run over a course: a 0.4 x 0.9 character (step 0.45) walks onto a ledge
// 0.3 high, off it again, under a one-way platform (its underside 1.1 up),
// jumps at 9 units/s (1.35 high) up through the platform and stands on it,
// walks off its end and on until a wall 2.2 high stops it.
TEST(qmPhysicsCharacterController, ACharacterRunsACourse)
{
    SweepMasks masks;
    CharacterTestScene s;
    s.AddBox(-20.0f, 20.0f, 0.0f);
    s.AddBox(1.5f, 2.5f, 0.3f, 0.15f);
    s.AddBox(3.3f, 4.8f, 1.2f, 0.05f, kOneWay);
    s.AddBox(6.0f, 6.4f, 2.2f, 1.1f);
    const f32 rest = 0.45f + qmPhysicsCharacterController::kSkin;
    qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f, qmVec(0.2f, 0.45f, 0.2f), 0.45f,
                                                CharacterTestScene::kSolid | kOneWay);
    c->SetAcceleration(qmVec(0.0f, kCtlGravity, 0.0f));
    auto walkTo = [&](f32 x, f32 vx, int limit) {
        for (int i = 0; i < limit && CharacterTestScene::PositionOf(c).x < x; ++i) {
            c->SetVelocity(qmVec(vx, c->GetVelocity().y, 0.0f));
            s.Frame();
        }
    };
    walkTo(2.0f, 3.0f, 120);
    EXPECT_NEAR(CharacterTestScene::PositionOf(c).y, 0.3f + rest, 0.01f) << "on the ledge";
    walkTo(4.0f, 3.0f, 120);
    EXPECT_NEAR(CharacterTestScene::PositionOf(c).y, rest, 0.01f) << "under the platform";
    EXPECT_TRUE(c->IsOnGround());
    c->SetVelocity(qmVec(0.0f, 9.0f, 0.0f));
    for (int i = 0; i < 60; ++i)
        s.Frame();
    EXPECT_NEAR(CharacterTestScene::PositionOf(c).y, 1.2f + rest, 0.01f) << "on the platform";
    EXPECT_TRUE(c->IsOnGround());
    walkTo(10.0f, 3.0f, 120);
    const qmVec end = CharacterTestScene::PositionOf(c);
    EXPECT_NEAR(end.x, 6.0f - 0.2f - qmPhysicsCharacterController::kSkin, 0.01f) << "stopped at the wall";
    EXPECT_NEAR(end.y, rest, 0.01f);
    EXPECT_TRUE(c->IsTouchingWall());
}
