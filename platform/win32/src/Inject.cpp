/*
 * Synthesizes input for a window by pushing SDL events tagged with the window's SDL id, so they go
 * through the same event queue as real input. Each injector returns false when the handle has no
 * SDL window or when the event isn't accepted by SDL_PushEvent. Raw mouse input instead goes into
 * the raw-input store and is posted to the window as a WM_INPUT message.
 */
#include "win32/Inject.h"

#include <SDL.h>

#include "WindowInternal.h"

namespace {

Uint32 WindowIdOf(HWND window)
{
    SDL_Window* sdl = win32::GetSDLWindow(window);
    // Zero stands for "no window", the same value SDL_GetWindowID gives on error.
    return sdl ? SDL_GetWindowID(sdl) : 0;
}

// SDL_PushEvent returns 1 on success, 0 when a filter drops the event and a negative value on
// error; only 1 counts.
bool Push(SDL_Event& event) { return SDL_PushEvent(&event) == 1; }

}  // namespace

namespace win32 {

bool InjectKey(HWND window, int32_t keycode, bool down, bool repeat, unsigned modifiers)
{
    Uint32 id = WindowIdOf(window);
    if (!id)
        return false;
    SDL_Event event;
    // Zeroing leaves the timestamp and every unset field at 0.
    SDL_zero(event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = id;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = keycode;
    // The scancode is derived from the keycode through the current keymap, so receivers reading
    // either field see the same key.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    // Modifier bits beyond 16 are dropped to fit the SDL field.
    event.key.keysym.mod = static_cast<Uint16>(modifiers);
    return Push(event);
}

bool InjectMouseMotion(HWND window, int x, int y, int dx, int dy)
{
    Uint32 id = WindowIdOf(window);
    if (!id)
        return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return Push(event);
}

bool InjectMouseButton(HWND window, int button, bool down, int x, int y)
{
    Uint32 id = WindowIdOf(window);
    if (!id)
        return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = id;
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Every injected press counts as a single click.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return Push(event);
}

bool InjectMouseWheel(HWND window, int clicks)
{
    Uint32 id = WindowIdOf(window);
    if (!id)
        return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    // Positive clicks scroll away from the user under the normal direction; negative ones scroll
    // toward the user.
    event.wheel.y = clicks;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return Push(event);
}

bool InjectFocus(HWND window, bool gained)
{
    Uint32 id = WindowIdOf(window);
    if (!id)
        return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return Push(event);
}

bool InjectRawMouse(HWND window, WORD flags, LONG x, LONG y)
{
    if (!IsWindow(window))
        return false;
    // The stored record's handle goes in lParam, where a WM_INPUT receiver looks for it.
    HRAWINPUT input = detail::RawStoreMouse(flags, x, y);
    return PostMessageA(window, WM_INPUT, RIM_INPUT, reinterpret_cast<LPARAM>(input)) != FALSE;
}

}  // namespace win32
