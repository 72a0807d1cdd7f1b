// The game world's frame, on a world without a level: the cinematic states
// and their skip paths, the world's screen fade, the pause check and the
// debug pause, play time and the ambient light, and game-state changes
// through the loading transition. Frames are a fixed 0.125 s, so the state
// times sum exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/qmGameFlow.h"
#include "framework/qmTransitionWorld.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "render/qmScreenFade.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/WorldTestSteps.h"

namespace {

constexpr f32 kFrame = 0.125f;
constexpr f32 kSkipFade = 0.5f;  // D1: 4 frames
constexpr f32 kSkipWait = 0.25f;  // D2: 2 frames

struct BloomCall {
    f32 target, in, hold, out;
};
std::vector<BloomCall> g_bloom;
void RecordBloom(f32 target, f32 in, f32 hold, f32 out) { g_bloom.push_back({target, in, hold, out}); }

class geWorldFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        geWorld::SetSkipCinematicDurations(kSkipFade, kSkipWait);
        m_desc = WorldTestSteps::Description("frame:frame", "frame", "frame");
        m_world = QM_NEW(g_engineHeap) geWorld(m_desc.data(), nullptr, nullptr);
        ASSERT_NE(m_world, nullptr);
    }
    void TearDown() override
    {
        for (const AssertReport& report : m_rec.Reports())
            ADD_FAILURE() << report.expression << " " << report.message;
        WorldTestSteps::DeleteWorld(m_world);
        geWorld::SetSkipCinematicDurations(0.5f, 0.5f);
        geWorld::SetBloomHook(nullptr);
        g_bloom.clear();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_world->Update();
    }
    s32 State() const { return m_world->GetCinematicState(); }
    // The world's fade mode, -1 without a fade.
    s32 FadeMode() const { return m_world->GetScreenFade() ? m_world->GetScreenFade()->GetMode() : -1; }

    AssertRecorder m_rec;
    WorldTestSteps::FixedFrameTime m_time{kFrame};
    std::vector<u8> m_desc;
    geWorld* m_world = nullptr;
};

TEST_F(geWorldFrameTest, SkippedCinematicFadesOutStaysBlackUntilEndedThenFadesIn)
{
    EXPECT_EQ(State(), geWorld::kCinematic_Gameplay);
    EXPECT_FALSE(m_world->CanSkipCinematic());
    m_world->StartCinematic(true);
    EXPECT_EQ(State(), geWorld::kCinematic_Playing);
    EXPECT_TRUE(m_world->CanSkipCinematic());

    m_world->SkipCinematic();
    EXPECT_EQ(State(), geWorld::kCinematic_SkipFadeOut);
    EXPECT_EQ(FadeMode(), qmScreenFade::kMode_FadeOut);
    EXPECT_FALSE(m_world->CanSkipCinematic());
    Frames(3);  // 0.375 s of D1
    EXPECT_EQ(State(), geWorld::kCinematic_SkipFadeOut);
    Frames(1);
    EXPECT_EQ(State(), geWorld::kCinematic_Skipping);
    ASSERT_EQ(FadeMode(), qmScreenFade::kMode_FadeOut);
    EXPECT_TRUE(m_world->IsScreenFadeFinished());
    EXPECT_EQ(m_world->GetScreenFade()->GetAlpha(), 255);

    // Black for as long as the cinematic runs on.
    Frames(20);
    EXPECT_EQ(State(), geWorld::kCinematic_Skipping);
    EXPECT_EQ(FadeMode(), qmScreenFade::kMode_FadeOut);

    m_world->EndCinematic(true);
    EXPECT_EQ(State(), geWorld::kCinematic_FadedOut);
    Frames(1);
    EXPECT_EQ(State(), geWorld::kCinematic_FadedOut);
    Frames(1);  // D2 passed
    EXPECT_EQ(State(), geWorld::kCinematic_SkipFadeIn);
    EXPECT_EQ(FadeMode(), qmScreenFade::kMode_FadeIn);
    EXPECT_FLOAT_EQ(m_world->GetScreenFade()->GetTime(), kFrame);  // started this frame
    Frames(3);
    EXPECT_EQ(State(), geWorld::kCinematic_SkipFadeIn);
    Frames(1);
    EXPECT_EQ(State(), geWorld::kCinematic_Gameplay);
    EXPECT_EQ(m_world->GetScreenFade(), nullptr);
}

