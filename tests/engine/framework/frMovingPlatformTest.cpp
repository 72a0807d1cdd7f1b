// frMovingPlatform in a real physics scene: its box body following its path
// over hand-worked frames, a box standing on it riding along (and falling
// through when its mask does not meet the rideable bit), the collision
// streaming around the camera, and the factory's constructor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "FrameworkTestSupport.h"
#include "framework/frEnvironment.h"
#include "framework/frMovingPlatform.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmSpline.h"
#include "physics/qmPhysicsScene.h"
#include "spline/SplineWriter.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/PhysicsTestBodies.h"

namespace {

const f32 kPlatformStep = 1.0f / 60.0f;
const u64 kRiderCategory = 0x2;

// A relocated straight spline from x 0 to x 10 at y = height (evenly spaced
// control points: the parameter is the share of the distance).
struct PlatformPath {
    explicit PlatformPath(f32 height = 0.0f)
    {
        bvtools::SplineRecord record;
        std::string error;
        const std::vector<std::vector<float>> points = {
            {0, height, 0}, {10.0f / 3.0f, height, 0}, {20.0f / 3.0f, height, 0}, {10, height, 0}};
        EXPECT_TRUE(bvtools::MakeSpline(points, 0.0f, &record, &error)) << error;
        bytes = bvtools::BuildSplineRecord(record);
        EXPECT_TRUE(qmSpline::FromData(static_cast<void*>(bytes.data()))->Relocate(static_cast<u32>(bytes.size())));
    }
    const qmSpline* Spline() { return qmSpline::FromData(bytes.data()); }
    std::vector<uint8_t> bytes;
};

frPathData PlatformPathData(const qmSpline* spline, f32 total, f32 pause, f32 ease)
{
    frPathData data;
    data.spline = spline;
    data.totalTime = total;
    data.pauseTime = pause;
    data.easeTime = ease;
    data.endRule = kPathEnd_Reverse;
    data.backTimePercent = 0.5f;
    data.deltaFlag = 0;  // a body takes velocities
    return data;
}

// A platform of half extents (1, 0.1, 1) in the scene, its body docked.
frMovingPlatform* MakeDockedPlatform(qmPhysicsScene* scene, qmEnvironment* environment = nullptr)
{
    frMovingPlatform* platform =
        QM_NEW(g_engineHeap) frMovingPlatform(nullptr, nullptr, scene, nullptr, nullptr, environment);
    platform->SetDespawnWhenOffscreen(false);
    platform->SetBoxHalfExtents(qmVec(1.0f, 0.1f, 1.0f));
    EXPECT_TRUE(platform->DockBody());
    return platform;
}

// Sees a point when its x lies within the radius of the camera's x.
class PlatformTestCamera : public qmCameraBase {
public:
    bool IsVisible(f32 x, f32, f32, f32 radius, f32, f32) const override { return std::fabs(x - m_x) < radius; }
    f32 m_x = 0.0f;
};

class PlatformTestEnvironment : public frEnvironment {
public:
    PlatformTestEnvironment(qmPhysicsScene* scene, qmCameraBase* camera)
        : frEnvironment(nullptr, nullptr, scene, camera)
    {
        SetFullTeardown(true);
    }
};

}  // namespace

// Forward 5 s over 10 units (2 a second), back 5 s, no pauses or easing;
// frames of 0.25 s. The follower hands the body the velocity to its next
// point, which the scene step right after runs: after frame k the body is
// where the path was after frame k, 0.5 k units along going out.
TEST(frMovingPlatform, TheBodyFollowsItsPath)
{
    FoundationFrame frame;
    qmPhysicsScene scene(nullptr);
    PlatformPath path;
    frMovingPlatform* platform = MakeDockedPlatform(&scene);
    ASSERT_EQ(platform->GetMainComponent(), &platform->GetBody());
    EXPECT_EQ(platform->GetTypeId(), 8);
    platform->InitPath(PlatformPathData(path.Spline(), 10.0f, 0.0f, 0.0f));

    struct Step {
        int frame;
        f32 x;
    };
    const Step steps[] = {{1, 0.5f}, {2, 1.0f}, {5, 2.5f}, {11, 5.5f}, {21, 9.5f}, {22, 9.0f}, {25, 7.5f}};
    int done = 0;
    for (const Step& s : steps) {
        while (done < s.frame) {
            platform->Update(0.25f);
            scene.Step(0.25f);
            ++done;
        }
        SCOPED_TRACE(s.frame);
        qmVec p;
        platform->GetPosition(p);
        EXPECT_NEAR(p.x, s.x, 1e-3f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        EXPECT_NEAR(p.z, 0.0f, 1e-4f);
        // The step moved Bullet's body where the platform is.
        EXPECT_NEAR(platform->GetBody().GetBody()->getWorldTransform().getOrigin().x(), s.x, 1e-3f);
    }
    QM_DELETE(platform);
}

TEST(frMovingPlatform, ABoxStandingOnItRidesAlong)
{
    struct Case {
        const char* what;
        u64 riderCollideWith;
        bool rides;
    };
    const Case cases[] = {
        {"the rider meets the rideable bit", frEntity::kRideableMask, true},
        {"the rider does not", 0x1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FoundationFrame frame;
        qmPhysicsScene scene(nullptr);
        PlatformPath path;
        frMovingPlatform* platform = MakeDockedPlatform(&scene);
        platform->SetCollideAsAndWith(frEntity::kRideableMask, kRiderCategory);
        // A second's wait for the box to settle, then 5 s out with eased ends.
        platform->InitPath(PlatformPathData(path.Spline(), 12.0f, 1.0f, 0.5f));
        PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, true));
        box->SetCollisionMask(qmCollisionMask(kRiderCategory, c.riderCollideWith));
        box->SetPosition(qmVec(0.0f, 0.4f, 0.0f));
        for (int i = 0; i < 180; ++i) {
            platform->Update(kPlatformStep);
            scene.Step(kPlatformStep);
        }
        qmVec platformAt, boxAt;
        platform->GetPosition(platformAt);
        box->GetPosition(boxAt);
        // Two seconds into the move: well away from where the box started.
        EXPECT_GT(platformAt.x, 3.0f);
        if (c.rides) {
            EXPECT_NEAR(boxAt.x, platformAt.x, 0.3f);
            EXPECT_NEAR(boxAt.y, 0.35f, 0.06f);  // on the top face, y = 0.1
        } else {
            EXPECT_LT(boxAt.y, -5.0f);  // fell through
        }
        box.reset();
        QM_DELETE(platform);
    }
}

