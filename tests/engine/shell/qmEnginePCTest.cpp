#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/qmCommandLine.h"
#include "input/qmInputHandler.h"
#include "shell/qmEngine.h"
#include "support/AssertRecorder.h"
#include "support/TempDirectory.h"
#include "win32/Inject.h"
#include "win32/Win32.h"

namespace {

// Reads the whole file into a string; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The recorder's lambdas capture nothing, so they can only write to this global; SetUp clears it
// before each test.
std::vector<std::string> g_events;

// Aggregate initialisation is positional, so these entries must stay in qmInputHandler's member
// order: clear, raw delta, key down, key up, position, button down, button up, wheel.
const qmInputHandler kRecorder = {
    [] { g_events.push_back("clear"); },
    [](s32 dx, s32 dy) { g_events.push_back("raw " + std::to_string(dx) + " " + std::to_string(dy)); },
    [](u32 vk) { g_events.push_back("down " + std::to_string(vk)); },
    [](u32 vk) { g_events.push_back("up " + std::to_string(vk)); },
    [](s32 x, s32 y) { g_events.push_back("pos " + std::to_string(x) + " " + std::to_string(y)); },
    [](u32 b) { g_events.push_back("button down " + std::to_string(b)); },
    [](u32 b) { g_events.push_back("button up " + std::to_string(b)); },
    [](s32 d) { g_events.push_back("wheel " + std::to_string(d)); },
};

// Monitor 0 is 1920 x 1080 at the origin, monitor 1 is 2560 x 1440 to its right, and monitor 2 is
// 1280 x 1024 at negative x to its left.
const RECT kMonitors[3] = {{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}, {-1280, 0, 0, 1024}};

class qmEnginePCTest : public testing::Test {
protected:
    void SetUp() override
    {
        // engine.ini is read and written relative to the working directory, so this must run
        // before any Open.
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        g_events.clear();
        UseMonitors(3);
    }
    void TearDown() override
    {
        CloseWindow();
        qmInputHandler::Install(nullptr);
        // The fake monitor list is handed back with nullptr and -1, so the next test starts from
        // whatever SetUp installs.
        win32::SetFakeMonitors(nullptr, -1);
    }
    void UseMonitors(int count) { win32::SetFakeMonitors(kMonitors, count); }
    void WriteIni(const std::string& text) { std::ofstream("engine.ini") << text; }
    // The option text lives in m_line, so the char* given to Parse points at storage that outlives
    // this call; the whole string goes in as a single entry.
    void Open(const std::string& ini, const std::string& options)
    {
        WriteIni(ini);
        m_line = options;
        char* list[1] = {m_line.data()};
        qmCommandLine::Parse(1, list);
        ASSERT_TRUE(qmEngine::CreateMainWindow());
        ShowWindow(qmEngine::GetWindow(), SW_SHOWDEFAULT);
        Pump();
    }
    // Destroys the window (saving engine.ini) and drains the queue.
    void CloseWindow()
    {
        // Skips DestroyWindow when the window is already gone, as after a test's own DestroyWindow
        // or an earlier CloseWindow.
        if (IsWindow(qmEngine::GetWindow()))
            DestroyWindow(qmEngine::GetWindow());
        Pump();
        UnregisterClassA(qmEngine::kClassName, nullptr);
    }
    // Dispatches everything queued; answers whether WM_QUIT came by.
    bool Pump()
    {
        bool quit = false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is only noted, not returned on, so the rest of the queue is still
            // dispatched.
            if (msg.message == WM_QUIT) {
                quit = true;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return quit;
    }
    RECT WindowRect()
    {
        RECT rect = {};
        GetWindowRect(qmEngine::GetWindow(), &rect);
        return rect;
    }
    void ExpectRect(const RECT& expected, const char* what)
    {
        RECT rect = WindowRect();
        EXPECT_EQ(rect.left, expected.left) << what;
        EXPECT_EQ(rect.top, expected.top) << what;
        EXPECT_EQ(rect.right, expected.right) << what;
        EXPECT_EQ(rect.bottom, expected.bottom) << what;
    }

    // Each test runs in its own temporary directory (engine.ini lives in the
    // current directory).
    TempDirectory m_dir{"engine"};
    std::string m_line;
};

}  // namespace

// The default placement is 1920 x 1080 at (100, 100); -720p and -480p both give 1280 x 720 at the
// ini's x and y. Coordinates are clamped, so x=100000 and y=-100000 become 32767 and -32767.
// Monitor 7 does not exist, so its rectangle falls back to monitor 0 while the reported monitor
// stays 7. -w and -Windowed override the ini. A bare -FAKEFULLSCREEN uses monitor 0 even though
// the ini names monitor 2.
TEST_F(qmEnginePCTest, SettingsComeFromTheIniAndTheOptions)
{
    struct Case {
        const char* ini;
        const char* options;
        bool fake;
        int monitor;
        RECT rect;
    } cases[] = {
        {"", "", false, 0, {100, 100, 2020, 1180}},                                     // no file: defaults
        {"[window]\nx=5\ny=6\n", "-720p", false, 0, {5, 6, 1285, 726}},
        {"[window]\nx=5\ny=6\n", "-480p", false, 0, {5, 6, 1285, 726}},
        {"[window]\nfakeFullScreen=2\n", "", false, 0, {100, 100, 2020, 1180}},  // only 1 switches it on
        {"[window]\nx=100000\ny=-100000\n", "", false, 0, {32767, -32767, 32767 + 1920, -32767 + 1080}},
        {"[window]\nfakeFullScreen=1\nfakeFullScreenMonitor=1\n", "", true, 1, kMonitors[1]},
        {"[window]\nfakeFullScreen=1\nfakeFullScreenMonitor=7\n", "", true, 7, kMonitors[0]},  // no such monitor
        {"[window]\nfakeFullScreen=1\n", "-w", false, 0, {100, 100, 2020, 1180}},
        {"[window]\nfakeFullScreen=1\n", "-Windowed", false, 0, {100, 100, 2020, 1180}},
        {"", "-fakeFullScreen 2", true, 2, kMonitors[2]},
        {"[window]\nfakeFullScreenMonitor=2\n", "-FAKEFULLSCREEN", true, 0, kMonitors[0]},
    };
    // Every case opens and closes its own window, and WriteIni replaces whatever the previous
    // close saved.
    for (const Case& c : cases) {
        std::string what = std::string("ini \"") + c.ini + "\" options \"" + c.options + "\"";
        Open(c.ini, c.options);
        EXPECT_EQ(qmEngine::IsFakeFullScreen(), c.fake) << what;
        if (c.fake) {
            EXPECT_EQ(qmEngine::GetFakeFullScreenMonitor(), c.monitor) << what;
        }
        // The style is WS_POPUP in fake full screen and WS_OVERLAPPEDWINDOW otherwise.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(qmEngine::GetWindow(), GWL_STYLE)),
                  c.fake ? WS_POPUP : WS_OVERLAPPEDWINDOW)
            << what;
        ExpectRect(c.rect, what.c_str());
        EXPECT_STREQ(SDL_GetWindowTitle(win32::GetSDLWindow(qmEngine::GetWindow())), qmEngine::kWindowTitle);
        CloseWindow();
    }
}

