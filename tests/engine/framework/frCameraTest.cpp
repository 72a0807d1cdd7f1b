// The gameplay cameras against hand-worked cases: zoom limits, glide times
// (distance over speed within 0.5..3 s), the near distance of a 16:9
// perspective reset, the follow-spring stack's limits, the follow springs
// closing on a moved target without passing it (y lagging x), the bounds,
// the direction reset at a changed pitch, orbiting the follow point, shakes
// too weak to move the camera that still rumble every pad whose vibration is
// on, the spring camera's framing, springs and dead zone, and the overlay
// camera's fixed view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/qmSystem.h"
#include "framework/frCamera.h"
#include "framework/frGlideCamera.h"
#include "framework/frOverlayCamera.h"
#include "framework/frSpringCamera.h"
#include "framework/frTargetCamera.h"
#include "framework/qmBoxVolume.h"
#include "input/frRumbleManager.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "math/qmMatrix44.h"
#include "support/AssertRecorder.h"

namespace {

const f32 kFrame = 1.0f / 60.0f;

// A unit box around a point the test moves.
class CameraTargetVolume : public qmBoxVolume {
public:
    CameraTargetVolume() : qmBoxVolume(true, 0.0f)
    {
        SetExtents(qmVec(-0.5f, -0.5f, -0.5f), qmVec(0.5f, 0.5f, 0.5f));
    }
    void GetPosition(qmVec& out) const override { out = m_at; }
    qmVec m_at;
};

// Shared camera settings go back to their defaults after each test.
class CameraTest : public testing::Test {
protected:
    void TearDown() override
    {
        qmCameraBase::SetBoundsEnabled(false);
        qmCameraBase::SetVerticalBound(false);
        qmCameraBase::SetGlobalFlag2(false);
        qmCameraBase::SetBoundsOffset(qmVec(0.0f, 0.0f, 0.0f));
    }
};

TEST_F(CameraTest, ZoomAndTargetZoomStayWithinTheLimits)
{
    struct Case {
        f32 asked;
        f32 stored;
    };
    const Case cases[] = {{10.0f, 5.0f}, {7.0f, 5.0f}, {0.1f, 0.5f}, {-1.0f, 0.5f}, {2.0f, 2.0f}, {0.5f, 0.5f}};
    qmCameraBase camera;
    camera.Reset();
    for (const Case& c : cases) {
        camera.SetZoom(c.asked);
        camera.SetTargetZoom(c.asked);
        EXPECT_EQ(camera.GetZoom(), c.stored) << c.asked;
        EXPECT_EQ(camera.GetTargetZoom(), c.stored) << c.asked;
    }

    // The target camera's framing zoom is not clamped; width 0 means 1.
    frTargetCamera target;
    target.Reset();
    target.SetTarget(0.0f, 0.0f, 0.0f, target.GetViewHeight() * 8.0f);
    EXPECT_FLOAT_EQ(target.GetTargetZoom(), 8.0f);
    target.SetTarget(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(target.GetTargetZoom(), 1.0f);
}

TEST_F(CameraTest, AGlideLastsItsDistanceOverTheSpeedWithinTheShortestAndLongestTimes)
{
    struct Case {
        f32 distance;
        f32 seconds;
    };
    // Glide speed 50 units a second.
    const Case cases[] = {{10.0f, 0.5f}, {100.0f, 2.0f}, {1000.0f, 3.0f}};
    for (const Case& c : cases) {
        frGlideCamera glide;
        glide.Reset();
        EXPECT_FALSE(glide.IsBlending());
        const qmVec home = glide.GetHomePosition();
        qmCameraBase previous;
        previous.Reset();
        previous.SetPosition(home + qmVec(c.distance, 0.0f, 0.0f));
        previous.SetZoom(2.0f);

        glide.CopyFrom(previous);
        EXPECT_FLOAT_EQ(glide.GetGlideTween().GetDuration(), c.seconds) << c.distance;
        EXPECT_EQ(glide.GetPosition().x, home.x + c.distance);
        ASSERT_TRUE(glide.IsBlending());

        glide.Update(c.seconds * 0.5f);
        EXPECT_TRUE(glide.IsBlending());
        // Half-way along a symmetric ease: half the distance and the zoom.
        EXPECT_NEAR(glide.GetPosition().x, home.x + c.distance * 0.5f, c.distance * 1e-3f);
        EXPECT_NEAR(glide.GetZoom(), 1.5f, 1e-3f);

        glide.Update(c.seconds * 0.5f + 0.01f);
        EXPECT_FALSE(glide.IsBlending()) << c.distance;
        EXPECT_NEAR(glide.GetPosition().x, home.x, 1e-3f);
        EXPECT_NEAR(glide.GetZoom(), 1.0f, 1e-5f);
    }

    // A snap ends a glide at once, at home.
    frGlideCamera glide;
    glide.Reset();
    qmCameraBase previous;
    previous.Reset();
    previous.SetPosition(qmVec(40.0f, 0.0f, 0.0f));
    glide.CopyFrom(previous);
    glide.Snap();
    EXPECT_FALSE(glide.IsBlending());
    EXPECT_EQ(glide.GetPosition().x, glide.GetHomePosition().x);
}

TEST_F(CameraTest, APerspectiveResetPutsTheNearPlaneByTheViewAspect)
{
    // 16:9: 2 / sqrt(16/9 x tan(22.5 deg)^2 + 2) = 2 / sqrt(1.77778 x 0.171573 + 2) = 1.31730.
    frCamera camera;
    camera.Reset();
    EXPECT_NEAR(camera.m_near, 1.31730f, 1e-4f);
    EXPECT_FALSE(camera.IsOrthographic());
    frTargetCamera target;
    target.Reset();
    EXPECT_NEAR(target.m_near, 1.31730f, 1e-4f);
    frGlideCamera glide;
    glide.Reset();
    EXPECT_EQ(glide.m_near, 100.0f);
    EXPECT_TRUE(glide.IsOrthographic());
}

TEST_F(CameraTest, TheFollowSpringStackHoldsOneHundredEntriesAndKeepsItsBottomOne)
{
    AssertRecorder asserts;
    frCamera camera;
    camera.Reset();
    ASSERT_EQ(camera.GetFollowSpringDepth(), 1u);
    for (u32 i = 1; i < frCamera::kSpringStackSize; ++i)
        camera.PushFollowSprings(1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 3.0f, 3.0f, static_cast<f32>(i));
    EXPECT_EQ(camera.GetFollowSpringDepth(), 100u);
    EXPECT_EQ(asserts.Count(), 0u);

    camera.PushFollowSprings(7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f);
    EXPECT_EQ(camera.GetFollowSpringDepth(), 100u);
    EXPECT_TRUE(asserts.Saw("qmStack::Push(ERROR) Stack has been pushed beyond its allocated size"));
    EXPECT_EQ(camera.GetFollowSprings().zoom.GetSpringConstant(), 99.0f);

    asserts.Clear();
    for (u32 i = 1; i < frCamera::kSpringStackSize; ++i)
        camera.PopFollowSprings();
    EXPECT_EQ(camera.GetFollowSpringDepth(), 1u);
    EXPECT_EQ(asserts.Count(), 0u);
    EXPECT_EQ(camera.GetFollowSprings().x.GetSpringConstant(), 2.5f);
    EXPECT_EQ(camera.GetFollowSprings().zoom.GetViscosity(), 1.0f);

    camera.PopFollowSprings();
    EXPECT_EQ(camera.GetFollowSpringDepth(), 1u);
    EXPECT_TRUE(asserts.Saw("qmStack::TakePop(ERROR) Stack is empty"));
}

TEST_F(CameraTest, PoppingSnapsTheSpringsUnderneathToTheirTargets)
{
    frCamera camera;
    camera.Reset();
    CameraTargetVolume target;
    camera.AddTarget(&target);
    camera.Update(kFrame);
    camera.PushFollowSprings(0.5f, 0.5f, 0.5f, 1.0f, 2.5f, 2.5f, 2.5f, 2.5f);
    target.m_at = qmVec(6.0f, 0.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
        camera.Update(kFrame);
    ASSERT_NE(camera.GetFollowSprings().x.GetVelocity(), 0.0f);
    camera.PopFollowSprings();
    EXPECT_EQ(camera.GetFollowSprings().x.GetVelocity(), 0.0f);
    EXPECT_EQ(camera.GetFollowSprings().x.GetValue(), camera.GetFollowSprings().x.GetTarget());
}

TEST_F(CameraTest, TheFollowSpringsCloseOnAMovedTargetWithoutPassingItAndYLags)
{
    frCamera camera;
    camera.Reset();
    CameraTargetVolume target;
    camera.AddTarget(&target);
    camera.AddTarget(&target);
    EXPECT_EQ(camera.GetTargetCount(), 1u);
    camera.Update(kFrame);  // the first target snaps
    EXPECT_FALSE(camera.IsSnapRequested());
    EXPECT_EQ(camera.GetFollowPoint().x, 0.0f);

    target.m_at = qmVec(10.0f, 10.0f, 0.0f);
    f32 lastX = 0.0f;
    bool yBehind = true;
    for (int frame = 0; frame < 600; ++frame) {
        camera.Update(kFrame);
        const qmVec& p = camera.GetFollowPoint();
        EXPECT_GE(p.x, lastX) << frame;
        EXPECT_LE(p.x, 10.0f) << frame;
        EXPECT_LE(p.y, 10.0f) << frame;
        if (p.x < 9.9f)
            yBehind = yBehind && p.y < p.x;
        lastX = p.x;
    }
    EXPECT_TRUE(yBehind);
    EXPECT_NEAR(camera.GetFollowPoint().x, 10.0f, 1e-3f);
    EXPECT_NEAR(camera.GetFollowPoint().y, 10.0f, 1e-2f);
    // The eye stands the follow distance behind along the view direction.
    const qmVec back = camera.GetFollowPoint() - camera.GetEye();
    EXPECT_NEAR(back.Length(), frCamera::kDefaultFollowDistance, 1e-3f);
    EXPECT_GT(back.z, 0.0f);
    EXPECT_LT(back.y, 0.0f);
}

TEST_F(CameraTest, ResetDirectionUsesTheCurrentPitch)
{
    frCamera camera;
    camera.Reset();
    camera.SetPitch(0.6f);
    camera.SetZoom(3.0f);
    camera.ResetDirection();
    EXPECT_NEAR(camera.m_forward.x, 0.0f, 1e-6f);
    EXPECT_NEAR(camera.m_forward.y, -std::sin(0.6f), 1e-6f);
    EXPECT_NEAR(camera.m_forward.z, std::cos(0.6f), 1e-6f);
    EXPECT_NEAR(camera.GetPitch(), 0.6f, 1e-5f);
    EXPECT_EQ(camera.GetZoom(), 1.0f);
}

TEST_F(CameraTest, BoundsCentreANarrowViewAndClampAWideOne)
{
    frCamera camera;
    camera.Reset();
    const f32 halfWidth = camera.GetViewWidth() * 0.5f;  // 9.974 at zoom 1

    qmVec p(3.0f, 4.0f, 0.0f);
    qmCameraBase::SetBounds(qmVec(-5.0f, -5.0f, -10.0f), qmVec(5.0f, 5.0f, 10.0f));
    camera.ClampToBounds(p, 1.0f);
    EXPECT_EQ(p.x, 3.0f);  // bounds disabled: nothing
    EXPECT_EQ(p.y, 4.0f);

    qmCameraBase::SetBoundsEnabled(true);
    camera.ClampToBounds(p, 1.0f);
    EXPECT_EQ(p.x, 0.0f);  // narrower than the view: the middle
    EXPECT_EQ(p.y, 0.0f);  // no vertical bound: the middle

    qmCameraBase::SetBounds(qmVec(-100.0f, -100.0f, -10.0f), qmVec(100.0f, 100.0f, 10.0f));
    qmCameraBase::SetVerticalBound(true);
    qmVec q(95.0f, -99.0f, 0.0f);
    camera.ClampToBounds(q, 1.0f);
    EXPECT_NEAR(q.x, 100.0f - halfWidth, 1e-4f);
    EXPECT_NEAR(q.y, -100.0f + camera.ScaleByPitch(camera.GetViewHeight() * 0.5f, true), 1e-4f);

    camera.SetIgnoreBounds(true);
    qmVec r(95.0f, -99.0f, 0.0f);
    camera.ClampToBounds(r, 1.0f);
    EXPECT_EQ(r.x, 95.0f);
}

class CameraShakeTest : public CameraTest {
protected:
    // No file system here: the controllers' missing button configuration
    // is reported to the recorder.
    void SetUp() override
    {
        qmSystem::Init();  // the tick frequency of the rumble requests' times
        AssertRecorder quiet;
        m_input = std::make_unique<qmInput>();
    }
    void TearDown() override
    {
        m_input.reset();
        CameraTest::TearDown();
    }
    std::unique_ptr<qmInput> m_input;
};

TEST_F(CameraShakeTest, AWeakShakeRumblesThePadsWithVibrationOnButDoesNotMove)
{
    m_input->GetController(1)->SetVibrationEnabled(false);
    frRumbleManager rumble;
    frCamera still;
    frCamera shaken;
    still.Reset();
    shaken.Reset();
    still.Update(kFrame);
    shaken.Update(kFrame);

    ASSERT_NE(shaken.Shake(1.0f, 1.0f, 0.25f, &rumble), nullptr);
    EXPECT_EQ(shaken.GetShakeCount(), 1u);
    const u32 expected[] = {1, 0, 1, 1};
    for (u32 pad = 0; pad < 4; ++pad)
        EXPECT_EQ(rumble.GetRequestCount(pad), expected[pad]) << pad;
    EXPECT_FLOAT_EQ(m_input->GetControllerData()->GetLowMotorLevel(0), 0.3f);
    EXPECT_FLOAT_EQ(m_input->GetControllerData()->GetHighMotorLevel(0), 0.55f);

    for (int frame = 0; frame < 30; ++frame) {
        still.Update(kFrame);
        shaken.Update(kFrame);
        EXPECT_EQ(shaken.GetPosition().x, still.GetPosition().x);
        EXPECT_EQ(shaken.GetPosition().y, still.GetPosition().y);
    }
    // Run out after its quarter second.
    EXPECT_EQ(shaken.GetShakeCount(), 0u);
    EXPECT_EQ(shaken.GetDominantShake(), nullptr);

    // A strong endless shake moves the eye until the shakes stop.
    shaken.ShakeEndless(40.0f, 0.0f, &rumble);
    bool moved = false;
    for (int frame = 0; frame < 10; ++frame) {
        still.Update(kFrame);
        shaken.Update(kFrame);
        moved = moved || shaken.GetPosition().x != still.GetPosition().x;
    }
    EXPECT_TRUE(moved);
    shaken.StopShakes();
    EXPECT_EQ(shaken.GetShakeCount(), 0u);
    EXPECT_EQ(m_input->GetControllerData()->GetLowMotorLevel(0), 0.0f);
    still.Update(kFrame);
    shaken.Update(kFrame);
    EXPECT_EQ(shaken.GetPosition().x, still.GetPosition().x);
}

// Orbiting after a frame of 0.1 s at the rotation speed 2.5: 0.25 radians
// per unit of input, yaw about the world's up axis (negative input x turns
// right), pitch about the view's horizontal axis, the eye 13 / zoom behind
// the follow point. Hand-worked from the reset pitch 0.31415927.
TEST_F(CameraTest, RotateOrbitsTheEyeAboutTheFollowPoint)
{
    struct Case {
        f32 inputX, inputY, zoom;
        qmVec dir;
        qmVec eye;
        f32 pitch;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, qmVec(-0.235295f, -0.309017f, 0.921490f), qmVec(3.05884f, 4.01722f, -11.97938f), 0.314159f},
        {0.0f, 1.0f, 1.0f, qmVec(0.0f, -0.534706f, 0.845038f), qmVec(0.0f, 6.95117f, -10.98550f), 0.564159f},
        {-2.0f, -1.0f, 2.0f, qmVec(0.478439f, -0.064115f, 0.875777f), qmVec(-3.10985f, 0.41675f, -5.69255f),
         0.064159f},
        // Never over the top: the pitch stops just short of straight down.
        {0.0f, 10.0f, 1.0f, qmVec(0.0f, -0.999950f, 0.010000f), qmVec(0.0f, 12.99935f, -0.13000f), 1.560796f},
    };
    for (const Case& c : cases) {
        frCamera camera;
        camera.Reset();
        CameraTargetVolume target;
        camera.AddTarget(&target);
        camera.Update(0.1f);  // snaps onto the origin; the frame time is kept
        camera.SetZoom(c.zoom);
        camera.Rotate(c.inputX, c.inputY);
        const qmVec& dir = camera.m_forward;
        EXPECT_NEAR(dir.x, c.dir.x, 1e-5f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(dir.y, c.dir.y, 1e-5f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(dir.z, c.dir.z, 1e-5f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(camera.GetEye().x, c.eye.x, 1e-4f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(camera.GetEye().y, c.eye.y, 1e-4f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(camera.GetEye().z, c.eye.z, 1e-4f) << c.inputX << " " << c.inputY;
        EXPECT_NEAR(camera.GetPitchSetting(), c.pitch, 1e-5f) << c.inputX << " " << c.inputY;
        EXPECT_EQ(camera.GetFollowPoint().x, 0.0f);
    }
}

// Two unit boxes around (-4, 0, 0) and (6, 2, 0) seen by a reset spring
// camera (eye (0, 0, -120) looking along +z, view 19.948 x 11.221): their
// box spans 11 x 3, so the zoom needed is the fit ratio 0.65 (above 11 /
// 19.948 and 3 / 11.221), and the home position is the box's centre (1, 1)
// at the eye's depth. Moved 10 up and right, one 0.1 s update springs x in
// two steps of 0.05 s and y in two of 0.025 s (spring constant 1.5,
// viscosity 0.5, mass 1 / 24, at rest): x from 1 to 2.50975, y to 1.414984.
TEST_F(CameraTest, TheSpringCameraFramesItsTargetsAndSpringsXFasterThanY)
{
    frSpringCamera camera;
    camera.Reset();
    CameraTargetVolume left, right;
    left.m_at = qmVec(-4.0f, 0.0f, 0.0f);
    right.m_at = qmVec(6.0f, 2.0f, 0.0f);
    camera.AddTarget(&left);
    camera.AddTarget(&right);
    camera.AddTarget(&right);

    camera.Update(kFrame);  // a reset camera snaps
    EXPECT_FLOAT_EQ(camera.GetZoom(), 0.65f);
    EXPECT_FLOAT_EQ(camera.GetTargetZoom(), 0.65f);
    EXPECT_FLOAT_EQ(camera.GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(camera.GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(camera.GetPosition().z, -120.0f);

    left.m_at = qmVec(6.0f, 10.0f, 0.0f);
    right.m_at = qmVec(16.0f, 12.0f, 0.0f);
    camera.Update(0.1f);
    EXPECT_NEAR(camera.GetPosition().x, 2.50975f, 1e-4f);
    EXPECT_NEAR(camera.GetPosition().y, 1.414984f, 1e-4f);
    EXPECT_FLOAT_EQ(camera.GetZoom(), 0.65f);  // already on its target

    // Spread to 31 units across: the zoom needed is 31 / 19.948 = 1.55404.
    left.m_at = qmVec(-15.0f, 10.0f, 0.0f);
    right.m_at = qmVec(15.0f, 12.0f, 0.0f);
    camera.Snap();
    camera.Update(kFrame);
    EXPECT_NEAR(camera.GetZoom(), 31.0f / (1920.0f * qmCameraBase::kPixelSize), 1e-5f);
    EXPECT_FLOAT_EQ(camera.GetPosition().x, 0.0f);

    // A target far beyond the maximum zoom: the target zoom stops at 5.
    right.m_at = qmVec(400.0f, 12.0f, 0.0f);
    camera.Update(kFrame);
    EXPECT_EQ(camera.GetTargetZoom(), 5.0f);
}

// The vertical dead zone grows by 3 per second while the targets' height
// stays, up to 1: a hop smaller than it leaves the camera's height alone,
// a larger one (or any with the dead zone off) moves it.
TEST_F(CameraTest, TheSpringCameraDeadZoneIgnoresSmallHops)
{
    struct Case {
        bool deadZone;
        f32 hop;
        bool moves;
    };
    const Case cases[] = {{true, 0.5f, false}, {true, 1.5f, true}, {false, 0.5f, true}};
    for (const Case& c : cases) {
        frSpringCamera camera;
        camera.Reset();
        camera.SetDeadZoneEnabled(c.deadZone);
        CameraTargetVolume target;
        target.m_at = qmVec(0.0f, 2.0f, 0.0f);
        camera.AddTarget(&target);
        camera.Update(kFrame);  // snaps; the height changed from 0, so no dead zone yet
        for (int frame = 0; frame < 30; ++frame)
            camera.Update(kFrame);
        EXPECT_EQ(camera.GetDeadZoneWeight(), c.deadZone ? 1.0f : 0.0f) << c.hop;
        target.m_at.y += c.hop;
        camera.Update(kFrame);
        EXPECT_EQ(camera.GetHomePosition().y, c.moves ? 2.0f + c.hop : 2.0f) << c.deadZone << " " << c.hop;
    }
}

// The overlay camera looks along +z from the origin at a box of the device's
// size in world units and depth 0..50: the box's corners and depths land on
// the clip volume's.
TEST_F(CameraTest, TheOverlayCameraMapsTheDeviceSizedBoxOntoTheClipVolume)
{
    struct Case {
        u32 width, height;
        qmVec point;
        qmVec clip;
    };
    const Case cases[] = {
        {1920, 1080, qmVec(9.974026f, 5.610389f, 25.0f), qmVec(1.0f, 1.0f, 0.5f)},
        {1920, 1080, qmVec(-4.987013f, 0.0f, 50.0f), qmVec(-0.5f, 0.0f, 1.0f)},
        {640, 480, qmVec(3.324675f, -2.493506f, 0.0f), qmVec(1.0f, -1.0f, 0.0f)},
        {640, 480, qmVec(0.0f, 0.0f, -5.0f), qmVec(0.0f, 0.0f, -0.1f)},
    };
    for (const Case& c : cases) {
        frOverlayCamera camera;
        camera.Setup(c.width, c.height);
        qmVec clip;
        qmMatrix44::TransformPoint(camera.GetViewProjection(), c.point, clip);
        EXPECT_NEAR(clip.x, c.clip.x, 1e-5f) << c.width << " " << c.point.x;
        EXPECT_NEAR(clip.y, c.clip.y, 1e-5f) << c.width << " " << c.point.y;
        EXPECT_NEAR(clip.z, c.clip.z, 1e-5f) << c.width << " " << c.point.z;
    }
}

}  // namespace
