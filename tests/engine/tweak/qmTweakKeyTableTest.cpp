// The menu's inputs in the running game: which pad buttons, stick
// directions and keys of a controller make which menu key.
#include <gtest/gtest.h>

#include <vector>

#include "input/qmController.h"
#include "support/AssertRecorder.h"
#include "input/qmControllerData.h"
#include "shell/private/qmTweakShellHost.h"
#include "xinput/XInput.h"

namespace {
// One row of the table: a pad state injected for controller 0, raw key codes sent as key-down
// events, whether keyboard reading is on, and the codes expected on two successive frames.
// Comparing active with held separates the directions, which stay on while held, from Select, Back
// and the step keys, which show on the first frame only.
struct KeyTableCase {
    const char* what;
    WORD buttons;
    BYTE leftTrigger;
    BYTE rightTrigger;
    int16_t lx;
    int16_t ly;
    // Raw key codes given to OnKeyDown once, before the first poll; no key-up is ever sent for
    // them.
    std::vector<u32> keysDown;
    // Passed to ReadController as its keyboard flag; the last row shows that with false the same
    // keys produce no menu key.
    bool keyboard;
    std::vector<u32> active;  // key codes active on the first frame
    std::vector<u32> held;    // key codes still active on the second frame
};

// Returns the indices of the set flags in ascending order, starting at 1 so kTweakKey_None is
// never listed; it is checked on its own instead. Because of this, the expected lists in the table
// are written in code order, not press order, which is why "arrows" lists right before up.
std::vector<u32> ActiveCodes(const bool active[kTweakKey_Count])
{
    std::vector<u32> codes;
    for (u32 i = 1; i < kTweakKey_Count; ++i) {
        if (active[i])
            codes.push_back(i);
    }
    return codes;
}
}  // namespace

TEST(TweakKeyTable, PadStickAndKeyboardMakeTheMenuKeys)
{
    const u32 up = kTweakKey_Up, down = kTweakKey_Down, left = kTweakKey_Left, right = kTweakKey_Right;
    const u32 select = kTweakKey_Select, back = kTweakKey_Back;
    const KeyTableCase cases[] = {
        {"d-pad down", XINPUT_BUTTON_DPAD_DOWN, 0, 0, 0, 0, {}, true, {down}, {down}},
        {"d-pad right", XINPUT_BUTTON_DPAD_RIGHT, 0, 0, 0, 0, {}, true, {right}, {right}},
        {"d-pad up and left", XINPUT_BUTTON_DPAD_UP | XINPUT_BUTTON_DPAD_LEFT, 0, 0, 0, 0, {}, true, {up, left},
         {up, left}},
        {"cross", XINPUT_BUTTON_A, 0, 0, 0, 0, {}, true, {select}, {}},
        {"circle", XINPUT_BUTTON_B, 0, 0, 0, 0, {}, true, {back}, {}},
        {"L2", 0, 255, 0, 0, 0, {}, true, {kTweakKey_StepDown}, {}},
        {"R2", 0, 0, 255, 0, 0, {}, true, {kTweakKey_StepUp}, {}},
        {"stick up", 0, 0, 0, 0, 32767, {}, true, {up}, {up}},
        {"stick down", 0, 0, 0, 0, -32768, {}, true, {down}, {down}},
        {"stick right", 0, 0, 0, 32767, 0, {}, true, {right}, {right}},
        {"stick left", 0, 0, 0, -32768, 0, {}, true, {left}, {left}},
        {"stick barely moved", 0, 0, 0, 3000, -3000, {}, true, {}, {}},
        {"arrows", 0, 0, 0, 0, 0, {0x26, 0x27}, true, {right, up}, {}},
        {"return and escape", 0, 0, 0, 0, 0, {0x0D, 0x1B}, true, {select, back}, {}},
        {"keys while the keyboard is off", 0, 0, 0, 0, 0, {0x28, 0x0D}, false, {}, {}},
    };
    // Each row starts from nothing: injected states are cleared and a fresh data and controller
    // pair is built, so no key, stick or held state carries over from the row before.
    for (const KeyTableCase& c : cases) {
        xinput::SetDevicesEnabled(false);
        xinput::ClearAllInjectedStates();
        qmControllerData data;
        qmController controller(0);
        {
            // Without a button map the buttons, stick and keys still read.
            AssertRecorder refused;
            // Four zero bytes are not a usable button config; the recorder lives only for this
            // block, so it catches only what this load raises.
            const u8 junk[4] = {};
            controller.LoadButtonConfigFromMemory(junk, sizeof(junk), "none.acts");
        }
        XINPUT_STATE state = {};
        state.gamepad.buttons = c.buttons;
        state.gamepad.leftTrigger = c.leftTrigger;
        state.gamepad.rightTrigger = c.rightTrigger;
        state.gamepad.thumbLX = c.lx;
        state.gamepad.thumbLY = c.ly;
        // Index 0 matches the controller built with qmController(0) above.
        xinput::InjectState(0, state);
        for (u32 key : c.keysDown)
            data.OnKeyDown(key);

        bool active[kTweakKey_Count];
        // Two frames of 1/60 s with unchanged inputs: frame 0 is compared with active and frame 1
        // with held.
        for (int frame = 0; frame < 2; ++frame) {
            data.Poll(1.0f / 60);
            controller.Update(1.0f / 60);
            // ReadController fills every one of the kTweakKey_Count flags, which the checks below
            // read in full.
            qmTweakShellHost::ReadController(controller, c.keyboard, active);
            EXPECT_FALSE(active[kTweakKey_None]) << c.what;
            EXPECT_EQ(ActiveCodes(active), frame == 0 ? c.active : c.held) << c.what << ", frame " << frame;
        }
        // Cleared again at the end so no injected state outlives the last row.
        xinput::ClearAllInjectedStates();
    }
}
