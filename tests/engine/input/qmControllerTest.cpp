// Logical controllers: button configuration files, button frames, action
// reads, the keyboard of controller 0 and vibration.
#include <gtest/gtest.h>

#include <cstring>

#include "InputTestSupport.h"
#include "acts/ActsWriter.h"
#include "input/qmController.h"
#include "input/qmControllerData.h"
#include "support/AssertRecorder.h"

namespace {

// Builds a button configuration file with one button index per action, one byte per action (padded
// with zeros to the button count) and two trailing words; the refusals below fit a size of 4 + 5 ×
// count + 8 bytes.
std::vector<uint8_t> Acts(std::vector<uint32_t> buttons, std::vector<uint8_t> bytes = {}, uint32_t wordA = 0,
                          uint32_t wordB = 0)
{
    bvtools::ActsConfig config;
    config.buttons = buttons;
    config.bytes = bytes;
    config.bytes.resize(buttons.size());
    config.wordA = wordA;
    config.wordB = wordB;
    return bvtools::BuildActs(config);
}

class ControllerTest : public PadTest {
protected:
    // A controller of the pad with actions 0 -> Cross, 1 -> L2 (trigger),
    // 2 -> unbound, 3 -> DpadLeft.
    void Configure(qmController& controller)
    {
        // QMBUTTON_COUNT is the unbound value and stays a valid entry in a file.
        const std::vector<uint8_t> file = Acts({QMBUTTON_CROSS, QMBUTTON_L2, QMBUTTON_COUNT, QMBUTTON_DPAD_LEFT});
        ASSERT_TRUE(controller.LoadButtonConfigFromMemory(file.data(), static_cast<u32>(file.size()), "test.acts"));
    }
    // Polls the raw data before updating so that the controller sees this frame's pads and keys.
    void Frame(qmController& controller, f32 t = 1.0f / 60)
    {
        m_data.Poll(t);
        controller.Update(t);
    }

