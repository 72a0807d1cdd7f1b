#include "framework/qmCameraBase.h"

#include <cmath>

#include "math/qmSphere.h"

qmCameraBase::qmCameraBase()
    : m_zoom(1.0f),
      m_targetZoom(1.0f),
      m_minZoom(0.5f),
      m_maxZoom(5.0f),
      m_viewWidth(1920.0f * kPixelSize),
      m_viewHeight(1080.0f * kPixelSize)
{
}

qmCameraBase::~qmCameraBase() {}

void qmCameraBase::SetViewSize(f32 width, f32 height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

bool qmCameraBase::IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const
{
    const qmVec& eye = GetPosition();
    const qmVec& dir = m_forward;
    if (dir.z == 0.0f)
        return false;
    const f32 cosPitch = std::cos(std::atan(-dir.y / dir.z));
    const f32 centreY = eye.y + dir.y * std::fabs(z - eye.z) / dir.z;
    const f32 w = m_viewWidth * m_zoom * marginX * 0.5f;
    const f32 h = (m_viewHeight * m_zoom * marginY * 0.5f) / cosPitch;
    return eye.x - w - radius <= x && x <= eye.x + w + radius && centreY - h - radius <= y &&
           y <= centreY + h + radius;
}

bool qmCameraBase::IsVisibleInFrustum(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const
{
    return GetFrustum().TestSphere(qmSphere(x, y, z, radius * (marginX + marginY) * 0.5f));
}
