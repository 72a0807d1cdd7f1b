// qmPhysicsJoint: each joint type holding a hanging body in a real scene, a
// hinge swinging about its axis to its limit, point-to-point pivots with and
// without body B, angular limits normalised, disabled collisions between the
// joined bodies, the unknown type and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <btBulletDynamicsCommon.h>

#include "memory/qmMemory.h"
#include "physics/qmPhysicsJoint.h"
#include "physics/qmPhysicsScene.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"

namespace {

// Drives qmPhysicsJoint::Create against a live qmPhysicsScene. Each result is checked through the
// joint's own accessors and also directly in the Bullet world and constraint. HangingPair supplies
// a static anchor and a dynamic load, and HangingJoint fills a qmJointDesc for one type so both
// bodies meet at world (0, 9, 0). The scene is stepped at a fixed 1/60 s before positions are read
// from the Bullet bodies. The descriptor holds raw body pointers, so bodies are made first; each
// JointPtr is declared after its scene and bodies and so is destroyed before them.
const f32 kJointStep = 1.0f / 60.0f;
const f32 kJointPi = 3.14159265358979f;

// Frees a joint through QM_DELETE rather than plain delete. Scope exit and reset() both go through
// it, and that is what takes the constraint out in the destruction and disabled-collision tests.
struct JointDeleter {
    void operator()(qmPhysicsJoint* joint) const { QM_DELETE(joint); }
};
using JointPtr = std::unique_ptr<qmPhysicsJoint, JointDeleter>;

// Sixty calls make one simulated second; the fall distances worked out in the comments below
// assume this step.
void StepJointScene(qmPhysicsScene& scene, int steps)
{
    for (int i = 0; i < steps; ++i)
        scene.Step(kJointStep);
}

// Reads the Bullet body's world transform rather than the component's GetPosition, which lags one
// step, so checks see the pose after the latest step.
btVector3 JointBodyOrigin(const qmRigidBodyComponent& body) { return body.GetBody()->getWorldTransform().getOrigin(); }

// A local point of a body in world space.
btVector3 JointBodyPoint(const qmRigidBodyComponent& body, const btVector3& local)
{
    return body.GetBody()->getWorldTransform() * local;
}

// Fills a three-float array in x, y, z order, the layout qmJointDesc uses for pivots, axes and
// limits.
void SetJointVector(f32 out[3], f32 x, f32 y, f32 z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// An anchor (static, at (0, 10, 0)) and a dynamic box hanging two units
// under it; every joint below meets at (0, 9, 0), one unit from each.
struct HangingPair {
    // Both boxes have half extents 0.25, and the last flag picks dynamic (true) or static (false).
    // The anchor spans y 9.75 to 10.25 and the load 7.75 to 8.25, so they start apart and only the
    // joint holds the load.
    explicit HangingPair(qmPhysicsScene& scene)
        : anchor(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, false)),
          load(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, true))
    {
        anchor->SetPosition(qmVec(0.0f, 10.0f, 0.0f));
        load->SetPosition(qmVec(0.0f, 8.0f, 0.0f));
    }
    PhysicsBodyPtr anchor;
    PhysicsBodyPtr load;
};

