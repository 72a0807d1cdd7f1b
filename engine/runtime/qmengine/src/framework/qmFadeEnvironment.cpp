/*
 * Keeps a fade value between 0 and 1 and nine fixed anchor points, driven by a four-state machine.
 * StartFadeOut and StartFadeIn store a duration and force a fading state. Each Update first runs
 * the virtual UpdateFade, which turns the time spent in the current state into the value and
 * forces the end state once the duration has passed.
 */
#include "framework/qmFadeEnvironment.h"

#include "base/qmAssert.h"
#include "framework/qmWorld.h"

qmFadeEnvironment::qmFadeEnvironment() : m_fadeValue(1.0f), m_fadeDuration(0.0f), m_fadeState(nullptr)
{
    static const f32 kColumns[3] = {-kHalfWidth, 0.0f, kHalfWidth};
    static const f32 kRows[3] = {kHalfHeight, 0.0f, -kHalfHeight};
    // Anchors are stored row by row at index row*3+column, so index 0 is top-left at (-kHalfWidth,
    // kHalfHeight) and index 4 is the centre at the origin.
    for (u32 row = 0; row < 3; ++row) {
        for (u32 column = 0; column < 3; ++column) {
            f32* anchor = m_anchors[row * 3 + column];
            anchor[0] = kColumns[column];
            anchor[1] = kRows[row];
            anchor[2] = 0.0f;
        }
    }
    // Forcing Shown makes the machine's state agree with the starting fade value of 1.
    ForceFadeState(eFade_Shown);
}

void qmFadeEnvironment::Update(f32 seconds)
{
    UpdateFade();
    qmEnvironment::Update(seconds);
}

void qmFadeEnvironment::UpdateFade()
{
    m_fadeState.Update(qmWorld::GetFrameTime());
    const f32 time = m_fadeState.GetTimeInState();
    switch (m_fadeState.GetState()) {
    case eFade_FadingOut:
        // The end is tested first: a duration of 0 ends on the first update.
        if (time >= m_fadeDuration) {
            ForceFadeState(eFade_FadedOut);
            m_fadeValue = 0.0f;
        } else {
            // Example: with a duration of 2 and 0.5 seconds in the state, the value is 1 - 0.5/2 =
            // 0.75.
            m_fadeValue = 1.0f - time / m_fadeDuration;
        }
        break;
    case eFade_FadingIn:
        if (time >= m_fadeDuration) {
            ForceFadeState(eFade_Shown);
            m_fadeValue = 1.0f;
        } else {
            m_fadeValue = time / m_fadeDuration;
        }
        break;
    default:
        break;
    }
}

void qmFadeEnvironment::StartFadeOut(f32 duration)
{
    m_fadeDuration = duration;
    ForceFadeState(eFade_FadingOut);
}

void qmFadeEnvironment::StartFadeIn(f32 duration)
{
    m_fadeDuration = duration;
    ForceFadeState(eFade_FadingIn);
}

void qmFadeEnvironment::ForceFadeState(s32 state)
{
    // The early return leaves a running state's clock alone, so a second StartFadeOut during a
    // fade out only changes the duration that the elapsed time is measured against.
    if (state == m_fadeState.GetState())
        return;
    m_fadeState.SetNextState(state);
    m_fadeState.ApplyNextState();
}

const f32* qmFadeEnvironment::GetAnchor(u32 anchor) const
{
    if (anchor >= kNumAnchors) {
        QM_ASSERT_MSG(false, "qmFadeEnvironment::GetAnchor(ERROR) anchor %u is not one of the %u", anchor,
                      (u32)kNumAnchors);
        return m_anchors[eAnchor_Centre];
    }
    return m_anchors[anchor];
}
