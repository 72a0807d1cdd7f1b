/*
 * Runs the PC main window: it finds the data directory, builds the window from engine.ini settings
 * and command-line options, switches between a framed window and a borderless window covering one
 * monitor, and turns window messages into calls on the installed input handler. All state lives in
 * static members shared by these functions. The monitor-enumeration callback and its counter serve
 * window creation, entering full screen and toggling, and each caller resets the counter before
 * enumerating. WM_DESTROY writes the position and mode back to the settings file for the next run.
 */
#include "shell/qmEngine.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "base/qmSystem.h"
#include "input/qmInputHandler.h"
#include "input/qmMouse.h"
#include "render/qmRenderDevice.h"
#include "shell/qmFoundationJob.h"

// This is the position before the settings are read; 100,100 is also the fallback when the file
// has no value.
int qmEngine::s_windowX = 100;
int qmEngine::s_windowY = 100;
// CreateMainWindow sets the client size; it stays zero until then.
int qmEngine::s_clientWidth = 0;
int qmEngine::s_clientHeight = 0;
u8 qmEngine::s_fakeFullScreen = 0;
int qmEngine::s_fakeFullScreenMonitor = 0;
// Counts monitors during one enumeration, and every caller resets it to 0 first.
int qmEngine::s_monitorCounter = 0;
HWND qmEngine::s_window = nullptr;
WNDCLASSA qmEngine::s_windowClass;
// Every SetWindowPos call passes these flags, so each move also shows the window.
UINT qmEngine::s_placementFlags = SWP_SHOWWINDOW;
// The cursor starts visible. s_cursorSaved records whether s_savedCursor holds a position waiting
// to be restored.
u8 qmEngine::s_cursorShown = 1;
u8 qmEngine::s_cursorSaved = 0;
POINT qmEngine::s_savedCursor = {0, 0};
// Each WM_INPUT overwrites this buffer, so it only ever holds the latest mouse packet.
RAWINPUT qmEngine::s_rawInput;

namespace {

// Read on the main thread, written by whoever owns the input manager.

const char* const kDataDirectories[] = {"../data", "pc32/data", "../../pc32/data", "./data"};
// Every window setting in engine.ini sits under this one section.
const char* const kSection = "window";
// Saved coordinates are clamped to within ±32767 before use; for example, x = 40000 becomes 32767.
const int kCoordinateLimit = 32767;

int ReadSetting(const char* key, const char* fallback)
{
    char value[100];
    // A missing file or key gives the fallback text. atoi turns non-numeric text into 0, so "abc"
    // reads as 0.
    GetPrivateProfileStringA(kSection, key, fallback, value, sizeof(value), qmEngine::kSettingsFile);
    return atoi(value);
}

void WriteSetting(const char* key, int number)
{
    char value[16];
    // Sixteen bytes hold any int in decimal, including the sign and the terminator.
    snprintf(value, sizeof(value), "%d", number);
    WritePrivateProfileStringA(kSection, key, value, qmEngine::kSettingsFile);
}

int Clamp(int value) { return value < -kCoordinateLimit ? -kCoordinateLimit : (value > kCoordinateLimit ? kCoordinateLimit : value); }

}  // namespace


bool qmEngine::FindDataDirectory()
{
    bool found = false;
    // Candidates are tried in order against the starting directory, and the first one accepted
    // stays current. If all fail, the current directory is left unchanged.
    for (const char* candidate : kDataDirectories) {
        if (SetCurrentDirectoryA(candidate)) {
            found = true;
            break;
        }
    }
    QM_ASSERT_MSG(found, "qmEngine::Exec(ERROR) Could not find data directory\n");
    return found;
}

