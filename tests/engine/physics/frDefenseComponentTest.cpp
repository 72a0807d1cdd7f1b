// frDefenseComponent in a scene: the starting box, explicit extents (which
// keep the body where it was), following the owner's frame on the
// foundation stack, and the active collide-as.
#include <gtest/gtest.h>

#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmPhysicsScene.h"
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
