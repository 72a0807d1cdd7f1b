/*
 * A follow camera. Update merges the active target boxes into a home position and pulls the follow
 * point and zoom toward it through the top entry of a stack of spring sets. It optionally aims at
 * the follow point and blends in from another camera's last state. It then sets the eye at follow
 * distance divided by zoom behind the follow point along the forward direction, adds shake and
 * builds the matrices. Reset rebuilds the spring stack with a single entry. The edge queries
 * intersect frustum planes with axis-aligned lines.
 */
#include "framework/frCamera.h"

#include <cfloat>
#include <cmath>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "framework/qmBoxVolume.h"
#include "math/qmBox.h"
#include "math/qmFrustum.h"
#include "math/qmPlane.h"

namespace {
// This is about π/2 − 0.01 radians.
const f32 kPitchLimit = 1.5607964f;  // just short of straight up or down
const f32 kSnapClampZoom = 0.926f;
// This is π/8 radians, half of a 45-degree field of view.
const f32 kHalfFov = 0.39269909f;

// The near distance that keeps the near plane's corners 2 units from the eye
// for a 45-degree view of the given aspect.
f32 NearForAspect(f32 aspect)
{
    const f32 tanHalf = std::tan(kHalfFov);
    // For example, aspect 16/9: tan²(π/8) ≈ 0.1716, so 1.778 × 0.1716 + 2 ≈ 2.305, whose square
    // root is ≈ 1.518, giving a near distance of ≈ 1.317.
    return 2.0f / std::sqrt(aspect * tanHalf * tanHalf + 2.0f);
}

f32 ClampPitch(f32 pitch) { return pitch < -kPitchLimit ? -kPitchLimit : (pitch > kPitchLimit ? kPitchLimit : pitch); }
}  // namespace

frCamera::FollowSprings::FollowSprings()
    : x(1.0f, 1.0f, 0.0f, 0.0f), y(1.0f, 1.0f, 0.0f, 0.0f), z(1.0f, 1.0f, 0.0f, 0.0f), zoom(1.0f, 1.0f, 0.0f, 0.0f)
{
}

frCamera::frCamera()
    : m_stackPos(0),
      m_stackSize(kSpringStackSize),
      m_snapRequested(1),
      m_track(0),
      m_pitch(kDefaultPitch),
      m_defaultPitch(kDefaultPitch),
      m_lastFrameTime(0.0f),
      m_aim(1),
      m_clampTargets(0),
      m_rotationSpeed(2.5f),
      m_fov(kDefaultFov),
      m_followDistance(kDefaultFollowDistance),
      m_blendStartZoom(1.0f),
      m_blendDuration(1.0f)
{
    // The tween is started and then set to progress 1, so a new camera shows no blend until
    // BlendFrom is called.
    m_blendTween.Start(qmTween::Type_None, 1.0f);
    m_blendTween.SetProgress(1.0f);
}

frCamera::~frCamera()
{
    m_stackPos = 0;
    m_targets.RemoveAll();
}

void frCamera::Reset()
{
    // Each reset starts the stack afresh with one entry.
    m_stackPos = 0;
    // This push must come after m_stackPos is zeroed. It lands at index 0 and leaves the stack
    // with exactly one entry.
    PushFollowSprings(0.5f, 0.5f, 0.5f, 1.0f, 2.5f, 2.5f, 2.5f, 2.5f);
    m_rotationSpeed = 2.5f;
    m_snapRequested = 1;
    m_targets.RemoveAll();
    qmCameraBase::Reset();
    m_followDistance = kDefaultFollowDistance;
    m_orthographic = 0;
    // A zero view height falls back to a near distance of 1 instead of dividing by zero.
    m_near = m_viewHeight != 0.0f ? NearForAspect(m_viewWidth / m_viewHeight) : 1.0f;
    m_track = 0;
    m_aim = 1;
    m_eye = qmVec(0.0f, 0.0f, 0.0f);
    m_followPoint = m_eye;
    m_lastEye = m_eye;
    m_lastFollowPoint = m_eye;
    m_pitch = kDefaultPitch;
    m_defaultPitch = kDefaultPitch;
    m_forward = qmVec(0.0f, -std::sin(kDefaultPitch), std::cos(kDefaultPitch)).Normalized();
    m_clampTargets = 0;
    m_zoom = 1.0f;
    m_fov = kDefaultFov;
    m_blendTween.Start(qmTween::Type_None, m_blendDuration);
    m_blendTween.SetProgress(1.0f);
}

