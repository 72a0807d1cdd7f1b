// Raw pad polling, the keyboard table with its key-up queue, and the motors.
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "input/qmControllerData.h"
#include "support/AssertRecorder.h"

namespace {

class ControllerDataTest : public PadTest {
protected:
    qmControllerData m_data;
};

TEST_F(ControllerDataTest, KeyUpsWaitForThePollAndAFullQueueClearsTheKeyboard)
{
    // Up to 63 queued key-ups are kept and all applied by the next poll.
    for (u32 key = 1; key <= 63; ++key)
        m_data.OnKeyDown(key);
    // 'Z' stays down with no key-up queued, so it shows which keys a poll releases.
    m_data.OnKeyDown('Z');
    for (u32 key = 1; key <= 63; ++key)
        m_data.OnKeyUp(key);
    EXPECT_EQ(m_data.GetQueuedKeyUpCount(), 63u);
    EXPECT_TRUE(m_data.IsKeyDown(1));  // not before the poll
    m_data.Poll(0.0f);
    EXPECT_EQ(m_data.GetQueuedKeyUpCount(), 0u);
    for (u32 key = 1; key <= 63; ++key)
        EXPECT_FALSE(m_data.IsKeyDown(key)) << key;
    EXPECT_TRUE(m_data.IsKeyDown('Z'));

    // The 64th key-up clears every key, held ones included, and the queue.
    for (u32 key = 100; key < 163; ++key) {
        m_data.OnKeyDown(key);
        m_data.OnKeyUp(key);
    }
    // Another 63 key-ups fill the queue again; the key-up of 200 is the 64th, and instead of being
    // queued it clears all key state, so 'Z' and 200 also read up.
    m_data.OnKeyDown(200);
    m_data.OnKeyUp(200);
    EXPECT_EQ(m_data.GetQueuedKeyUpCount(), 0u);
    EXPECT_FALSE(m_data.IsKeyDown('Z'));
    EXPECT_FALSE(m_data.IsKeyDown(200));
    EXPECT_FALSE(m_data.IsKeyDown(100));
}

TEST_F(ControllerDataTest, KeyCodesFoldIntoTheTableAndClearKeyboardEmptiesIt)
{
    m_data.OnKeyDown(0x141);  // 0x41 modulo 256
    EXPECT_TRUE(m_data.IsKeyDown(0x41));
    // 0x241 folds to the same slot 0x41, so this key-up releases the key that 0x141 set.
    m_data.OnKeyUp(0x241);
    m_data.Poll(0.0f);
    EXPECT_FALSE(m_data.IsKeyDown(0x41));

    m_data.OnKeyDown(0x10);
    m_data.OnKeyDown(0x20);
    m_data.OnKeyUp(0x10);
    // The queued key-up of 0x10 is dropped along with the table, and 0x20 is released without a
    // poll.
    m_data.ClearKeyboard();
    EXPECT_EQ(m_data.GetQueuedKeyUpCount(), 0u);
    u8 keys[qmControllerData::kKeyCount];
    m_data.CopyKeyState(keys);
    for (u8 key : keys)
        EXPECT_EQ(key, 0);
}

TEST_F(ControllerDataTest, PadButtonsSetTheirLogicalButtons)
{
    const struct {
        WORD bit;
        u32 button;
    } cases[] = {
        {XINPUT_BUTTON_DPAD_UP, QMBUTTON_DPAD_UP},     {XINPUT_BUTTON_DPAD_RIGHT, QMBUTTON_DPAD_RIGHT},
        {XINPUT_BUTTON_DPAD_DOWN, QMBUTTON_DPAD_DOWN}, {XINPUT_BUTTON_DPAD_LEFT, QMBUTTON_DPAD_LEFT},
        {XINPUT_BUTTON_Y, QMBUTTON_TRIANGLE},          {XINPUT_BUTTON_B, QMBUTTON_CIRCLE},
        {XINPUT_BUTTON_A, QMBUTTON_CROSS},             {XINPUT_BUTTON_X, QMBUTTON_SQUARE},
        {XINPUT_BUTTON_LEFT_SHOULDER, QMBUTTON_L1},    {XINPUT_BUTTON_LEFT_THUMB, QMBUTTON_L3},
        {XINPUT_BUTTON_RIGHT_SHOULDER, QMBUTTON_R1},   {XINPUT_BUTTON_RIGHT_THUMB, QMBUTTON_R3},
        {XINPUT_BUTTON_START, QMBUTTON_START},         {XINPUT_BUTTON_BACK, QMBUTTON_SELECT},
    };
    // Each case replaces pad 2's whole state, so only the logical button of the current bit may
    // read 1.
    for (const auto& c : cases) {
        xinput::InjectState(2, Pad(c.bit));
        m_data.Poll(0.0f);
        const f32* values = m_data.GetButtonValues(2);
        for (u32 i = 0; i < QMBUTTON_COUNT; ++i)
            EXPECT_EQ(values[i], i == c.button ? 1.0f : 0.0f) << "bit " << c.bit << " button " << i;
    }
}

TEST_F(ControllerDataTest, SticksAndTriggersAreNormalised)
{
    const struct {
        int16_t x, y;
        bool right;  // the right stick's larger dead zone
        f32 expectX, expectY;
    } sticks[] = {
        {5000, -3000, false, 0.0f, 0.0f},                // inside the dead zone: exactly zero
        {7849, 0, false, 0.0f, 0.0f},                    // on the inner radius
        {8000, 0, false, (8000.0f - 7849) / 24918, 0.0f},  // just outside on the left stick
        {8000, 0, true, 0.0f, 0.0f},                     // still inside on the right stick
        {32767, 0, false, 1.0f, 0.0f},                   // full along an axis
        {0, 32767, true, 0.0f, 1.0f},                    // y grows upwards
        {-32768, 0, false, -1.00004f, 0.0f},
        {32767, 32767, false, 1.09225f, 1.09225f},       // a full diagonal exceeds 1
    };
    // On the left stick 7849 + 24918 = 32767, so a reading along an axis maps to (value − 7849) /
    // 24918, and -32768 gives 24919 / 24918 ≈ 1.00004. The diagonal fits a radial scale: the
    // length 46339 − 7849 = 38490, divided by 24918 ≈ 1.5447, times 0.7071 per axis ≈ 1.0922.
    for (const auto& c : sticks) {
        // The other stick is injected at rest, so the check below shows that one stick never leaks
        // into the other.
        xinput::InjectState(1, c.right ? Pad(0, 0, 0, 0, 0, c.x, c.y) : Pad(0, 0, 0, c.x, c.y));
        m_data.Poll(0.0f);
        const qmVec& stick = c.right ? m_data.GetRightStick(1) : m_data.GetLeftStick(1);
        const qmVec& other = c.right ? m_data.GetLeftStick(1) : m_data.GetRightStick(1);
        EXPECT_NEAR(stick.x, c.expectX, 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(stick.y, c.expectY, 1e-4f) << c.x << "," << c.y;
        EXPECT_EQ(stick.z, 0.0f);
        EXPECT_EQ(other, qmVec(0.0f, 0.0f, 0.0f));
        // Inside the dead zone the result must be exactly zero, not a small remainder.
        if (c.expectX == 0.0f && c.expectY == 0.0f) {
            EXPECT_EQ(stick, qmVec(0.0f, 0.0f, 0.0f));
        }
    }

    const struct {
        BYTE value;
        f32 expect;
    } triggers[] = {{0, 0.0f}, {30, 0.0f}, {31, 1.0f / 225}, {142, 112.0f / 225}, {255, 1.0f}};
    // Triggers ignore the first 30 steps and scale the rest over 225: 142 gives (142 − 30) / 225 =
    // 112 / 225, and 255 gives 1.
    for (const auto& c : triggers) {
        xinput::InjectState(3, Pad(0, c.value, 255 - c.value));
        m_data.Poll(0.0f);
        EXPECT_NEAR(m_data.GetButtonValues(3)[QMBUTTON_L2], c.expect, 1e-6f) << int(c.value);
        // The right trigger gets the mirrored value and must match NormaliseTrigger, so both
        // triggers share one conversion.
        EXPECT_NEAR(m_data.GetButtonValues(3)[QMBUTTON_R2], qmControllerData::NormaliseTrigger(255 - c.value), 1e-6f);
    }
}

TEST_F(ControllerDataTest, DisconnectedPadsReadZeroAndPadZeroStandsForTheKeyboard)
{
    xinput::InjectState(1, Pad(XINPUT_BUTTON_A, 255, 255, 32767, 32767, 32767, 32767));
    m_data.Poll(0.0f);
    EXPECT_TRUE(m_data.IsConnected(1));
    xinput::InjectDisconnected(1);
    // Every disconnected poll reads all zero, and after two of them WasConnected is false as well.
    for (int frame = 0; frame < 2; ++frame) {
        m_data.Poll(1.0f / 60);
        EXPECT_FALSE(m_data.IsConnected(1));
        for (u32 i = 0; i < QMBUTTON_COUNT; ++i)
            EXPECT_EQ(m_data.GetButtonValues(1)[i], 0.0f);
        EXPECT_EQ(m_data.GetLeftStick(1), qmVec());
        EXPECT_EQ(m_data.GetRightStick(1), qmVec());
    }
    EXPECT_FALSE(m_data.WasConnected(1));
    EXPECT_TRUE(m_data.IsConnected(0));  // no pad, but the keyboard
    EXPECT_FALSE(m_data.IsConnected(2));

    AssertRecorder rec;
    EXPECT_EQ(m_data.GetButtonValues(4)[0], 0.0f);
    EXPECT_FALSE(m_data.IsConnected(9));
    m_data.SetVibration(4, 1.0f, 1.0f, 1.0f);
    // Pads 4 and 9 are out of range: each of the three calls reports once and answers zero or does
    // nothing.
    EXPECT_EQ(rec.Count(), 3u);
}

TEST_F(ControllerDataTest, MotorLevelsAreClampedTimedAndSentOnEveryPoll)
{
    xinput::InjectState(1, Pad(0));
    // Levels are clamped to 0..1 when they are set, and the 0.5 s duration runs down by each
    // poll's time step.
    m_data.SetVibration(1, 2.0f, -1.0f, 0.5f);
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 1.0f);
    EXPECT_EQ(m_data.GetHighMotorLevel(1), 0.0f);

    // Four frames of 1/8 s: sent on each, switched off after the fourth.
    for (int frame = 0; frame < 4; ++frame) {
        m_data.Poll(0.125f);
        EXPECT_EQ(LastVibration(1).leftMotorSpeed, 65535) << frame;
        EXPECT_EQ(LastVibration(1).rightMotorSpeed, 0) << frame;
    }
    // After 4 × 0.125 = 0.5 s the levels are off; the next poll still sends, now zero, so the pad
    // got five sends in five polls.
    EXPECT_EQ(m_data.GetLowMotorLevel(1), 0.0f);
    uint32_t count = 0;
    m_data.Poll(0.125f);
    EXPECT_EQ(LastVibration(1, &count).leftMotorSpeed, 0);
    EXPECT_EQ(count, 5u);

    // A duration of 0 keeps the levels until changed; speeds are truncated.
    m_data.SetVibration(1, 0.5f, 0.25f, 0.0f);
    for (int frame = 0; frame < 100; ++frame)
        m_data.Poll(0.1f);
    // 0.5 × 65535 = 32767.5 and 0.25 × 65535 = 16383.75, truncated to 32767 and 16383.
    EXPECT_EQ(LastVibration(1).leftMotorSpeed, 32767);
    EXPECT_EQ(LastVibration(1).rightMotorSpeed, 16383);

    // A pad that may not vibrate gets both motors off; a missing pad gets nothing.
    m_data.SetVibrationAllowed(1, false);
    m_data.Poll(0.1f);
    EXPECT_EQ(LastVibration(1).leftMotorSpeed, 0);
    m_data.SetVibration(2, 1.0f, 1.0f, 0.0f);
    m_data.Poll(0.1f);
    // Pad 2 has no injected state, so it is disconnected and is never sent a vibration.
    LastVibration(2, &count);
    EXPECT_EQ(count, 0u);
}

}  // namespace
