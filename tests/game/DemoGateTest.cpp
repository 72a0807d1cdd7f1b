// The demo level's hinged gate and pushable crate on a ground slab like the
// level's: the gate hangs still, a pushed crate swings it (about its hinge,
// within the limits, its top edge kept on the pivot) and gravity brings it
// back; the crate slides upright in its lane; the demo's own shoves swing
// the gate and bring the crate back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/DemoGate.h"
#include "math/qmQuaternion.h"
#include "physics/qmPhysicsJoint.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/PhysicsTestBodies.h"

namespace {

const f32 kGateStep = 1.0f / 60.0f;

// The scene with the level's ground (top at y 0.62, level geometry).
struct GateScene {
    GateScene() : ground(DemoGate::kGroundTop, -20.0f, 20.0f, -2.5f, 0.5f)
    {
        level.reset(scene.CreateStaticMesh(nullptr, ground.Mesh(), qmCollisionMask(DemoGate::kLevelGeometry, ~0ull),
                                           0.0f, false));
    }
    void Run(DemoGate& gate, u32 steps)
    {
        for (u32 i = 0; i < steps; ++i) {
            gate.Update(kGateStep);
            scene.Step(kGateStep);
        }
    }
    qmPhysicsScene scene{nullptr};
    PhysicsTestSlab ground;
    PhysicsBodyPtr level;
};

// The middle of the gate's top edge, where the hinge holds it.
qmVec GateTopEdge(const DemoGate& gate)
{
    qmVec centre, up;
    qmQuaternion rotation;
    gate.GetGate()->GetPosition(centre);
    gate.GetGate()->GetOrientation(rotation);
    qmQuaternion::RotateVector(rotation, qmVec(0.0f, DemoGate::kGateHeight * 0.5f, 0.0f), up);
    return centre + up;
}

}  // namespace

TEST(DemoGate, APushedCrateSwingsTheGateAboutItsHingeAndGravityBringsItBack)
{
    GateScene world;
    DemoGate gate(&world.scene, 4.0f);
    gate.SetShoving(false);
    ASSERT_NE(gate.GetGate(), nullptr);
    ASSERT_NE(gate.GetCrate(), nullptr);
    ASSERT_NE(gate.GetHinge(), nullptr);
    EXPECT_TRUE(gate.GetCrate()->IsPushable());

    // Left alone, the gate hangs still and the crate rests on the ground.
    world.Run(gate, 60);
    EXPECT_NEAR(gate.GetSwingAngle(), 0.0f, 1e-3f);
    qmVec crate;
    gate.GetCrate()->GetPosition(crate);
    EXPECT_NEAR(crate.y, DemoGate::kGroundTop + DemoGate::kCrateHalfExtent, 0.02f);
    EXPECT_NEAR(crate.x, 4.0f - DemoGate::kCrateDistance, 1e-3f);

    // Pushed towards the gate, the crate slides into its lower edge.
    gate.GetCrate()->ApplyVelocityChange(qmVec(5.0f, 0.0f, 0.0f), qmVec());
    f32 widest = 0.0f;
    f32 furthestFromPivot = 0.0f;
    for (u32 i = 0; i < 120; ++i) {
        world.Run(gate, 1);
        widest = std::max(widest, gate.GetSwingAngle());
        furthestFromPivot = std::max(furthestFromPivot, (GateTopEdge(gate) - gate.GetPivot()).Length());
        qmVec at;
        gate.GetCrate()->GetPosition(at);
        qmQuaternion turn;
        gate.GetCrate()->GetOrientation(turn);
        // Upright and in its lane all the way.
        ASSERT_NEAR(at.z, DemoGate::kLaneZ, 1e-4f) << "step " << i;
        ASSERT_NEAR(std::fabs(turn.w), 1.0f, 1e-4f) << "step " << i;
    }
    // Swung up towards +x (the lower edge pushed away), within the limits.
    EXPECT_GT(widest, 0.3f);
    EXPECT_LE(widest, DemoGate::kSwingLimit + 0.05f);
    EXPECT_LT(furthestFromPivot, 0.02f);
    // The crate went no further than the gate let it.
    gate.GetCrate()->GetPosition(crate);
    EXPECT_GT(crate.x, 4.0f - DemoGate::kCrateDistance + 0.3f);

    // Swinging dies down and the gate hangs again.
    world.Run(gate, 600);
    EXPECT_NEAR(gate.GetSwingAngle(), 0.0f, 0.05f);
    EXPECT_LT((GateTopEdge(gate) - gate.GetPivot()).Length(), 0.02f);
}

TEST(DemoGate, TheDemoShovesSwingTheGateAndBringTheCrateBack)
{
    GateScene world;
    DemoGate gate(&world.scene, -3.0f);
    f32 widest = 0.0f;
    const u32 untilBack = static_cast<u32>((1.5f + DemoGate::kShoveSeconds + 2.5f) / kGateStep);
    for (u32 i = 0; i < untilBack; ++i) {
        world.Run(gate, 1);
        widest = std::max(widest, gate.GetSwingAngle());
    }
    EXPECT_GT(widest, 0.3f);
    // The second shove took the crate back near where it started.
    qmVec crate;
    gate.GetCrate()->GetPosition(crate);
    EXPECT_NEAR(crate.x, -3.0f - DemoGate::kCrateDistance, 0.3f);
}

TEST(DemoGate, OnlyTheDemoLevelGetsOne)
{
    EXPECT_EQ(DemoGate::AddTo("GrooveDemo", nullptr), nullptr);
    EXPECT_EQ(DemoGate::AddTo("some other level", nullptr), nullptr);
    // Without a scene there are no bodies, and nothing breaks.
    DemoGate loose(nullptr, 0.0f);
    EXPECT_EQ(loose.GetGate(), nullptr);
    EXPECT_EQ(loose.GetSwingAngle(), 0.0f);
    loose.Update(kGateStep);
}
