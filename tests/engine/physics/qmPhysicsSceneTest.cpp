// qmPhysicsScene: construction values, falling and static bodies, the level
// mesh a box comes to rest on, the two-sided contact dispatch, and a step
// shorter than the fixed substep still answering queries and contacts.
#include <gtest/gtest.h>

#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "math/qmSphere.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmSceneQuery.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"

namespace {

// Checks qmPhysicsScene as a whole: the gravity, margin and solver settings of a new scene, and
// how the bodies it creates fall or stay. It also covers a static triangle mesh a box settles on
// and how each Bullet contact point reaches both components. Queued entity queries and contacts
// must still be served by a step shorter than the fixed substep. Bodies come from the scene's
// Create calls into PhysicsBodyPtr, declared after the scene so they are released first, except
// where a test deletes the scene on purpose. The component's GetPosition lags the Bullet body's
// world transform by one step.
const f32 kSceneStep = 1.0f / 60.0f;

// The demo level's ground slab: top at y = 0.62.
const f32 kSceneGroundTop = 0.62f;

}  // namespace

// Gravity -30 is the figure the fall distances in both test files are worked from.
TEST(qmPhysicsScene, IsBuiltWithItsFixedValues)
{
    qmPhysicsScene scene(nullptr);
    EXPECT_TRUE(scene.IsEnabled());
    const qmVec gravity = scene.GetGravity();
    EXPECT_EQ(gravity.x, 0.0f);
    EXPECT_EQ(gravity.y, -30.0f);
    EXPECT_EQ(gravity.z, 0.0f);
    EXPECT_FLOAT_EQ(scene.GetCollisionMargin(), 0.04f);
    ASSERT_NE(scene.GetWorld(), nullptr);
    EXPECT_EQ(scene.GetWorld()->getSolverInfo().m_numIterations, 20);

    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->GetShape()->getMargin(), 0.04f);
    // The user pointer leads from the Bullet body back to its component; the bare body in a later
    // test has none, and its contacts are not handed out.
    EXPECT_EQ(box->GetBody()->getUserPointer(), box.get());
    // Bullet runs its contact-added callback only for pairs where at least one body carries this
    // flag.
    EXPECT_NE(box->GetBody()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
    EXPECT_TRUE(box->IsType(qmRigidBodyComponent::GetStaticTypeId()));
    EXPECT_TRUE(box->IsType(qmPhysicsComponent::GetStaticTypeId()));
    EXPECT_FALSE(box->IsType(nullptr));
    EXPECT_TRUE(IsPhysicsBodyComponent(box.get()));
    // Bullet's own filter passes everything: the masks decide.
    EXPECT_EQ(box->GetBody()->getBroadphaseHandle()->m_collisionFilterGroup, -1);
    EXPECT_EQ(box->GetBody()->getBroadphaseHandle()->m_collisionFilterMask, -1);
}

TEST(qmPhysicsScene, ADynamicBodyFallsAtThirtyAndAStaticOneStays)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr falling(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    PhysicsBodyPtr fixed(scene.CreateSphereBody(nullptr, 0.5f, false));
    falling->SetPosition(qmVec(0.0f, 100.0f, 0.0f));
    fixed->SetPosition(qmVec(10.0f, 100.0f, 0.0f));
    const int steps = 30;
    for (int i = 0; i < steps; ++i)
        scene.Step(kSceneStep);
    // Half a second of free fall, integrated step by step: v = -30 t and
    // y = 100 - 30 h^2 (1 + 2 + ... + n). The motion state the component
    // reads is Bullet's interpolated one, a step behind the body.
    const f32 h = kSceneStep;
    // v = -30 x 30/60 = -15.
    EXPECT_NEAR(falling->GetLinearVelocity().y, -30.0f * h * steps, 1e-3f);
    // y = 100 - 30/3600 x 465 = 96.125. Semi-implicit Euler adds each step's new velocity, hence
    // the sum 1 + ... + 30.
    EXPECT_NEAR(falling->GetBody()->getWorldTransform().getOrigin().y(),
                100.0f - 30.0f * h * h * (steps * (steps + 1) / 2), 1e-3f);
    qmVec position;
    falling->GetPosition(position);
    // One step behind: 100 - 30/3600 x 435 = 96.375.
    EXPECT_NEAR(position.y, 100.0f - 30.0f * h * h * ((steps - 1) * steps / 2), 1e-3f);

    fixed->GetPosition(position);
    EXPECT_EQ(position.y, 100.0f);
    EXPECT_EQ(fixed->GetBody()->getInvMass(), 0.0f);
    // The engine reports a static body as kinematic as well.
    EXPECT_TRUE(fixed->IsKinematic());
    EXPECT_TRUE(fixed->GetBody()->isStaticObject());
}

