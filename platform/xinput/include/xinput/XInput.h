// Game pads: state and vibration of up to four pads, polled by the engine
// once a frame. Pads are SDL game controllers, given slots 0..3 in the order
// they are found; a slot keeps its pad until the pad goes away.
//
// Tests and tools can replace a slot's device with a state of their own
// (xinput::InjectState) and read back what was sent to the motors.
#pragma once

#include "win32/Types.h"

#define XUSER_MAX_COUNT 4u
#define ERROR_DEVICE_NOT_CONNECTED 1167u

// Button bits of XINPUT_GAMEPAD::buttons.
#define XINPUT_BUTTON_DPAD_UP 0x0001u
#define XINPUT_BUTTON_DPAD_RIGHT 0x0002u
#define XINPUT_BUTTON_DPAD_DOWN 0x0004u
#define XINPUT_BUTTON_DPAD_LEFT 0x0008u
#define XINPUT_BUTTON_Y 0x0010u
#define XINPUT_BUTTON_B 0x0020u
#define XINPUT_BUTTON_A 0x0040u
#define XINPUT_BUTTON_X 0x0080u
#define XINPUT_BUTTON_LEFT_SHOULDER 0x0100u
#define XINPUT_BUTTON_LEFT_THUMB 0x0200u
#define XINPUT_BUTTON_RIGHT_SHOULDER 0x0400u
#define XINPUT_BUTTON_RIGHT_THUMB 0x0800u
#define XINPUT_BUTTON_START 0x1000u
#define XINPUT_BUTTON_BACK 0x2000u

// One pad's controls. Sticks run from -32768 to 32767 with y positive up;
// triggers from 0 (released) to 255.
struct XINPUT_GAMEPAD {
    WORD buttons;
    BYTE leftTrigger;
    BYTE rightTrigger;
    int16_t thumbLX;
    int16_t thumbLY;
    int16_t thumbRX;
    int16_t thumbRY;
};

struct XINPUT_STATE {
    DWORD packetNumber;  // changes whenever the controls change
    XINPUT_GAMEPAD gamepad;
};

// Motor speeds, 0 (off) to 65535: the low-frequency motor on the left, the
// high-frequency motor on the right.
struct XINPUT_VIBRATION {
    WORD leftMotorSpeed;
    WORD rightMotorSpeed;
};

// ERROR_SUCCESS with the pad's state, ERROR_DEVICE_NOT_CONNECTED (state
// zeroed) when the slot has no pad, ERROR_INVALID_PARAMETER for a slot past 3
// or a null state.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// Sets both motors of the pad until the next call; same results. Motors of a
// pad that stops being set (the game stalls or quits) run down within a
// second.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

namespace xinput {
// The slot reads as a connected pad with this state until cleared.
void InjectState(DWORD userIndex, const XINPUT_STATE& state);
// The slot reads as disconnected until cleared.
void InjectDisconnected(DWORD userIndex);
// The slot goes back to its device.
void ClearInjectedState(DWORD userIndex);
void ClearAllInjectedStates();

// Devices on (the default) or off. While off, SDL is not touched and slots
// without an injected state read as disconnected. BRASSVALE_PADS=0 in the
// environment switches devices off at start.
void SetDevicesEnabled(bool enabled);
bool AreDevicesEnabled();

// What XInputSetState last accepted for the slot, and how often it has
// accepted a setting since the last reset (false for a slot past 3).
bool GetLastVibration(DWORD userIndex, XINPUT_VIBRATION* vibration, uint32_t* setCount);
void ResetVibrationLog();
}  // namespace xinput
