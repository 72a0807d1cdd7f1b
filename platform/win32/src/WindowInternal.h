// Shared between the window, message and raw-input parts of the layer.
#pragma once

#include <functional>

#include "win32/RawInput.h"

namespace win32::detail {

// Raw mouse registration (one target window) and the store of recent records.
void RawRegisterMouse(HWND target, DWORD flags);
void RawUnregisterMouse();
// False when no window is registered for the mouse.
bool RawMouseTarget(HWND* target, bool* sink);
// Keeps a record and answers the handle that WM_INPUT carries.
HRAWINPUT RawStoreMouse(WORD flags, LONG x, LONG y);
// Drops the registration when its window goes away.
void RawForgetWindow(HWND window);

// True when the calling thread owns the layer's windows.
bool IsVideoThread();
// Runs the call on the thread that owns the layer's windows and waits for it
// (SDL's clipboard, like its windows, belongs to that thread); directly when
// that is the caller or when the layer has opened no video.
void RunOnVideoThreadOrHere(const std::function<void()>& call);

}  // namespace win32::detail