TEST(qmPhysicsScene, ABoxDroppedOnTheLevelMeshComesToRest)
{
    qmPhysicsScene scene(nullptr);
    PhysicsTestSlab slab(kSceneGroundTop, -170.0f, 170.0f, -2.5f, 0.5f);
    // Level collision collides with every category; the box with level
    // geometry (bit 0) and other boxes (bit 1).
    PhysicsBodyPtr ground(scene.CreateStaticMesh(nullptr, slab.Mesh(), qmCollisionMask(1, ~0ull), 0.0f, false));
    ASSERT_TRUE(ground);
    EXPECT_NE(ground->GetBody()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
    const f32 half = 0.125f;
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, half, half, half, true));
    box->SetCollisionMask(qmCollisionMask(2, 3));
    box->SetPosition(qmVec(3.0f, 2.4f, -1.4f));
    // 180 steps, three seconds, to fall and settle.
    for (int i = 0; i < 180; ++i)
        scene.Step(kSceneStep);
    qmVec position;
    box->GetPosition(position);
    // Resting y is the slab top plus the half extent: 0.62 + 0.125 = 0.745.
    EXPECT_NEAR(position.y, kSceneGroundTop + half, 0.02f);
    EXPECT_NEAR(position.x, 3.0f, 0.02f);
    EXPECT_LT(std::fabs(box->GetLinearVelocity().y), 0.05f);
}

TEST(qmPhysicsScene, ABadMeshIsRefusedWithItsReason)
{
    qmPhysicsScene scene(nullptr);
    DebugOutputCapture output;
    PhysicsTestSlab slab(0.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    // Index 7 is the second index of triangle 2 (7 / 3 = 2, counting from 0); the slab's eight
    // vertices are numbered 0 to 7.
    slab.indices[7] = 8;  // one past the last vertex
    EXPECT_EQ(scene.CreateStaticMesh(nullptr, slab.Mesh(), qmCollisionMask(1, 1), 0.0f, false), nullptr);
    EXPECT_NE(output.Text().find("qmPhysicsScene::CreateStaticMesh(ERROR) triangle 2 names vertex 8 of 8"),
              std::string::npos)
        << output.Text();
    // An empty mesh and a zero half extent are refused as well.
    EXPECT_EQ(scene.CreateStaticMesh(nullptr, qmStaticCollisionMesh(), qmCollisionMask(1, 1), 0.0f, false), nullptr);
    EXPECT_EQ(scene.CreateBoxBody(nullptr, 1.0f, 0.0f, 1.0f, true), nullptr);
    // None of the refused calls left an object in the world.
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 0);
}