    qmControllerData m_data;
};

TEST_F(ControllerTest, ReadsAButtonConfiguration)
{
    qmController controller(1);
    // Five actions: the trailing words are not aligned.
    const std::vector<uint8_t> file = Acts({6, 18, 0, 17, 12}, {1, 2, 3, 4, 255}, 0xA1B2C3D4u, 7);
    ASSERT_TRUE(controller.LoadButtonConfigFromMemory(file.data(), static_cast<u32>(file.size()), "five.acts"));
    EXPECT_TRUE(controller.IsButtonConfigLoaded());
    EXPECT_EQ(controller.GetActionCount(), 5u);
    const u32 buttons[] = {6, 18, 0, 17, 12};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(controller.GetActionButton(i), buttons[i]);
    EXPECT_EQ(controller.GetActionByte(4), 255);
    // The two words follow the 4 + 20 + 5 = 29 bytes of count, buttons and bytes, so they are read
    // from unaligned offsets.
    EXPECT_EQ(controller.GetConfigWord(0), 0xA1B2C3D4u);
    EXPECT_EQ(controller.GetConfigWord(1), 7u);

    // Rebinding (the settings menu) and its checks.
    controller.SetActionButton(1, QMBUTTON_SQUARE);
    EXPECT_EQ(controller.GetActionButton(1), static_cast<u32>(QMBUTTON_SQUARE));
    AssertRecorder rec;
    // Action 5 is past the five loaded actions and button 19 is past the unbound value 18; each
    // reports once and changes nothing, so action 0 keeps button 6.
    controller.SetActionButton(5, QMBUTTON_SQUARE);
    controller.SetActionButton(0, 19);
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(controller.GetActionButton(0), 6u);
}

TEST_F(ControllerTest, MalformedConfigurationsAreRefusedWhole)
{
    // Three actions give 4 + 3 × 5 + 8 = 27 bytes; the lambda patches a 32-bit value at a byte
    // offset, where 0 is the count and 4 onwards are the buttons.
    const std::vector<uint8_t> good = Acts({1, 2, 3});
    auto with = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> v = good;
        memcpy(v.data() + offset, &value, 4);
        return v;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* report;
    } cases[] = {
        {"empty", {}, "is too short (0 bytes)"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 4), "is too short (4 bytes)"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), "is 26 bytes, 27 expected for 3 actions"},
        {"trailing byte", [&] { auto v = good; v.push_back(0); return v; }(), "is 28 bytes, 27 expected"},
        {"count too large", with(0, 4), "32 expected for 4 actions"},
        {"count overflowing", with(0, 0xFFFFFFFFu), "21474836487 expected for 4294967295 actions"},
        {"button 19", with(4 + 4, 19), "Invalid Button Index, possibly corrupted Button Configuration File."},
        {"button far out", with(4 + 8, 0x80000000u), "buttonIndex <= QMBUTTON_COUNT"},
        {"button 0xFFFFFFFF", with(4, 0xFFFFFFFFu), "Invalid Button Index"},
    };
    // The size check does not wrap: a count of 0xFFFFFFFF expects 5 × 4294967295 + 12 =
    // 21474836487 bytes. Button 19 gets the corrupted-file report and 0x80000000 gets the range
    // assertion's text, with one report per refused file either way.
    for (const auto& c : cases) {
        qmController controller(0);
        Configure(controller);  // a previous map goes with a refused file
        AssertRecorder rec;
        EXPECT_FALSE(controller.LoadButtonConfigFromMemory(c.bytes.data(), static_cast<u32>(c.bytes.size()), c.name))
            << c.name;
        // A refused file reports exactly once, drops the earlier map, and leaves the controller
        // marked failed with no actions.
        EXPECT_TRUE(rec.Saw(c.report)) << c.name;
        EXPECT_EQ(rec.Count(), 1u) << c.name;
        EXPECT_FALSE(controller.IsButtonConfigLoaded());
        EXPECT_TRUE(controller.HasButtonConfigFailed());
        EXPECT_EQ(controller.GetActionCount(), 0u);
        // Without a map every action reads 0, unreported; buttons and keys
        // still update.
        xinput::InjectState(0, Pad(XINPUT_BUTTON_A));
        m_data.OnKeyDown('Q');
        Frame(controller);
        EXPECT_EQ(controller.GetActionPressed(0), 0.0f);
        EXPECT_EQ(controller.GetButtonValue(QMBUTTON_CROSS), 1.0f);
        EXPECT_TRUE(controller.IsKeyPressed('Q'));
        EXPECT_EQ(rec.Count(), 1u) << c.name;
        // Clearing the raw keyboard keeps 'Q' from carrying into the next case.
        m_data.ClearKeyboard();
    }
    // Button 18 (unbound) is valid; an empty file is a valid configuration.
    qmController controller(0);
    const std::vector<uint8_t> unbound = Acts({18});
    EXPECT_TRUE(controller.LoadButtonConfigFromMemory(unbound.data(), static_cast<u32>(unbound.size()), "u"));
    const std::vector<uint8_t> empty = Acts({});
    EXPECT_TRUE(controller.LoadButtonConfigFromMemory(empty.data(), static_cast<u32>(empty.size()), "e"));
}

