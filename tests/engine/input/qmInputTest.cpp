// The input manager: start-up with the default button configuration from a
// package, players and their controllers, the suspended flag, and the window
// procedure's entry points.
#include <gtest/gtest.h>

#include <memory>

#include "acts/ActsWriter.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "input/qmMouse.h"
#include "input/qmPlatform.h"
#include "shell/qmEngine.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"
#include "xinput/XInput.h"

namespace {

class InputTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        // Pads read only injected states, and the file system is set up first so that the tests
        // can load packages.
        FileSystemTest::SetUp();
        xinput::SetDevicesEnabled(false);
        xinput::ClearAllInjectedStates();
        xinput::ResetVibrationLog();
        qmPlatform::Init();
    }
    void TearDown() override
    {
        m_input.reset();
        xinput::ClearAllInjectedStates();
        FileSystemTest::TearDown();
    }

    // autoload.pak holding the default configuration (or the given bytes).
    void LoadAutoload(const std::string& controls)
    {
        // The configuration is stored under the name that the input manager looks for at start-up.
        WritePak("autoload.pak", {{"autoload:default_controls.acts", controls}});
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    }
    static std::string Controls(std::vector<uint32_t> buttons)
    {
        bvtools::ActsConfig config;
        config.buttons = buttons;
        config.bytes.resize(buttons.size());
        const std::vector<uint8_t> bytes = bvtools::BuildActs(config);
        return std::string(bytes.begin(), bytes.end());
    }
    // Start-up: update with a time step of 0 until controller 0 is configured.
    void StartInput()
    {
        m_input = std::make_unique<qmInput>();
        // The cap of 100 updates ends the loop if the configuration neither loads nor fails.
        for (int i = 0; i < 100 && !m_input->IsPrimaryConfigLoaded() && !m_input->HasPrimaryConfigFailed(); ++i)
            m_input->Update(0.0f, 0);
    }
    static void Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The window handle is null; only the message and its parameters are used here.
        qmEngine::WindowProc(nullptr, message, wParam, lParam);
    }

    std::unique_ptr<qmInput> m_input;
};

TEST_F(InputTest, StartUpConfiguresAllControllersAndPlayersGetThem)
{
    LoadAutoload(Controls({QMBUTTON_CROSS, QMBUTTON_START}));
    StartInput();
    ASSERT_TRUE(m_input->IsPrimaryConfigLoaded());
    for (u32 pad = 0; pad < qmInput::kControllerCount; ++pad) {
        qmController* controller = m_input->GetController(pad);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetPadIndex(), pad);
        EXPECT_EQ(controller->GetActionCount(), 2u);
    }
    EXPECT_EQ(qmInput::GetInstance(), m_input.get());

    // SetController maps a logical player to a pad index: player 0 gets pad 0 and player 1 gets
    // pad 2.
    qmPlatform::SetController(0, 0);
    qmPlatform::SetController(1, 2);
    EXPECT_EQ(qmPlatform::GetPrimaryController(), m_input->GetController(0));
    EXPECT_EQ(qmPlatform::GetControllerPort(1), 2u);
    {
        AssertRecorder rec;
        // Player 3 has no controller set, so its port reads 0 with a report; player 4 is out of
        // range and gives null with the second report.
        EXPECT_EQ(qmPlatform::GetControllerPort(3), 0u);
        EXPECT_TRUE(rec.Saw("s_controllers[ logicalPlayerIdx ] != NULL"));
        EXPECT_EQ(qmPlatform::GetController(4), nullptr);
        EXPECT_EQ(rec.Count(), 2u);
    }

    // Players never keep controllers of a destroyed input manager.
    m_input.reset();
    EXPECT_EQ(qmPlatform::GetPrimaryController(), nullptr);
    EXPECT_EQ(qmPlatform::GetController(1), nullptr);
    AssertRecorder rec;
    // With the manager gone, SetController reports the missing manager and sets nothing.
    qmPlatform::SetController(0, 0);
    EXPECT_TRUE(rec.Saw("m_inputManager"));
    EXPECT_EQ(qmPlatform::GetPrimaryController(), nullptr);
}