TEST_F(qmEnginePCTest, DestroyWritesThePlacementBackAndQuits)
{
    Open("; mine\n[window]\nx=10\ny=20\n", "");
    ASSERT_TRUE(SetWindowPos(qmEngine::GetWindow(), nullptr, 300, 400, 0, 0, SWP_NOSIZE));
    ASSERT_TRUE(DestroyWindow(qmEngine::GetWindow()));
    EXPECT_TRUE(Pump());  // WM_QUIT was posted
    // The unknown "; mine" line survives, x and y take the moved position, and both
    // fake-full-screen keys are written with 0.
    EXPECT_EQ(ReadFile("engine.ini"), "; mine\n[window]\nx=300\ny=400\nfakeFullScreen=0\nfakeFullScreenMonitor=0\n");
    // CloseWindow is not used here, so the class is unregistered by hand before the second Open.
    UnregisterClassA(qmEngine::kClassName, nullptr);

    // In fake full screen the window position is not the player's: x and y stay.
    Open("[window]\nx=10\ny=20\nfakeFullScreen=1\nfakeFullScreenMonitor=1\n", "");
    DestroyWindow(qmEngine::GetWindow());
    EXPECT_TRUE(Pump());
    EXPECT_EQ(ReadFile("engine.ini"), "[window]\nx=10\ny=20\nfakeFullScreen=1\nfakeFullScreenMonitor=1\n");
}

TEST_F(qmEnginePCTest, EnteringFakeFullScreenPicksTheMonitorOrFallsBackToTheFirst)
{
    Open("", "");
    struct Case {
        int monitor;
        RECT expected;
    } cases[] = {{0, kMonitors[0]}, {1, kMonitors[1]}, {2, kMonitors[2]}, {3, kMonitors[0]}, {-1, kMonitors[0]}};
    for (const Case& c : cases) {
        qmEngine::EnterFakeFullScreen(c.monitor);
        EXPECT_TRUE(qmEngine::IsFakeFullScreen());
        ExpectRect(c.expected, ("monitor " + std::to_string(c.monitor)).c_str());
    }
    qmEngine::LeaveFakeFullScreen();
    EXPECT_FALSE(qmEngine::IsFakeFullScreen());
    // Leaving resets the reported monitor to 0 and restores the default 100, 100 placement.
    EXPECT_EQ(qmEngine::GetFakeFullScreenMonitor(), 0);
    ExpectRect({100, 100, 2020, 1180}, "window again");
}