void frCamera::Update(f32 frameTime)
{
    const f32 t = frameTime;
    m_blendTween.Update(t);
    m_lastFrameTime = t;
    // The previous frame's shake is taken off first, so that shake does not pile up from frame to
    // frame.
    RemoveShakeOffset();

    if (!m_targets.IsEmpty()) {
        qmBox merged;
        const bool anyActive = MergeActiveTargets(m_targets, merged);
        if (anyActive)
            m_homePosition = merged.GetCentre() + GetTargetOffset();
        if (anyActive && m_clampTargets) {
            ClampToBounds(m_homePosition, kSnapClampZoom);
            m_homePosition = m_homePosition + GetTargetOffset();
        }
    }

    // Reads the top entry, falling back to index 0 when the stack is empty.
    FollowSprings& springs = m_springs[m_stackPos > 0 ? m_stackPos - 1 : 0];
    if (m_snapRequested) {
        // A snap stays requested for as long as a blend runs. The springs are set to their targets
        // and reset, and the zoom is clamped to [m_minZoom, m_maxZoom].
        m_snapRequested = IsBlending() ? 1 : 0;
        springs.zoom.SetTarget(m_targetZoom < m_minZoom ? m_minZoom : (m_targetZoom > m_maxZoom ? m_maxZoom : m_targetZoom));
        springs.x.SetTarget(m_homePosition.x);
        springs.y.SetTarget(m_homePosition.y);
        springs.z.SetTarget(m_homePosition.z);
        springs.zoom.Reset();
        springs.x.Reset();
        springs.y.Reset();
        springs.z.Reset();
    } else {
        // The springs restart from the camera's current values each frame. The y spring advances
        // at half the frame time, so it lags the other axes.
        springs.zoom.SetTarget(m_targetZoom);
        springs.zoom.SetValue(m_zoom);
        springs.x.SetTarget(m_homePosition.x);
        springs.x.SetValue(m_followPoint.x);
        springs.y.SetTarget(m_homePosition.y);
        springs.y.SetValue(m_followPoint.y);
        springs.z.SetTarget(m_homePosition.z);
        springs.z.SetValue(m_followPoint.z);
        springs.zoom.Update(nullptr, t);
        springs.x.Update(nullptr, t);
        springs.y.Update(nullptr, t * 0.5f);
        springs.z.Update(nullptr, t);
    }
    m_zoom = springs.zoom.GetValue();
    m_followPoint = qmVec(springs.x.GetValue(), springs.y.GetValue(), springs.z.GetValue());

    if (m_track && m_aim) {
        const qmVec toFollow = m_followPoint - m_eye;
        // Yaw points at the follow point in the xz plane, while pitch keeps its stored value.
        SetDirection(std::atan2(toFollow.x, toFollow.z), m_pitch);
    }

    if (!m_blendTween.IsFinished()) {
        const f32 v = m_blendTween.GetValue();
        // Linear blend from the captured start: at tween value 0.25, zoom 1 moving toward 3 gives
        // 1.5.
        m_zoom = m_blendStartZoom + (m_zoom - m_blendStartZoom) * v;
        m_followPoint = m_blendStartFollowPoint + (m_followPoint - m_blendStartFollowPoint) * v;
    }

    // A zero zoom counts as 1. With distance 10 and zoom 2 the eye sits 5 units back along the
    // forward direction.
    const f32 zoom = m_zoom != 0.0f ? m_zoom : 1.0f;
    m_eye = m_followPoint - m_forward * (m_followDistance / zoom);
    m_lastFollowPoint = m_followPoint;
    m_lastEye = m_eye;
    m_position = m_eye;

    UpdateShakes(t);
    ApplyShakeOffset();

    const f32 aspect = m_viewHeight != 0.0f ? m_viewWidth / m_viewHeight : 1.0f;
    // Shake moves the eye and the look-at point by the same offset, so the view shifts without
    // turning.
    BuildMatrices(m_eye + m_newShakeOffset, m_followPoint + m_newShakeOffset, m_fov, aspect);
}

