// frDefenseComponent in a scene: the starting box, explicit extents (which
// keep the body where it was), following the owner's frame on the
// foundation stack, and the active collide-as; volumes shaped from frame
// shapes (placement, collide-as 0 on a frame without the shape, a changed
// kind freed one update later, sizes that are not positive refused).
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmPhysicsScene.h"
#include "render/qmAnimInstance.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/MathExpect.h"

namespace {

void ExpectBounds(const frDefenseComponent& defense, const qmVec& min, const qmVec& max)
{
    qmBox box;
    defense.GetAabb(box);
    ExpectVecNear(box.GetMin(), min, 1e-4f);
    ExpectVecNear(box.GetMax(), max, 1e-4f);
}

}  // namespace

TEST(frDefenseComponent, StartsAsAKinematicBoxOfHalfExtentThree)
{
    qmPhysicsScene scene(nullptr);
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimMesh*>(nullptr));
    ASSERT_TRUE(defense.HasBody());
    EXPECT_TRUE(defense.IsKinematic());
    EXPECT_STREQ(defense.GetName(), "defense_collision");
    EXPECT_TRUE(defense.IsType(qmRigidBodyComponent::GetStaticTypeId()));
    ExpectBounds(defense, qmVec(-3, -3, -3), qmVec(3, 3, 3));
    EXPECT_FALSE(defense.HasExplicitExtents());

    // Without a scene there is no body, and nothing breaks.
    frDefenseComponent loose(nullptr, nullptr, static_cast<qmAnimInstance*>(nullptr));
    EXPECT_FALSE(loose.HasBody());
    EXPECT_TRUE(loose.SetExtents(1, 1, 1));
    loose.Update(0.1f);
}

TEST(frDefenseComponent, ExplicitExtentsResizeInPlaceAndActivateTheVolume)
{
    qmPhysicsScene scene(nullptr);
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimMesh*>(nullptr));
    defense.SetPosition(qmVec(4, 5, 6));
    defense.SetCollisionMask(qmCollisionMask(0x8, 0));
    ASSERT_TRUE(defense.SetExtents(1, 2, 0.5f));
    ExpectBounds(defense, qmVec(3, 3, 5.5f), qmVec(5, 7, 6.5f));
    EXPECT_TRUE(defense.IsKinematic());
    EXPECT_EQ(defense.GetCollideAs(), 0x8u);

    DebugOutputCapture output;
    EXPECT_FALSE(defense.SetExtents(0, 1, 1));
    EXPECT_NE(output.Text().find("frDefenseComponent::SetExtents(ERROR)"), std::string::npos);
    ExpectVecNear(defense.GetExtents(), qmVec(1, 2, 0.5f));
    ExpectBounds(defense, qmVec(3, 3, 5.5f), qmVec(5, 7, 6.5f));
}

TEST(frDefenseComponent, UpdateFollowsTheOwnerFrameAndCarriesTheActiveCollideAs)
{
    qmPhysicsScene scene(nullptr);
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimMesh*>(nullptr));
    defense.SetCollisionMask(qmCollisionMask(0x2, 0));
    defense.SetActiveCollideAs(qmCollisionMask(0x40, 0x1));
    defense.SetOffset(0.5f, -1.0f);

    qmFoundationStack::Reset();
    qmFoundationStack::Push(qmVec(10, 1, 2), qmQuaternion(), qmVec(1, 1, 1), 0);
    defense.Update(1.0f / 60.0f);
    qmVec position;
    defense.GetPosition(position);
    ExpectVecNear(position, qmVec(10.5f, 0, 2));
    // Not active yet: the owner's mask stays.
    EXPECT_EQ(defense.GetCollideAs(), 0x2u);

    defense.SetExtents(1, 1, 1);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetCollideAs(), 0x40u);
    EXPECT_EQ(defense.GetCollideWith(), 0u);
    qmFoundationStack::Reset();
}

namespace {

// A frame shape in animation pixels (96.25 pixels a world unit).
frFrameShape DefenseShape(s32 kind, f32 x, f32 y, f32 a, f32 b = 0.0f, f32 c = 0.0f)
{
    frFrameShape shape;
    shape.kind = kind;
    shape.x = x;
    shape.y = y;
    shape.a = a;
    shape.b = b;
    shape.c = c;
    return shape;
}

// The owner's frame on the foundation stack for the length of a test.
struct DefenseOwnerFrame {
    DefenseOwnerFrame(const qmVec& position, const qmVec& scale)
    {
        qmFoundationStack::Reset();
        qmFoundationStack::Push(position, qmQuaternion(), scale, 0);
    }
    ~DefenseOwnerFrame() { qmFoundationStack::Reset(); }
};

}  // namespace

