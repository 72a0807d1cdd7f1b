// Raw mouse input: relative motion delivered as WM_INPUT to the window that
// registered for it. The record layout is the layer's own: a 16-byte header
// and a 48-byte data area, 64 bytes in all.
#pragma once

#include "win32/Window.h"

struct HRAWINPUT__;
typedef HRAWINPUT__* HRAWINPUT;

#define RIDEV_REMOVE 0x00000001u
#define RIDEV_INPUTSINK 0x00000100u
#define RID_INPUT 0x10000003u
#define RID_HEADER 0x10000005u
#define RIM_TYPEMOUSE 0u
#define RIM_INPUT 0u
#define MOUSE_MOVE_RELATIVE 0x00u
#define MOUSE_MOVE_ABSOLUTE 0x01u
#define ERROR_INSUFFICIENT_BUFFER 122u

struct RAWINPUTDEVICE {
    WORD usUsagePage;
    WORD usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};

struct RAWINPUTHEADER {
    DWORD dwType;  // RIM_TYPEMOUSE
    DWORD dwSize;  // size of the whole record
    DWORD dwDevice;
    DWORD wParam;  // RIM_INPUT
};

struct RAWMOUSE {
    WORD usFlags;  // MOUSE_MOVE_RELATIVE or MOUSE_MOVE_ABSOLUTE
    WORD usReserved;
    WORD usButtonFlags;
    WORD usButtonData;
    DWORD ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    DWORD ulExtraInformation;
};

struct RAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
        BYTE raw[48];
    } data;
};
static_assert(sizeof(RAWINPUTHEADER) == 16, "raw input header layout");
static_assert(sizeof(RAWINPUT) == 64, "raw input record layout");

// Registers (or with RIDEV_REMOVE removes) the mouse (usage page 1, usage 2)
// for the target window. size must be sizeof(RAWINPUTDEVICE). Other devices
// are accepted and produce no input.
BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// Copies the record behind a WM_INPUT lParam. With a null data pointer it
// stores the needed size and answers 0; otherwise it answers the bytes copied,
// or (UINT)-1 for a stale handle, a short buffer or a wrong header size.
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize);