TEST(qmPhysicsScene, EachContactPointGivesTwoOppositeCalls)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr ground(scene.CreateBoxBody(nullptr, 5.0f, 0.5f, 5.0f, false));
    ground->SetCollisionMask(qmCollisionMask(1, 1));
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    box->SetCollisionMask(qmCollisionMask(1, 1));
    // The box's bottom at 0.48 is below the ground's top at 0.5, so they touch on the first step.
    box->SetPosition(qmVec(0.0f, 0.98f, 0.0f));
    // Both sides in one log, in call order.
    PhysicsContactLog log;
    log.Listen(ground.get());
    log.Listen(box.get());
    scene.Step(kSceneStep);

    btDispatcher* dispatcher = scene.GetWorld()->getDispatcher();
    int points = 0;
    for (int m = 0; m < dispatcher->getNumManifolds(); ++m)
        points += dispatcher->getManifoldByIndexInternal(m)->getNumContacts();
    ASSERT_GT(points, 0);
    // Each manifold point gives exactly two calls, one per side, adjacent in the log.
    ASSERT_EQ(log.contacts.size(), static_cast<size_t>(2 * points));
    for (size_t i = 0; i < log.contacts.size(); i += 2) {
        const qmPhysicsContact& first = log.contacts[i];
        const qmPhysicsContact& second = log.contacts[i + 1];
        EXPECT_EQ(first.thisComponent, second.otherComponent);
        EXPECT_EQ(first.otherComponent, second.thisComponent);
        EXPECT_NE(first.thisComponent, first.otherComponent);
        EXPECT_EQ(first.normal.x, -second.normal.x);
        EXPECT_EQ(first.normal.y, -second.normal.y);
        EXPECT_EQ(first.normal.z, -second.normal.z);
        EXPECT_NEAR(std::fabs(first.normal.y), 1.0f, 1e-3f);
        EXPECT_EQ(first.distance, second.distance);
        EXPECT_EQ(first.pointOnThis.y, second.pointOnOther.y);
        EXPECT_EQ(first.pointOnOther.y, second.pointOnThis.y);
        EXPECT_EQ(first.lifetime, second.lifetime);
        // The normal points from the other body towards this one.
        const f32 towards = first.thisComponent == box.get() ? 1.0f : -1.0f;
        EXPECT_NEAR(first.normal.y, towards, 1e-3f);
    }
}

TEST(qmPhysicsScene, ABodyWithoutAComponentGetsNoCallOnEitherSide)
{
    qmPhysicsScene scene(nullptr);
    btBoxShape shape(btVector3(5.0f, 0.5f, 5.0f));
    // Mass 0 and no motion state give a static body. Added straight to the world, it has no
    // component and a null user pointer.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &shape);
    btRigidBody bare(info);
    scene.GetWorld()->addRigidBody(&bare, -1, -1);
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    box->SetCollisionMask(qmCollisionMask(1, 1));
    box->SetPosition(qmVec(0.0f, 0.98f, 0.0f));
    PhysicsContactLog log;
    log.Listen(box.get());
    for (int i = 0; i < 3; ++i)
        scene.Step(kSceneStep);
    EXPECT_TRUE(log.contacts.empty());
    // The bare body still holds the box up: the pair exists, only its
    // contacts are not handed out.
    qmVec position;
    box->GetPosition(position);
    EXPECT_GT(position.y, 0.9f);
    // Removed before the body and shape go out of scope, since the world holds raw pointers to
    // them.
    scene.GetWorld()->removeRigidBody(&bare);
}

TEST(qmPhysicsScene, AStepShorterThanTheSubstepStillAnswersQueriesAndContacts)
{
    qmPhysicsScene scene(nullptr);
    qmSceneQuery sceneQuery(&scene);
    PhysicsBodyPtr ground(scene.CreateBoxBody(nullptr, 5.0f, 0.5f, 5.0f, false));
    ground->SetCollisionMask(qmCollisionMask(1, 1));
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    box->SetCollisionMask(qmCollisionMask(1, 1));
    box->SetPosition(qmVec(0.0f, 0.98f, 0.0f));
    // The first querier registered is answered first.
    qmEntityQuerier first(nullptr, &sceneQuery);
    qmEntityQuerier second(nullptr, &sceneQuery);
    ASSERT_EQ(scene.GetEntityQueriers().GetSize(), 2u);
    EXPECT_EQ(scene.GetEntityQueriers().GetHead()->GetData(), &first);
    // The first step brings box and ground into contact before the log listens.
    scene.Step(kSceneStep);

    PhysicsContactLog log;
    log.Listen(box.get());
    qmVec before;
    box->GetPosition(before);
    // Zero now, because the query is queued and answered on the next step; the sphere lies inside
    // the box.
    EXPECT_EQ(first.QuerySphere(qmSphere(0.0f, 1.0f, 0.0f, 0.25f), qmCollisionMask(1, 1), 5), 0u);
    // A quarter of the usual step, and it must still serve the query and report contacts.
    scene.Step(1.0f / 240.0f);
    EXPECT_EQ(first.GetPendingCount(), 0u);
    ASSERT_EQ(first.GetResultCount(), 1u);
    EXPECT_FALSE(log.contacts.empty());
    // The removed querier is no longer answered.
    scene.RemoveEntityQuerier(&second);
    EXPECT_EQ(scene.GetEntityQueriers().GetSize(), 1u);
    second.QuerySphere(qmSphere(0.0f, 1.0f, 0.0f, 0.25f), qmCollisionMask(1, 1), 6);
    scene.Step(1.0f / 240.0f);
    // Still pending, because a removed querier is not served.
    EXPECT_EQ(second.GetPendingCount(), 1u);
}