TEST(frDefenseComponent, FrameShapesPlaceAndSizeTheVolumeOnTheOwner)
{
    qmPhysicsScene scene(nullptr);
    DefenseOwnerFrame owner(qmVec(10, 1, 2), qmVec(2, 1, 1));
    struct PlaceCase {
        const char* name;
        frFrameShape shape;
        qmVec min, max;  // hand-worked bounds
        s32 kind;
    };
    const PlaceCase cases[] = {
        // Centre (96.25, -192.5) px = (1, -2) units, x scaled by 2: (12, -1, 2);
        // 192.5 x 96.25 px = 2 x 1 units, x scaled by 2: half 2 x 0.5, depth 1.
        {"box", DefenseShape(3, 96.25f, -192.5f, 192.5f, 96.25f), qmVec(10, -1.5f, 1), qmVec(14, -0.5f, 3), 3},
        // Drawn mirrored (negative width): the same size.
        {"mirrored box", DefenseShape(3, 96.25f, -192.5f, -192.5f, 96.25f), qmVec(10, -1.5f, 1), qmVec(14, -0.5f, 3),
         3},
        // The same box turned a quarter: x and y swap in the bounds.
        {"box turned 90", DefenseShape(3, 96.25f, -192.5f, 192.5f, 96.25f, 90.0f), qmVec(11.5f, -3, 1),
         qmVec(12.5f, 1, 3), 3},
        // A circle takes neither the owner's scale nor a depth: centre (11, 1, 2), radius 0.5.
        {"circle", DefenseShape(4, 96.25f, 0, 48.125f), qmVec(10.5f, 0.5f, 1.5f), qmVec(11.5f, 1.5f, 2.5f), 4},
        // Capsule of radius 0.25 and cylinder 1 along y: 0.75 up and down.
        {"capsule", DefenseShape(5, 0, 96.25f, 24.0625f, 0, 96.25f), qmVec(9.75f, 1.25f, 1.75f),
         qmVec(10.25f, 2.75f, 2.25f), 5},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
        defense.SetActiveCollideAs(qmCollisionMask(0x10, 0));
        defense.SetFrameShapeRecord(&c.shape);
        defense.Update(1.0f / 60.0f);
        EXPECT_EQ(defense.GetShapeKind(), c.kind);
        ExpectBounds(defense, c.min, c.max);
        EXPECT_EQ(defense.GetCollideAs(), 0x10u);
        EXPECT_EQ(defense.GetCollideWith(), 0u);
        EXPECT_TRUE(defense.IsKinematic());
    }

    // A depth override stands in for the default half depth of 1.
    const frFrameShape box = DefenseShape(3, 0, 0, 96.25f, 96.25f);
    frDefenseComponent deep(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
    deep.SetFrameShapeRecord(&box);
    deep.SetDepthOverride(0.25f);
    deep.Update(1.0f / 60.0f);
    ExpectBounds(deep, qmVec(9, 0.5f, 1.75f), qmVec(11, 1.5f, 2.25f));
}

TEST(frDefenseComponent, AFrameWithoutTheShapeGivesCollideAsZeroUntilTheShapeIsBack)
{
    qmPhysicsScene scene(nullptr);
    DefenseOwnerFrame owner(qmVec(0, 0, 0), qmVec(1, 1, 1));
    const frFrameShape box = DefenseShape(3, 0, 0, 96.25f, 96.25f);
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
    defense.SetActiveCollideAs(qmCollisionMask(0x24, 0));
    defense.SetFrameShapeRecord(&box);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetCollideAs(), 0x24u);

    // No shape this frame: found by no attack, left where the owner is.
    defense.SetFrameShapeRecord(nullptr);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetCollideAs(), 0u);
    EXPECT_EQ(defense.GetCollideWith(), 0u);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetCollideAs(), 0u);
    // Explicit extents would have kept it active; the shape's return does too.
    defense.SetFrameShapeRecord(&box);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetCollideAs(), 0x24u);
    EXPECT_FALSE(defense.HasExplicitExtents());

    // An animation on show whose frame has no shape (here: none loaded yet)
    // is a frame without the shape, whatever the records say.
    qmAnimInstance animation;
    frDefenseComponent animated(nullptr, &scene, &animation);
    animated.SetActiveCollideAs(qmCollisionMask(0x24, 0));
    animated.SetFrameShapeRecord(&box);
    ASSERT_TRUE(animated.SetExtents(1, 1, 1));
    animated.Update(1.0f / 60.0f);
    EXPECT_EQ(animated.GetCollideAs(), 0x24u);  // explicit extents keep it active
    ExpectBounds(animated, qmVec(-1, -1, -1), qmVec(1, 1, 1));
}