bool frCamera::IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const
{
    return IsVisibleInFrustum(x, y, z, radius, marginX, marginY);
}

void frCamera::Snap() { m_blendTween.SetProgress(1.0f); }

void frCamera::AddTarget(qmBoxVolume* target)
{
    // Null is ignored, and so is a volume already in this list. A volume linked into another list
    // is reported and refused. The first target requests a snap, so the camera jumps to it instead
    // of springing.
    if (!target || target->m_listNode.GetList() == &m_targets)
        return;
    if (target->m_listNode.IsLinked()) {
        qmSystem::DebugPrint("frCamera::AddTarget(ERROR) the box volume is already in another list\n");
        return;
    }
    if (m_targets.IsEmpty())
        m_snapRequested = 1;
    m_targets.PushBack(&target->m_listNode);
}

void frCamera::RemoveTarget(qmBoxVolume* target)
{
    if (target && target->m_listNode.GetList() == &m_targets)
        m_targets.Remove(&target->m_listNode);
}

void frCamera::BlendFrom(const frCamera& other)
{
    // The start point is the other camera's last follow point and zoom. The tween then restarts
    // from 0 to 1 with its current ease.
    m_blendStartFollowPoint = other.m_lastFollowPoint;
    m_blendStartZoom = other.m_zoom;
    m_blendTween.SetRange(0.0f, 1.0f);
    m_blendTween.Start(m_blendTween.GetEaseType(), m_blendDuration);
}

void frCamera::SetBlendSpeed(f32 speed)
{
    // The negated test also rejects NaN.
    if (!(speed > 0.0f)) {
        qmSystem::DebugPrint("frCamera::SetBlendSpeed(ERROR) speed %f is not above 0\n", static_cast<double>(speed));
        return;
    }
    // For example, 20 units at speed 10 gives a 2 s blend. At zero distance the duration is left
    // unchanged.
    const f32 duration = qmVecDistance(m_homePosition, m_blendStartFollowPoint) / speed;
    if (duration > 0.0f)
        m_blendTween.SetDuration(duration);
}

void frCamera::PushFollowSprings(f32 viscosityX, f32 viscosityY, f32 viscosityZ, f32 viscosityZoom, f32 springX,
                                 f32 springY, f32 springZ, f32 springZoom)
{
    // Beyond capacity the push is asserted and ignored, leaving the stack as it was.
    if (m_stackPos >= m_stackSize) {
        QM_ASSERT_MSG(m_stackPos < m_stackSize, "qmStack::Push(ERROR) Stack has been pushed beyond its allocated size\n");
        return;
    }
    FollowSprings& entry = m_springs[m_stackPos];
    entry.x.SetViscosity(viscosityX);
    entry.y.SetViscosity(viscosityY);
    entry.z.SetViscosity(viscosityZ);
    entry.zoom.SetViscosity(viscosityZoom);
    entry.x.SetSpringConstant(springX);
    entry.y.SetSpringConstant(springY);
    entry.z.SetSpringConstant(springZ);
    entry.zoom.SetSpringConstant(springZoom);
    // The new springs start where the camera is.
    entry.x.SetTarget(m_followPoint.x);
    entry.y.SetTarget(m_followPoint.y);
    entry.z.SetTarget(m_followPoint.z);
    entry.zoom.SetTarget(m_zoom);
    entry.x.Reset();
    entry.y.Reset();
    entry.z.Reset();
    entry.zoom.Reset();
    ++m_stackPos;
}