// Near: within 60 units of the camera; far: within 80.
TEST(frMovingPlatform, CollisionStreamsAroundTheCamera)
{
    FoundationFrame frame;
    qmPhysicsScene scene(nullptr);
    PlatformTestCamera camera;
    PlatformTestEnvironment environment(&scene, &camera);
    frMovingPlatform* platform =
        QM_NEW(g_engineHeap) frMovingPlatform(nullptr, nullptr, &scene, nullptr, nullptr, &environment);
    platform->SetDespawnWhenOffscreen(false);
    platform->SetBoxHalfExtents(qmVec(1.0f, 0.1f, 1.0f));
    platform->SetPosition(qmVec(50.0f, 2.0f, 0.0f));

    // Off: the platform never makes a body by itself.
    platform->Update(kPlatformStep);
    EXPECT_FALSE(platform->GetBody().HasBody());
    platform->SetCollisionStreaming(true);

    struct Step {
        f32 x;  // where the platform is for this update
        bool body, docked;
        u8 countdown;
        u64 collideAs;
    };
    const u64 ride = frEntity::kRideableMask;
    const Step steps[] = {
        {50.0f, true, true, 0, ride},   // near: made, docked, rideable
        {70.0f, true, true, 0, ride},   // between 60 and 80: nothing changes
        {90.0f, true, true, 2, 0},      // beyond 80: masks cleared, two frames
        {90.0f, true, true, 1, 0},
        {55.0f, true, true, 0, 0},      // back near in time: the body stays
        {95.0f, true, true, 2, 0},
        {95.0f, true, true, 1, 0},
        {95.0f, false, false, 0, 0},    // gone
        {95.0f, false, false, 0, 0},
        {-40.0f, true, true, 0, ride},  // near on the other side: made again
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        platform->SetPosition(qmVec(s.x, 2.0f, 0.0f));
        platform->Update(kPlatformStep);
        EXPECT_EQ(platform->GetBody().HasBody(), s.body);
        EXPECT_EQ(platform->GetMainComponent() == &platform->GetBody(), s.docked);
        EXPECT_EQ(platform->GetStreamCountdown(), s.countdown);
        if (s.body) {
            EXPECT_EQ(platform->GetBody().GetCollideAs(), s.collideAs);
            EXPECT_EQ(platform->GetBody().GetCollideWith(), 0u);
        }
        // Made or kept, the platform stays where it was put.
        qmVec p;
        platform->GetPosition(p);
        EXPECT_NEAR(p.x, s.x, 1e-4f);
        EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    }
    QM_DELETE(platform);
}

TEST(frMovingPlatform, WithoutABoxNothingIsMadeAndTheFactoryConstructorIsReported)
{
    FoundationFrame frame;
    qmPhysicsScene scene(nullptr);
    frMovingPlatform* bare = QM_NEW(g_engineHeap) frMovingPlatform(nullptr, nullptr, &scene, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bare->DockBody());  // no mesh, no animation, no half extents
    EXPECT_EQ(bare->GetMainComponent(), nullptr);
    QM_DELETE(bare);

    ASSERT_NE(qmFactory::GetCreator(ENTITYTYPE_FRMOVINGPLATFORM), nullptr);
    AssertRecorder recorder;
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRMOVINGPLATFORM, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(recorder.Saw("frMovingPlatform( void*, qmEntity*, qmEnvironment* const ) should not be used"));
    EXPECT_EQ(made->GetTypeId(), 8);
    // Built completely, only without a scene: it cannot make a body.
    frMovingPlatform* platform = static_cast<frMovingPlatform*>(made);
    platform->SetBoxHalfExtents(qmVec(1.0f, 1.0f, 1.0f));
    DebugOutputCapture output;
    EXPECT_FALSE(platform->DockBody());
    EXPECT_NE(output.Text().find("qmBoxCharacterComponent::CreateController(ERROR)"), std::string::npos);
    QM_DELETE(made);
}
