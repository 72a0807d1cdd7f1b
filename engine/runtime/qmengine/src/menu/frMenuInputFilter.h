// frMenuInputFilter: the menu's input component. The front end's input hub
// connects a player's button presses, releases and stick reports to it; it
// turns them into menu directions (0 up, 1 down, 2 left, 3 right) and the
// menu's actions (commands 0, 1, 2), with auto-repeat for held directions.
//
// The button table holds the seven logical buttons it listens to: entries 0
// to 3 are the directions, 4 to 6 the commands (bit i of every mask below is
// entry i). A held pad direction repeats 0.5 s after its press and then
// every 1/7 s; a stick direction starts in repeat mode and repeats every
// 2/9 s. Pad and stick do not mix: while one holds a direction, directions
// from the other are ignored.
//
// Update runs the repeats while the component's flag bit 0 is set; stick
// navigation is on while flag bit 1 is set. A disabled filter emits nothing
// but keeps its held masks up to date. The player index given at
// construction is also the component's sub-identity.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal0.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignalBase.h"

class frMenuInputFilter : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum {
        kButtonCount = 7,
        kDirectionCount = 4,
        kFirstCommand = 4,
        kUpdateFlag = 1,
        kStickNavigationFlag = 2,
    };
    enum eDirection { eDirection_Up = 0, eDirection_Down = 1, eDirection_Left = 2, eDirection_Right = 3 };

    // Sets the defaults and runs Reset.
    explicit frMenuInputFilter(s32 playerIndex = 0);

    s32 GetSubId() const override { return m_nPlayerIndex; }
    s32 GetPlayerIndex() const { return m_nPlayerIndex; }

    // The hub's per-player signals: a logical button went down / up, the
    // left stick moved.
    void OnButtonPressed(s32 button);
    void OnButtonReleased(s32 button);
    void OnStick(f32 x, f32 y);

    // Runs the auto-repeat of held directions (flag bit 0).
    void Update(f32 seconds) override;

    // Clears every held, repeating and timer state, then emits the reset
    // signal.
    void Reset();
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }

    // Emits an action directly, as if its command had been pressed (only
    // while enabled).
    void ReportAction(s32 command);

    // The logical button of table entry i (-1 past the table).
    s32 GetButton(u32 entry) const { return entry < kButtonCount ? m_buttons[entry] : -1; }
    u32 GetHeldMask() const { return m_nHeld; }
    u32 GetDigitalDirectionsHeld() const { return m_nDigitalDirectionsHeld; }
    u32 GetAnalogDirectionsHeld() const { return m_nAnalogDirectionsHeld; }
    u32 GetRepeatingMask() const { return m_nRepeating; }

    // Direction pressed (direction), again on each repeat.
    qmSignal1<s32> m_directionPressedSignal;
    // Command pressed (0, 1, 2): the menu's actions.
    qmSignal1<s32> m_actionSignal;
    // A released logical button that was held in the table.
    qmSignal1<s32> m_rawButtonReleasedSignal;
    qmSignal1<s32> m_directionReleasedSignal;
    // Command released (0, 1, 2).
    qmSignal1<s32> m_actionReleasedSignal;
    // Every pressed logical button, in the table or not.
    qmSignal1<s32> m_rawButtonPressedSignal;
    // Every stick report (x, y).
    qmSignal2<f32, f32> m_rawStickSignal;
    qmSignal0 m_resetSignal;

private:
    // The table entry of a logical button, -1 when it is not in the table.
    s32 FindEntry(s32 button) const;
    // Emits the press of entry i (direction or command) while enabled.
    void EmitPress(u32 entry);
    void EmitRelease(u32 entry);
    // Marks entry i held, its timer restarted (repeating from the start
    // when analog).
    void Hold(u32 entry, bool analog);

    s32 m_nPlayerIndex;
    s32 m_buttons[kButtonCount];
    u32 m_nRepeatMask;
    bool m_bEnabled;
    f32 m_fDigitalFirstDelay;
    f32 m_fDigitalInterval;
    f32 m_fAnalogFirstDelay;
    f32 m_fAnalogInterval;
    u32 m_nHeld;
    u32 m_nDigitalDirectionsHeld;
    u32 m_nAnalogDirectionsHeld;
    u32 m_nRepeating;
    f32 m_fRepeatTimers[kButtonCount];
};