// Point-to-point pivots are local to each body, the hinge pivot and axis are in world space, and
// the framed types take local frames. Any type value other than the first two falls into the
// framed branch, and any that is neither six-dof nor slider gets the cone-twist block.
qmJointDesc HangingJoint(const HangingPair& pair, u32 type)
{
    qmJointDesc desc;
    desc.bodyA = pair.anchor.get();
    desc.bodyB = pair.load.get();
    desc.type = type;
    switch (type) {
    case qmJointType_PointToPoint:
        // Value-initialising the block first leaves every field not set below at its default.
        desc.pointToPoint = qmJointDesc::PointToPoint{};
        // (0, -1, 0) under the anchor and (0, 1, 0) over the load are both world (0, 9, 0) at the
        // start, so the joint begins unstrained.
        SetJointVector(desc.pointToPoint.pivotInA, 0.0f, -1.0f, 0.0f);
        SetJointVector(desc.pointToPoint.pivotInB, 0.0f, 1.0f, 0.0f);
        desc.pointToPoint.tau = 0.3f;
        desc.pointToPoint.damping = 1.0f;
        break;
    case qmJointType_Hinge:
        desc.hinge = qmJointDesc::Hinge{};
        // Given in world space; Create carries the pivot and axis into each body's frame, as the
        // hinge-axis test checks.
        SetJointVector(desc.hinge.pivot, 0.0f, 9.0f, 0.0f);
        SetJointVector(desc.hinge.axis, 0.0f, 0.0f, 1.0f);
        desc.hinge.lowerLimit = -1.0f;
        desc.hinge.upperLimit = 1.0f;
        desc.hinge.limitSoftness = 0.9f;
        desc.hinge.biasFactor = 0.3f;
        desc.hinge.relaxationFactor = 1.0f;
        break;
    default:
        // Frames: one unit under the anchor, one unit over the load.
        desc.framed.frameA.SetTranslation(qmVec(0.0f, -1.0f, 0.0f));
        desc.framed.frameB.SetTranslation(qmVec(0.0f, 1.0f, 0.0f));
        if (type == qmJointType_SixDof) {
            desc.framed.sixDof = qmJointDesc::SixDof{};  // every axis locked
        } else if (type == qmJointType_Slider) {
            desc.framed.slider = qmJointDesc::Slider{};
            desc.framed.slider.lowerLinearLimit = -0.5f;  // slides along x only
            desc.framed.slider.upperLinearLimit = 0.5f;
        } else {
            desc.framed.coneTwist = qmJointDesc::ConeTwist{0.5f, 0.5f, 0.5f, 1.0f, 0.3f, 1.0f};
        }
        break;
    }
    return desc;
}

}  // namespace

// Each case gets its own scene with a joined pair and an unjoined pair. Moving the unjoined load
// to x = 20 keeps it clear of the rest, and its fall shows gravity acted over the same steps.
TEST(qmPhysicsJoint, EachTypeHoldsAHangingBodyWhereAFreeOneFalls)
{
    struct Case {
        u32 type;
        int bulletType;
    };
    // Each engine type is paired with the Bullet constraint class it must produce, checked through
    // getConstraintType.
    const Case cases[] = {
        {qmJointType_PointToPoint, POINT2POINT_CONSTRAINT_TYPE}, {qmJointType_SixDof, D6_CONSTRAINT_TYPE},
        {qmJointType_Hinge, HINGE_CONSTRAINT_TYPE},              {qmJointType_Slider, SLIDER_CONSTRAINT_TYPE},
        {qmJointType_ConeTwist, CONETWIST_CONSTRAINT_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh scene per case keeps the world at one constraint, so index 0 below is this
        // joint.
        qmPhysicsScene scene(nullptr);
        HangingPair pair(scene);
        HangingPair unjoined(scene);
        unjoined.load->SetPosition(qmVec(20.0f, 8.0f, 0.0f));
        JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, HangingJoint(pair, c.type)));
        ASSERT_TRUE(joint);
        EXPECT_TRUE(joint->HasBody());
        EXPECT_TRUE(joint->IsType(qmPhysicsComponent::GetStaticTypeId()));
        EXPECT_EQ(joint->GetBodyA(), pair.anchor.get());
        EXPECT_EQ(joint->GetBodyB(), pair.load.get());
        EXPECT_EQ(joint->GetScene(), &scene);
        // ASSERT, because getConstraint(0) on an empty constraint array would be out of range.
        ASSERT_EQ(scene.GetWorld()->getNumConstraints(), 1);
        btTypedConstraint* constraint = scene.GetWorld()->getConstraint(0);
        EXPECT_EQ(constraint, joint->GetConstraint());
        EXPECT_EQ(constraint->getConstraintType(), c.bulletType);
        EXPECT_EQ(&constraint->getRigidBodyA(), pair.anchor->GetBody());
        EXPECT_EQ(&constraint->getRigidBodyB(), pair.load->GetBody());

        StepJointScene(scene, 60);
        // A second of free fall at 30 units/s^2 takes the free body some 15
        // units down; the joined one stays under its anchor.
        EXPECT_LT(JointBodyOrigin(*unjoined.load).y(), -5.0f);
        const btVector3 held = JointBodyOrigin(*pair.load);
        EXPECT_NEAR(held.x(), 0.0f, 0.05f);
        EXPECT_NEAR(held.y(), 8.0f, 0.1f);
        EXPECT_NEAR(held.z(), 0.0f, 0.05f);
    }
}