TEST(frDefenseComponent, ABoxTurnedCircleIsFreedOneUpdateLater)
{
    qmPhysicsScene scene(nullptr);
    DefenseOwnerFrame owner(qmVec(0, 0, 0), qmVec(1, 1, 1));
    frFrameShape shape = DefenseShape(3, 0, 0, 96.25f, 96.25f);
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
    defense.SetFrameShapeRecord(&shape);
    defense.Update(1.0f / 60.0f);
    btCollisionShape* box = defense.GetShape();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // Another box is resized in place.
    shape.a = 192.5f;
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetShape(), box);
    EXPECT_EQ(defense.GetPreviousShape(), nullptr);
    ExpectBounds(defense, qmVec(-1, -0.5f, -1), qmVec(1, 0.5f, 1));

    shape = DefenseShape(4, 0, 0, 96.25f);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetShapeKind(), 4);
    ASSERT_NE(defense.GetShape(), box);
    EXPECT_EQ(defense.GetShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(defense.GetBody()->getCollisionShape(), defense.GetShape());
    // The box waits for one update (ASan would see it used after a free).
    ASSERT_EQ(defense.GetPreviousShape(), box);
    EXPECT_EQ(box->getShapeType(), BOX_SHAPE_PROXYTYPE);
    ExpectBounds(defense, qmVec(-1, -1, -1), qmVec(1, 1, 1));
    scene.Step(1.0f / 60.0f);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetPreviousShape(), nullptr);

    // Back to a box: the circle waits, and goes with the component if it
    // goes first (no leak).
    shape = DefenseShape(3, 0, 0, 96.25f, 96.25f);
    defense.Update(1.0f / 60.0f);
    EXPECT_EQ(defense.GetShapeKind(), 3);
    EXPECT_NE(defense.GetPreviousShape(), nullptr);
}

TEST(frDefenseComponent, SizesThatAreNotPositiveAreReportedAndTheShapeIsKept)
{
    qmPhysicsScene scene(nullptr);
    DefenseOwnerFrame owner(qmVec(0, 0, 0), qmVec(1, 1, 1));
    const char* boxText = "dimensions.x() > 0.0f && dimensions.y() > 0.0f && dimensions.z() > 0.0f";
    const char* circleText = "circle->m_radius > 0.0f";
    struct BadCase {
        const char* name;
        frFrameShape shape;
        const char* expression;
    };
    const BadCase cases[] = {
        {"box of width 0", DefenseShape(3, 0, 0, 0, 96.25f), boxText},
        {"box of height 0", DefenseShape(3, 0, 0, 96.25f, 0), boxText},
        // 4 pixels: a half extent of 0.02, inside Bullet's margin of 0.04.
        {"box thinner than the margin", DefenseShape(3, 0, 0, 4.0f, 96.25f), boxText},
        {"circle of radius 0", DefenseShape(4, 0, 0, 0), circleText},
        {"circle of negative radius", DefenseShape(4, 0, 0, -5), circleText},
        {"capsule of radius 0", DefenseShape(5, 0, 0, 0, 0, 96.25f), boxText},
        {"capsule of height 0", DefenseShape(5, 0, 0, 24.0f, 0, 0), boxText},
    };
    const frFrameShape good = DefenseShape(3, 0, 0, 96.25f, 96.25f);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
        defense.SetFrameShapeRecord(&good);
        defense.Update(1.0f / 60.0f);
        btCollisionShape* kept = defense.GetShape();

        AssertRecorder asserts;
        defense.SetFrameShapeRecord(&c.shape);
        defense.Update(1.0f / 60.0f);
        EXPECT_TRUE(asserts.Saw(c.expression));
        EXPECT_TRUE(asserts.Saw("frDefenseComponent::Update(ERROR) : Extents must be greater than 0"));
        EXPECT_EQ(defense.GetShape(), kept);
        EXPECT_EQ(defense.GetBody()->getCollisionShape(), kept);
        EXPECT_EQ(defense.GetPreviousShape(), nullptr);
        ExpectBounds(defense, qmVec(-0.5f, -0.5f, -1), qmVec(0.5f, 0.5f, 1));
        // The world steps over it as before.
        scene.Step(1.0f / 60.0f);
    }

    // Explicit extents below the margin are refused the same way.
    frDefenseComponent defense(nullptr, &scene, static_cast<qmAnimInstance*>(nullptr));
    AssertRecorder asserts;
    EXPECT_FALSE(defense.SetExtents(0.01f, 1, 1));
    EXPECT_TRUE(asserts.Saw("d.x() > 0.0f && d.y() > 0.0f && d.z() > 0.0f"));
    ExpectBounds(defense, qmVec(-3, -3, -3), qmVec(3, 3, 3));
    EXPECT_FALSE(defense.HasExplicitExtents());
}