// Ending or skipping from each state: (frames of the skip path to run
// first, how it ends) -> the state and the fade left behind.
TEST_F(geWorldFrameTest, CinematicEndsAndSkipsFromEveryState)
{
    enum Reach { kPlaying, kSkipFadeOut, kSkipping, kFadedOut, kSkipFadeIn };
    enum Act { kEnd, kEndSkipToEnd, kSkip };
    struct Case {
        Reach reach;
        Act act;
        s32 state;
        s32 fade;
    };
    const Case cases[] = {
        {kPlaying, kEnd, geWorld::kCinematic_Gameplay, -1},
        // Not being skipped: skip to end is a plain end.
        {kPlaying, kEndSkipToEnd, geWorld::kCinematic_Gameplay, -1},
        {kPlaying, kSkip, geWorld::kCinematic_SkipFadeOut, qmScreenFade::kMode_FadeOut},
        // Ended without skip to end during the skip: straight back, no
        // black screen left over.
        {kSkipFadeOut, kEnd, geWorld::kCinematic_Gameplay, -1},
        {kSkipping, kEnd, geWorld::kCinematic_Gameplay, -1},
        {kFadedOut, kEnd, geWorld::kCinematic_Gameplay, -1},
        {kSkipFadeIn, kEnd, geWorld::kCinematic_Gameplay, -1},
        {kSkipFadeOut, kEndSkipToEnd, geWorld::kCinematic_FadedOut, qmScreenFade::kMode_FadeOut},
        // Already faded out or fading in: a second skip to end is a plain end.
        {kFadedOut, kEndSkipToEnd, geWorld::kCinematic_Gameplay, -1},
        // Skipping is only for a playing cinematic.
        {kSkipping, kSkip, geWorld::kCinematic_Skipping, qmScreenFade::kMode_FadeOut},
        {kSkipFadeIn, kSkip, geWorld::kCinematic_SkipFadeIn, qmScreenFade::kMode_FadeIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reach " << c.reach << " act " << c.act);
        m_world->EndCinematic(false);
        m_world->StopScreenFade();
        m_world->StartCinematic(true);
        if (c.reach >= kSkipFadeOut)
            m_world->SkipCinematic();
        if (c.reach >= kSkipping)
            Frames(4);
        if (c.reach >= kFadedOut)
            m_world->EndCinematic(true);
        if (c.reach >= kSkipFadeIn)
            Frames(2);
        ASSERT_EQ(State(), static_cast<s32>(geWorld::kCinematic_Playing) + static_cast<s32>(c.reach));
        if (c.act == kSkip)
            m_world->SkipCinematic();
        else
            m_world->EndCinematic(c.act == kEndSkipToEnd);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(FadeMode(), c.fade);
    }
    // Skipping needs a cinematic, and a cinematic that allows it.
    m_world->EndCinematic(false);
    m_world->SkipCinematic();
    EXPECT_EQ(State(), geWorld::kCinematic_Gameplay);
    m_world->StartCinematic(false);
    EXPECT_FALSE(m_world->CanSkipCinematic());
}

TEST_F(geWorldFrameTest, ScreenFadeOfTheSameModeIsNotRestarted)
{
    EXPECT_FALSE(m_world->IsScreenFadeFinished());
    m_world->StartScreenFade(qmScreenFade::kMode_FadeOut, 1.0f, false);
    const qmScreenFade* fade = m_world->GetScreenFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->IsActive());
    EXPECT_EQ(fade->GetColour() & 0x00FFFFFFu, 0u);  // black,
    EXPECT_EQ(fade->GetAlpha(), 0);  // clear at its start
    Frames(4);
    EXPECT_FLOAT_EQ(fade->GetTime(), 0.5f);

    // Same mode: the running fade goes on; only its flag changes.
    m_world->StartScreenFade(qmScreenFade::kMode_FadeOut, 3.0f, true);
    ASSERT_EQ(m_world->GetScreenFade(), fade);
    EXPECT_FLOAT_EQ(fade->GetTime(), 0.5f);
    EXPECT_FLOAT_EQ(fade->GetDuration(), 1.0f);
    Frames(3);
    EXPECT_NE(m_world->GetScreenFade(), nullptr);
    Frames(1);  // finished, and now destroyed when finished
    EXPECT_EQ(m_world->GetScreenFade(), nullptr);

    // Another mode replaces the fade and starts from 0.
    m_world->StartScreenFade(qmScreenFade::kMode_FadeIn, 1.0f, false);
    Frames(2);
    m_world->StartScreenFade(qmScreenFade::kMode_Solid, 1.0f, false);
    ASSERT_EQ(FadeMode(), qmScreenFade::kMode_Solid);
    EXPECT_FLOAT_EQ(m_world->GetScreenFade()->GetTime(), 0.0f);
    EXPECT_EQ(m_world->GetScreenFade()->GetAlpha(), 255);
    m_world->StopScreenFade();
    EXPECT_EQ(m_world->GetScreenFade(), nullptr);
    EXPECT_FALSE(m_world->IsScreenFadeFinished());
}

