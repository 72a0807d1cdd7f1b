// qmController: the logical controller of one player. Each frame it turns the
// raw state of its pad (qmControllerData) into 18 logical buttons with
// pressed, held-time and released values, carries the two sticks, and maps the
// game's numbered actions to buttons through a button configuration file
// (.acts). The controller of pad 0 also carries the keyboard state.
//
// Button configuration file, little-endian, N actions, 12 + 5 N bytes:
//   0        u32      action count N
//   4        N x u32  logical button of each action (0..17, 18 = unbound)
//   4 + 4N   N x u8   one byte per action
//   4 + 5N   u32      configuration word A (unaligned when N % 4 != 0)
//   8 + 5N   u32      configuration word B
// A file that does not have this shape is refused as a whole.
#pragma once

#include "base/qmTypes.h"
#include "files/qmFileRef.h"
#include "input/qmControllerData.h"
#include "math/qmVec.h"

class qmController {
public:
    static constexpr u32 kKeyCount = qmControllerData::kKeyCount;
    static constexpr u32 kButtonMask = (1u << QMBUTTON_COUNT) - 1u;

    explicit qmController(u32 padIndex);
    ~qmController();
    qmController(const qmController&) = delete;
    qmController& operator=(const qmController&) = delete;

    // Takes a reference to the named file (the loaded flag is cleared); the
    // file is read by a later Update once the file system has it.
    void SetButtonConfig(const char* fileName);
    // Reads the referenced file into the action map. False (with a report)
    // when the file is not loaded or is malformed.
    bool LoadButtonConfig();
    // The same from bytes in memory. A malformed image is reported and
    // refused: the controller then has no action map and reads every action
    // as 0 until it is given another file.
    // A controller updates once it has a configuration (or its configuration
    // has failed); before that it reads all zero.
    bool LoadButtonConfigFromMemory(const u8* data, u32 size, const char* name);
    // The checks a button configuration passes before it is read: header and
    // trailer present, the size that its action count needs, every button
    // index at most QMBUTTON_COUNT. Reports the first failure (naming the
    // file as name, "(memory)" when null) and answers false.
    static bool ValidateButtonConfig(const u8* data, u32 size, const char* name);

    void Update(f32 timeStep);

    // Action reads: the pressed value / held time of the action's button; 0
    // when there is no action map or the action is unbound. An action at or
    // past the action count is reported and reads 0.
    f32 GetActionPressed(u32 action) const;
    f32 GetActionHeldTime(u32 action) const;
    f32 GetActionValue(u32 action) const;
    f32 GetActionReleased(u32 action) const;
    // The button an action is bound to (QMBUTTON_COUNT for unbound or a
    // reported bad action), and rebinding (button 0..18).
    u32 GetActionButton(u32 action) const;
    void SetActionButton(u32 action, u32 button);
    u32 GetActionCount() const { return m_nTotalActions; }
    // The per-action bytes and the two trailing words of the file.
    u8 GetActionByte(u32 action) const;
    u32 GetConfigWord(u32 index) const { return index < 2 ? m_configWords[index] : 0; }

    // Per logical button (a button past 17 is reported and reads 0).
    f32 GetButtonValue(u32 button) const;
    f32 GetButtonPressed(u32 button) const;
    f32 GetButtonHeldTime(u32 button) const;
    f32 GetButtonPreviousHeldTime(u32 button) const;
    f32 GetButtonReleased(u32 button) const;
    // Bit i: button i pressed this frame or held.
    u32 GetActiveButtonsMask() const;
    // Bit i: button i pressed this frame.
    u32 GetPressedButtonsMask() const;

    const qmVec& GetLeftStick() const { return m_leftStick; }
    const qmVec& GetRightStick() const { return m_rightStick; }
    f32 GetLeftTrigger() const { return m_value[QMBUTTON_L2]; }
    f32 GetRightTrigger() const { return m_value[QMBUTTON_R2]; }

    // Keyboard (filled on the controller of pad 0 only): held keys and the
    // keys that went down in the last update, by virtual-key code.
    const u8* GetKeyboardState() const { return m_keyboardState; }
    const u8* GetKeyboardPressed() const { return m_keyboardPressed; }
    bool IsKeyDown(u32 virtualKey) const { return m_keyboardState[virtualKey & 0xFFu] != 0; }
    bool IsKeyPressed(u32 virtualKey) const { return m_keyboardPressed[virtualKey & 0xFFu] != 0; }
    // Clears this controller's key tables and the raw keyboard state, so no
    // key stays held (error paths that open the console).
    void ClearKeyboard();

    bool IsVibrationEnabled() const { return m_vibrationEnabled != 0; }
    // Switching off stops the motors first.
    void SetVibrationEnabled(bool enabled);
    // Levels 0..1 for the duration (seconds), when vibration is enabled.
    void Vibrate(f32 low, f32 high, f32 duration);

    // Frees the action map and the action bytes and drops the file reference.
    void Release();

    bool IsConnected() const { return m_connected != 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    u32 GetPadIndex() const { return m_padIndex; }
    bool IsButtonConfigLoaded() const { return m_configLoaded != 0; }
    // The file was refused or is in no loaded package: nothing will be loaded
    // until another file is given. The controller then updates its buttons,
    // sticks and keyboard, and every action reads 0.
    bool HasButtonConfigFailed() const { return m_configFailed != 0; }
    const qmFileRef& GetButtonConfig() const { return m_buttonConfig; }

private:
    void FreeActionMap();
    bool IsButtonIndex(u32 button) const;
    // The action's button, or QMBUTTON_COUNT (reported when out of range).
    u32 LookUpAction(u32 action) const;

    u8 m_connected;
    u8 m_enabled;
    u8 m_padIndex;
    u8 m_configLoaded;
    u8 m_vibrationEnabled;
    u8 m_configFailed;
    qmFileRef m_buttonConfig;
    u32 m_nTotalActions;
    u32* m_actionMap;
    f32 m_value[QMBUTTON_COUNT];
    f32 m_pressed[QMBUTTON_COUNT];
    f32 m_previousHeldTime[QMBUTTON_COUNT];
    f32 m_heldTime[QMBUTTON_COUNT];
    f32 m_released[QMBUTTON_COUNT];
    u8 m_keyboardState[kKeyCount];
    u8 m_keyboardPressed[kKeyCount];
    qmVec m_leftStick;
    qmVec m_rightStick;
    u8* m_actionBytes;
    u32 m_configWords[2];
};