TEST_F(ControllerTest, ButtonsHavePressedHeldAndReleasedFrames)
{
    qmController controller(2);
    Configure(controller);
    const f32 t = 1.0f / 60;
    xinput::InjectState(2, Pad(XINPUT_BUTTON_A));
    // Held time is 0 on the pressing frame and grows by t on each later frame.
    const f32 held[] = {0.0f, t, 2 * t};
    for (int frame = 0; frame < 3; ++frame) {
        Frame(controller, t);
        // Pressed reads 1 on the first frame only, and the action bound to Cross mirrors the
        // button exactly.
        EXPECT_EQ(controller.GetButtonPressed(QMBUTTON_CROSS), frame == 0 ? 1.0f : 0.0f) << frame;
        EXPECT_FLOAT_EQ(controller.GetButtonHeldTime(QMBUTTON_CROSS), held[frame]) << frame;
        EXPECT_EQ(controller.GetButtonReleased(QMBUTTON_CROSS), 0.0f);
        EXPECT_EQ(controller.GetActionPressed(0), controller.GetButtonPressed(QMBUTTON_CROSS));
        EXPECT_EQ(controller.GetActionHeldTime(0), controller.GetButtonHeldTime(QMBUTTON_CROSS));
        EXPECT_EQ(controller.GetActiveButtonsMask(), 1u << QMBUTTON_CROSS);
        EXPECT_EQ(controller.GetPressedButtonsMask(), frame == 0 ? 1u << QMBUTTON_CROSS : 0u);
    }
    // Previous held time is the held time of the frame before the last: t, after frames of 0, t
    // and 2t.
    EXPECT_FLOAT_EQ(controller.GetButtonPreviousHeldTime(QMBUTTON_CROSS), t);
    xinput::InjectState(2, Pad(0));
    Frame(controller, t);
    // Released carries the held time at release, 2t, for one frame; on the next frame it reads 0.
    EXPECT_FLOAT_EQ(controller.GetButtonReleased(QMBUTTON_CROSS), 2 * t);
    EXPECT_EQ(controller.GetButtonHeldTime(QMBUTTON_CROSS), 0.0f);
    EXPECT_EQ(controller.GetActiveButtonsMask(), 0u);
    Frame(controller, t);
    EXPECT_EQ(controller.GetButtonReleased(QMBUTTON_CROSS), 0.0f);

    // An analog trigger: pressed carries its value on the first frame only.
    xinput::InjectState(2, Pad(0, 120));  // (120 - 30) / 225 = 0.4
    Frame(controller, t);
    EXPECT_FLOAT_EQ(controller.GetActionPressed(1), 0.4f);
    EXPECT_FLOAT_EQ(controller.GetLeftTrigger(), 0.4f);
    xinput::InjectState(2, Pad(0, 200));
    Frame(controller, t);
    // Rising to 200 is no new press, so pressed reads 0 while held time counts from the first
    // frame.
    EXPECT_EQ(controller.GetActionPressed(1), 0.0f);
    EXPECT_FLOAT_EQ(controller.GetActionHeldTime(1), t);
    EXPECT_TRUE(controller.IsConnected());
}

