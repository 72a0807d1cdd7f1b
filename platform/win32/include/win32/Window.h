// Window classes, windows, the message queue and pump, window geometry,
// monitors and the cursor, over SDL2.
//
// The thread that creates the first window becomes the layer's video thread:
// it owns every window and pumps SDL's events inside GetMessageA and
// PeekMessageA. Other threads reach a window through PostMessageA and
// SendMessageA (a send from another thread blocks until the owner thread has
// served it in its pump). Geometry and cursor calls from other threads are
// forwarded to the owner thread the same way, so they too wait for its pump;
// a send to a window that is destroyed meanwhile answers 0.
//
// The window manager draws any frame outside a window's rectangle, so the
// window rectangle and the client rectangle coincide (AdjustWindowRect leaves
// a rectangle as it is).
//
// SIGINT and SIGTERM are turned into WM_CLOSE for the main window (the oldest
// window still alive) by the video thread's pump. A second signal that
// arrives before the first one has been delivered ends the process.
#pragma once

#include "win32/Debug.h"
#include "win32/Types.h"

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HDC__;
typedef HDC__* HDC;
struct HMENU__;
typedef HMENU__* HMENU;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;
typedef int16_t SHORT;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WINDOWINFO {
    DWORD cbSize;
    RECT rcWindow;
    RECT rcClient;
    DWORD dwStyle;
    DWORD dwExStyle;
    DWORD dwWindowStatus;
    UINT cxWindowBorders;
    UINT cyWindowBorders;
};

typedef BOOL (*MONITORENUMPROC)(HMONITOR monitor, HDC dc, LPRECT monitorRect, LPARAM data);

// Messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_INPUT 0x00FFu
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MOUSEWHEEL 0x020Au
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// Key-state flags of mouse messages (wParam).
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define WHEEL_DELTA 120

// Class and window styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_LEFT 0x00000000u
#define CW_USEDEFAULT ((int)0x80000000)

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

#define QS_POSTMESSAGE 0x0008u
#define QS_SENDMESSAGE 0x0040u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_INVALID_INDEX 1413u

#define LOWORD(value) ((WORD)(((uintptr_t)(value)) & 0xFFFFu))
#define HIWORD(value) ((WORD)((((uintptr_t)(value)) >> 16) & 0xFFFFu))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)(((DWORD)(WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)(((DWORD)(WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((SHORT)HIWORD(wp))

// Classes.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// Fails while windows of the class exist.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Windows. The window is created hidden unless the style has WS_VISIBLE; it
// is made ready for an OpenGL context (created later by the render thread on
// the layer's SDL window, see win32::GetSDLWindow). WM_CREATE is sent before
// the call returns; a result of -1 destroys the window again.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Sends WM_DESTROY, then destroys the window. Owner thread only.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages. GetMessageA answers 0 for WM_QUIT, -1 for an error, else
// non-zero. A null window in PostMessageA posts to the calling thread.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// What waits for the calling thread: the high word lists the kinds present
// now, the low word the same (QS_POSTMESSAGE, QS_SENDMESSAGE).
DWORD GetQueueStatus(UINT flags);

// Geometry.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowInfo(HWND window, WINDOWINFO* info);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, POINT* point);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);

// Monitors: one per display, in the display order.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC callback, LPARAM data);

// Cursor. ShowCursor keeps a display counter (shown while >= 0) and returns
// its new value; positions are in screen coordinates.
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

struct SDL_Window;

namespace win32 {
// The SDL window behind a window handle (null for a bad handle).
SDL_Window* GetSDLWindow(HWND window);
// A renderer holds the SDL window it draws into while its GL context may use
// it. A held window that DestroyWindow takes away is hidden at once (the
// handle is gone as usual) and freed when the last hold is released, on the
// video thread's next pump when released elsewhere. Hold answers false for
// the SDL window of a destroyed window; SDL windows this layer did not make
// are answered true and need no hold (releasing them does nothing).
bool HoldSDLWindow(SDL_Window* window);
void ReleaseSDLWindow(SDL_Window* window);
// Replaces the displays seen by EnumDisplayMonitors with a fixed list
// (count < 0 goes back to the real displays).
void SetFakeMonitors(const RECT* rects, int count);
// Installs the SIGINT/SIGTERM handlers now instead of when video starts; a
// signal that arrives before the main window exists closes it once it does.
void InstallCloseSignalHandlers();
// Ends the process's use of SDL, on the video thread, once every device is
// gone: the windows still open are destroyed (their procedures see
// WM_DESTROY), the GL library is let go and SDL quits, so the GL driver's
// displays and its worker threads end before the process does. Video starts
// again with the next window. False, with a report and video left running,
// when called off the video thread or while a renderer still holds a window.
bool ShutdownVideo();
}  // namespace win32
