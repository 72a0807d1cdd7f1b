// qmBlankWorld: the engine's blank world (world type 9): the engine logo on
// opaque black. The logo fades in over pi seconds; its glow then fades in and
// out over the next 2 pi seconds and returns every 4 pi seconds. The tweak
// menu is shown while the world lives (when the menu is enabled); the first
// game state of a development boot uses it.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmAnimInstance;

class qmBlankWorld : public qmWorld {
public:
    static constexpr const char* kLogoFile = "_engine:qmlogo_dark.anb";
    static constexpr const char* kGlowFile = "_engine:qmlogo_dark-glow.anb";
    static constexpr f32 kPi = 3.1415927f;

    // Shows the tweak menu (when enabled).
    qmBlankWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Deletes the logo and the glow, restores the "Opaque" pass's default
    // clear and flushes the 2D animation group 0.
    ~qmBlankWorld() override;

    // The "HUD" pass uses its default camera; the logo and its glow are
    // created there, transparent, half a pixel off the centre (z 50 and 49);
    // "Opaque" clears to opaque black.
    void Init() override;
    // Base update; the tweak chord; logo and glow advance and take their
    // alphas for the time; time advances.
    void Update() override;

    // Seconds since Init.
    f32 GetTime() const { return m_time; }
    // The alphas at a time: the logo's time / pi (clamped to 0..1), the
    // glow's the logo's x clamp(sin((time - pi) / 2), 0, 1).
    static f32 LogoAlpha(f32 time);
    static f32 GlowAlpha(f32 time);

    qmAnimInstance* GetLogo() const { return m_pLogo; }
    qmAnimInstance* GetGlow() const { return m_pGlow; }

private:
    qmAnimInstance* m_pLogo;
    qmAnimInstance* m_pGlow;
    f32 m_time;
};
