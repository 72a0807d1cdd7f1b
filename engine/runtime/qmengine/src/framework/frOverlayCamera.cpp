/*
 * Sets up the fixed overlay camera. The constructor takes the render device's back buffer size,
 * falling back to a default size when there is no device or either side is zero, and Setup turns
 * that pixel size into world units and rebuilds the view and projection.
 */
#include "framework/frOverlayCamera.h"

#include "framework/qmCameraBase.h"
#include "math/qmMatrix44.h"
#include "render/qmRenderDevice.h"

frOverlayCamera::frOverlayCamera()
{
    const qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (device && device->GetBackBufferWidth() > 0 && device->GetBackBufferHeight() > 0)
        Setup(device->GetBackBufferWidth(), device->GetBackBufferHeight());
    else
        Setup(1920, 1080);
}

void frOverlayCamera::Setup(u32 width, u32 height)
{
    m_position = qmVec(0.0f, 0.0f, 0.0f);
    m_forward = qmVec(0.0f, 0.0f, 1.0f);
    m_near = 0.0f;
    m_far = 50.0f;
    m_view = qmMatrix44::LookAt(m_position, m_forward, qmVec(0.0f, 1.0f, 0.0f));
    // The orthographic width and height are the pixel counts times the camera pixel size, so
    // overlay art drawn at that scale maps one art pixel to one screen pixel.
    m_projection = qmMatrix44::Orthographic(static_cast<f32>(width) * qmCameraBase::kPixelSize,
                                            static_cast<f32>(height) * qmCameraBase::kPixelSize, m_near, m_far);
    // Runs after both matrices are set, so the combined matrix is built from this size.
    UpdateViewProjection();
}