TEST(qmPhysicsJoint, AHingedBodySwingsAboutItsAxisAndStopsAtItsLimit)
{
    // A bar's end pinned to a static post at (0, 10, 0) about z, starting
    // level; it swings down until its limit of 0.5 rad either way.
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr post(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, false));
    PhysicsBodyPtr bar(scene.CreateBoxBody(nullptr, 0.5f, 0.1f, 0.1f, true));
    post->SetPosition(qmVec(0.0f, 10.0f, 0.0f));
    // The bar's centre sits two units along +x from the pivot, and that sets the radius checked
    // while it swings.
    bar->SetPosition(qmVec(2.0f, 10.0f, 0.0f));
    qmJointDesc desc;
    desc.bodyA = post.get();
    desc.bodyB = bar.get();
    desc.type = qmJointType_Hinge;
    desc.hinge = qmJointDesc::Hinge{};
    SetJointVector(desc.hinge.pivot, 0.0f, 10.0f, 0.0f);
    SetJointVector(desc.hinge.axis, 0.0f, 0.0f, 1.0f);
    desc.hinge.lowerLimit = -0.5f;
    desc.hinge.upperLimit = 0.5f;
    desc.hinge.limitSoftness = 0.9f;
    desc.hinge.biasFactor = 0.3f;
    desc.hinge.relaxationFactor = 1.0f;
    JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, desc));
    ASSERT_TRUE(joint);
    // The cast rests on Create making a btHingeConstraint for this type, which the first test
    // checks through getConstraintType.
    btHingeConstraint* hinge = static_cast<btHingeConstraint*>(joint->GetConstraint());
    // The world pivot lies at (-2, 0, 0) in the bar's frame, the origin in the
    // post's.
    EXPECT_NEAR(hinge->getBFrame().getOrigin().x(), -2.0f, 1e-5f);
    EXPECT_NEAR(hinge->getAFrame().getOrigin().length(), 0.0f, 1e-5f);

    // While it swings it turns about z only: two units from the pivot, z 0.
    for (int i = 0; i < 20; ++i) {
        scene.Step(kJointStep);
        const btVector3 at = JointBodyOrigin(*bar);
        // Radius 2 within 0.05 on every step, so a stretching joint fails here and not only at
        // rest.
        EXPECT_NEAR((at - btVector3(0.0f, 10.0f, 0.0f)).length(), 2.0f, 0.05f);
        EXPECT_NEAR(at.z(), 0.0f, 1e-3f);
    }
    // After a third of a second the bar must be at least 0.1 below level, which shows the per-step
    // checks above were made on a moving body.
    EXPECT_LT(JointBodyOrigin(*bar).y(), 9.9f);

    StepJointScene(scene, 160);
    // At rest on the limit: 0.5 rad under the level, at
    // (2 cos 0.5, 10 - 2 sin 0.5) = (1.755, 9.041).
    EXPECT_NEAR(std::fabs(hinge->getHingeAngle()), 0.5f, 0.05f);
    const btVector3 rest = JointBodyOrigin(*bar);
    EXPECT_NEAR(rest.x(), 1.755f, 0.1f);
    EXPECT_NEAR(rest.y(), 9.041f, 0.1f);
    EXPECT_LT(bar->GetBody()->getAngularVelocity().length(), 0.1f);
}

