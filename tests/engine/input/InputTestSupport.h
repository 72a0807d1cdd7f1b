// Pads for the input tests: no device is opened; every slot reads as
// disconnected unless a test injects a state.
#pragma once

#include <gtest/gtest.h>

#include "xinput/XInput.h"

class PadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Devices go off first so that no real pad state mixes with the injected ones; TearDown
        // clears the injected states and the vibration log again so that none reach the next test.
        xinput::SetDevicesEnabled(false);
        xinput::ClearAllInjectedStates();
        xinput::ResetVibrationLog();
    }
    void TearDown() override
    {
        xinput::ClearAllInjectedStates();
        xinput::ResetVibrationLog();
    }

    // Builds a state with the given button bits, trigger bytes and stick axes, with every other
    // field zero.
    static XINPUT_STATE Pad(WORD buttons, BYTE leftTrigger = 0, BYTE rightTrigger = 0, int16_t lx = 0, int16_t ly = 0,
                            int16_t rx = 0, int16_t ry = 0)
    {
        XINPUT_STATE state = {};
        state.gamepad.buttons = buttons;
        state.gamepad.leftTrigger = leftTrigger;
        state.gamepad.rightTrigger = rightTrigger;
        state.gamepad.thumbLX = lx;
        state.gamepad.thumbLY = ly;
        state.gamepad.thumbRX = rx;
        state.gamepad.thumbRY = ry;
        return state;
    }

    // count, when given, receives how many vibrations have been sent to the pad since the log was
    // reset.
    static XINPUT_VIBRATION LastVibration(DWORD pad, uint32_t* count = nullptr)
    {
        XINPUT_VIBRATION vibration = {};
        xinput::GetLastVibration(pad, &vibration, count);
        return vibration;
    }
};
