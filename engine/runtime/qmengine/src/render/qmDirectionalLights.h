// qmDirectionalLights: the process-wide key and fill light record. The light
// manager creates it when it starts and deletes it when it shuts down; the
// key and fill light entities write it when they are built (each reports
// and writes nothing when the record does not exist).
//
// Game thread only.
#pragma once

#include "base/qmSingleton.h"
#include "base/qmTypes.h"

class qmDirectionalLights : public qmSingleton<qmDirectionalLights> {
public:
    // Key and fill both point straight down, white.
    qmDirectionalLights()
        : keyDirection{0.0f, -1.0f, 0.0f},
          keyColour{1.0f, 1.0f, 1.0f, 1.0f},
          fillDirection{0.0f, -1.0f, 0.0f},
          fillColour{1.0f, 1.0f, 1.0f, 1.0f}
    {
    }

    f32 keyDirection[3];  // unit length
    f32 keyColour[4];  // r, g, b, a
    f32 fillDirection[3];  // unit length
    f32 fillColour[4];  // r, g, b, a
};