TEST(qmPhysicsJoint, AHingeAxisIsCarriedIntoEachBodysFrame)
{
    // The post is turned 90 degrees about y: world x is its local +z, and the
    // world pivot (1, 10, 0) is its local (0, 0, 1).
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr post(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, false));
    PhysicsBodyPtr door(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, true));
    post->SetPosition(qmVec(0.0f, 10.0f, 0.0f));
    post->SetOrientation(qmQuaternion::FromAxisAngle(kJointPi / 2.0f, qmVec(0.0f, 1.0f, 0.0f)));
    door->SetPosition(qmVec(1.0f, 8.0f, 0.0f));
    // withB 0 hinges the post alone and 1 adds the door; A's frame must come out the same both
    // times. Each joint is freed at the end of its pass.
    for (int withB = 0; withB < 2; ++withB) {
        SCOPED_TRACE(withB);
        qmJointDesc desc;
        desc.bodyA = post.get();
        desc.bodyB = withB ? door.get() : nullptr;
        desc.type = qmJointType_Hinge;
        desc.hinge = qmJointDesc::Hinge{};
        SetJointVector(desc.hinge.pivot, 1.0f, 10.0f, 0.0f);
        SetJointVector(desc.hinge.axis, 1.0f, 0.0f, 0.0f);
        JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, desc));
        ASSERT_TRUE(joint);
        const btHingeConstraint* hinge = static_cast<const btHingeConstraint*>(joint->GetConstraint());
        const btVector3 pivotInA = hinge->getAFrame().getOrigin();
        // Bullet's hinge turns about the z column of each frame, so column 2 is the axis in that
        // body's own frame: world x becomes the post's local +z.
        const btVector3 axisInA = hinge->getAFrame().getBasis().getColumn(2);
        EXPECT_NEAR(pivotInA.x(), 0.0f, 1e-5f);
        EXPECT_NEAR(pivotInA.y(), 0.0f, 1e-5f);
        EXPECT_NEAR(pivotInA.z(), 1.0f, 1e-5f);
        EXPECT_NEAR(axisInA.z(), 1.0f, 1e-5f);
        if (withB) {
            // The door is not turned: its pivot is (0, 2, 0), its axis x.
            EXPECT_NEAR(hinge->getBFrame().getOrigin().y(), 2.0f, 1e-5f);
            EXPECT_NEAR(hinge->getBFrame().getBasis().getColumn(2).x(), 1.0f, 1e-5f);
        }
    }
}

TEST(qmPhysicsJoint, AngularLimitsAreNormalisedIntoMinusPiToPi)
{
    struct Case {
        f32 given;
        f32 stored;
    };
    // Worked by hand: 4 - 2 pi, -4 + 2 pi, 7 - 2 pi; inside the range unchanged.
    const Case cases[] = {{4.0f, -2.2831853f}, {-4.0f, 2.2831853f}, {7.0f, 0.7168147f}, {-0.5f, -0.5f}};
    qmPhysicsScene scene(nullptr);
    // One dynamic box serves every case. Each hinge and six-dof joint sets only body A and is
    // freed at the end of its pass.
    PhysicsBodyPtr body(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        qmJointDesc hingeDesc;
        hingeDesc.bodyA = body.get();
        hingeDesc.type = qmJointType_Hinge;
        hingeDesc.hinge = qmJointDesc::Hinge{};
        SetJointVector(hingeDesc.hinge.axis, 0.0f, 0.0f, 1.0f);
        hingeDesc.hinge.lowerLimit = c.given;
        hingeDesc.hinge.upperLimit = c.given;
        hingeDesc.hinge.limitSoftness = 0.9f;
        hingeDesc.hinge.biasFactor = 0.3f;
        hingeDesc.hinge.relaxationFactor = 1.0f;
        JointPtr hinge(qmPhysicsJoint::Create(&scene, nullptr, hingeDesc));
        ASSERT_TRUE(hinge);
        const btHingeConstraint* h = static_cast<const btHingeConstraint*>(hinge->GetConstraint());
        EXPECT_NEAR(h->getLowerLimit(), c.stored, 1e-5f);
        EXPECT_NEAR(h->getUpperLimit(), c.stored, 1e-5f);

        qmJointDesc sixDesc;
        sixDesc.bodyA = body.get();
        sixDesc.type = qmJointType_SixDof;
        sixDesc.framed.sixDof = qmJointDesc::SixDof{};
        // The given value goes into the x lower limit and the z upper limit. This covers both ends
        // and two rotational motors, indexed 0 for x and 2 for z.
        SetJointVector(sixDesc.framed.sixDof.angularLowerLimit, c.given, 0.0f, 0.0f);
        SetJointVector(sixDesc.framed.sixDof.angularUpperLimit, 0.0f, 0.0f, c.given);
        JointPtr six(qmPhysicsJoint::Create(&scene, nullptr, sixDesc));
        ASSERT_TRUE(six);
        btGeneric6DofConstraint* d = static_cast<btGeneric6DofConstraint*>(six->GetConstraint());
        EXPECT_NEAR(d->getRotationalLimitMotor(0)->m_loLimit, c.stored, 1e-5f);
        EXPECT_NEAR(d->getRotationalLimitMotor(2)->m_hiLimit, c.stored, 1e-5f);
    }
}