TEST(qmPhysicsScene, RemoveBodyTakesItOutOfTheWorldAndTheComponentFreesIt)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    PhysicsBodyPtr ball(scene.CreateSphereBody(nullptr, 0.5f, true));
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 2);
    // The Bullet body leaves the world but stays with the component; the second call finds nothing
    // to remove.
    scene.RemoveBody(box.get());
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 1);
    EXPECT_TRUE(box->HasBody());
    scene.RemoveBody(box.get());  // again: nothing
    // Releasing the component also removes its body from the world.
    ball.reset();
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 0);
}

TEST(qmPhysicsScene, ASceneDestroyedBeforeItsBodiesLetsThemGoSafely)
{
    DebugOutputCapture output;
    // Made on g_physicsHeap so it can be deleted while the box still lives.
    qmPhysicsScene* scene = QM_NEW(g_physicsHeap) qmPhysicsScene(nullptr);
    PhysicsBodyPtr box(scene->CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    QM_DELETE(scene);
    EXPECT_NE(output.Text().find("qmPhysicsScene::~qmPhysicsScene(WARNING) 1 bodies are still in the world"),
              std::string::npos)
        << output.Text();
    // The box is detached from the scene but keeps its Bullet body.
    EXPECT_EQ(box->GetScene(), nullptr);
    EXPECT_TRUE(box->HasBody());
    // The component still works on its own body and frees it.
    box->SetCollisionMask(qmCollisionMask(1, 1));
    box->SetPosition(qmVec(1.0f, 2.0f, 3.0f));
    box.reset();
}

TEST(qmRigidBodyComponent, PendingVelocityMovesOnceAndPauseKeepsTheFirstVelocities)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, false));
    box->AddVelocity(qmVec(1.0f, 0.0f, 0.0f));
    // Pending velocities add: (1, 0, 0) + (1, 2, 0) = (2, 2, 0), and Update(0.5) moves the static
    // box by (1, 1, 0).
    box->AddVelocity(qmVec(1.0f, 2.0f, 0.0f));
    box->Update(0.5f);
    qmVec position;
    box->GetPosition(position);
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.y, 1.0f);
    box->Update(0.5f);
    box->GetPosition(position);
    EXPECT_FLOAT_EQ(position.x, 1.0f) << "the pending velocity was used up";

    PhysicsBodyPtr ball(scene.CreateSphereBody(nullptr, 0.5f, true));
    ball->SetLinearVelocity(qmVec(3.0f, 0.0f, 0.0f));
    ball->Pause();
    ball->SetLinearVelocity(qmVec(7.0f, 0.0f, 0.0f));
    ball->Pause();  // again: keeps the first velocities
    ball->Update(kSceneStep);
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f) << "paused: zeroed each update";
    ball->Resume();
    // Resume restores the 3 stored by the first Pause, not the 7 set later.
    EXPECT_EQ(ball->GetLinearVelocity().x, 3.0f);
    EXPECT_FALSE(ball->IsPaused());
    ball->Resume();  // not paused: nothing
    EXPECT_EQ(ball->GetLinearVelocity().x, 3.0f);
}