// With three monitors each toggle moves to the next monitor, and the step after the last one
// returns to the window. With two or fewer, a toggle from any monitor goes back to the window. A
// start on monitor 1 therefore toggles to the window when there are two monitors and to monitor 2
// when there are three.
TEST_F(qmEnginePCTest, ToggleWalksTheMonitorsThenReturnsToTheWindow)
{
    struct Case {
        int monitors;
        const char* options;
        std::vector<int> walk;  // fake-full-screen monitor after each toggle, -1 = window
    } cases[] = {
        {3, "", {0, 1, 2, -1, 0}},
        {2, "", {0, -1, 0, -1}},  // two monitors: always back to the window, even from monitor 0
        {1, "", {0, -1, 0}},
        {2, "-fakeFullScreen 1", {-1, 0}},
        {3, "-fakeFullScreen 1", {2, -1}},
    };
    for (const Case& c : cases) {
        UseMonitors(c.monitors);
        Open("", c.options);
        std::vector<int> walk;
        for (size_t i = 0; i < c.walk.size(); ++i) {
            SendMessageA(qmEngine::GetWindow(), qmEngine::kMsgToggleFakeFullScreen, 0, 0);
            walk.push_back(qmEngine::IsFakeFullScreen() ? qmEngine::GetFakeFullScreenMonitor() : -1);
        }
        EXPECT_EQ(walk, c.walk) << c.monitors << " monitors, options \"" << c.options << "\"";
        CloseWindow();
    }
}

TEST_F(qmEnginePCTest, ToggleRemembersTheWindowPlacementAndSurvivesLosingAllMonitors)
{
    Open("", "");
    SetWindowPos(qmEngine::GetWindow(), nullptr, 300, 200, 0, 0, SWP_NOSIZE);
    // Sent from another thread, as the game loop does; the pump serves it.
    std::thread game([] { SendMessageA(qmEngine::GetWindow(), qmEngine::kMsgToggleFakeFullScreen, 0, 0); });
    while (!qmEngine::IsFakeFullScreen())
        Pump();
    game.join();
    ExpectRect(kMonitors[0], "full screen");

    // With no monitors at all, a toggle leaves the window in fake full screen on monitor 0 rather
    // than walking on.
    UseMonitors(0);
    SendMessageA(qmEngine::GetWindow(), qmEngine::kMsgToggleFakeFullScreen, 0, 0);
    EXPECT_TRUE(qmEngine::IsFakeFullScreen());
    EXPECT_EQ(qmEngine::GetFakeFullScreenMonitor(), 0);

    UseMonitors(1);
    SendMessageA(qmEngine::GetWindow(), qmEngine::kMsgToggleFakeFullScreen, 0, 0);
    EXPECT_FALSE(qmEngine::IsFakeFullScreen());
    // Leaving restores the placement from before entering: the moved corner (300, 200) with the
    // original 1920 x 1080 size.
    ExpectRect({300, 200, 2220, 1280}, "back in the window");
}

TEST_F(qmEnginePCTest, WindowProcedureFeedsTheInputManager)
{
    Open("", "");
    HWND window = qmEngine::GetWindow();

    // Nothing is delivered (and nothing breaks) before the input manager exists.
    win32::InjectKey(window, SDLK_a, true);
    win32::InjectRawMouse(window, MOUSE_MOVE_RELATIVE, 1, 1);
    Pump();
    EXPECT_TRUE(g_events.empty());

    qmInputHandler::Install(&kRecorder);
    win32::InjectKey(window, SDLK_a, false);
    win32::InjectKey(window, SDLK_RETURN, true);
    win32::InjectKey(window, SDLK_RETURN, true, true);  // held down: auto-repeats
    win32::InjectKey(window, SDLK_RETURN, true, true);
    win32::InjectKey(window, SDLK_RETURN, false);
    win32::InjectKey(window, SDLK_F10, true);  // a system key
    Pump();
    // The 'a' press went in before Install, so only its release (65) shows. The two auto-repeat
    // downs of Return are dropped. F10 (121) is delivered even though it is a system key.
    EXPECT_EQ(g_events, (std::vector<std::string>{"up 65", "down 13", "up 13", "down 121"}));

    g_events.clear();
    win32::InjectRawMouse(window, MOUSE_MOVE_RELATIVE, 3, -2);
    win32::InjectRawMouse(window, MOUSE_MOVE_ABSOLUTE, 30000, 30000);  // absolute: ignored
    PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 7));
    win32::InjectMouseButton(window, SDL_BUTTON_LEFT, true, 1, 1);
    win32::InjectMouseButton(window, SDL_BUTTON_RIGHT, true, 1, 1);
    win32::InjectMouseButton(window, SDL_BUTTON_MIDDLE, true, 1, 1);
    win32::InjectMouseButton(window, SDL_BUTTON_MIDDLE, false, 1, 1);
    win32::InjectMouseWheel(window, -1);
    win32::InjectFocus(window, false);
    Pump();
    // The buttons map left to 0, right to 2 and middle to 1. One wheel notch arrives as -120. The
    // signed WM_MOUSEMOVE coordinates come through as -5 and 7. Losing focus reports clear.
    EXPECT_EQ(g_events, (std::vector<std::string>{"raw 3 -2", "pos -5 7", "button down 0", "button down 2",
                                                  "button down 1", "button up 1", "wheel -120", "clear"}));

    // Device motion arrives both as a position and as a raw delta.
    g_events.clear();
    win32::InjectMouseMotion(window, 40, 50, 4, 5);
    Pump();
    EXPECT_EQ(g_events, (std::vector<std::string>{"pos 40 50", "raw 4 5"}));
}