TEST(qmPhysicsJoint, PointToPointKeepsThePivotsTogether)
{
    // With body B: the load starts one unit beside the anchor's pivot and is
    // pulled onto it. Without: the body's own pivot stays where it was made,
    // while the body swings under it.
    qmPhysicsScene scene(nullptr);
    HangingPair pair(scene);
    // Its pivotInB (0, 1, 0) now lands at world (1, 9, 0), a unit along x from the anchor's pivot
    // at (0, 9, 0).
    pair.load->SetPosition(qmVec(1.0f, 8.0f, 0.0f));
    qmJointDesc withB = HangingJoint(pair, qmJointType_PointToPoint);
    JointPtr joined(qmPhysicsJoint::Create(&scene, nullptr, withB));
    ASSERT_TRUE(joined);

    PhysicsBodyPtr pendulum(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, true));
    pendulum->SetPosition(qmVec(30.0f, 5.0f, 0.0f));
    qmJointDesc alone;
    alone.bodyA = pendulum.get();
    alone.type = qmJointType_PointToPoint;
    alone.pointToPoint = qmJointDesc::PointToPoint{};
    SetJointVector(alone.pointToPoint.pivotInA, 1.0f, 0.0f, 0.0f);  // world (31, 5, 0)
    SetJointVector(alone.pointToPoint.pivotInB, 100.0f, 100.0f, 100.0f);  // not used without B
    alone.pointToPoint.tau = 0.3f;
    alone.pointToPoint.damping = 1.0f;
    JointPtr pinned(qmPhysicsJoint::Create(&scene, nullptr, alone));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->GetBodyB(), nullptr);
    EXPECT_TRUE(pinned->HasBody());
    // With no body B, Bullet's shared fixed body stands in for it, while GetBodyB stays null.
    EXPECT_EQ(&pinned->GetConstraint()->getRigidBodyB(), &btTypedConstraint::getFixedBody());

    // Level at first, the pendulum swings through the bottom of its arc,
    // its centre one unit under the pin at (31, 4, 0).
    f32 lowest = 5.0f;
    for (int i = 0; i < 120; ++i) {
        scene.Step(kJointStep);
        lowest = std::min(lowest, static_cast<f32>(JointBodyOrigin(*pendulum).y()));
    }
    // The centre stays one unit from the pin at (31, 5, 0), so the lowest reachable y is 4; 120
    // steps give two seconds to pass through it.
    EXPECT_NEAR(lowest, 4.0f, 0.1f);
    const btVector3 pivotOfA = JointBodyPoint(*pair.anchor, btVector3(0.0f, -1.0f, 0.0f));
    const btVector3 pivotOfB = JointBodyPoint(*pair.load, btVector3(0.0f, 1.0f, 0.0f));
    // The one-unit starting gap between the two pivots has closed to under 0.05.
    EXPECT_LT((pivotOfA - pivotOfB).length(), 0.05f);

    const btVector3 pin = JointBodyPoint(*pendulum, btVector3(1.0f, 0.0f, 0.0f));
    EXPECT_LT((pin - btVector3(31.0f, 5.0f, 0.0f)).length(), 0.05f);
}