TEST_F(ControllerTest, ActionReadsOfUnboundAndUnknownActions)
{
    qmController controller(0);
    Configure(controller);
    xinput::InjectState(0, Pad(0xFFFF, 255, 255));
    Frame(controller);
    Frame(controller);
    AssertRecorder rec;
    EXPECT_EQ(controller.GetActionPressed(2), 0.0f);  // bound to 18
    EXPECT_EQ(controller.GetActionHeldTime(2), 0.0f);
    EXPECT_EQ(rec.Count(), 0u);
    // Action 4 is past the four loaded actions and 1000000 is far past them; these two reads give
    // the two reports checked below.
    EXPECT_EQ(controller.GetActionHeldTime(4), 0.0f);
    EXPECT_EQ(controller.GetActionPressed(1000000), 0.0f);
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(rec.Saw("action < m_nTotalActions"));
    EXPECT_TRUE(rec.Saw("Invalid Action - Could have wrong scheme loaded"));
    rec.Clear();
    // QMBUTTON_COUNT is not a readable button and reports once.
    EXPECT_EQ(controller.GetButtonValue(QMBUTTON_COUNT), 0.0f);
    EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(ControllerTest, OnlyLoadedEnabledControllersUpdate)
{
    xinput::InjectState(3, Pad(XINPUT_BUTTON_START));
    qmController unconfigured(3);
    // Without a loaded map Update changes nothing, so even the connection state stays false.
    Frame(unconfigured);
    EXPECT_EQ(unconfigured.GetButtonValue(QMBUTTON_START), 0.0f);
    EXPECT_FALSE(unconfigured.IsConnected());

    qmController disabled(3);
    Configure(disabled);
    // A disabled controller skips Update; the held value appears on its first enabled frame.
    disabled.SetEnabled(false);
    Frame(disabled);
    EXPECT_EQ(disabled.GetButtonValue(QMBUTTON_START), 0.0f);
    disabled.SetEnabled(true);
    Frame(disabled);
    EXPECT_EQ(disabled.GetButtonValue(QMBUTTON_START), 1.0f);
}

TEST_F(ControllerTest, ControllerZeroCarriesTheKeyboard)
{
    qmController keyboard(0);
    qmController other(1);
    Configure(keyboard);
    Configure(other);
    // One poll feeds both controllers, but only controller 0 takes keys.
    auto frame = [&] {
        m_data.Poll(1.0f / 60);
        keyboard.Update(1.0f / 60);
        other.Update(1.0f / 60);
    };

    m_data.OnKeyDown('A');
    frame();
    EXPECT_TRUE(keyboard.IsKeyDown('A'));
    EXPECT_TRUE(keyboard.IsKeyPressed('A'));
    EXPECT_FALSE(other.IsKeyDown('A'));
    frame();
    EXPECT_TRUE(keyboard.IsKeyDown('A'));
    EXPECT_FALSE(keyboard.IsKeyPressed('A'));

    // Released after the poll: still down in this frame's update.
    m_data.Poll(1.0f / 60);
    // The key-up waits in the raw queue until the next poll, so this update still sees 'A' down.
    m_data.OnKeyUp('A');
    keyboard.Update(1.0f / 60);
    EXPECT_TRUE(keyboard.IsKeyDown('A'));
    frame();
    EXPECT_FALSE(keyboard.IsKeyDown('A'));

    // Pressed and released between two updates: never seen down.
    m_data.OnKeyDown('B');
    // The down sets the raw key at once and the up is queued; the poll applies both before the
    // update runs.
    m_data.OnKeyUp('B');
    frame();
    EXPECT_FALSE(keyboard.IsKeyDown('B'));
    EXPECT_FALSE(keyboard.IsKeyPressed('B'));

    // Clearing drops the controller's tables and the raw state together.
    m_data.OnKeyDown('C');
    frame();
    // Clearing through the controller also empties the raw table, so the following poll does not
    // bring 'C' back.
    keyboard.ClearKeyboard();
    EXPECT_FALSE(keyboard.IsKeyDown('C'));
    EXPECT_FALSE(keyboard.IsKeyPressed('C'));
    frame();
    EXPECT_FALSE(keyboard.IsKeyDown('C'));
}

TEST_F(ControllerTest, VibrationFollowsTheSwitch)
{
    qmController controller(1);
    // Vibrate sets the pad's motor levels at once, and they read back through m_data before any
    // poll.
    controller.Vibrate(0.5f, 0.75f, 2.0f);
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 0.5f);
    EXPECT_EQ(m_data.GetHighMotorLevel(1), 0.75f);

    controller.SetVibrationEnabled(false);  // stops the running motors
    EXPECT_FALSE(controller.IsVibrationEnabled());
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 0.0f);
    EXPECT_EQ(m_data.GetHighMotorLevel(1), 0.0f);
    // While vibration is disabled, Vibrate is ignored.
    controller.Vibrate(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 0.0f);

    controller.SetVibrationEnabled(true);
    controller.Vibrate(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 1.0f);
    // Controller 1 drives only pad 1, so pad 0's motors stay off.
    EXPECT_EQ(m_data.GetLowMotorLevel(0), 0.0f);
}

}  // namespace
