// qmRigidBodyComponent's body state: the one-update velocity of AddVelocity,
// pausing (twice) and resuming, impulses and velocity changes (none on a
// static body), SetBoxSize carrying the body's state over, and axis locks
// as Bullet's linear and angular factors.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <string>

#include "math/qmBox.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/DebugOutputCapture.h"
#include "support/MathExpect.h"
#include "support/PhysicsTestBodies.h"

namespace {

const f32 kRigidStep = 1.0f / 60.0f;

// A dynamic unit-half-extent box at the origin of the scene.
PhysicsBodyPtr MakeRigidBox(qmPhysicsScene& scene, bool dynamic = true)
{
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, dynamic));
    EXPECT_TRUE(box && box->HasBody());
    return box;
}

qmVec RigidPosition(const qmRigidBodyComponent& body)
{
    qmVec out;
    body.GetPosition(out);
    return out;
}

qmVec FactorOf(const btVector3& v) { return qmVec(v.x(), v.y(), v.z()); }

}  // namespace

TEST(qmRigidBodyComponent, AddVelocityMovesTheBodyDuringOneUpdateOnly)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr box = MakeRigidBox(scene);
    box->SetPosition(qmVec(1, 2, 3));
    box->AddVelocity(qmVec(1, 0, 0));
    box->AddVelocity(qmVec(0, 2, 0));  // velocities add up until the update
    box->Update(0.5f);
    ExpectVecNear(RigidPosition(*box), qmVec(1.5f, 3, 3));
    box->Update(0.5f);
    ExpectVecNear(RigidPosition(*box), qmVec(1.5f, 3, 3));

    // Paused, the velocity is not taken at all: resuming does not replay it.
    box->Pause();
    box->AddVelocity(qmVec(4, 0, 0));
    box->Update(0.5f);
    box->Resume();
    box->Update(0.5f);
    ExpectVecNear(RigidPosition(*box), qmVec(1.5f, 3, 3));

    // Without a body nothing is kept either.
    qmRigidBodyComponent loose;
    loose.AddVelocity(qmVec(1, 1, 1));
    loose.Update(1.0f);
    ExpectVecNear(RigidPosition(loose), qmVec());
}

TEST(qmRigidBodyComponent, PausingTwiceKeepsTheFirstVelocitiesAndOneResumeRestoresThem)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr box = MakeRigidBox(scene);
    box->SetPosition(qmVec(0, 10, 0));
    box->SetLinearVelocity(qmVec(3, 0, 0));
    box->SetAngularVelocity(qmVec(0, 0, 2));

    box->Pause();
    EXPECT_TRUE(box->IsPaused());
    for (int i = 0; i < 3; ++i) {
        // Gravity builds velocity in the step; the paused update takes it away.
        scene.Step(kRigidStep);
        box->Update(kRigidStep);
        ExpectVecNear(box->GetLinearVelocity(), qmVec());
        ExpectVecNear(box->GetAngularVelocity(), qmVec());
    }
    // A second pause stores nothing: the velocities now are zero.
    box->Pause();
    scene.Step(kRigidStep);
    box->Update(kRigidStep);
    box->Resume();
    EXPECT_FALSE(box->IsPaused());
    ExpectVecNear(box->GetLinearVelocity(), qmVec(3, 0, 0));
    ExpectVecNear(box->GetAngularVelocity(), qmVec(0, 0, 2));
    // Resuming again changes nothing.
    box->SetLinearVelocity(qmVec(0, 1, 0));
    box->Resume();
    ExpectVecNear(box->GetLinearVelocity(), qmVec(0, 1, 0));
}

