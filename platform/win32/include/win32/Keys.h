// Windows virtual-key codes, and their translation from SDL keys.
#pragma once

#include "win32/Types.h"

#define VK_BACK 0x08u
#define VK_TAB 0x09u
#define VK_RETURN 0x0Du
#define VK_SHIFT 0x10u
#define VK_CONTROL 0x11u
#define VK_MENU 0x12u
#define VK_PAUSE 0x13u
#define VK_CAPITAL 0x14u
#define VK_ESCAPE 0x1Bu
#define VK_SPACE 0x20u
#define VK_PRIOR 0x21u
#define VK_NEXT 0x22u
#define VK_END 0x23u
#define VK_HOME 0x24u
#define VK_LEFT 0x25u
#define VK_UP 0x26u
#define VK_RIGHT 0x27u
#define VK_DOWN 0x28u
#define VK_SNAPSHOT 0x2Cu
#define VK_INSERT 0x2Du
#define VK_DELETE 0x2Eu
#define VK_LWIN 0x5Bu
#define VK_RWIN 0x5Cu
#define VK_APPS 0x5Du
#define VK_NUMPAD0 0x60u
#define VK_MULTIPLY 0x6Au
#define VK_ADD 0x6Bu
#define VK_SEPARATOR 0x6Cu
#define VK_SUBTRACT 0x6Du
#define VK_DECIMAL 0x6Eu
#define VK_DIVIDE 0x6Fu
#define VK_F1 0x70u
#define VK_F10 0x79u
#define VK_F24 0x87u
#define VK_NUMLOCK 0x90u
#define VK_SCROLL 0x91u
#define VK_OEM_1 0xBAu       // ;:
#define VK_OEM_PLUS 0xBBu    // =+
#define VK_OEM_COMMA 0xBCu   // ,<
#define VK_OEM_MINUS 0xBDu   // -_
#define VK_OEM_PERIOD 0xBEu  // .>
#define VK_OEM_2 0xBFu       // /?
#define VK_OEM_3 0xC0u       // `~
#define VK_OEM_4 0xDBu       // [{
#define VK_OEM_5 0xDCu       // \|
#define VK_OEM_6 0xDDu       // ]}
#define VK_OEM_7 0xDEu       // '"
#define VK_OEM_102 0xE2u

namespace win32 {
// Virtual-key code of an SDL key (keycode and scancode as SDL reports them);
// 0 for keys without one. Letters, digits and punctuation follow the keyboard
// layout (the keycode); the rest follows the physical key.
UINT VirtualKeyFromSDL(int32_t keycode, int scancode);
}  // namespace win32