TEST_F(InputTest, AMissingOrBrokenConfigurationEndsTheWait)
{
    {
        // Button 19 fails the load on every controller, and the failed flag ends StartInput's
        // wait.
        LoadAutoload(Controls({QMBUTTON_CROSS, 19}));
        AssertRecorder rec;
        StartInput();
        EXPECT_FALSE(m_input->IsPrimaryConfigLoaded());
        EXPECT_TRUE(m_input->HasPrimaryConfigFailed());
        // Reported once per controller, not once per frame; the keyboard
        // still reaches controller 0.
        EXPECT_TRUE(rec.Saw("Invalid Button Index, possibly corrupted Button Configuration File."));
        m_input->OnKeyDown(VK_OEM_3);
        m_input->Update(1.0f / 60, 0);
        // After one more frame the count is still one report per controller.
        EXPECT_EQ(rec.Count(), qmInput::kControllerCount);
        EXPECT_TRUE(m_input->GetController(0)->IsKeyPressed(VK_OEM_3));
        EXPECT_EQ(m_input->GetController(0)->GetActionPressed(0), 0.0f);
        m_input.reset();
    }
    // Without the file in any package.
    ASSERT_TRUE(qmFileSystemJob::RequestUnloadPak("autoload.pak"));
    Sync();
    ASSERT_FALSE(qmFileSystemJob::IsPackageLoaded("autoload.pak"));
    AssertRecorder rec;
    StartInput();
    EXPECT_TRUE(m_input->HasPrimaryConfigFailed());
    // The report names the missing file.
    EXPECT_TRUE(rec.Saw("autoload:default_controls.acts"));
}

TEST_F(InputTest, SuspendedInputStillPollsPadsButChangesNoController)
{
    LoadAutoload(Controls({QMBUTTON_CROSS}));
    StartInput();
    qmController* controller = m_input->GetController(1);
    XINPUT_STATE pressed = {};
    pressed.gamepad.buttons = XINPUT_BUTTON_A;
    xinput::InjectState(1, pressed);
    // The vibration and the mouse motion are set before suspending, to show what a suspended
    // update keeps.
    controller->Vibrate(1.0f, 0.0f, 0.0f);
    m_input->OnRawMouseDelta(4, 2);

    m_input->SetSuspended(true);
    // The suspended update polls pads and sends the vibration once, but leaves controllers and the
    // mouse as they were.
    m_input->Update(1.0f / 60, 0);
    EXPECT_EQ(controller->GetActionPressed(0), 0.0f);
    EXPECT_FALSE(controller->IsConnected());
    EXPECT_EQ(m_input->GetMouse()->GetMotion(), qmVec());
    XINPUT_VIBRATION vibration = {};
    uint32_t sent = 0;
    xinput::GetLastVibration(1, &vibration, &sent);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(vibration.leftMotorSpeed, 65535);

    m_input->SetSuspended(false);
    m_input->Update(1.0f / 60, 0);
    // After resuming, both the held button and the earlier mouse delta arrive.
    EXPECT_EQ(controller->GetActionPressed(0), 1.0f);
    EXPECT_EQ(m_input->GetMouse()->GetMotion(), qmVec(4.0f, 2.0f, 0.0f));
}

TEST_F(InputTest, TheWindowProcedureFeedsTheInputManagerWhileItExists)
{
    LoadAutoload(Controls({QMBUTTON_CROSS}));
    StartInput();
    qmController* keyboard = m_input->GetController(0);
    qmMouse* mouse = m_input->GetMouse();

    // Key messages, mouse buttons, wheel and move all reach the manager through WindowProc; the
    // wheel delta is the signed high word of wParam.
    Send(WM_KEYDOWN, 'K', 1);
    Send(WM_KEYDOWN, 'L', 1);
    Send(WM_LBUTTONDOWN, 0, 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    m_input->Update(1.0f / 60, 0);
    EXPECT_TRUE(keyboard->IsKeyPressed('K'));
    EXPECT_TRUE(mouse->IsButtonPressed(qmMouse::kButtonLeft));
    EXPECT_EQ(mouse->GetWheel(), -120);
    EXPECT_EQ(mouse->GetCursorPosition(), qmVec(10.0f, 20.0f, 0.0f));

    Send(WM_KEYUP, 'K', 0);
    m_input->Update(1.0f / 60, 0);
    EXPECT_FALSE(keyboard->IsKeyDown('K'));
    EXPECT_TRUE(keyboard->IsKeyDown('L'));
    // Losing focus releases held keys, so 'L' reads up after the next update.
    Send(WM_KILLFOCUS, 0, 0);
    m_input->Update(1.0f / 60, 0);
    EXPECT_FALSE(keyboard->IsKeyDown('L'));

    // Input after the manager has gone is dropped.
    m_input.reset();
    Send(WM_KEYDOWN, 'K', 1);
    Send(WM_KEYUP, 'K', 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(qmInput::GetInstance(), nullptr);
}

}  // namespace