TEST(qmRigidBodyComponent, VelocityChangesDoNotDependOnMassAndSkipStaticBodies)
{
    qmPhysicsScene scene(nullptr);
    struct ChangeCase {
        const char* name;
        bool dynamic;
        f32 mass;  // 0: as made
        qmVec change;
        qmVec velocity;  // hand-worked: the change itself, or nothing
        bool reported;
    };
    const ChangeCase cases[] = {
        {"mass 1", true, 0.0f, qmVec(2, 0, 0), qmVec(2, 0, 0), false},
        {"mass 4", true, 4.0f, qmVec(0, -1, 3), qmVec(0, -1, 3), false},
        {"mass 0.25", true, 0.25f, qmVec(1, 1, 0), qmVec(1, 1, 0), false},
        {"static", false, 0.0f, qmVec(2, 0, 0), qmVec(), true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsBodyPtr box = MakeRigidBox(scene, c.dynamic);
        if (c.mass != 0.0f)
            box->SetMass(c.mass);
        DebugOutputCapture output;
        box->ApplyVelocityChange(c.change, qmVec());
        ExpectVecNear(box->GetLinearVelocity(), c.velocity, 1e-5f);
        EXPECT_EQ(output.Text().find("qmRigidBodyComponent::ApplyVelocityChange(ERROR)") != std::string::npos,
                  c.reported);
        ExpectVecNear(box->GetAngularVelocity(), qmVec());
    }

    // An impulse does depend on the mass: 4 units on mass 4 is 1 unit/s; off
    // the centre it turns the box as well.
    PhysicsBodyPtr heavy = MakeRigidBox(scene);
    heavy->SetMass(4.0f);
    heavy->ApplyImpulse(qmVec(4, 0, 0), qmVec());
    ExpectVecNear(heavy->GetLinearVelocity(), qmVec(1, 0, 0));
    ExpectVecNear(heavy->GetAngularVelocity(), qmVec());
    heavy->ApplyImpulse(qmVec(4, 0, 0), qmVec(0, 0.5f, 0));
    ExpectVecNear(heavy->GetLinearVelocity(), qmVec(2, 0, 0));
    // Turning about -z (the push above the centre tips it forwards).
    EXPECT_LT(heavy->GetAngularVelocity().z, 0.0f);
}

TEST(qmRigidBodyComponent, SetBoxSizeRebuildsTheBoxAndCarriesItsStateOver)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr box = MakeRigidBox(scene);
    const qmQuaternion turn = qmQuaternion::FromAxisAngle(kHalfPi, qmVec(0, 0, 1));
    box->SetOrientation(turn);
    box->SetPosition(qmVec(5, 6, 7));
    box->SetLinearVelocity(qmVec(1, 2, 3));
    box->SetAngularVelocity(qmVec(0, 0.5f, 0));
    box->SetAngularDamping(0.3f);
    box->SetFriction(0.7f);
    box->SetRestitution(0.2f);
    box->SetMass(3.0f);
    box->SetCollisionMask(qmCollisionMask(1ull << 40, 0x6));
    box->SetAxisLockFlags(qmRigidBodyComponent::kAxisLock_LinearZ);

    ASSERT_TRUE(box->SetBoxSize(1, 2, 3));
    btRigidBody* body = box->GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->getBroadphaseHandle() != nullptr);  // in the world
    EXPECT_EQ(body->getUserPointer(), box.get());
    // Turned a quarter about z: the x and y sizes swap in the bounds.
    qmBox bounds;
    box->GetAabb(bounds);
    ExpectVecNear(bounds.GetMin(), qmVec(3, 5, 4), 1e-4f);
    ExpectVecNear(bounds.GetMax(), qmVec(7, 7, 10), 1e-4f);
    qmQuaternion orientation;
    box->GetOrientation(orientation);
    ExpectSameRotation(orientation, turn, 1e-5f);
    ExpectVecNear(box->GetLinearVelocity(), qmVec(1, 2, 3));
    ExpectVecNear(box->GetAngularVelocity(), qmVec(0, 0.5f, 0));
    EXPECT_FLOAT_EQ(body->getAngularDamping(), 0.3f);
    EXPECT_FLOAT_EQ(body->getFriction(), 0.7f);
    EXPECT_FLOAT_EQ(body->getRestitution(), 0.2f);
    // Not static: mass 1 whatever it was.
    EXPECT_FLOAT_EQ(box->GetMass(), 1.0f);
    EXPECT_FALSE(box->IsStatic());
    EXPECT_EQ(box->GetCollideAs(), 1ull << 40);
    EXPECT_EQ(box->GetCollideWith(), 0x6u);
    ExpectVecNear(FactorOf(body->getLinearFactor()), qmVec(1, 1, 0));
    // It still falls under the scene's gravity.
    ExpectVecNear(box->GetGravity(), qmVec(0, qmPhysicsScene::kGravityY, 0));

    // A weightless body stays weightless; a static one stays static.
    box->ClearGravity();
    ASSERT_TRUE(box->SetBoxSize(0.5f, 0.5f, 0.5f));
    ExpectVecNear(box->GetGravity(), qmVec());
    PhysicsBodyPtr fixed = MakeRigidBox(scene, false);
    ASSERT_TRUE(fixed->SetBoxSize(2, 2, 2));
    EXPECT_TRUE(fixed->IsStatic());
    EXPECT_EQ(fixed->GetMass(), 0.0f);

    // A size that is not positive is reported and changes nothing.
    DebugOutputCapture output;
    btRigidBody* kept = box->GetBody();
    EXPECT_FALSE(box->SetBoxSize(1, 0, 1));
    EXPECT_FALSE(box->SetBoxSize(-1, 1, 1));
    EXPECT_NE(output.Text().find("qmRigidBodyComponent::SetBoxSize(ERROR)"), std::string::npos);
    EXPECT_EQ(box->GetBody(), kept);
    box->GetAabb(bounds);
    ExpectVecNear(bounds.GetMax() - bounds.GetMin(), qmVec(1, 1, 1), 1e-4f);
}

