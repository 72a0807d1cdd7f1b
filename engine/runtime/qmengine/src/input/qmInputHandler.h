// The window procedure's way into the input manager: the input manager
// installs its table of entry points while it exists, and the window
// procedure (main thread) looks the table up for each message. With no table
// (or a null entry) the input is dropped.
#pragma once

#include "base/qmTypes.h"

struct qmInputHandler {
    void (*ClearKeyboard)();
    void (*OnRawMouseDelta)(s32 dx, s32 dy);
    void (*OnKeyDown)(u32 virtualKey);
    void (*OnKeyUp)(u32 virtualKey);
    void (*OnMousePosition)(s32 x, s32 y);
    void (*OnMouseButtonDown)(u32 button);  // 0 left, 1 middle, 2 right
    void (*OnMouseButtonUp)(u32 button);
    void (*OnMouseWheel)(s32 delta);

    // Installs the table (null removes it).
    static void Install(const qmInputHandler* handler);
    static const qmInputHandler* GetInstalled();
};
