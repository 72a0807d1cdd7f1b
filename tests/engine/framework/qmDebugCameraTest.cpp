// The debug camera: taking over the camera the two scene passes share and
// giving it back, following a pass whose camera was replaced meanwhile,
// the shared-camera and single-instance checks, and the help text. No font
// is loaded: the help text stays unformatted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/qmDebugCamera.h"
#include "math/qmMatrix44.h"
#include "render/qmRenderPass.h"
#include "render/qmTextComponent.h"
#include "support/AssertRecorder.h"

namespace {

// A game camera looking along +z from (1, 2, -10), turned 30 degrees about
// y, with a perspective projection; three passes of its own.
struct DebugCameraScene {
    qmRenderPass opaque;
    qmRenderPass translucent;
    qmRenderPass hud;
    qmCamera game;

    DebugCameraScene()
    {
        const f32 angle = 0.5235988f;
        game.m_position = qmVec(1.0f, 2.0f, -10.0f);
        game.m_view = qmMatrix44::LookAt(game.m_position,
                                         game.m_position + qmVec(std::sin(angle), 0.0f, std::cos(angle)),
                                         qmVec(0.0f, 1.0f, 0.0f));
        game.m_projection = qmCamera::PerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 500.0f);
        game.m_near = 1.0f;
        game.m_far = 500.0f;
        game.UpdateViewProjection();
        opaque.SetCamera(&game);
        translucent.SetCamera(&game);
    }
};

void ExpectSameMatrix(const qmMatrix44& a, const qmMatrix44& b, const char* what)
{
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-4f) << what << " element " << i;
}

}  // namespace

TEST(qmDebugCamera, InstallsInBothPassesFromTheGameCameraAndGivesItBack)
{
    AssertRecorder rec;
    DebugCameraScene s;
    qmDebugCamera camera;
    camera.SetPasses(&s.opaque, &s.translucent, &s.hud);
    camera.Enable(true);
    ASSERT_TRUE(camera.IsActive());
    EXPECT_EQ(s.opaque.GetCamera(), &camera);
    EXPECT_EQ(s.translucent.GetCamera(), &camera);
    EXPECT_EQ(camera.GetLastCamera(), &s.game);
    // It starts exactly where the game camera is.
    ExpectSameMatrix(camera.m_view, s.game.m_view, "view");
    ExpectSameMatrix(camera.m_projection, s.game.m_projection, "projection");
    EXPECT_EQ(camera.GetPosition(), s.game.GetPosition());
    EXPECT_EQ(camera.m_far, 500.0f);
    // A second Enable changes nothing.
    camera.Enable(true);
    EXPECT_EQ(camera.GetLastCamera(), &s.game);

    camera.Enable(false);
    EXPECT_FALSE(camera.IsActive());
    EXPECT_EQ(s.opaque.GetCamera(), &s.game);
    EXPECT_EQ(s.translucent.GetCamera(), &s.game);
    EXPECT_EQ(camera.GetLastCamera(), nullptr);
    EXPECT_FALSE(rec.Saw("m_lastCamera"));
}

TEST(qmDebugCamera, HelpTextInTheHudPassWithItsShadow)
{
    AssertRecorder rec;
    DebugCameraScene s;
    qmDebugCamera camera;
    camera.SetPasses(&s.opaque, &s.translucent, &s.hud);
    EXPECT_EQ(camera.GetHelpText(), nullptr);
    camera.Enable(true);
    qmTextComponent* help = camera.GetHelpText();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->GetRenderPass(), &s.hud);
    ASSERT_NE(help->GetText(), nullptr);
    EXPECT_STREQ(help->GetText(),
                 " left mouse: free look\nright mouse: move on xy plane\nasdw/arrows: move on xz plane\n");
    EXPECT_EQ(help->GetColor(), 0xFFFFFFFFu);
    // Off hides it; on again reuses it.
    camera.Enable(false);
    EXPECT_FALSE(help->IsVisible());
    camera.Enable(true);
    EXPECT_EQ(camera.GetHelpText(), help);
}

TEST(qmDebugCamera, PassesThatDoNotShareACameraAreRefused)
{
    AssertRecorder rec;
    DebugCameraScene s;
    qmCamera other;
    s.translucent.SetCamera(&other);
    qmDebugCamera camera;
    camera.SetPasses(&s.opaque, &s.translucent, &s.hud);
    camera.Enable(true);
    EXPECT_TRUE(rec.Saw("g_renderPassOpaque.GetCamera() == g_renderPassTranslucent.GetCamera()"));
    EXPECT_FALSE(camera.IsActive());
    EXPECT_EQ(s.opaque.GetCamera(), &s.game);
    EXPECT_EQ(s.translucent.GetCamera(), &other);
}

TEST(qmDebugCamera, AReplacedPassCameraIsWhatComesBack)
{
    AssertRecorder rec;
    DebugCameraScene s;
    qmDebugCamera camera;
    camera.SetPasses(&s.opaque, &s.translucent, &s.hud);
    camera.Enable(true);
    // The game switches camera while the debug camera flies.
    qmCamera next;
    s.opaque.SetCamera(&next);
    camera.Update(1.0f / 60.0f);
    EXPECT_EQ(s.opaque.GetCamera(), &camera);
    EXPECT_EQ(s.translucent.GetCamera(), &camera);
    EXPECT_EQ(camera.GetLastCamera(), &next);
    camera.Enable(false);
    EXPECT_EQ(s.opaque.GetCamera(), &next);
    EXPECT_EQ(s.translucent.GetCamera(), &next);
    EXPECT_FALSE(rec.Saw("GetCamera()"));
}

TEST(qmDebugCamera, OneInstanceAtATime)
{
    AssertRecorder rec;
    qmDebugCamera first;
    EXPECT_EQ(qmDebugCamera::GetInstance(), &first);
    {
        qmDebugCamera second;
        EXPECT_TRUE(rec.Saw("s_instance == NULL"));
        EXPECT_EQ(qmDebugCamera::GetInstance(), &first);
    }
    EXPECT_TRUE(rec.Saw("s_instance == this"));
    EXPECT_EQ(qmDebugCamera::GetInstance(), &first);
}

TEST(qmDebugCamera, SteeringWithoutInputKeepsTheViewAndItsTranslation)
{
    AssertRecorder rec;
    DebugCameraScene s;
    qmDebugCamera camera;
    camera.SetPasses(&s.opaque, &s.translucent, &s.hud);
    camera.Enable(true);
    camera.Steer(0.5f, nullptr, nullptr);
    ExpectSameMatrix(camera.m_view, s.game.m_view, "view after a still frame");
    // The translation is minus the eye along each axis.
    for (u32 r = 0; r < 3; ++r) {
        const qmVec axis(camera.m_view.m[r * 4], camera.m_view.m[r * 4 + 1], camera.m_view.m[r * 4 + 2]);
        EXPECT_NEAR(camera.m_view.m[r * 4 + 3], -qmVec::Dot(camera.GetPosition(), axis), 1e-4f);
    }
    camera.Enable(false);
}
