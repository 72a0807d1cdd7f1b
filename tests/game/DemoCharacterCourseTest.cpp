// The demo's character course on a ground slab like the level's, driven
// through controller 0's arrow keys: walking left into the crate pushes it
// along x while it stays on the ground in its lane; walking right leaves it
// where it was pushed.
#include <gtest/gtest.h>

#include <memory>

#include "framework/frEnvironment.h"
#include "framework/qmEntity.h"
#include "game/DemoCharacterCourse.h"
#include "input/qmInput.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsCharacterController.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/AssertRecorder.h"
#include "support/PhysicsTestBodies.h"
#include "win32/Keys.h"

namespace {

using namespace DemoCharacterCourse;

const f32 kCourseStep = 1.0f / 60.0f;

class CourseTestEnvironment : public frEnvironment {
public:
    explicit CourseTestEnvironment(qmPhysicsScene* scene) : frEnvironment(nullptr, nullptr, scene, nullptr)
    {
        SetFullTeardown(true);
    }
};

// The level's ground (top at kGroundTop) under the course and an input
// manager without a button configuration (the keyboard still reaches
// controller 0). The environment, and with it the course, goes before the
// scene; the sweep masks the course sets are put back.
struct CourseWorld {
    CourseWorld() : ground(kGroundTop, -20.0f, 30.0f, kLaneZ - 1.0f, kLaneZ + 1.0f)
    {
        level.reset(
            scene.CreateStaticMesh(nullptr, ground.Mesh(), qmCollisionMask(kLevelGeometry, ~0ull), 0.0f, false));
        {
            AssertRecorder quiet;
            input = std::make_unique<qmInput>();
        }
        environment = std::make_unique<CourseTestEnvironment>(&scene);
    }
    ~CourseWorld()
    {
        environment.reset();
        input.reset();
        qmPhysicsCharacterController::SetSweepSkipMask(skipMask);
        qmPhysicsCharacterController::SetSweepSpecialMask(specialMask);
    }
    // Frames holding the key down (0: none); the key goes up after them.
    void Walk(u32 key, u32 frames, const Course& course)
    {
        if (key)
            input->OnKeyDown(key);
        for (u32 i = 0; i < frames; ++i) {
            input->Update(kCourseStep, 0);
            course.runner->Update(kCourseStep);
            scene.Step(kCourseStep);
        }
        if (key)
            input->OnKeyUp(key);
    }

    const u64 skipMask = qmPhysicsCharacterController::GetSweepSkipMask();
    const u64 specialMask = qmPhysicsCharacterController::GetSweepSpecialMask();
    qmPhysicsScene scene{nullptr};
    PhysicsTestSlab ground;
    PhysicsBodyPtr level;
    std::unique_ptr<qmInput> input;
    std::unique_ptr<CourseTestEnvironment> environment;
};

qmVec At(const qmBoxCharacterComponent* c)
{
    qmVec p;
    c->GetPosition(p);
    return p;
}

}  // namespace

TEST(DemoCharacterCourse, WalkingIntoTheCratePushesItAlongTheGroundAndWalkingAwayLeavesIt)
{
    CourseWorld world;
    const Course course = AddToLevel(world.environment.get());
    ASSERT_NE(course.runner, nullptr);
    ASSERT_NE(course.body, nullptr);
    ASSERT_NE(course.crate, nullptr);
    EXPECT_TRUE(course.body->GetPushSwitch());
    EXPECT_TRUE(course.crate->GetControllerFlag());
    // The masks meet both ways.
    EXPECT_NE(course.body->GetCollideWith() & course.crate->GetCollideAs(), 0u);
    EXPECT_NE(course.crate->GetCollideWith() & course.body->GetCollideAs(), 0u);

    const f32 skin = qmPhysicsCharacterController::kSkin;
    const f32 crateRest = kGroundTop + kCrateHalfExtent + skin;
    const f32 runnerRest = kGroundTop + kHalfHeight + skin;

    // Left alone, both settle on the ground where they were put.
    world.Walk(0, 30, course);
    EXPECT_NEAR(At(course.crate).x, kCrateX, 1e-3f);
    EXPECT_NEAR(At(course.crate).y, crateRest, 0.01f);
    EXPECT_NEAR(At(course.body).x, kStartX, 1e-3f);
    EXPECT_NEAR(At(course.body).y, runnerRest, 0.01f);
    EXPECT_TRUE(course.crate->IsOnGround());

    // One second left at 3 units/s: the first 1.0 closes the gap, the other
    // 2.0 push the crate (within a frame's walk, 0.05).
    world.Walk(VK_LEFT, 60, course);
    const qmVec pushed = At(course.crate);
    const qmVec runner = At(course.body);
    EXPECT_NEAR(runner.x, kStartX - 3.0f, 0.06f);
    EXPECT_NEAR(pushed.x, kCrateX - 2.0f, 0.06f);
    // Face to face, a skin or two apart.
    EXPECT_NEAR((runner.x - kHalfWidth) - (pushed.x + kCrateHalfExtent), 0.0f, 3.0f * skin);
    EXPECT_NEAR(pushed.y, crateRest, 0.01f);
    EXPECT_NEAR(pushed.z, kLaneZ, 1e-4f);
    EXPECT_TRUE(course.crate->IsOnGround());

    // Walking away (right) leaves the crate where it was pushed.
    world.Walk(VK_RIGHT, 30, course);
    EXPECT_NEAR(At(course.body).x, runner.x + 1.5f, 0.06f);
    EXPECT_NEAR(At(course.crate).x, pushed.x, 1e-3f);
    EXPECT_NEAR(At(course.crate).y, crateRest, 0.01f);
    world.Walk(0, 30, course);
    EXPECT_NEAR(At(course.crate).x, pushed.x, 1e-3f);
    EXPECT_TRUE(course.crate->IsOnGround());
}

TEST(DemoCharacterCourse, NothingIsMadeWithoutAnEnvironment)
{
    const Course course = AddToLevel(nullptr);
    EXPECT_EQ(course.runner, nullptr);
    EXPECT_EQ(course.body, nullptr);
    EXPECT_EQ(course.crate, nullptr);
}
