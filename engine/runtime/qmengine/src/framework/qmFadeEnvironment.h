// qmFadeEnvironment: an environment with a fade value that runs from 1 to 0
// (fade out) or from 0 to 1 (fade in) over a duration, and nine anchor
// points on a 153.6 x 86.4 rectangle centred on the origin (its corners,
// edge midpoints and centre). The in-game HUD environment derives from it.
//
// The fade runs on the world's frame time, not on the seconds given to
// Update. Its state machine has no listener: a fade is started by storing
// the duration and forcing the state (StartFadeOut, StartFadeIn); requests
// through the machine's next state are never applied.
//
//   shown (0, value 1) -> fading out (1) -> faded out (2, value 0) -> fading in (3) -> shown
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frStateLogic.h"
#include "framework/qmEnvironment.h"

class qmFadeEnvironment : public qmEnvironment {
public:
    enum eFadeState { eFade_Shown = 0, eFade_FadingOut = 1, eFade_FadedOut = 2, eFade_FadingIn = 3 };
    enum eAnchor {
        eAnchor_TopLeft,
        eAnchor_TopCentre,
        eAnchor_TopRight,
        eAnchor_MiddleLeft,
        eAnchor_Centre,
        eAnchor_MiddleRight,
        eAnchor_BottomLeft,
        eAnchor_BottomCentre,
        eAnchor_BottomRight,
        kNumAnchors
    };
    static constexpr f32 kHalfWidth = 76.8f;
    static constexpr f32 kHalfHeight = 43.2f;

    qmFadeEnvironment();

    // UpdateFade (through its virtual slot), then the environment's update.
    void Update(f32 seconds) override;
    // Advances the fade by one frame of the world's frame time.
    virtual void UpdateFade();
    virtual bool IsFadeQueryHeld() const { return false; }

    // Stores the duration and forces the fading state.
    void StartFadeOut(f32 duration);
    void StartFadeIn(f32 duration);
    // Makes state current at once (clocks restarted, no request pending);
    // nothing when it already is.
    void ForceFadeState(s32 state);

    f32 GetFadeValue() const { return m_fadeValue; }
    f32 GetFadeDuration() const { return m_fadeDuration; }
    s32 GetFadeState() const { return m_fadeState.GetState(); }
    const frStateLogic& GetFadeStateLogic() const { return m_fadeState; }
    // (x, y, z) of an anchor; a bad index gives the centre (reported).
    const f32* GetAnchor(u32 anchor) const;

protected:
    f32 m_fadeValue;
    f32 m_fadeDuration;
    frStateLogic m_fadeState;
    f32 m_anchors[kNumAnchors][3];
};
