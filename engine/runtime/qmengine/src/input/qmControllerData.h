// qmControllerData: the raw input under the logical controllers. Once a frame
// on the game thread it polls the four pads, turns sticks and triggers into
// normalised values and buttons into the 18 logical button slots, and drives
// each pad's two motors from timed levels. It also holds the keyboard table
// that the window procedure writes from the main thread.
//
// Keyboard: a key-down is a single byte written without the lock; key-ups go
// into a queue under the lock and are applied at the next poll, so a key
// released after a poll still reads as down until the poll after it.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmSingleton.h"
#include "base/qmTypes.h"
#include "math/qmVec.h"

// Logical buttons, named after the pad sources that set them. Buttons 16 and
// 17 are never set by a pad; QMBUTTON_COUNT in an action map means unbound.
enum qmButton : u32 {
    QMBUTTON_DPAD_UP = 0,
    QMBUTTON_DPAD_RIGHT = 1,
    QMBUTTON_DPAD_DOWN = 2,
    QMBUTTON_DPAD_LEFT = 3,
    QMBUTTON_TRIANGLE = 4,
    QMBUTTON_CIRCLE = 5,
    QMBUTTON_CROSS = 6,
    QMBUTTON_SQUARE = 7,
    QMBUTTON_L1 = 8,
    QMBUTTON_L2 = 9,
    QMBUTTON_L3 = 10,
    QMBUTTON_R1 = 11,
    QMBUTTON_R2 = 12,
    QMBUTTON_R3 = 13,
    QMBUTTON_START = 14,
    QMBUTTON_SELECT = 15,
    QMBUTTON_EXTRA_0 = 16,
    QMBUTTON_EXTRA_1 = 17,
    QMBUTTON_COUNT = 18
};

// The input manager's controller data; the controllers find it through the
// singleton.
class qmControllerData : public qmSingleton<qmControllerData> {
public:
    static constexpr u32 kPadCount = 4;
    static constexpr u32 kKeyCount = 256;
    static constexpr u32 kKeyUpQueueSize = 64;
    // A key-up arriving with this many queued clears the keyboard instead.
    static constexpr u32 kMaxQueuedKeyUps = kKeyUpQueueSize - 1;
    static constexpr u32 kTriggerThreshold = 30;
    static constexpr u32 kTriggerFullScale = 255;

    struct DeadZone {
        u32 outerRadius;
        u32 innerRadius;
    };
    static const DeadZone kLeftStickDeadZone;
    static const DeadZone kRightStickDeadZone;

    qmControllerData();
    ~qmControllerData();
    qmControllerData(const qmControllerData&) = delete;
    qmControllerData& operator=(const qmControllerData&) = delete;

    // The input manager's per-frame call; the mode is not used by the pads.
    void Update(f32 timeStep, u32 mode);
    // Polls the four pads, sends their vibration, applies the queued key-ups
    // and runs the motor timers down by the time step.
    void Poll(f32 timeStep);

    // Both levels clamped to 0..1; both motor timers := duration (seconds).
    // A duration of 0 or less keeps the levels until they are changed.
    void SetVibration(u32 pad, f32 low, f32 high, f32 duration);
    void SetVibrationAllowed(u32 pad, bool allowed);
    bool IsVibrationAllowed(u32 pad) const;
    f32 GetLowMotorLevel(u32 pad) const;
    f32 GetHighMotorLevel(u32 pad) const;

    // Main thread (the window procedure).
    void OnKeyDown(u32 virtualKey);
    void OnKeyUp(u32 virtualKey);
    // Every key up and the queue emptied (focus loss, script and assertion
    // errors).
    void ClearKeyboard();

    // Game thread.
    bool IsConnected(u32 pad) const;
    bool WasConnected(u32 pad) const;
    // The pad's 18 button values of the last poll (a zero row for a bad pad).
    const f32* GetButtonValues(u32 pad) const;
    const qmVec& GetLeftStick(u32 pad) const;
    const qmVec& GetRightStick(u32 pad) const;
    // Copies the 256-byte key table under the lock.
    void CopyKeyState(u8* out) const;
    bool IsKeyDown(u32 virtualKey) const;
    u32 GetQueuedKeyUpCount() const;

    // out := the stick (raw thumb units) scaled from the inner radius to the
    // outer one along its direction; inside the inner radius (0, 0, 0). Not
    // clamped: a full diagonal reads more than 1.
    static qmVec& ApplyRadialDeadZone(qmVec& out, const qmVec& stick, const DeadZone& deadZone);
    // 0 at or below the threshold, 1 at full scale.
    static f32 NormaliseTrigger(u32 value);

private:
    void ClearKeyboardLocked();
    void ApplyKeyUps();
    void PollPad(u32 pad);
    static bool IsPadIndex(u32 pad);

    u8 m_connected[kPadCount];
    u8 m_connectedBefore[kPadCount];
    f32 m_buttonValues[kPadCount][QMBUTTON_COUNT];
    qmVec m_leftSticks[kPadCount];
    qmVec m_rightSticks[kPadCount];
    f32 m_lowMotorTime[kPadCount];
    f32 m_lowMotorLevel[kPadCount];
    f32 m_highMotorTime[kPadCount];
    f32 m_highMotorLevel[kPadCount];
    u8 m_vibrationAllowed[kPadCount];
    mutable qmCriticalSection m_lock;
    u8 m_keyState[kKeyCount];
    u8 m_keyUpQueue[kKeyUpQueueSize];
    u8 m_keyUpCount;
};