TEST_F(geWorldFrameTest, PauseScreenIsRefusedDuringAFadeOnTheTitleScreenAndWhenDisabled)
{
    struct Case {
        const char* name;
        bool fade, title, disabled, allowed;
    };
    const Case cases[] = {
        {"gameplay", false, false, false, true},
        {"during a fade", true, false, false, false},
        {"on the title screen", false, true, false, false},
        {"pausing disabled", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geWorld* world = m_world;
        if (c.fade)
            world->StartScreenFade(qmScreenFade::kMode_FadeIn, 1.0f, false);
        world->SetTitleScreenActive(c.title);
        world->SetPauseEnabled(!c.disabled);
        EXPECT_EQ(world->RequestPauseScreen(), c.allowed);
        EXPECT_EQ(world->IsOverlayOpenRequested(), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(world->GetOverlayKind(), geWorld::kOverlay_Pause);
            EXPECT_FALSE(world->RequestPauseScreen());  // one request at a time
        }
        // Reset: a frame uses the request up.
        world->StopScreenFade();
        world->SetTitleScreenActive(false);
        world->SetPauseEnabled(true);
        Frames(1);
        EXPECT_FALSE(world->IsOverlayOpenRequested());
    }
}

TEST_F(geWorldFrameTest, DebugPauseStopsGameplayAndStepsOneFrame)
{
    Frames(2);
    EXPECT_FLOAT_EQ(m_world->GetPlayTime(), 0.25f);
    m_world->StartCinematic(true);
    m_world->SkipCinematic();

    m_world->ToggleDebugPause();
    EXPECT_TRUE(m_world->IsDebugPaused());
    EXPECT_FALSE(m_world->IsPauseEnabled());  // no pause screen over it
    Frames(10);
    EXPECT_FLOAT_EQ(m_world->GetPlayTime(), 0.25f);
    EXPECT_FLOAT_EQ(m_world->GetScreenFade()->GetTime(), 0.0f);
    m_world->StepDebugFrame();
    Frames(3);
    EXPECT_FLOAT_EQ(m_world->GetPlayTime(), 0.375f);
    EXPECT_FLOAT_EQ(m_world->GetScreenFade()->GetTime(), kFrame);

    m_world->ToggleDebugPause();
    EXPECT_FALSE(m_world->IsDebugPaused());
    EXPECT_TRUE(m_world->IsPauseEnabled());
    Frames(3);  // the skip's fade-out ends with the world running again
    EXPECT_EQ(State(), geWorld::kCinematic_Skipping);
    EXPECT_FLOAT_EQ(m_world->GetPlayTime(), 0.75f);
}

TEST_F(geWorldFrameTest, AmbientMultiplierBrightensOneFrameAndHoldsItsExcessAsBloom)
{
    geWorld::SetBloomHook(&RecordBloom);
    geWorld::SetDefaultAmbientColor(0.5f, 0.25f, 0.125f, 0.75f);
    m_world->MultiplyAmbient(1.5f);
    m_world->MultiplyAmbient(2.0f);
    Frames(1);
    const f32* applied = m_world->GetAppliedAmbientColor();
    EXPECT_FLOAT_EQ(applied[0], 1.5f);
    EXPECT_FLOAT_EQ(applied[1], 0.75f);
    EXPECT_FLOAT_EQ(applied[2], 0.375f);
    EXPECT_FLOAT_EQ(applied[3], 0.75f);  // the fourth is not multiplied
    ASSERT_EQ(g_bloom.size(), 1u);
    EXPECT_FLOAT_EQ(g_bloom[0].target, 1.0f);
    EXPECT_FLOAT_EQ(g_bloom[0].hold, -1.0f);  // held
    EXPECT_EQ(m_world->GetAmbientMultiplier(), 1.0f);

    // The next frame without a multiplier: the base colour and bloom level.
    Frames(1);
    EXPECT_FLOAT_EQ(m_world->GetAppliedAmbientColor()[0], 0.5f);
    ASSERT_EQ(g_bloom.size(), 2u);
    EXPECT_EQ(g_bloom[1].target, 0.0f);
    EXPECT_EQ(g_bloom[1].hold, 0.0f);

    // In a darkness zone the lights-out colour, at its default level 0.1.
    f32 lightsOut[4];
    m_world->GetDefaultLightsOutAmbientLightColor(lightsOut);
    EXPECT_FLOAT_EQ(lightsOut[0], 0.1f);
    EXPECT_EQ(lightsOut[3], 0.0f);
    m_world->SetLightsOutDefaultLevel(0.3f);
    m_world->ResetLightsOutAmbientLightColor();
    m_world->SetLightsOutActive(true);
    Frames(1);
    EXPECT_FLOAT_EQ(m_world->GetAppliedAmbientColor()[0], 0.3f);
    EXPECT_FLOAT_EQ(m_world->GetAppliedAmbientColor()[2], 0.3f);
}

TEST_F(geWorldFrameTest, StateChangesGoThroughTheFadesAndTheLoadingTransition)
{
    WorldTestSteps::GameFlowStates states({"BlankState", "Level"});
    qmGameFlow& flow = qmGameFlow::GetInstance();
    {
        DebugOutputCapture out;
        m_world->ChangeGameState("NoSuchState");
        EXPECT_NE(out.Text().find("geWorld::ChangeGameState(ERROR) There is no game state \"NoSuchState\""),
                  std::string::npos)
            << out.Text();
        m_world->ChangeGameStateById(7);
        EXPECT_NE(out.Text().find("geWorld::ChangeGameStateById(ERROR) There is no game state 7"), std::string::npos);
        EXPECT_FALSE(flow.IsTransitioning());
    }

    m_world->ChangeGameState("level");
    ASSERT_TRUE(flow.IsTransitioning());
    EXPECT_EQ(flow.GetNextGameState(), 1);
    const qmTransitionWorld* transition = flow.GetTransitionWorld();
    const qmScreenFade* fadeOut = transition->GetTransition(qmTransitionWorld::eState_FadeOut);
    const qmScreenFade* loading = transition->GetTransition(qmTransitionWorld::eState_Wait);
    const qmScreenFade* fadeIn = transition->GetTransition(qmTransitionWorld::eState_FadeIn);
    ASSERT_TRUE(fadeOut && loading && fadeIn);
    EXPECT_EQ(fadeOut->GetMode(), qmScreenFade::kMode_FadeOut);
    EXPECT_FLOAT_EQ(fadeOut->GetDuration(), 1.0f);
    EXPECT_EQ(loading->GetMode(), qmScreenFade::kMode_Solid);
    EXPECT_LT(loading->GetDuration(), 0.0f);  // held until the new world is ready
    EXPECT_EQ(fadeIn->GetMode(), qmScreenFade::kMode_FadeIn);
    EXPECT_FLOAT_EQ(fadeIn->GetDuration(), 1.0f);
    EXPECT_EQ(fadeOut->GetColour() | 0xFF000000u, 0xFF000000u);  // black
}

TEST_F(geWorldFrameTest, StateChangeTakesTheGivenFadeOut)
{
    WorldTestSteps::GameFlowStates states({"BlankState", "Level"});
    qmGameFlow& flow = qmGameFlow::GetInstance();
    qmScreenFade* mine = QM_NEW(g_engineHeap)
        qmScreenFade(nullptr, 0xFFFFFFFFu, 0.25f, qmScreenFade::kMode_FadeOut, flow.GetTransitionEnvironment());
    m_world->ChangeGameStateById(0, mine);
    ASSERT_TRUE(flow.IsTransitioning());
    EXPECT_EQ(flow.GetTransitionWorld()->GetTransition(qmTransitionWorld::eState_FadeOut), mine);
    // A state that does not exist lets go of the given fade (checked by the
    // leak checker).
    qmScreenFade* unused = QM_NEW(g_engineHeap) qmScreenFade(nullptr, 0, 0.25f, qmScreenFade::kMode_FadeOut, nullptr);
    DebugOutputCapture out;
    m_world->ChangeGameState("Elsewhere", unused);
}

}  // namespace