TEST(qmRigidBodyComponent, AxisLocksBecomeFactorsAndHoldTheBodyOnItsAxes)
{
    qmPhysicsScene scene(nullptr);
    using R = qmRigidBodyComponent;
    struct LockCase {
        u32 bits;
        qmVec linear;
        qmVec angular;
    };
    const LockCase cases[] = {
        {0, qmVec(1, 1, 1), qmVec(1, 1, 1)},
        {R::kAxisLock_LinearX, qmVec(0, 1, 1), qmVec(1, 1, 1)},
        {R::kAxisLock_LinearY | R::kAxisLock_LinearZ, qmVec(1, 0, 0), qmVec(1, 1, 1)},
        {R::kAxisLock_AngularX, qmVec(1, 1, 1), qmVec(0, 1, 1)},
        {R::kAxisLock_AngularY | R::kAxisLock_AngularZ, qmVec(1, 1, 1), qmVec(1, 0, 0)},
        {0x3F, qmVec(0, 0, 0), qmVec(0, 0, 0)},
    };
    PhysicsBodyPtr box = MakeRigidBox(scene);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.bits);
        box->ClearAxisLockFlags(0x3F);
        box->SetAxisLockFlags(c.bits);
        EXPECT_EQ(box->GetAxisLockFlags(), c.bits);
        ExpectVecNear(FactorOf(box->GetBody()->getLinearFactor()), c.linear);
        ExpectVecNear(FactorOf(box->GetBody()->getAngularFactor()), c.angular);
    }
    // Clearing one bit frees that axis only.
    box->ClearAxisLockFlags(R::kAxisLock_LinearY);
    EXPECT_EQ(box->GetAxisLockFlags(), 0x3Fu & ~static_cast<u32>(R::kAxisLock_LinearY));
    ExpectVecNear(FactorOf(box->GetBody()->getLinearFactor()), qmVec(0, 1, 0));

    // Under gravity and a sideways push, a body locked on y and in rotation
    // slides along x and neither falls nor turns.
    PhysicsBodyPtr slider = MakeRigidBox(scene);
    slider->SetPosition(qmVec(0, 5, 0));
    slider->SetAxisLockFlags(R::kAxisLock_LinearY | R::kAxisLock_AllAngular);
    slider->ApplyImpulse(qmVec(1, 0, 0), qmVec(0, 0.5f, 0));
    for (int i = 0; i < 30; ++i)
        scene.Step(kRigidStep);
    const qmVec at = RigidPosition(*slider);
    EXPECT_NEAR(at.y, 5.0f, 1e-4f);
    EXPECT_NEAR(at.x, 0.5f, 0.02f);  // 1 unit/s for half a second
    ExpectVecNear(slider->GetAngularVelocity(), qmVec());
    // Freed, it falls.
    slider->ClearAxisLockFlags(R::kAxisLock_LinearY);
    for (int i = 0; i < 10; ++i)
        scene.Step(kRigidStep);
    EXPECT_LT(RigidPosition(*slider).y, 4.9f);

    // A pushable crate keeps its rotation and its lane (z) locked.
    PhysicsBodyPtr crate = MakeRigidBox(scene);
    crate->SetPushable(true);
    EXPECT_TRUE(crate->IsPushable());
    ExpectVecNear(FactorOf(crate->GetBody()->getLinearFactor()), qmVec(1, 1, 0));
    ExpectVecNear(FactorOf(crate->GetBody()->getAngularFactor()), qmVec(0, 0, 0));
    crate->SetPushable(false);
    ExpectVecNear(FactorOf(crate->GetBody()->getAngularFactor()), qmVec(1, 1, 1));
}