// The first monitor's rectangle is copied at counter 0, and the chosen monitor's rectangle
// overwrites it when reached. If the index is past the last monitor, the first monitor's rectangle
// remains. For monitor 1 of 3: counter 0 copies monitor 0 and moves to 1; counter 1 copies monitor
// 1 and stops.
BOOL qmEngine::MonitorCallback(HMONITOR, HDC, LPRECT monitorRect, LPARAM data)
{
    RECT* out = reinterpret_cast<RECT*>(data);
    if ((s_monitorCounter == 0 || s_monitorCounter == s_fakeFullScreenMonitor) && out && monitorRect)
        *out = *monitorRect;
    // Stopping leaves the counter at the chosen index, without the increment.
    if (s_monitorCounter == s_fakeFullScreenMonitor)
        return FALSE;
    ++s_monitorCounter;
    return TRUE;
}

bool qmEngine::CreateMainWindow()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    s_windowClass = WNDCLASSA();
    // CS_CLASSDC makes all windows of the class share one device context.
    s_windowClass.style = CS_CLASSDC;
    s_windowClass.lpfnWndProc = &qmEngine::WindowProc;
    s_windowClass.hInstance = instance;
    s_windowClass.lpszClassName = kClassName;
    // A failed registration only warns. If the class is unusable, CreateWindowExA below fails and
    // the function returns false.
    if (!RegisterClassA(&s_windowClass))
        qmSystem::DebugPrint("qmEngine::CreateMainWindow(WARNING) Window class not registered, error code: %u.\n",
                             GetLastError());

    s_windowX = ReadSetting("x", "100");
    s_windowY = ReadSetting("y", "100");
    // Only the exact value 1 turns the mode on; "2" leaves it off.
    s_fakeFullScreen = ReadSetting("fakeFullScreen", "0") == 1 ? 1 : 0;
    s_fakeFullScreenMonitor = ReadSetting("fakeFullScreenMonitor", "0");

    // Command-line options override the file: fakeFullScreen sets the mode and the monitor
    // (default 0), and any of the window options forces windowed mode.
    if (qmCommandLine::HasOption("fakeFullScreen")) {
        s_fakeFullScreen = 1;
        s_fakeFullScreenMonitor = qmCommandLine::GetOptionInt("fakeFullScreen", 0);
    } else if (qmCommandLine::HasOption("window") || qmCommandLine::HasOption("windowed") ||
               qmCommandLine::HasOption("w")) {
        s_fakeFullScreen = 0;
    }

    s_clientWidth = 1920;
    s_clientHeight = 1080;
    // 480p also gives 1280 x 720; there is no smaller size.
    if (qmCommandLine::HasOption("720p") || qmCommandLine::HasOption("480p")) {
        s_clientWidth = 1280;
        s_clientHeight = 720;
    }

    s_windowX = Clamp(s_windowX);
    s_windowY = Clamp(s_windowY);
    // This is the client area at the saved position. In fake full screen, the enumeration below
    // replaces it with the monitor's rectangle.
    RECT rect = {s_windowX, s_windowY, s_windowX + s_clientWidth, s_windowY + s_clientHeight};

    if (s_fakeFullScreen) {
        s_monitorCounter = 0;
        EnumDisplayMonitors(nullptr, nullptr, &qmEngine::MonitorCallback, reinterpret_cast<LPARAM>(&rect));
    }

    DWORD style = s_fakeFullScreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    // Grows the client rectangle into a window rectangle for the style; WS_POPUP has no frame, so
    // the monitor rectangle stays as it is.
    AdjustWindowRect(&rect, style, FALSE);

    s_window = CreateWindowExA(WS_EX_LEFT, kClassName, kWindowTitle, style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    if (!s_window) {
        qmSystem::DebugPrint("qmEngine::CreateMainWindow(ERROR) The main window could not be created, error code: %u.\n",
                             GetLastError());
        return false;
    }

    // Usage page 1, usage 2 is the generic desktop mouse. RIDEV_INPUTSINK delivers WM_INPUT even
    // while the window is not in the foreground.
    RAWINPUTDEVICE mouse;
    mouse.usUsagePage = 1;
    mouse.usUsage = 2;
    mouse.dwFlags = RIDEV_INPUTSINK;
    mouse.hwndTarget = s_window;
    // The result is not checked; without the registration, only the raw mouse deltas are missing.
    RegisterRawInputDevices(&mouse, 1, sizeof(mouse));

    // The render device and the mouse receive the window handle only after it exists.
    qmRenderDevice::SetEngineWindow(s_window);
    qmMouse::SetWindow(s_window);
    return true;
}

