// Synthetic input for tests and tools. Keys, mouse and window events are
// pushed into SDL's event queue, so they take the same path through the pump
// as real ones; raw mouse records are posted as WM_INPUT directly.
#pragma once

#include "win32/RawInput.h"

namespace win32 {
// SDL modifier bits for InjectKey.
enum : unsigned { kInjectShift = 0x0001u, kInjectCtrl = 0x0040u, kInjectAlt = 0x0100u };

// keycode is an SDL keycode (SDLK_a, SDLK_RETURN, ...).
bool InjectKey(HWND window, int32_t keycode, bool down, bool repeat = false, unsigned modifiers = 0);
// Client coordinates and the relative motion since the previous position.
bool InjectMouseMotion(HWND window, int x, int y, int dx, int dy);
// button is an SDL button number (1 left, 2 middle, 3 right).
bool InjectMouseButton(HWND window, int button, bool down, int x, int y);
bool InjectMouseWheel(HWND window, int clicks);
bool InjectFocus(HWND window, bool gained);
// Stores a raw mouse record and posts WM_INPUT for it to the window.
bool InjectRawMouse(HWND window, WORD flags, LONG x, LONG y);
}  // namespace win32