TEST(qmPhysicsJoint, DisabledCollisionsSilenceTheJoinedBodiesOnly)
{
    struct Case {
        u8 disable;
        bool contacts;
    };
    // disable 0 must leave the joined boxes touching; 1 must stop their contacts.
    const Case cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disable);
        // Two boxes overlapping by 0.1 along y, both meeting everything; they
        // touch before they are joined.
        qmPhysicsScene scene(nullptr);
        PhysicsBodyPtr lower(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
        PhysicsBodyPtr upper(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
        PhysicsBodyPtr ground(scene.CreateBoxBody(nullptr, 5.0f, 0.5f, 5.0f, false));
        // Category bit 1 colliding with bit 1 for all three, so every pair may meet and only the
        // joint can part the two boxes.
        for (qmRigidBodyComponent* body : {lower.get(), upper.get(), ground.get()})
            body->SetCollisionMask(qmCollisionMask(1, 1));
        lower->SetPosition(qmVec(0.0f, 1.0f, 0.0f));
        // The lower box spans y 0.5 to 1.5 and sits on the ground's top at 0.5; the upper one
        // spans 1.4 to 2.4.
        upper->SetPosition(qmVec(0.0f, 1.9f, 0.0f));
        ground->SetPosition(qmVec(0.0f, 0.0f, 0.0f));
        PhysicsContactLog upperLog;
        upperLog.Listen(upper.get());
        PhysicsContactLog lowerLog;
        lowerLog.Listen(lower.get());
        // One step before joining proves the overlap yields contacts, so an empty log later comes
        // from the joint.
        scene.Step(kJointStep);
        ASSERT_FALSE(upperLog.contacts.empty());

        qmJointDesc desc;
        desc.bodyA = lower.get();
        desc.bodyB = upper.get();
        desc.type = qmJointType_PointToPoint;
        desc.disableCollisions = c.disable;
        desc.pointToPoint = qmJointDesc::PointToPoint{};
        // Both pivots are world (0, 1.45, 0): 1 + 0.45 and 1.9 - 0.45.
        SetJointVector(desc.pointToPoint.pivotInA, 0.0f, 0.45f, 0.0f);
        SetJointVector(desc.pointToPoint.pivotInB, 0.0f, -0.45f, 0.0f);
        desc.pointToPoint.tau = 0.3f;
        desc.pointToPoint.damping = 1.0f;
        JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, desc));
        ASSERT_TRUE(joint);
        upperLog.contacts.clear();
        lowerLog.contacts.clear();
        StepJointScene(scene, 30);
        // The upper box touches only the lower one; the lower one still
        // touches the ground.
        EXPECT_EQ(!upperLog.contacts.empty(), c.contacts);
        // The ground contact must continue, so only the joined pair is silenced.
        EXPECT_FALSE(lowerLog.contacts.empty());

        // Still overlapping once the joint goes: they touch again.
        joint.reset();
        upperLog.contacts.clear();
        StepJointScene(scene, 2);
        EXPECT_FALSE(upperLog.contacts.empty());
    }
}

TEST(qmPhysicsJoint, ABadDescriptionIsReportedAndGivesNull)
{
    qmPhysicsScene scene(nullptr);
    HangingPair pair(scene);
    // Both lie past the known types; the message below spells them as 5 and 4294967295.
    const u32 unknownTypes[] = {5, 0xFFFFFFFFu};
    for (u32 type : unknownTypes) {
        SCOPED_TRACE(type);
        // A new recorder per type, so the single report expected below belongs to this Create
        // call.
        AssertRecorder asserts;
        qmJointDesc desc = HangingJoint(pair, qmJointType_PointToPoint);
        desc.type = type;
        EXPECT_EQ(qmPhysicsJoint::Create(&scene, nullptr, desc), nullptr);
        ASSERT_EQ(asserts.Count(), 1u);
        // The expression "false" marks an unconditional assertion on the error path, and the
        // message carries the type in decimal.
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        EXPECT_TRUE(asserts.Saw("qmPhysicsScene::CreateJoint(ERROR) unknown joint type " + std::to_string(type)));
    }
    // No body A, or a component without its Bullet body.
    DebugOutputCapture output;
    qmRigidBodyComponent bodiless;
    qmJointDesc noA = HangingJoint(pair, qmJointType_Hinge);
    noA.bodyA = nullptr;
    EXPECT_EQ(qmPhysicsJoint::Create(&scene, nullptr, noA), nullptr);
    qmJointDesc emptyB = HangingJoint(pair, qmJointType_Hinge);
    emptyB.bodyB = &bodiless;
    EXPECT_EQ(qmPhysicsJoint::Create(&scene, nullptr, emptyB), nullptr);
    // One search for the shared prefix covers both failures, which are checked through debug
    // output.
    EXPECT_NE(output.Text().find("qmPhysicsScene::CreateJoint(ERROR)"), std::string::npos) << output.Text();
    // The failed attempts leave no constraint in the world and no reference on the anchor's body.
    EXPECT_EQ(scene.GetWorld()->getNumConstraints(), 0);
    EXPECT_EQ(pair.anchor->GetBody()->getNumConstraintRefs(), 0);
}