TEST_F(qmEnginePCTest, CursorMessageHidesCentresAndRestoresOnlyForTheForegroundWindow)
{
    // -720p at x=0, y=0 gives a 1280 x 720 window whose centre is (640, 360).
    Open("[window]\nx=0\ny=0\n", "-720p");
    HWND window = qmEngine::GetWindow();
    ASSERT_EQ(GetForegroundWindow(), window);
    SetCursorPos(11, 22);
    // ShowCursor returns the display counter after its change, so this reads the current counter
    // without leaving it changed. Each later probe uses the same TRUE/FALSE pair.
    int shown = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);

    SendMessageA(window, qmEngine::kMsgShowCursor, 0, 0);  // hide
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 640);
    EXPECT_EQ(cursor.y, 360);
    // The probe returning the starting value means the counter dropped by exactly one; the second
    // hide request at 1018 leaves it there.
    EXPECT_EQ(ShowCursor(TRUE), shown);  // probe: one hide happened
    ShowCursor(FALSE);

    SendMessageA(window, qmEngine::kMsgShowCursor, 0, 0);  // hidden already: only re-centred
    EXPECT_EQ(ShowCursor(TRUE), shown);
    ShowCursor(FALSE);

    // An lParam of 1 asks to show the cursor: it returns to (11, 22) and the counter is back where
    // it started.
    SendMessageA(window, qmEngine::kMsgShowCursor, 0, 1);  // show: back where it was
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 11);
    EXPECT_EQ(cursor.y, 22);
    EXPECT_EQ(ShowCursor(TRUE), shown + 1);
    ShowCursor(FALSE);

    win32::InjectFocus(window, false);
    Pump();
    SendMessageA(window, qmEngine::kMsgShowCursor, 0, 0);  // not in front: ignored
    EXPECT_EQ(ShowCursor(TRUE), shown + 1);
    ShowCursor(FALSE);
}

// The cases constrain the search order: "../data" beats "pc32/data" under the working directory,
// "../../pc32/data" is reached from two levels down, and "data" under the working directory also
// counts. On success the working directory moves to the found directory. On failure it stays put
// and the error is reported.
TEST(qmEngineDataDirectory, TakesTheFirstCandidateThatExists)
{
    struct Case {
        std::vector<std::string> made;  // directories under the root
        std::string start;              // working directory under the root
        std::string expected;           // resulting directory under the root, "" = none found
    } cases[] = {
        {{"data", "bin"}, "bin", "data"},
        {{"data", "bin/pc32/data"}, "bin", "data"},  // "../data" comes first
        {{"x/pc32/data"}, "x", "x/pc32/data"},
        {{"pc32/data", "a/b"}, "a/b", "pc32/data"},
        {{"c/data"}, "c", "c/data"},
        {{"lonely"}, "lonely", ""},
    };
    for (const Case& c : cases) {
        // A fresh root per case keeps directories made by one case from satisfying another.
        TempDirectory root("engine");
        for (const std::string& dir : c.made)
            ASSERT_EQ(system(("mkdir -p '" + root.Path() + "/" + dir + "'").c_str()), 0);
        ASSERT_EQ(chdir((root.Path() + "/" + c.start).c_str()), 0);
        AssertRecorder recorder;
        bool found = qmEngine::FindDataDirectory();
        char* cwd = getcwd(nullptr, 0);
        std::string now = cwd;
        free(cwd);
        if (c.expected.empty()) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(recorder.Saw("qmEngine::Exec(ERROR) Could not find data directory"));
            EXPECT_EQ(now, root.Path() + "/" + c.start);
        } else {
            EXPECT_TRUE(found) << c.expected;
            EXPECT_EQ(recorder.Count(), 0u);
            EXPECT_EQ(now, root.Path() + "/" + c.expected);
        }
    }
}