void frCamera::PopFollowSprings()
{
    // Popping the bottom entry would leave the stack empty.
    if (m_stackPos <= 1) {
        QM_ASSERT_TEXT(m_stackPos > 1, "m_stackPos > 0", "qmStack::TakePop(ERROR) Stack is empty\n");
        return;
    }
    --m_stackPos;
    // The entry that is now on top is reset before it takes over again.
    FollowSprings& top = m_springs[m_stackPos - 1];
    top.x.Reset();
    top.y.Reset();
    top.z.Reset();
    top.zoom.Reset();
}

void frCamera::SetDirection(f32 yaw, f32 pitch)
{
    m_forward = qmVec(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
}

void frCamera::SetPitch(f32 pitch)
{
    m_pitch = pitch;
    const qmVec toFollow = m_followPoint - m_eye;
    // Straight above or below the follow point the yaw is undefined, so 0 is used.
    const f32 yaw = (toFollow.x != 0.0f || toFollow.z != 0.0f) ? std::atan2(toFollow.x, toFollow.z) : 0.0f;
    SetDirection(yaw, m_pitch);
}

void frCamera::ResetDirection()
{
    m_forward = qmVec(0.0f, -std::sin(m_pitch), std::cos(m_pitch)).Normalized();
    m_zoom = 1.0f;
}

void frCamera::Rotate(f32 inputX, f32 inputY)
{
    // The step scales with the previous frame's time, so the turn rate per second does not depend
    // on frame rate.
    const f32 step = m_lastFrameTime * m_rotationSpeed;
    const f32 yaw = std::atan2(m_forward.x, m_forward.z) - inputX * step;
    // Forward y is clamped into [-1,1] before asin, because the component can drift just outside
    // that range.
    const f32 dirY = m_forward.y < -1.0f ? -1.0f : (m_forward.y > 1.0f ? 1.0f : m_forward.y);
    const f32 pitch = ClampPitch(-std::asin(dirY) + inputY * step);
    SetDirection(yaw, pitch);
    // The stored pitch is derived from the direction that results.
    m_pitch = -std::asin(m_forward.y);
    const f32 zoom = m_zoom != 0.0f ? m_zoom : 1.0f;
    m_eye = m_followPoint - m_forward * (m_followDistance / zoom);
}

f32 frCamera::CutPlane(u32 planeIndex, bool alongX, f32 a, f32 b, f32 towards) const
{
    qmPlane plane;
    GetFrustum().GetPlane(plane, planeIndex);
    // Along x the line is (s, a, b); along y it is (a, s, b).
    const f32 k = alongX ? plane.a : plane.b;
    const f32 rest = alongX ? plane.b * a + plane.c * b + plane.d : plane.a * a + plane.c * b + plane.d;
    // A plane parallel to the line gives the caller's fallback, ±FLT_MAX for the edge queries
    // below.
    if (k == 0.0f)
        return towards;
    return -rest / k;
}

f32 frCamera::GetLeftEdgeAt(f32 y, f32 z) const { return CutPlane(qmFrustum::kPlane_Left, true, y, z, -FLT_MAX); }
f32 frCamera::GetRightEdgeAt(f32 y, f32 z) const { return CutPlane(qmFrustum::kPlane_Right, true, y, z, FLT_MAX); }
f32 frCamera::GetBottomEdgeAt(f32 x, f32 z) const { return CutPlane(qmFrustum::kPlane_Bottom, false, x, z, -FLT_MAX); }
f32 frCamera::GetTopEdgeAt(f32 x, f32 z) const { return CutPlane(qmFrustum::kPlane_Top, false, x, z, FLT_MAX); }