TEST(qmPhysicsJoint, DestructionTakesTheConstraintOutAndLeavesTheBodies)
{
    qmPhysicsScene scene(nullptr);
    HangingPair pair(scene);
    qmJointDesc desc = HangingJoint(pair, qmJointType_ConeTwist);
    // Bullet adds constraint references to both bodies only when linked-body collisions are
    // disabled. That makes the count of one below appear, and its drop to zero shows the joint was
    // taken out.
    desc.disableCollisions = 1;
    JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, desc));
    ASSERT_TRUE(joint);
    EXPECT_EQ(pair.load->GetBody()->getNumConstraintRefs(), 1);
    StepJointScene(scene, 30);
    const f32 heldY = JointBodyOrigin(*pair.load).y();
    EXPECT_NEAR(heldY, 8.0f, 0.1f);

    joint.reset();
    // The world is back to no constraints and keeps its two bodies, which still hold their Bullet
    // bodies.
    EXPECT_EQ(scene.GetWorld()->getNumConstraints(), 0);
    EXPECT_EQ(pair.load->GetBody()->getNumConstraintRefs(), 0);
    EXPECT_EQ(pair.anchor->GetBody()->getNumConstraintRefs(), 0);
    EXPECT_EQ(scene.GetWorld()->getNumCollisionObjects(), 2);
    ASSERT_TRUE(pair.load->HasBody());
    // Free now: half a second at 30 units/s^2 drops it about 3.75 units.
    StepJointScene(scene, 30);
    EXPECT_LT(JointBodyOrigin(*pair.load).y(), heldY - 3.0f);
}

// A joint is a physics component without a pose or mask of its own. The twelve body calls below
// give twelve "false" reports and leave neutral outputs.
TEST(qmPhysicsJoint, BodyOperationsReportAndGiveNeutralValues)
{
    qmPhysicsScene scene(nullptr);
    HangingPair pair(scene);
    JointPtr joint(qmPhysicsJoint::Create(&scene, nullptr, HangingJoint(pair, qmJointType_Slider)));
    ASSERT_TRUE(joint);
    AssertRecorder asserts;
    // Seeded with values other than those expected afterwards (w is 0, position all 5), so the
    // checks show the getters overwrote them.
    qmQuaternion orientation(0.0f, 1.0f, 0.0f, 0.0f);
    joint->GetOrientation(orientation);
    qmVec position(5.0f, 5.0f, 5.0f);
    joint->GetPosition(position);
    joint->SetPosition(qmVec(1.0f, 2.0f, 3.0f));
    joint->SetOrientation(qmQuaternion());
    joint->AddVelocity(qmVec(1.0f, 0.0f, 0.0f));
    joint->Pause();
    joint->Resume();
    joint->StoreVelocity();
    joint->SetCollisionMask(qmCollisionMask(1, 1));
    const qmCollisionMask* mask = joint->GetCollisionMask();
    const u64 as = joint->GetCollideAs();
    const u64 with = joint->GetCollideWith();
    EXPECT_EQ(asserts.Count(), 12u);
    for (const AssertReport& report : asserts.Reports())
        EXPECT_EQ(report.expression, "false");
    EXPECT_EQ(orientation.w, 1.0f);
    EXPECT_EQ(orientation.y, 0.0f);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.z, 0.0f);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetCollideAs(), 0u);
    EXPECT_EQ(mask->GetCollideWith(), 0u);
    EXPECT_EQ(as, 0u);
    EXPECT_EQ(with, 0u);
    EXPECT_FALSE(joint->IsPaused());
    // The bodies themselves did not move.
    EXPECT_EQ(JointBodyOrigin(*pair.load).y(), 8.0f);
    // Unchanged from above: IsPaused and reading the returned mask made no report.
    EXPECT_EQ(asserts.Count(), 12u);
}
