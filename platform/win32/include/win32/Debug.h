// Debug output, debugger detection, message boxes and breakpoints.
#pragma once

#include "win32/Types.h"

struct HWND__;
typedef HWND__* HWND;

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Writes the text to standard error, then to the installed sink if any.
void OutputDebugStringA(LPCSTR text);
// True when a tracer (debugger) is attached to the process.
BOOL IsDebuggerPresent();
// Traps into an attached debugger; without one it does nothing and returns.
void DebugBreak();
// Shows a message box. Without a display (or when boxes are switched off) the
// text goes to standard error and the call answers IDOK without blocking.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace win32 {
// Receives every debug-output text (tests capture output with it).
typedef void (*DebugOutputSink)(const char* text, void* user);
void SetDebugOutputSink(DebugOutputSink sink, void* user);
// Suppresses the standard-error copy of debug output (the sink still gets it).
void SetDebugOutputQuiet(bool quiet);
// The window layer installs the function that shows a real box on screen.
typedef int (*MessageBoxPresenter)(LPCSTR text, LPCSTR caption, UINT type);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// Message boxes are switched off (never shown) while this is false.
void SetMessageBoxesEnabled(bool enabled);
}
