// Mouse frames: accumulation between updates, sensitivity, button edges and
// the normalised cursor position.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "input/qmMouse.h"

namespace {

// Script-number store handed to qmMouse through ScriptNumbers; the tests read and write its
// "sensitivity" entry directly to see what the mouse registered and to change it between frames.
std::map<std::string, f32> s_globals;

void RegisterNumber(const char* name, f32 value) { s_globals[name] = value; }
// Unknown names read as 0; the count check keeps the lookup from inserting a key the way
// operator[] would.
f32 GetNumber(const char* name) { return s_globals.count(name) ? s_globals[name] : 0.0f; }

class MouseTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so a sensitivity set by an earlier test cannot leak into this one.
        s_globals.clear();
        qmMouse::SetScriptNumbers(&kNumbers);
    }
    void TearDown() override { qmMouse::SetScriptNumbers(nullptr); }

    // Static so the pointer given to SetScriptNumbers stays valid for the whole test.
    static constexpr qmMouse::ScriptNumbers kNumbers = {RegisterNumber, GetNumber};
};

TEST_F(MouseTest, MotionAndWheelAreDeliveredOnceScaledBySensitivity)
{
    qmMouse mouse;
    // Constructing the mouse is expected to register a sensitivity of 1.
    EXPECT_EQ(s_globals["sensitivity"], 1.0f);

    mouse.AddMotion(qmVec(3.0f, -1.0f, 0.0f));
    mouse.AddMotion(qmVec(2.0f, 4.0f, 0.0f));
    mouse.AddWheel(120);
    mouse.AddWheel(-240);
    mouse.Update();
    // Both motions add up, (3+2, -1+4) = (5, 3), and the wheel sums 120 - 240 = -120.
    EXPECT_EQ(mouse.GetMotion(), qmVec(5.0f, 3.0f, 0.0f));
    EXPECT_EQ(mouse.GetWheel(), -120);

    // Input that arrives after an update belongs to the next frame only.
    mouse.AddMotion(qmVec(1.0f, 1.0f, 0.0f));
    // Changed after the motion was added but before the update: the next frame reads (1, 1) * 2 =
    // (2, 2), so scaling is expected at Update time with the value current then.
    s_globals["sensitivity"] = 2.0f;
    EXPECT_EQ(mouse.GetMotion(), qmVec(5.0f, 3.0f, 0.0f));
    mouse.Update();
    EXPECT_EQ(mouse.GetMotion(), qmVec(2.0f, 2.0f, 0.0f));
    EXPECT_EQ(mouse.GetWheel(), 0);
    mouse.Update();
    EXPECT_EQ(mouse.GetMotion(), qmVec());

    // A wheel that spins for ages saturates instead of wrapping.
    for (int i = 0; i < 3; ++i)
        mouse.AddWheel(0x7FFFFFFF);
    mouse.Update();
    // Three adds of the s32 maximum would overflow; the total is expected to clamp at 0x7FFFFFFF.
    EXPECT_EQ(mouse.GetWheel(), 0x7FFFFFFF);
}

TEST_F(MouseTest, ButtonsGiveEdgesPerUpdate)
{
    qmMouse mouse;
    mouse.ButtonDown(qmMouse::kButtonLeft);
    mouse.ButtonDown(qmMouse::kButtonRight);
    mouse.ButtonUp(qmMouse::kButtonRight);  // clicked and let go within the frame
    mouse.ButtonDown(7);                    // no such button
    mouse.Update();
    EXPECT_TRUE(mouse.IsButtonPressed(qmMouse::kButtonLeft));
    // A press reports Pressed on the first update and Held only from the next update on.
    EXPECT_FALSE(mouse.IsButtonHeld(qmMouse::kButtonLeft));
    EXPECT_FALSE(mouse.IsButtonPressed(qmMouse::kButtonRight));
    EXPECT_FALSE(mouse.IsButtonDown(7));

    mouse.Update();
    EXPECT_FALSE(mouse.IsButtonPressed(qmMouse::kButtonLeft));
    EXPECT_TRUE(mouse.IsButtonHeld(qmMouse::kButtonLeft));
    EXPECT_TRUE(mouse.IsButtonDown(qmMouse::kButtonLeft));

    mouse.ButtonUp(qmMouse::kButtonLeft);
    mouse.Update();
    EXPECT_TRUE(mouse.IsButtonReleased(qmMouse::kButtonLeft));
    EXPECT_FALSE(mouse.IsButtonDown(qmMouse::kButtonLeft));
    mouse.Update();
    EXPECT_FALSE(mouse.IsButtonReleased(qmMouse::kButtonLeft));
}

TEST(MouseNormaliseTest, CursorMapsAcrossTheClientArea)
{
    // x maps 0..width onto -1..1 and y maps 0..height onto 1..-1; e.g. 200 of 800 gives 200/400 -
    // 1 = -0.5 and 450 of 600 gives 1 - 450/300 = -0.5. A zero or negative size yields 0 on that
    // axis.
    const struct {
        f32 x, y;
        s32 width, height;
        f32 expectX, expectY;
    } cases[] = {
        {0, 0, 800, 600, -1.0f, 1.0f},
        {400, 300, 800, 600, 0.0f, 0.0f},
        {800, 600, 800, 600, 1.0f, -1.0f},
        {200, 450, 800, 600, -0.5f, -0.5f},
        {100, 100, 0, 600, 0.0f, 2.0f / 3},  // no width: x stays 0
        {100, 100, 800, 0, -0.75f, 0.0f},
        {100, 100, -5, -5, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        f32 x = 9.0f, y = 9.0f;
        // Outputs start at 9 so a result the function left unwritten could not match.
        qmMouse::NormalisePosition(qmVec(c.x, c.y, 0.0f), c.width, c.height, &x, &y);
        EXPECT_NEAR(x, c.expectX, 1e-6f) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
        EXPECT_NEAR(y, c.expectY, 1e-6f) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    }
}

}  // namespace
