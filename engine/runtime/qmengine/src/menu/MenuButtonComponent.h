// MenuButtonComponent: fires when one of a set of logical buttons is
// pressed. The front end's input hub connects OnPress to a player's button
// presses; the screen sets the button mask (bit b = logical button b, so 32
// is Circle) and connects what the button does to the pressed signal. A
// disabled button reacts to nothing. Screens tell their buttons apart by
// sub-identity (the constructor's argument).
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal0.h"
#include "signals/qmSignalBase.h"

class MenuButtonComponent : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit MenuButtonComponent(s32 subId) : m_nSubId(subId), m_nButtonMask(0), m_bEnabled(true) {}

    s32 GetSubId() const override { return m_nSubId; }

    // Emits the pressed signal when enabled and the button is in the mask
    // (a button outside 0..31 never is).
    void OnPress(s32 button)
    {
        if (m_bEnabled && button >= 0 && button < 32 && (m_nButtonMask & (1u << button)))
            m_pressedSignal.Emit();
    }

    void SetButtonMask(u32 mask) { m_nButtonMask = mask; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    u32 GetButtonMask() const { return m_nButtonMask; }
    bool IsEnabled() const { return m_bEnabled; }

    qmSignal0 m_pressedSignal;

private:
    s32 m_nSubId;
    u32 m_nButtonMask;
    bool m_bEnabled;
};
