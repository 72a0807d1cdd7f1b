/*
 * Implements a camera that looks at a point set by script. SetTarget stores the point, a home
 * position and a target zoom, then starts a glide from the camera's own state. Each Update
 * advances the glide, places the eye distance factor x zoom behind the point along the pitched
 * forward direction, and rebuilds the view and projection.
 */
#include "framework/frTargetCamera.h"

#include <cmath>

#include "math/qmMatrix44.h"

namespace {
// The pitch is pi/10 radians (18 degrees). The field of view is pi/4, and the next constant is
// half of it.
const f32 kTargetPitch = 0.31415927f;
const f32 kTargetFov = 0.7853982f;
const f32 kTargetHalfFov = 0.39269909f;
}  // namespace

frTargetCamera::frTargetCamera() : m_fov(kTargetFov), m_distanceFactor(13.0f) {}

frTargetCamera::~frTargetCamera() {}

void frTargetCamera::Reset()
{
    frGlideCamera::Reset();
    m_distanceFactor = 13.0f;
    m_orthographic = 0;
    m_forward = qmVec(0.0f, -std::sin(kTargetPitch), std::cos(kTargetPitch)).Normalized();
    m_fov = kTargetFov;
    const f32 aspect = m_viewHeight != 0.0f ? m_viewWidth / m_viewHeight : 1.0f;
    const f32 tanHalf = std::tan(kTargetHalfFov);
    // Example: with aspect 1, tan(pi/8) squared is about 0.17, so near = 2 / sqrt(2.17), about
    // 1.36.
    m_near = 2.0f / std::sqrt(aspect * tanHalf * tanHalf + 2.0f);
}

void frTargetCamera::CopyFrom(const qmCameraBase& other) { StartGlide(other); }

bool frTargetCamera::IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const
{
    return IsVisibleInFrustum(x, y, z, radius, marginX, marginY);
}

void frTargetCamera::SetTarget(f32 x, f32 y, f32 z, f32 width)
{
    m_targetPoint = qmVec(x, y, z);
    m_homePosition = ProjectToDepth(x, y, z);
    const f32 side = m_viewWidth < m_viewHeight ? m_viewWidth : m_viewHeight;
    // Example: width 10 with a 16 x 9 view takes side 9, giving target zoom about 1.11.
    m_targetZoom = (width == 0.0f || side <= 0.0f) ? 1.0f : width / side;
    CopyFrom(*this);
}

void frTargetCamera::Update(f32 frameTime)
{
    GlideStep(frameTime, false);
    // This overwrites whatever position the glide step produced. For example, factor 13 and zoom 2
    // put the eye 26 units behind the point.
    m_position = m_targetPoint - m_forward * (m_distanceFactor * m_zoom);
    // The same shake offset moves both the eye and the point, so shaking never changes the view
    // direction.
    m_view = qmMatrix44::LookAt(m_position + m_newShakeOffset, m_targetPoint + m_newShakeOffset,
                                qmVec(0.0f, 1.0f, 0.0f));
    const f32 width = m_viewWidth * m_zoom;
    const f32 height = m_viewHeight * m_zoom;
    if (m_orthographic)
        m_projection = qmMatrix44::Orthographic(width, height, m_near, m_far);
    else
        m_projection = qmCamera::PerspectiveFov(m_fov, height != 0.0f ? width / height : 1.0f, m_near, m_far);
    UpdateViewProjection();
}
