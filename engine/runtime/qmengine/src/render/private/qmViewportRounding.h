// Viewport coordinates for the render commands: trunc(value + 0.5), kept
// inside the 16-bit range the viewport command has (anything that is not a
// number, or below zero, becomes 0).
#pragma once

#include "base/qmTypes.h"

inline u16 qmRoundToU16(f32 value)
{
    f32 rounded = value + 0.5f;
    if (!(rounded >= 0.0f))
        return 0;
    return rounded >= 65535.0f ? 65535 : static_cast<u16>(rounded);
}