void qmEngine::EnterFakeFullScreen(int monitor)
{
    // Fills rect with the chosen monitor's rectangle. An index out of range falls back to the
    // first monitor, and rect stays zero if there is no monitor at all.
    s_monitorCounter = 0;
    s_fakeFullScreenMonitor = monitor;
    RECT rect = {0, 0, 0, 0};
    EnumDisplayMonitors(nullptr, nullptr, &qmEngine::MonitorCallback, reinterpret_cast<LPARAM>(&rect));
    // The style changes before SetWindowPos, so the frameless style is applied together with the
    // move.
    SetWindowLongA(s_window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    AdjustWindowRect(&rect, WS_POPUP, FALSE);
    BOOL result = SetWindowPos(s_window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                               s_placementFlags);
    QM_ASSERT(result != 0);
    UpdateWindow(s_window);
    s_fakeFullScreen = 1;
}

void qmEngine::LeaveFakeFullScreen()
{
    SetWindowLongA(s_window, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    // Rebuilds the windowed rectangle from the saved client corner and size, which
    // ToggleFakeFullScreen stored on the way in.
    RECT rect = {s_windowX, s_windowY, s_windowX + s_clientWidth, s_windowY + s_clientHeight};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    BOOL result = SetWindowPos(s_window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                               s_placementFlags);
    QM_ASSERT(result != 0);
    UpdateWindow(s_window);
    s_fakeFullScreen = 0;
    // The monitor resets to 0, so the next toggle from windowed mode starts on the first monitor.
    s_fakeFullScreenMonitor = 0;
}

void qmEngine::ToggleFakeFullScreen()
{
    // In fake full screen, a toggle moves to the next monitor; after the last monitor it returns
    // to windowed mode.
    if (s_fakeFullScreen) {
        const int monitor = s_fakeFullScreenMonitor;
        // -1 never equals the counter, so enumeration never stops early and the counter ends at
        // the number of monitors.
        s_fakeFullScreenMonitor = -1;  // count them all
        s_monitorCounter = 0;
        RECT ignored = {0, 0, 0, 0};
        EnumDisplayMonitors(nullptr, nullptr, &qmEngine::MonitorCallback, reinterpret_cast<LPARAM>(&ignored));
        const int count = s_monitorCounter;
        if (count == 0) {
            s_fakeFullScreenMonitor = monitor;  // nothing changes, not even the stored monitor
        } else if (count == 2 || monitor + 1 > count - 1) {
            LeaveFakeFullScreen();
        } else {
            EnterFakeFullScreen(monitor + 1);
        }
        return;
    }
    // Leaving windowed mode saves the client area's screen corner for LeaveFakeFullScreen, then
    // enters on the stored monitor, which is 0 after a leave.
    RECT client;
    GetClientRect(s_window, &client);
    POINT corner = {client.left, client.top};
    ClientToScreen(s_window, &corner);
    s_windowX = corner.x;
    s_windowY = corner.y;
    EnterFakeFullScreen(s_fakeFullScreenMonitor);
}

LRESULT qmEngine::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The handler may not be installed yet, and each of its callbacks is checked for null on its
    // own.
    const qmInputHandler* input = qmInputHandler::GetInstalled();
    switch (message) {
    case WM_CLOSE:
        // While the game runs, the game answers the close (its quit screen
        // ends the program); otherwise the window closes at once.
        if (window == s_window && qmFoundationJob::ForwardCloseRequest())
            return 0;
        break;
    case WM_DESTROY: {
        // The position is saved only while windowed, as the client corner, which CreateMainWindow
        // reads back as the client rectangle's corner.
        if (!s_fakeFullScreen) {
            WINDOWINFO info;
            info.cbSize = sizeof(info);
            if (GetWindowInfo(window, &info)) {
                WriteSetting("x", info.rcClient.left);
                WriteSetting("y", info.rcClient.top);
            }
        }
        // The mode and the monitor are always written, whatever the mode.
        WritePrivateProfileStringA(kSection, "fakeFullScreen", s_fakeFullScreen ? "1" : "0", kSettingsFile);
        WriteSetting("fakeFullScreenMonitor", s_fakeFullScreenMonitor);
        if (window == s_window)
            s_window = nullptr;
        // The quit message ends the main thread's message pump.
        PostQuitMessage(0);
        return 0;
    }
    case WM_KILLFOCUS:
        // Losing focus clears the keyboard state, so a key released in another window does not
        // stay held here.
        if (input && input->ClearKeyboard)
            input->ClearKeyboard();
        break;
    case WM_INPUT: {
        UINT size = sizeof(s_rawInput);
        UINT got = GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &s_rawInput, &size,
                                   sizeof(RAWINPUTHEADER));
        // -1 means the call failed, and the size check makes sure the mouse part was filled. Only
        // relative motion is forwarded; absolute positions are ignored.
        if (got != static_cast<UINT>(-1) && got >= sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) &&
            s_rawInput.header.dwType == RIM_TYPEMOUSE && s_rawInput.data.mouse.usFlags == MOUSE_MOVE_RELATIVE) {
            if (input && input->OnRawMouseDelta)
                input->OnRawMouseDelta(s_rawInput.data.mouse.lLastX, s_rawInput.data.mouse.lLastY);
        }
        break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // A first press has a repeat count of 1 and the key was up before;
        // auto-repeats say the key was already down.
        const DWORD bits = static_cast<DWORD>(lParam);
        // For example, lParam 0x001E0001 (count 1, bit 30 clear) is forwarded, while 0x401E0001, a
        // key already down, is dropped.
        if ((bits & 0x7FFFu) == 1u && !(bits & (1u << 30)) && input && input->OnKeyDown)
            input->OnKeyDown(static_cast<u32>(wParam));
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Every key-up is forwarded, including those after auto-repeat.
        if (input && input->OnKeyUp)
            input->OnKeyUp(static_cast<u32>(wParam));
        break;
    case WM_MOUSEMOVE:
        // The coordinates are signed client coordinates, so they can be negative.
        if (input && input->OnMousePosition)
            input->OnMousePosition(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
        // Left is 0, middle is 1 and right is 2.
        u32 button = 0;
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP)
            button = 2;
        else if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP)
            button = 1;
        if (input) {
            void (*handler)(u32) = down ? input->OnMouseButtonDown : input->OnMouseButtonUp;
            if (handler)
                handler(button);
        }
        break;
    }
    case WM_MOUSEWHEEL:
        if (input && input->OnMouseWheel)
            input->OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        break;
    case kMsgToggleFakeFullScreen:
        ToggleFakeFullScreen();
        break;
    case kMsgShowCursor:
        // Cursor messages are ignored unless this window is in the foreground.
        if (GetForegroundWindow() != window)
            break;
        if (lParam != 0) {
            // ShowCursor keeps a display counter, and s_cursorShown allows only one call per
            // change, so that counter stays balanced.
            if (!s_cursorShown) {
                ShowCursor(TRUE);
                if (s_cursorSaved) {
                    SetCursorPos(s_savedCursor.x, s_savedCursor.y);
                    s_cursorSaved = 0;
                }
                s_cursorShown = 1;
            }
        } else {
            if (s_cursorShown) {
                ShowCursor(FALSE);
                // Hiding saves the cursor position for the next show to restore. Each hide message
                // then re-centres the cursor on the window.
                GetCursorPos(&s_savedCursor);
                s_cursorSaved = 1;
                s_cursorShown = 0;
            }
            RECT rect;
            // Centre of the window rectangle: a window spanning x 100 to 2020 puts the cursor at x
            // 1060.
            if (GetWindowRect(window, &rect))
                SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        }
        break;
    default:
        break;
    }
    // Every case except WM_DESTROY and a WM_CLOSE taken by the game reaches this call. For an
    // unanswered WM_CLOSE, it destroys the window, which leads to WM_DESTROY.
    return DefWindowProcA(window, message, wParam, lParam);
}
