/*
 * Drives a camera that eases its eye and zoom from another camera's view to its own home position
 * and target zoom. CopyFrom, through StartGlide, records the start eye and zoom and restarts the
 * sine tween with a duration derived from distance over speed. Each Update then runs GlideStep,
 * which interpolates by the tween value between removing and reapplying the shake offset, and
 * rebuilds the matrices. Forcing the tween's progress to 1 in the constructor, ResetGlide and Snap
 * means no glide is running.
 */
#include "framework/frGlideCamera.h"

#include "base/qmSystem.h"

frGlideCamera::frGlideCamera()
    : m_glideSpeed(50.0f), m_shortestGlideTime(0.5f), m_longestGlideTime(3.0f), m_glideStartZoom(1.0f)
{
    // Progress 1 leaves the tween finished, so a new camera is not blending until CopyFrom starts
    // a glide.
    m_glideTween.Start(qmTween::Type_Sine_InOut, 1.0f);
    m_glideTween.SetProgress(1.0f);
}

frGlideCamera::~frGlideCamera() {}

void frGlideCamera::ResetGlide()
{
    m_glideSpeed = 50.0f;
    m_shortestGlideTime = 0.5f;
    m_longestGlideTime = 3.0f;
    m_glideTween.Start(qmTween::Type_Sine_InOut, m_glideTween.GetDuration());
    m_glideTween.SetProgress(1.0f);
}

void frGlideCamera::Reset()
{
    ResetGlide();
    qmCameraBase::Reset();
}

void frGlideCamera::SetGlideTimes(f32 shortest, f32 longest)
{
    // The negated comparisons also reject NaN; a rejected pair leaves the previous times in place.
    if (!(shortest > 0.0f) || !(longest >= shortest)) {
        qmSystem::DebugPrint("frGlideCamera::SetGlideTimes(ERROR) glide times %f..%f are not an interval above 0\n",
                             static_cast<double>(shortest), static_cast<double>(longest));
        return;
    }
    m_shortestGlideTime = shortest;
    m_longestGlideTime = longest;
}

void frGlideCamera::StartGlide(const qmCameraBase& other)
{
    m_glideStartPoint = other.GetPosition();
    m_glideStartZoom = other.GetZoom();
    // Example: a distance of 100 at speed 50 gives 2 s, which lies inside 0.5..3; a distance of 10
    // gives 0.2 s, raised to 0.5. A speed of 0 or below uses the longest time.
    f32 seconds = m_glideSpeed > 0.0f ? qmVecDistance(m_glideStartPoint, m_homePosition) / m_glideSpeed
                                      : m_longestGlideTime;
    // Written negated so that a NaN duration also falls back to the shortest time.
    if (!(seconds >= m_shortestGlideTime))
        seconds = m_shortestGlideTime;
    if (seconds > m_longestGlideTime)
        seconds = m_longestGlideTime;
    m_glideTween.Restart();
    m_glideTween.SetRange(0.0f, 1.0f);
    m_glideTween.SetDuration(seconds);
}

void frGlideCamera::CopyFrom(const qmCameraBase& other)
{
    const qmVec eye = other.GetPosition();
    StartGlide(other);
    // The eye jumps to the other camera's position, which matches the glide's start point at tween
    // value 0.
    m_position = eye;
}

void frGlideCamera::GlideStep(f32 frameTime, bool moveEye)
{
    // The shake offset is taken off before the glide writes the eye and zoom, then the shakes
    // advance and are added back on top.
    RemoveShakeOffset();
    if (!m_glideTween.IsFinished()) {
        ClampToBounds(m_homePosition, m_targetZoom);
        m_glideTween.Update(frameTime);
        const f32 v = m_glideTween.GetValue();
        if (moveEye)
            m_position = m_glideStartPoint + (m_homePosition - m_glideStartPoint) * v;
        SetZoom(m_glideStartZoom + (m_targetZoom - m_glideStartZoom) * v);
    }
    UpdateShakes(frameTime);
    ApplyShakeOffset();
}

void frGlideCamera::Update(f32 frameTime)
{
    GlideStep(frameTime, true);
    BuildViewProjection();
    UpdateInverseViewProjection();
}

void frGlideCamera::Snap()
{
    m_glideTween.SetProgress(1.0f);
    qmCameraBase::Snap();
}
