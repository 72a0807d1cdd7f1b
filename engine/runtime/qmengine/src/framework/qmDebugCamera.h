// qmDebugCamera: a free-flying camera for developers. Switched on (the tweak
// "Graphics|Debug Camera|Enabled", or Select held with L3 or R3 on the
// primary controller) it takes the place of the camera the "Opaque" and
// "Translucent" passes share, starting where that camera is, shows a help
// text in the "Engine HUD" pass and flies under mouse, keyboard and pad:
//   left mouse: look (yaw, pitch); right mouse: move sideways and up/down
//   (forward/back with both); A/D or Left/Right: sideways; W/S or Up/Down:
//   forward and back; right stick: look; left stick and wheel: move;
//   triggers: roll (with "Graphics|Debug Camera|Can Roll").
// Switched off, the passes get their camera back.
//
// One instance at a time; game thread only.
#pragma once

#include "base/qmTypes.h"
#include "math/qmQuaternion.h"
#include "render/qmCamera.h"

class qmController;
class qmMouse;
class qmRenderPass;
class qmTextComponent;

class qmDebugCamera : public qmCamera {
public:
    static constexpr const char* kHelpText =
        " left mouse: free look\nright mouse: move on xy plane\nasdw/arrows: move on xz plane\n";
    // The window's private cursor message (lParam non-zero: show).
    static constexpr u32 kMsgShowCursor = 0x10000;

    qmDebugCamera();
    ~qmDebugCamera() override;

    // "Graphics|Debug Camera|Enabled" (switches the camera) and
    // "Graphics|Debug Camera|Can Roll"; nothing without a tweak manager.
    void RegisterTweaks();
    void Enable(bool on);
    // The frame: the toggle, then (while active) the help text, the pass
    // check, look and movement from the primary controller, mouse and keys.
    void Update(f32 frameTime) override;
    // Look and movement from the given inputs (either may be null).
    void Steer(f32 frameTime, const qmController* controller, const qmMouse* mouse);

    // The passes whose camera it replaces (by default "Opaque" and
    // "Translucent") and the pass of its help text ("Engine HUD").
    void SetPasses(qmRenderPass* opaque, qmRenderPass* translucent, qmRenderPass* hud);

    bool IsActive() const { return m_active != 0; }
    void SetCanRoll(bool on) { m_canRoll = on ? 1 : 0; }
    qmCamera* GetLastCamera() const { return m_lastCamera; }
    qmTextComponent* GetHelpText() const { return m_helpText; }
    const qmQuaternion& GetOrientation() const { return m_orientation; }
    static qmDebugCamera* GetInstance() { return s_instance; }

private:
    static void OnEnabledChanged(bool value);
    void ApplyOrientation();
    qmRenderPass* GetOpaquePass() const;
    qmRenderPass* GetTranslucentPass() const;
    qmRenderPass* GetHudPass() const;

    u8 m_enabled;
    u8 m_canRoll;
    qmQuaternion m_orientation;
    qmCamera* m_lastCamera;
    qmTextComponent* m_helpText;
    u8 m_active;
    u8 m_cursorHidden;
    qmRenderPass* m_opaquePass;
    qmRenderPass* m_translucentPass;
    qmRenderPass* m_hudPass;

    static qmDebugCamera* s_instance;
};
