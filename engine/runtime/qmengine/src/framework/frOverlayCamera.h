// frOverlayCamera: the fixed camera of screen overlays: it looks along +z
// from the origin with an orthographic view of the device's size in world
// units (pixels x 0.01038961) and depth 0..50.
#pragma once

#include "base/qmTypes.h"
#include "render/qmCamera.h"

class frOverlayCamera : public qmCamera {
public:
    // Set up for the render device's size (1920 x 1080 without one).
    frOverlayCamera();
    // Set up for a device of width x height pixels.
    void Setup(u32 width, u32 height);
};
