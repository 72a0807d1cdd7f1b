// The fade environment: the fade value over frames of the world's frame
// time (hand-worked steps), the forced state changes, the update order and
// the anchors.
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/qmFadeEnvironment.h"
#include "framework/qmWorld.h"

namespace {

f32 s_fadeFrameTime = 0.0f;
f32 FadeFrameTime() { return s_fadeFrameTime; }

// Installs a frame time for the fade and removes it afterwards.
struct FadeFrameClock {
    explicit FadeFrameClock(f32 seconds)
    {
        s_fadeFrameTime = seconds;
        qmWorld::SetFrameTimeSource(&FadeFrameTime);
    }
    ~FadeFrameClock() { qmWorld::SetFrameTimeSource(nullptr); }
};

// Counts the fades run through the virtual slot; may try a request through
// the state machine.
class CountingFadeEnvironment : public qmFadeEnvironment {
public:
    void UpdateFade() override
    {
        ++fades;
        qmFadeEnvironment::UpdateFade();
    }
    void RequestState(s32 state) { m_fadeState.SetNextState(state); }
    u32 fades = 0;
};

}  // namespace

TEST(qmFadeEnvironment, FadesStepWithTheFrameTimeAndEndExactly)
{
    struct Step {
        f32 value;
        s32 state;
    };
    struct Case {
        const char* name;
        bool out;
        f32 duration;
        f32 frame;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"out 0.5 s in eighths", true, 0.5f, 0.125f, {{0.75f, 1}, {0.5f, 1}, {0.25f, 1}, {0.0f, 2}, {0.0f, 2}}},
        {"in 0.5 s in eighths", false, 0.5f, 0.125f, {{0.25f, 3}, {0.5f, 3}, {0.75f, 3}, {1.0f, 0}, {1.0f, 0}}},
        // 0.04, 0.08, then 0.12 passes 0.1: the end is exact, not 1 - 1.2.
        {"out 0.1 s past the end", true, 0.1f, 0.04f, {{0.6f, 1}, {0.2f, 1}, {0.0f, 2}}},
        {"in 0.3 s in quarters of a second", false, 0.3f, 0.25f, {{0.25f / 0.3f, 3}, {1.0f, 0}}},
        {"out of no duration", true, 0.0f, 1.0f / 60.0f, {{0.0f, 2}}},
        {"in of no duration", false, 0.0f, 1.0f / 60.0f, {{1.0f, 0}}},
        {"out of no duration on a still frame", true, 0.0f, 0.0f, {{0.0f, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FadeFrameClock clock(k.frame);
        qmFadeEnvironment env;
        if (!k.out)
            env.ForceFadeState(qmFadeEnvironment::eFade_FadedOut);
        k.out ? env.StartFadeOut(k.duration) : env.StartFadeIn(k.duration);
        EXPECT_EQ(env.GetFadeDuration(), k.duration);
        for (size_t i = 0; i < k.steps.size(); ++i) {
            SCOPED_TRACE(i);
            env.Update(1000.0f);  // the seconds given are not the fade's
            EXPECT_NEAR(env.GetFadeValue(), k.steps[i].value, 1e-5f);
            EXPECT_EQ(env.GetFadeState(), k.steps[i].state);
        }
        // Ends are exact.
        EXPECT_EQ(env.GetFadeValue(), env.GetFadeState() == qmFadeEnvironment::eFade_Shown ? 1.0f : 0.0f);
    }
}

TEST(qmFadeEnvironment, ForcedChangesRestartTheClockAndRequestsAreNeverApplied)
{
    FadeFrameClock clock(0.125f);
    CountingFadeEnvironment env;
    // After construction: shown, value 1, entered from no state.
    EXPECT_EQ(env.GetFadeState(), qmFadeEnvironment::eFade_Shown);
    EXPECT_EQ(env.GetFadeStateLogic().GetPreviousState(), -1);
    EXPECT_EQ(env.GetFadeValue(), 1.0f);
    EXPECT_EQ(env.GetFadeDuration(), 0.0f);

    // Shown leaves the value alone, whatever it is; the clock still runs.
    env.Update(0.0f);
    env.Update(0.0f);
    EXPECT_EQ(env.fades, 2u);
    EXPECT_EQ(env.GetFadeValue(), 1.0f);
    EXPECT_EQ(env.GetFadeStateLogic().GetTimeInState(), 0.25f);
    EXPECT_EQ(env.GetFadeStateLogic().GetFrames(), 2u);

    // A request through the machine is never applied.
    env.RequestState(qmFadeEnvironment::eFade_FadingOut);
    env.Update(0.0f);
    EXPECT_EQ(env.GetFadeState(), qmFadeEnvironment::eFade_Shown);

    // A forced change restarts the clocks; forcing the current state does not.
    env.StartFadeOut(1.0f);
    const frStateLogic& logic = env.GetFadeStateLogic();
    EXPECT_EQ(logic.GetPreviousState(), qmFadeEnvironment::eFade_Shown);
    EXPECT_EQ(logic.GetTimeInState(), 0.0f);
    EXPECT_EQ(logic.GetTimeAtLastUpdate(), -1.0f);
    EXPECT_EQ(logic.GetFrames(), 0u);
    EXPECT_FALSE(logic.IsNextStateValid());
    env.Update(0.0f);
    env.Update(0.0f);
    EXPECT_EQ(env.GetFadeValue(), 0.75f);
    env.ForceFadeState(qmFadeEnvironment::eFade_FadingOut);
    EXPECT_EQ(logic.GetTimeInState(), 0.25f);
    // A fade in started half way down runs from 0, not from the value it found.
    env.StartFadeIn(0.5f);
    env.Update(0.0f);
    EXPECT_EQ(env.GetFadeValue(), 0.25f);
}

TEST(qmFadeEnvironment, AnchorsSitOnTheRectangle)
{
    qmFadeEnvironment env;
    const f32 expected[9][3] = {
        {-76.8f, 43.2f, 0}, {0, 43.2f, 0}, {76.8f, 43.2f, 0}, {-76.8f, 0, 0},     {0, 0, 0},
        {76.8f, 0, 0},      {-76.8f, -43.2f, 0}, {0, -43.2f, 0}, {76.8f, -43.2f, 0},
    };
    for (u32 i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const f32* a = env.GetAnchor(i);
        EXPECT_EQ(a[0], expected[i][0]);
        EXPECT_EQ(a[1], expected[i][1]);
        EXPECT_EQ(a[2], expected[i][2]);
    }
    EXPECT_FALSE(env.IsFadeQueryHeld());
}
