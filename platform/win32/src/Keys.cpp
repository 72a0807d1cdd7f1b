/*
 * Maps an SDL key event's keycode and scancode to a Windows virtual-key code, returning 0 when
 * nothing fits. Layout-independent keys are settled first: a few fixed keycodes, then keypad
 * digits, function keys and a table of physical positions. Letters, digits and punctuation then
 * follow the keycode the active layout produces, so they match the typed character. Keys whose
 * layout gives them no ASCII character fall back to their position on a US keyboard.
 */
#include "win32/Keys.h"

#include <SDL.h>

namespace {

// Pairs one physical key position with its virtual key; the table is scanned in order and the
// first match wins.
struct ScancodeKey {
    SDL_Scancode scancode;
    UINT vk;
};

// Keys that are the same on every layout go by their physical position.
const ScancodeKey kPhysicalKeys[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
    {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
};

struct CharKey {
    char c;
    UINT vk;
};

// ASCII punctuation keycodes and the OEM virtual keys they carry on a US layout.
const CharKey kPunctuation[] = {
    {';', VK_OEM_1}, {'=', VK_OEM_PLUS},   {',', VK_OEM_COMMA}, {'-', VK_OEM_MINUS}, {'.', VK_OEM_PERIOD},
    {'/', VK_OEM_2}, {'`', VK_OEM_3},      {'[', VK_OEM_4},     {'\\', VK_OEM_5},    {']', VK_OEM_6},
    {'\'', VK_OEM_7},
};

}  // namespace

namespace win32 {

UINT VirtualKeyFromSDL(int32_t keycode, int scancode)
{
    // Without a keyboard map (video not started) the scancode may be unknown;
    // most non-character keycodes carry their scancode.
    if (scancode == SDL_SCANCODE_UNKNOWN && (keycode & SDLK_SCANCODE_MASK))
        scancode = keycode & ~SDLK_SCANCODE_MASK;
    // These keycodes stand for the same key on every layout, so they are decided before the
    // scancode is looked at.
    switch (keycode) {
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    default: break;
    }
    const SDL_Scancode sc = static_cast<SDL_Scancode>(scancode);
    // The keypad digits are told apart from the main row by position.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1u + static_cast<UINT>(sc - SDL_SCANCODE_KP_1);
    if (sc == SDL_SCANCODE_KP_0)
        return VK_NUMPAD0;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return VK_F1 + static_cast<UINT>(sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
        return VK_F1 + 12u + static_cast<UINT>(sc - SDL_SCANCODE_F13);
    for (const ScancodeKey& key : kPhysicalKeys)
        if (key.scancode == sc)
            return key.vk;

    // Letter keycodes are lowercase while letter virtual keys are uppercase ASCII: on AZERTY the
    // key at the US 'A' position types 'q' and yields 'Q'.
    if (keycode >= 'a' && keycode <= 'z')
        return static_cast<UINT>('A' + (keycode - 'a'));
    // Digit virtual keys equal their ASCII digits.
    if (keycode >= '0' && keycode <= '9')
        return static_cast<UINT>(keycode);
    for (const CharKey& key : kPunctuation)
        if (keycode == key.c)
            return key.vk;

    // A key whose layout gives it no ASCII character: fall back to the
    // character that position carries on a US keyboard.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return 'A' + static_cast<UINT>(sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return '1' + static_cast<UINT>(sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0)
        return '0';
    // The same OEM codes as kPunctuation, chosen this time by position rather than by character.
    switch (sc) {
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
    }
}

}  // namespace win32
