/*
 * Rebuild derives the view and projection from the position, zoom and near/far values, then
 * records the inputs it used. Update compares against those records and skips unchanged frames.
 * Reset restores the start values and always rebuilds. The one instance is created on first use of
 * GetInstance.
 */
#include "render/qmCamera2D.h"

qmCamera2D::qmCamera2D() : m_zoom(1.0f), m_lastZoom(1.0f), m_lastResolutionX(0), m_lastResolutionY(0) { Reset(); }

void qmCamera2D::Reset()
{
    m_position = qmVec(0.0f, 0.0f, 0.0f);
    m_forward = qmVec(0.0f, 0.0f, 1.0f);
    m_zoom = 1.0f;
    m_near = 1.0f;
    m_far = 200.0f;
    Rebuild();
}

void qmCamera2D::Update(f32 frameTime)
{
    (void)frameTime;
    if (m_position.x == m_lastPosition.x && m_position.y == m_lastPosition.y && m_position.z == m_lastPosition.z &&
        m_zoom == m_lastZoom && m_lastResolutionX == kResolutionX && m_lastResolutionY == kResolutionY)
        return;
    Rebuild();
}

void qmCamera2D::Rebuild()
{
    const qmVec eye(m_position.x, m_position.y, m_position.z - kEyeDistance);
    m_view = qmMatrix44::LookAt(eye, m_position, qmVec(0.0f, 1.0f, 0.0f));
    const f32 width = m_zoom * kViewWidth;
    const f32 height = m_zoom * kViewHeight;
    // All sixteen elements start at zero, so only the scale, depth and m33 terms set below are
    // nonzero.
    for (f32& value : m_projection.m)
        value = 0.0f;
    // A zero zoom or depth range has no view volume: the matrix stays zero
    // there rather than dividing by zero.
    if (width != 0.0f)
        m_projection.m[0] = 2.0f / width;
    if (height != 0.0f)
        m_projection.m[5] = 2.0f / height;
    const f32 depth = m_far - m_near;
    if (depth != 0.0f) {
        // Depth maps near to 0 and far to 1. Example: with near 1 and far 200, m10 = 1/199 and m11
        // = -1/199.
        m_projection.m[10] = 1.0f / depth;
        m_projection.m[11] = -m_near / depth;
    }
    m_projection.m[15] = 1.0f;
    UpdateViewProjection();
    // These records are what Update compares against on the next frame.
    m_lastPosition = m_position;
    m_lastZoom = m_zoom;
    m_lastResolutionX = kResolutionX;
    m_lastResolutionY = kResolutionY;
}

qmCamera2D& qmCamera2D::GetInstance()
{
    static qmCamera2D s_camera;
    return s_camera;
}
