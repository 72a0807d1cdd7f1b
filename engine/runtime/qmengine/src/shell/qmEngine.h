// The engine shell on the main thread: the data directory, the main window
// with its settings file "./engine.ini" and the borderless fake-full-screen
// mode, and the window procedure that feeds the input manager.
#pragma once

#include "base/qmTypes.h"
#include "win32/Win32.h"

class qmEngine {
public:
    // Private messages: toggle fake full screen; show (lParam != 0) or hide
    // the cursor.
    static constexpr UINT kMsgToggleFakeFullScreen = 0x9000;
    static constexpr UINT kMsgShowCursor = 0x10000;
    static constexpr const char* kClassName = "qmEngineClass";
    static constexpr const char* kWindowTitle = "qmEnginePC (DX9)";
    static constexpr const char* kSettingsFile = "./engine.ini";

    // Makes the first usable candidate the current directory; false (after an
    // assertion report) when there is none.
    static bool FindDataDirectory();
    // Registers the window class and creates the main window from
    // "./engine.ini" and the command-line options. False when no window
    // could be made.
    static bool CreateMainWindow();
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static void ToggleFakeFullScreen();
    static void EnterFakeFullScreen(int monitor);
    static void LeaveFakeFullScreen();
    // EnumDisplayMonitors callback; data points at the RECT to fill.
    static BOOL MonitorCallback(HMONITOR monitor, HDC dc, LPRECT monitorRect, LPARAM data);

    static HWND GetWindow() { return s_window; }
    static bool IsFakeFullScreen() { return s_fakeFullScreen != 0; }
    static int GetFakeFullScreenMonitor() { return s_fakeFullScreenMonitor; }
    static int GetWindowX() { return s_windowX; }
    static int GetWindowY() { return s_windowY; }
    static int GetClientWidth() { return s_clientWidth; }
    static int GetClientHeight() { return s_clientHeight; }

private:
    static int s_windowX;
    static int s_windowY;
    static int s_clientWidth;
    static int s_clientHeight;
    static u8 s_fakeFullScreen;
    static int s_fakeFullScreenMonitor;
    static int s_monitorCounter;
    static HWND s_window;
    static WNDCLASSA s_windowClass;
    static UINT s_placementFlags;
    static u8 s_cursorShown;
    static u8 s_cursorSaved;
    static POINT s_savedCursor;
    static RAWINPUT s_rawInput;
};
