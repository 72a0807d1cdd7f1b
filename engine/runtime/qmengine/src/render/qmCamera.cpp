/*
 * Implements the base camera's matrix work. Controllers write the projection and view, then
 * UpdateViewProjection composes them and rebuilds the frustum from the product; the inverse is
 * composed separately and only when asked for. The other members only read the stored matrices:
 * they recover the field of view and aspect from a perspective projection, project points to
 * scaled screen coordinates, or return adjusted copies of the projection. PerspectiveFov is a
 * static builder that touches no camera state.
 */
#include "render/qmCamera.h"

#include <cmath>

#include "base/qmAssert.h"

qmCamera::qmCamera() : m_near(0.0f), m_far(0.0f) {}

qmCamera::~qmCamera() {}

void qmCamera::Update(f32 frameTime) {}

void qmCamera::InitDefault2D()
{
    m_projection = qmMatrix44::Orthographic(192.0f, 108.0f, 1.0f, 200.0f);
    m_view = qmMatrix44::LookAt(qmVec(0.0f, 0.0f, -100.0f), qmVec(0.0f, 0.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f));
}

void qmCamera::UpdateViewProjection()
{
    qmMatrix44::Multiply(m_projection, m_viewProjection, m_view);
    m_frustum.SetFromMatrix(m_viewProjection);
}

void qmCamera::UpdateInverseViewProjection()
{
    qmMatrix44 inverseView;
    qmMatrix44 inverseProjection;
    // Both inverses are computed before anything is written, so a singular view or projection
    // leaves m_inverseViewProjection as it was.
    if (!qmMatrix44::Invert(m_view, inverseView) || !qmMatrix44::Invert(m_projection, inverseProjection)) {
        return;
    }
    qmMatrix44::Multiply(inverseView, m_inverseViewProjection, inverseProjection);
}

f32 qmCamera::GetAspectRatio() const
{
    QM_ASSERT(IsPerspective());
    // The check repeats the assertion's condition, so a non-perspective or zero-scale projection
    // returns 0 instead of dividing by zero.
    if (!IsPerspective() || m_projection(0, 0) == 0.0f) {
        return 0.0f;
    }
    return m_projection(1, 1) / m_projection(0, 0);
}

f32 qmCamera::GetFovY() const
{
    QM_ASSERT(IsPerspective());
    if (!IsPerspective() || m_projection(1, 1) == 0.0f) {
        return 0.0f;
    }
    return 2.0f * std::atan(1.0f / m_projection(1, 1));
}

bool qmCamera::WorldToScreen(const qmVec& point, f32 width, f32 height, f32& outX, f32& outY) const
{
    const f32* m = m_viewProjection.m;
    const f32 x = m[0] * point.x + m[1] * point.y + m[2] * point.z + m[3];
    const f32 y = m[4] * point.x + m[5] * point.y + m[6] * point.z + m[7];
    // Only rows 0, 1 and 3 are needed; depth is skipped because only x and y are returned.
    const f32 w = m[12] * point.x + m[13] * point.y + m[14] * point.z + m[15];
    if (w == 0.0f) {
        outX = 0.0f;
        outY = 0.0f;
        return false;
    }
    // Example: x / w = 0.5 with width 1920 gives outX = 960, measured from the screen centre
    // because the normalised range is -1..1.
    outX = width * (x / w);
    outY = height * (y / w);
    return true;
}

void qmCamera::GetProjectionWithDepthBias(qmMatrix44& out, f32 bias, const qmVec& point) const
{
    const f32* m = m_view.m;
    f32 x = m[0] * point.x + m[1] * point.y + m[2] * point.z + m[3];
    f32 y = m[4] * point.x + m[5] * point.y + m[6] * point.z + m[7];
    f32 z = m[8] * point.x + m[9] * point.y + m[10] * point.z + m[11];
    const f32 w = m[12] * point.x + m[13] * point.y + m[14] * point.z + m[15];
    // A zero w leaves the view-space point undivided instead of dividing by zero.
    if (w != 0.0f) {
        x = x / w;
        y = y / w;
        z = z / w;
    }
    const f32 distance = std::sqrt(x * x + y * y + z * z);
    out = m_projection;
    const f32 denominator = distance * (bias + distance);
    if (denominator == 0.0f) {
        return;
    }
    // Example: bias 1 and d 9 give a denominator of 9 x 10 = 90, so m22 drops by m23 / 90. Only
    // m22 changes; the rest of out is the copied projection.
    out(2, 2) = m_projection(2, 2) - bias / denominator * m_projection(2, 3);
}

void qmCamera::GetViewProjectionWithDepthBias(qmMatrix44& out, f32 bias, const qmVec& point) const
{
    qmMatrix44 projection;
    GetProjectionWithDepthBias(projection, bias, point);
    qmMatrix44::Multiply(projection, out, m_view);
}

void qmCamera::GetProjectionWithNearOffset(qmMatrix44& out, f32 offset) const
{
    out = m_projection;
    const f32 m22 = m_projection(2, 2);
    const f32 m23 = m_projection(2, 3);
    if (m22 == 1.0f) {
        return;
    }
    // This assumes the layout PerspectiveFov writes. Example: near 1 and far 200 give m22 =
    // 200/199 and m23 = -200/199. Then m22 - 1 = 1/199, so farZ = 200.
    const f32 farZ = -m23 / (m22 - 1.0f);
    if (m23 == farZ) {
        return;
    }
    // Same example: m23 x 200 / (m23 - 200) comes back to near 1.
    const f32 nearZ = m23 * farZ / (m23 - farZ);
    const f32 newFar = farZ - 10.0f * offset;
    if (!(newFar > nearZ)) {
        // No depth range left (or none recovered): keep the projection.
        return;
    }
    // Rewritten with the PerspectiveFov formulas and the recovered near. Example: offset 2 turns
    // far 200 into 180.
    out(2, 2) = newFar / (newFar - nearZ);
    out(2, 3) = -nearZ * newFar / (newFar - nearZ);
}

qmMatrix44 qmCamera::PerspectiveFov(f32 fovY, f32 aspect, f32 nearZ, f32 farZ)
{
    qmMatrix44 out;
    const f32 halfTan = std::tan(fovY * 0.5f);
    // A zero aspect or equal near and far would divide by zero below. A half-angle tangent that is
    // not positive gives no usable y scale.
    const bool usable = fovY > 0.0f && halfTan > 0.0f && aspect != 0.0f && farZ != nearZ;
    QM_ASSERT_MSG(usable, "qmCamera::PerspectiveFov(ERROR) Degenerate view volume: fov %f, aspect %f, depth %f..%f\n",
                  static_cast<f64>(fovY), static_cast<f64>(aspect), static_cast<f64>(nearZ), static_cast<f64>(farZ));
    if (!usable) {
        return out;
    }
    const f32 yScale = 1.0f / halfTan;
    const f32 depth = farZ - nearZ;
    // Every element is cleared first, so m33 stays 0 and IsPerspective holds for the result.
    for (u32 i = 0; i < 16; ++i) {
        out.m[i] = 0.0f;
    }
    out(0, 0) = yScale / aspect;
    out(1, 1) = yScale;
    out(2, 2) = farZ / depth;
    out(2, 3) = -nearZ * farZ / depth;
    out(3, 2) = 1.0f;
    return out;
}
