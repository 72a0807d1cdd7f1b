/*
 * Drives the layer's window, input and system calls through one window per test, checked by the
 * messages that window receives. RecordingProc logs every message into the fixture's m_seen
 * through g_seen. It posts quit code 7 when the window is destroyed, answers WM_USER + 1 with
 * twice its wParam, and records in g_procThread which thread ran it. Injected input shows up only
 * once DrainQueue or PumpUntilQuit dispatches the queue, and Only then filters the log by message.
 * The free-standing tests cover key mapping, fake monitors, the message-box rule and process
 * information.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/Inject.h"
#include "win32/Win32.h"

namespace {

// One dispatched message as the window procedure saw it.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Points at the running fixture's log between SetUp and TearDown. Otherwise it is null, and
// messages go unlogged.
std::vector<Seen>* g_seen = nullptr;
DWORD g_procThread = 0;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Written on every message, so a test can tell which thread served a sent message.
    g_procThread = GetCurrentThreadId();
    if (g_seen)
        g_seen->push_back({window, message, wParam, lParam});
    if (message == WM_DESTROY) {
        // The code 7 is what PumpUntilQuit returns, so tests can tell the quit came from this
        // window's destruction.
        PostQuitMessage(7);
        return 0;
    }
    if (message == WM_USER + 1)
        return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_seen = &m_seen;
        WNDCLASSA wc = {};
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "LayerTestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        m_window = CreateWindowExA(WS_EX_LEFT, "LayerTestClass", "layer test", WS_OVERLAPPEDWINDOW, 40, 50, 320, 200,
                                   nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOWDEFAULT);
        // Creating and showing the window queue messages of their own. They are dispatched and the
        // log is cleared, so each test sees only what it causes.
        DrainQueue();
        m_seen.clear();
    }
    void TearDown() override
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        DrainQueue();
        UnregisterClassA("LayerTestClass", nullptr);
        g_seen = nullptr;
    }
    // Dispatches everything queued, including input pushed into SDL.
    void DrainQueue()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT has no window to go to. It is dropped, and the drain goes on.
            if (msg.message == WM_QUIT)
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Keeps the logged order, filtered to the given messages.
    std::vector<Seen> Only(std::initializer_list<UINT> messages) const
    {
        std::vector<Seen> out;
        for (const Seen& s : m_seen)
            for (UINT m : messages)
                if (s.message == m)
                    out.push_back(s);
        return out;
    }
    // Pumps with GetMessageA until WM_QUIT; answers its exit code.
    int PumpUntilQuit()
    {
        MSG msg;
        BOOL result;
        while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // GetMessageA answers 0 only for WM_QUIT and -1 on failure, so FALSE means the loop ended
        // on a quit whose wParam is the exit code.
        EXPECT_EQ(result, FALSE);
        return static_cast<int>(msg.wParam);
    }

    std::vector<Seen> m_seen;
    HWND m_window = nullptr;
};

}  // namespace

TEST(Win32Keys, SdlKeysBecomeVirtualKeyCodes)
{
    struct Case {
        SDL_Keycode key;
        UINT vk;
    } cases[] = {
        {SDLK_a, 'A'},           {SDLK_z, 'Z'},         {SDLK_0, '0'},          {SDLK_9, '9'},
        {SDLK_RETURN, VK_RETURN}, {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},   {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_SPACE, VK_SPACE},  {SDLK_LSHIFT, VK_SHIFT}, {SDLK_RCTRL, VK_CONTROL}, {SDLK_LALT, VK_MENU},
        {SDLK_PAGEUP, VK_PRIOR}, {SDLK_HOME, VK_HOME},  {SDLK_LEFT, VK_LEFT},   {SDLK_DOWN, VK_DOWN},
        {SDLK_F1, VK_F1},        {SDLK_F12, VK_F1 + 11}, {SDLK_KP_0, VK_NUMPAD0}, {SDLK_KP_7, VK_NUMPAD0 + 7},
        {SDLK_BACKQUOTE, VK_OEM_3}, {SDLK_SEMICOLON, VK_OEM_1}, {SDLK_QUOTE, VK_OEM_7}, {SDLK_SLASH, VK_OEM_2},
        {SDLK_KP_ENTER, VK_RETURN}, {SDLK_DELETE, VK_DELETE}, {SDLK_UNKNOWN, 0u},
    };
    // Each SDL key is passed with its scancode. Letters map to their capitals, keypad Enter joins
    // VK_RETURN, and an unknown key gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(win32::VirtualKeyFromSDL(c.key, SDL_GetScancodeFromKey(c.key)), c.vk) << SDL_GetKeyName(c.key);
}

TEST_F(WindowTest, KeysArriveAsKeyMessagesWithRepeatAndTransitionBits)
{
    ASSERT_TRUE(win32::InjectKey(m_window, SDLK_a, true));
    // The fourth argument marks a repeat, sent while the key is already down.
    ASSERT_TRUE(win32::InjectKey(m_window, SDLK_a, true, true));
    ASSERT_TRUE(win32::InjectKey(m_window, SDLK_a, false));
    // With Alt held, F4 arrives as WM_SYSKEYDOWN, and VK_F1 + 3 is F4.
    ASSERT_TRUE(win32::InjectKey(m_window, SDLK_F4, true, false, win32::kInjectAlt));
    DrainQueue();
    auto keys = Only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN});
    ASSERT_EQ(keys.size(), 4u);
    // As in Win32 key messages, lParam bit 30 is the key's previous state, bit 31 is the
    // transition state, and the low 16 bits hold the repeat count.
    const DWORD kPrevious = 1u << 30, kTransition = 1u << 31;

    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, WPARAM('A'));
    EXPECT_EQ(keys[0].lParam & 0x7FFF, 1);
    EXPECT_EQ(static_cast<DWORD>(keys[0].lParam) & kPrevious, 0u);

    EXPECT_EQ(keys[1].message, WM_KEYDOWN);  // auto-repeat: the key was already down
    EXPECT_NE(static_cast<DWORD>(keys[1].lParam) & kPrevious, 0u);

    EXPECT_EQ(keys[2].message, WM_KEYUP);
    EXPECT_NE(static_cast<DWORD>(keys[2].lParam) & kTransition, 0u);

    EXPECT_EQ(keys[3].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[3].wParam, WPARAM(VK_F1 + 3));
}

TEST_F(WindowTest, MouseButtonsMotionAndWheel)
{
    // Client point 12,34, with a relative motion of 2,3 that the raw input test below reads back.
    ASSERT_TRUE(win32::InjectMouseMotion(m_window, 12, 34, 2, 3));
    ASSERT_TRUE(win32::InjectMouseButton(m_window, SDL_BUTTON_LEFT, true, 12, 34));
    ASSERT_TRUE(win32::InjectMouseButton(m_window, SDL_BUTTON_RIGHT, false, 12, 34));
    ASSERT_TRUE(win32::InjectMouseButton(m_window, SDL_BUTTON_MIDDLE, true, 12, 34));
    // Each wheel step is WHEEL_DELTA, so -2 steps arrive as -2 * 120 in the high word of wParam.
    ASSERT_TRUE(win32::InjectMouseWheel(m_window, -2));
    DrainQueue();
    auto mouse = Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MOUSEWHEEL});
    ASSERT_EQ(mouse.size(), 5u);
    EXPECT_EQ(mouse[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(mouse[0].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(mouse[0].lParam), 34);
    EXPECT_EQ(mouse[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(mouse[2].message, WM_RBUTTONUP);
    EXPECT_EQ(mouse[3].message, WM_MBUTTONDOWN);
    EXPECT_EQ(mouse[4].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(mouse[4].wParam), -2 * WHEEL_DELTA);

    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    // The window was created at 40,50, and the cursor sits at that origin plus the client point
    // 12,34.
    EXPECT_EQ(cursor.x, 40 + 12);
    EXPECT_EQ(cursor.y, 50 + 34);
}

TEST_F(WindowTest, RegisteredRawMouseDeliversRelativeMotionRecords)
{
    // Usage page 1, usage 2 is the generic mouse. RIDEV_INPUTSINK sends its records to m_window.
    RAWINPUTDEVICE device = {1, 2, RIDEV_INPUTSINK, m_window};
    ASSERT_TRUE(RegisterRawInputDevices(&device, 1, sizeof(device)));
    ASSERT_TRUE(win32::InjectMouseMotion(m_window, 5, 5, -4, 9));
    DrainQueue();
    auto raw = Only({WM_INPUT});
    ASSERT_EQ(raw.size(), 1u);

    HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(raw[0].lParam);
    UINT size = 0;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    // A null buffer asks only for the size: 64 bytes for a mouse record, with nothing copied.
    EXPECT_EQ(size, 64u);
    RAWINPUT record;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &record, &size, sizeof(RAWINPUTHEADER)), 64u);
    EXPECT_EQ(record.header.dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(record.data.mouse.usFlags, MOUSE_MOVE_RELATIVE);
    EXPECT_EQ(record.data.mouse.lLastX, -4);
    EXPECT_EQ(record.data.mouse.lLastY, 9);

    // Refusals: short buffer, foreign header size, made-up handle.
    UINT small = 16;
    // 16 bytes is less than the 64 the record needs.
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &record, &small, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 24 is not the header size the call expects, so it is refused.
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &record, &size, 24), UINT(-1));
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(uintptr_t(0xFFFFFF)), RID_INPUT, &record, &size,
                              sizeof(RAWINPUTHEADER)),
              UINT(-1));

    // A sink registration needs a target; the registration ends with the window.
    RAWINPUTDEVICE noTarget = {1, 2, RIDEV_INPUTSINK, nullptr};
    EXPECT_FALSE(RegisterRawInputDevices(&noTarget, 1, sizeof(noTarget)));
}

TEST_F(WindowTest, FocusLossIsReported)
{
    // Gaining focus makes the window the foreground window. Losing it sends one WM_KILLFOCUS and
    // leaves no foreground window.
    ASSERT_TRUE(win32::InjectFocus(m_window, true));
    DrainQueue();
    EXPECT_EQ(GetForegroundWindow(), m_window);
    ASSERT_TRUE(win32::InjectFocus(m_window, false));
    DrainQueue();
    EXPECT_EQ(Only({WM_KILLFOCUS}).size(), 1u);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTest, CloseDestroysTheWindowAndEndsThePump)
{
    // Nothing happens until the pump runs. Then the default handling of WM_CLOSE destroys the
    // window, and RecordingProc's quit ends the pump with 7.
    ASSERT_TRUE(PostMessageA(m_window, WM_CLOSE, 0, 0));
    EXPECT_EQ(PumpUntilQuit(), 7);
    EXPECT_FALSE(IsWindow(m_window));
    auto life = Only({WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(life.size(), 2u);
    EXPECT_EQ(life[0].message, WM_CLOSE);
    EXPECT_EQ(life[1].message, WM_DESTROY);
    // Posting to a destroyed window fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(PostMessageA(m_window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, SendFromAnotherThreadIsServedByThePumpAndBlocksUntilThen)
{
    std::atomic<bool> returned{false};
    LRESULT result = 0;
    DWORD served = 0;
    std::thread sender([&] {
        // Blocks until the owning thread's pump serves it. The procedure answers 21 * 2 = 42.
        result = SendMessageA(m_window, WM_USER + 1, 21, 0);
        served = g_procThread;
        returned = true;
        // Posted only after the answer, so the main thread's pump ends only once the send is done.
        PostMessageA(m_window, WM_CLOSE, 0, 0);
    });
    // Nothing pumps yet, so the sender cannot have returned.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(PumpUntilQuit(), 7);
    sender.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(served, GetCurrentThreadId());
    // A send to a destroyed window answers 0.
    EXPECT_EQ(SendMessageA(m_window, WM_USER + 1, 1, 0), 0);  // the window is gone
}

TEST_F(WindowTest, SendToAWindowDestroyedWhileWaitingReturnsZero)
{
    LRESULT result = -1;
    std::thread sender([&] { result = SendMessageA(m_window, WM_USER + 1, 5, 0); });
    // Waits until the sender's message is pending for this thread, so the destroy happens during
    // the send's wait, not before it.
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE))
        SwitchToThread();
    DestroyWindow(m_window);  // releases the parked sender instead of serving it
    sender.join();
    EXPECT_EQ(result, 0);
    // The procedure never saw WM_USER + 1, so the 0 came from the destroy and not from an answer.
    EXPECT_TRUE(Only({WM_USER + 1}).empty());
}

TEST_F(WindowTest, TerminationSignalTakesTheCloseRoute)
{
    std::thread signaller([] {
        Sleep(20);  // let the pump block first
        // SIGTERM must become a close of the window, which destroys it and quits with 7 just as a
        // user close would.
        kill(getpid(), SIGTERM);
    });
    EXPECT_EQ(PumpUntilQuit(), 7);
    signaller.join();
    auto life = Only({WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(life.size(), 2u);
    EXPECT_EQ(life[0].message, WM_CLOSE);
    EXPECT_EQ(life[1].message, WM_DESTROY);
}

TEST_F(WindowTest, GeometryFollowsStyleAndPlacement)
{
    // SetWindowLongA answers the style it replaced.
    EXPECT_EQ(static_cast<DWORD>(SetWindowLongA(m_window, GWL_STYLE, static_cast<LONG>(WS_POPUP))),
              WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(m_window, GWL_STYLE)), WS_POPUP);
    // A 640x480 client area at 100,200. The window rect below comes out equal to it, so WS_POPUP
    // adds no frame here.
    RECT rect = {100, 200, 740, 680};
    ASSERT_TRUE(AdjustWindowRect(&rect, WS_POPUP, FALSE));
    ASSERT_TRUE(SetWindowPos(m_window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             SWP_SHOWWINDOW));
    RECT window, client;
    ASSERT_TRUE(GetWindowRect(m_window, &window));
    ASSERT_TRUE(GetClientRect(m_window, &client));
    EXPECT_EQ(window.left, 100);
    EXPECT_EQ(window.bottom, 680);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT corner = {0, 0};
    ASSERT_TRUE(ClientToScreen(m_window, &corner));
    EXPECT_EQ(corner.x, 100);
    EXPECT_EQ(corner.y, 200);
    WINDOWINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetWindowInfo(m_window, &info));
    EXPECT_EQ(info.rcClient.left, 100);
    EXPECT_EQ(info.dwStyle, WS_POPUP);
    EXPECT_EQ(GetForegroundWindow(), m_window);

    // From another thread the move is carried out by the owner's pump.
    std::thread mover([&] {
        // The close posted after the move ends PumpUntilQuit, so the mover can be joined.
        SetWindowPos(m_window, nullptr, 7, 8, 0, 0, SWP_NOSIZE);
        PostMessageA(m_window, WM_CLOSE, 0, 0);
    });
    PumpUntilQuit();
    mover.join();
}

TEST_F(WindowTest, ClassesCannotBeDoubledOrDroppedWhileInUse)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "layertestclass";  // names ignore case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The fixture's window still uses the class, so the class cannot be unregistered.
    EXPECT_FALSE(UnregisterClassA("LayerTestClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // The fixture's window has an SDL window behind it, and a null handle maps to none.
    EXPECT_NE(win32::GetSDLWindow(m_window), nullptr);
    EXPECT_EQ(win32::GetSDLWindow(nullptr), nullptr);
}

TEST_F(WindowTest, CursorCounterAndPosition)
{
    // ShowCursor answers the display counter after its change, so the counter before this call is
    // that answer minus 1.
    int start = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), start);
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    // Down twice and up once: the counter reads start, start - 1, then start again.
    EXPECT_EQ(ShowCursor(TRUE), start);
    ASSERT_TRUE(SetCursorPos(60, 70));
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 60);
    EXPECT_EQ(cursor.y, 70);
}

namespace {
// Collects each monitor that is listed. The callback stops the enumeration once stopAfter monitors
// have been collected.
struct Listing {
    std::vector<RECT> rects;
    std::vector<HMONITOR> handles;
    size_t stopAfter = 100;
};
BOOL ListMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data)
{
    Listing* listing = reinterpret_cast<Listing*>(data);
    listing->rects.push_back(*rect);
    listing->handles.push_back(monitor);
    // Answering FALSE ends the enumeration, so with stopAfter 1 only the first monitor is listed.
    return listing->rects.size() < listing->stopAfter;
}
}  // namespace

TEST(Win32Monitors, FakeListIsEnumeratedInOrderAndStopsOnRequest)
{
    RECT rects[3] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 720}, {-1280, 0, 0, 1024}};
    // Replaces the monitors with three rects, one of them to the left of the origin.
    win32::SetFakeMonitors(rects, 3);
    Listing all;
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, ListMonitor, reinterpret_cast<LPARAM>(&all)));
    ASSERT_EQ(all.rects.size(), 3u);
    EXPECT_EQ(all.rects[1].left, 1920);
    EXPECT_EQ(all.rects[2].left, -1280);
    EXPECT_NE(all.handles[0], all.handles[1]);

    Listing first;
    first.stopAfter = 1;
    EnumDisplayMonitors(nullptr, nullptr, ListMonitor, reinterpret_cast<LPARAM>(&first));
    EXPECT_EQ(first.rects.size(), 1u);

    // A null list with count -1 goes back to the real monitors, of which there is at least one.
    win32::SetFakeMonitors(nullptr, -1);
    Listing real;
    EnumDisplayMonitors(nullptr, nullptr, ListMonitor, reinterpret_cast<LPARAM>(&real));
    EXPECT_GE(real.rects.size(), 1u);
}

TEST(Win32MessageBoxes, ShownOnlyOnARealDisplayWithSomeoneToAnswer)
{
    struct Case {
        const char* driver;
        bool terminal;
        const char* env;
        bool shown;
    } cases[] = {
        {"x11", true, nullptr, true},       {"wayland", false, "1", true}, {"x11", false, nullptr, false},
        {"x11", false, "0", false},         {"offscreen", true, "1", false}, {"dummy", true, nullptr, false},
        {nullptr, true, "1", false},
    };
    // Shown only with an x11 or wayland driver and someone to answer: a terminal, or the variable
    // set to 1. Offscreen, dummy or no driver never show them, and "0" counts as no answerer.
    for (const Case& c : cases)
        EXPECT_EQ(win32::ShouldPresentMessageBoxes(c.driver, c.terminal, c.env), c.shown)
            << (c.driver ? c.driver : "none") << " " << c.terminal << " " << (c.env ? c.env : "unset");
}

TEST(Win32System, ProcessorsModuleAndDirectory)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    // Only the program's own module is known, and another name gives null.
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);

    char start[4096];
    DWORD length = GetCurrentDirectoryA(sizeof(start), start);
    ASSERT_GT(length, 0u);
    char tiny[2];
    // When the buffer is too small, the answer is the size needed with its terminator, which is
    // length + 1.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(tiny), tiny), length + 1);
    EXPECT_FALSE(SetCurrentDirectoryA("/no/such/directory/here"));
    ASSERT_TRUE(SetCurrentDirectoryA("/"));
    char now[8];
    // When the path fits, the answer is its length without the terminator: 1 for "/".
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(now), now), 1u);
    EXPECT_STREQ(now, "/");
    // Restores the starting directory, so later tests run where they began.
    ASSERT_TRUE(SetCurrentDirectoryA(start));
}
