/*
 * Implements the camera state that all cameras share. Each camera has its own position, home
 * position, zoom, view size and list of shakes. Every camera also reads and writes one static
 * settings block holding the bounds, offsets and fit ratio. Update snaps the camera to its home
 * position and target zoom, then rebuilds the matrices. Shakes are owned in a list; UpdateShakes
 * picks one offset per frame, which RemoveShakeOffset and ApplyShakeOffset take out of and put
 * back into the position around movement. ClampToBounds keeps the zoomed view rectangle inside the
 * shared bounds.
 */
#include "framework/qmCameraBase.h"

#include <cfloat>
#include <cmath>

#include "framework/qmBoxVolume.h"
#include "input/frRumbleManager.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "math/qmMatrix44.h"
#include "math/qmSphere.h"
#include "memory/qmMemory.h"
#include "render/qmRenderDevice.h"
#include "render/qmShakeRandom.h"

namespace {
// pi/4 (45 degrees), used by BuildViewProjection when the camera is perspective.
const f32 kDefaultFovY = 0.7853982f;
const f32 kResetFitRatio = 0.65f;

// The camera settings every camera shares; the scripts and camera zones set
// them.
struct CameraSettings {
    // bounds limits the camera position. minHeightBounds is intersected with it when minHeight is
    // set. lastActiveBounds is written by GetActiveBounds. boundsOffset shifts the bounds centre
    // in ClampToBounds.
    qmBox bounds;
    qmBox minHeightBounds;
    qmBox lastActiveBounds;
    qmVec targetOffset;
    qmVec boundsOffset;
    f32 fitRatio = kResetFitRatio;
    bool boundsEnabled = false;
    bool verticalBound = false;
    bool minHeight = false;
};
// There is one instance for all cameras, so Reset on any camera restores the fit ratio, clears the
// target offset and disables bounds for every camera.
CameraSettings s_cameraSettings;

// Also used to clamp positions. Checks the lower limit first; for example, ClampZoom(6, 0.5, 5)
// gives 5 and ClampZoom(0.2, 0.5, 5) gives 0.5.
f32 ClampZoom(f32 zoom, f32 lo, f32 hi) { return zoom < lo ? lo : (zoom > hi ? hi : zoom); }

// ClampToBounds treats a box with an exactly zero centre and zero extents as having no bounds.
bool IsZeroBox(const qmBox& box)
{
    return box.m_centre.x == 0.0f && box.m_centre.y == 0.0f && box.m_centre.z == 0.0f &&
           box.m_halfExtents.x == 0.0f && box.m_halfExtents.y == 0.0f && box.m_halfExtents.z == 0.0f;
}
}  // namespace

// A new camera is orthographic, with zoom 1 inside a 0.5..5 range and a 1920 x 1080 pixel view
// scaled by kPixelSize.
qmCameraBase::qmCameraBase()
    : m_zoom(1.0f),
      m_targetZoom(1.0f),
      m_minZoom(0.5f),
      m_maxZoom(5.0f),
      m_viewWidth(1920.0f * kPixelSize),
      m_viewHeight(1080.0f * kPixelSize),
      m_dominantShake(nullptr),
      m_orthographic(1),
      m_ignoreBounds(0)
{
}

qmCameraBase::~qmCameraBase() { DeleteShakes(); }

// The frame time is ignored: the base camera jumps straight to its home position and target zoom,
// with no easing.
void qmCameraBase::Update(f32 /*frameTime*/)
{
    Snap();
    BuildViewProjection();
}

// Besides this camera's own state, Reset changes the shared fit ratio, target offset and bounds
// switch. The view size comes from the back buffer when it has a nonzero size.
void qmCameraBase::Reset()
{
    m_minZoom = 0.5f;
    m_maxZoom = 5.0f;
    m_zoom = 1.0f;
    m_targetZoom = 1.0f;
    s_cameraSettings.fitRatio = kResetFitRatio;
    s_cameraSettings.targetOffset = qmVec(0.0f, 0.0f, 0.0f);
    m_near = 100.0f;
    m_far = 2000.0f;
    m_position = qmVec(0.0f, 0.0f, -120.0f);
    m_homePosition = m_position;
    m_forward = qmVec(0.0f, 0.0f, 1.0f);
    s_cameraSettings.boundsEnabled = false;
    const qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (device && device->GetBackBufferWidth() > 0 && device->GetBackBufferHeight() > 0)
        SetViewSize(static_cast<f32>(device->GetBackBufferWidth()) * kPixelSize,
                    static_cast<f32>(device->GetBackBufferHeight()) * kPixelSize);
    else
        SetViewSize(1920.0f * kPixelSize, 1080.0f * kPixelSize);
    DeleteShakes();
    // Both offsets are zeroed, so a later RemoveShakeOffset subtracts nothing.
    m_appliedShakeOffset = qmVec(0.0f, 0.0f, 0.0f);
    m_newShakeOffset = qmVec(0.0f, 0.0f, 0.0f);
    m_orthographic = 1;
    m_ignoreBounds = 0;
}

void qmCameraBase::CopyFrom(const qmCameraBase& other)
{
    // Copies only the position and zoom; the home position and target zoom keep their own values.
    m_position = other.m_position;
    m_zoom = other.m_zoom;
}

void qmCameraBase::Snap()
{
    m_position = m_homePosition;
    m_zoom = m_targetZoom;
}

// Clamped to the range as it stands at the time of the call; with the defaults, SetZoom(10) stores
// 5. A later change to the range does not re-clamp a stored zoom.
void qmCameraBase::SetZoom(f32 zoom) { m_zoom = ClampZoom(zoom, m_minZoom, m_maxZoom); }

void qmCameraBase::SetTargetZoom(f32 zoom) { m_targetZoom = ClampZoom(zoom, m_minZoom, m_maxZoom); }

void qmCameraBase::SetViewSize(f32 width, f32 height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

// Tests a rectangle at the object's depth. The centre y moves along the forward direction by the
// depth distance, the half height is divided by cos(pitch), and the radius pads every side.
// Returns false when forward.z is 0. Example: view width 10, zoom 2 and marginX 1 give w = 10;
// with eye x 0 and radius 1, x must lie in -11..11.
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

bool qmCameraBase::IsAboveView(f32 y, f32 z, f32 extra, f32 viewScale) const
{
    if (m_forward.z == 0.0f)
        return false;
    // The top is the view centre at depth z plus the zoomed half height scaled by viewScale and
    // stretched by 1/cos(pitch).
    const f32 top = GetViewCenterAtDepth(z).y + ScaleByPitch(m_viewHeight * m_zoom * viewScale * 0.5f, true);
    return y > top + extra;
}

bool qmCameraBase::IsVisibleInFrustum(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const
{
    // The sphere radius is scaled by the mean margin; for example, radius 2 with margins 1 and 2
    // tests radius 3.
    return GetFrustum().TestSphere(qmSphere(x, y, z, radius * (marginX + marginY) * 0.5f));
}

void qmCameraBase::BuildMatrices(const qmVec& from, const qmVec& to, f32 fovY, f32 aspect)
{
    // Up is always +Y. The orthographic branch uses the zoomed view size and ignores fovY and
    // aspect.
    m_view = qmMatrix44::LookAt(from, to, qmVec(0.0f, 1.0f, 0.0f));
    if (m_orthographic)
        m_projection = qmMatrix44::Orthographic(m_viewWidth * m_zoom, m_viewHeight * m_zoom, m_near, m_far);
    else
        m_projection = qmCamera::PerspectiveFov(fovY, aspect, m_near, m_far);
    UpdateViewProjection();
}

void qmCameraBase::BuildViewProjection()
{
    const f32 aspect = m_viewHeight != 0.0f ? m_viewWidth / m_viewHeight : 1.0f;
    // Looks one unit along the forward direction. A zero view height falls back to aspect 1.
    BuildMatrices(m_position, m_position + m_forward, kDefaultFovY, aspect);
}

// ---- shakes ----

qmShake* qmCameraBase::Shake(f32 magnitude, f32 rumbleIntensity, f32 duration, frRumbleManager* rumble)
{
    // When a rumble manager and input both exist, each controller with vibration enabled rumbles.
    // The shake is then listed, and the camera keeps owning it until it expires or the shakes are
    // deleted. If allocation returns null, nothing is listed.
    qmInput* input = qmInput::GetInstance();
    if (rumble && input) {
        for (u32 i = 0; i < qmInput::kControllerCount; ++i) {
            const qmController* controller = input->GetController(i);
            if (controller && controller->IsVibrationEnabled())
                rumble->Rumble(i, rumbleIntensity, duration);
        }
    }
    qmShake* shake = QM_NEW_TOP qmShakeRandom(magnitude, duration);
    if (shake)
        m_shakes.PushBack(shake->GetListNode());
    return shake;
}

// Duration -1 marks the shake as endless and the rumble lasts FLT_MAX seconds. UpdateShakes never
// removes an endless shake; only DeleteShakes, StopShakes or Reset end it.
qmShake* qmCameraBase::ShakeEndless(f32 magnitude, f32 rumbleIntensity, frRumbleManager* rumble)
{
    qmInput* input = qmInput::GetInstance();
    if (rumble && input) {
        for (u32 i = 0; i < qmInput::kControllerCount; ++i) {
            const qmController* controller = input->GetController(i);
            if (controller && controller->IsVibrationEnabled())
                rumble->Rumble(i, rumbleIntensity, FLT_MAX);
        }
    }
    qmShake* shake = QM_NEW_TOP qmShakeRandom(magnitude, -1.0f);
    if (shake)
        m_shakes.PushBack(shake->GetListNode());
    return shake;
}

void qmCameraBase::StopShakes()
{
    // The rumbles are stopped through a function-local manager that is created on the first call.
    static frRumbleManager s_rumble;
    s_rumble.StopAll();
    DeleteShakes();
}

void qmCameraBase::DeleteShakes()
{
    m_shakes.DeleteAll();
    // Cleared so the dominant pointer does not outlive the list's shakes.
    m_dominantShake = nullptr;
}

// Shakes do not add up; only the one with the largest magnitude gives the offset. For example,
// magnitudes 1 and 3 give only the second shake's offset, and an empty list gives zero. A shake
// whose time runs out during its Update still counts this frame and is removed on the next call.
void qmCameraBase::UpdateShakes(f32 frameTime)
{
    m_dominantShake = nullptr;
    for (qmListNode<qmShake>* node = m_shakes.GetHead(); node;) {
        // The next node is read before Remove unlinks the current one.
        qmListNode<qmShake>* next = node->GetNext();
        qmShake* shake = node->GetData();
        if (shake->GetRemainingTime() <= 0.0f && !shake->IsEndless()) {
            m_shakes.Remove(node);
            QM_DELETE(shake);
        } else {
            shake->Update(frameTime);
            if (!m_dominantShake || shake->GetMagnitude() > m_dominantShake->GetMagnitude())
                m_dominantShake = shake;
        }
        node = next;
    }
    m_newShakeOffset = m_dominantShake ? m_dominantShake->GetOffset() : qmVec(0.0f, 0.0f, 0.0f);
}

void qmCameraBase::RemoveShakeOffset()
{
    // Pairs with ApplyShakeOffset: remove the offset before moving the camera and apply it again
    // afterwards, so offsets never build up in the position.
    m_position = m_position - m_appliedShakeOffset;
    m_appliedShakeOffset = qmVec(0.0f, 0.0f, 0.0f);
}

void qmCameraBase::ApplyShakeOffset()
{
    m_appliedShakeOffset = m_newShakeOffset;
    m_position = m_position + m_appliedShakeOffset;
}

// ---- view geometry ----

f32 qmCameraBase::GetPitch() const { return m_forward.z != 0.0f ? std::atan(-m_forward.y / m_forward.z) : 0.0f; }

qmVec qmCameraBase::ProjectToDepth(f32 x, f32 y, f32 z) const
{
    // Slides the point along the forward direction from depth z to the eye's depth, keeping x.
    // Example: forward (0, -0.5, 1) and a depth distance of 10 give dy = -5, so y rises by 5. With
    // forward.z 0 there is no shift.
    const f32 dy = m_forward.z != 0.0f ? m_forward.y * std::fabs(z - m_position.z) / m_forward.z : 0.0f;
    return qmVec(x, y - dy, m_position.z);
}

qmVec qmCameraBase::GetViewCenterAtDepth(f32 z) const
{
    // The counterpart of ProjectToDepth: where the view's centre line crosses depth z.
    const f32 dy = m_forward.z != 0.0f ? m_forward.y * std::fabs(z - m_position.z) / m_forward.z : 0.0f;
    return qmVec(m_position.x, m_position.y + dy, z);
}

void qmCameraBase::GetViewRectAtDepth(f32 z, f32* left, f32* right, f32* bottom, f32* top) const
{
    const f32 halfWidth = m_viewWidth * m_zoom * 0.5f;
    // Null outputs are skipped. The half height is stretched by 1/cos(pitch) just as in IsVisible.
    const f32 halfHeight = ScaleByPitch(m_viewHeight * m_zoom * 0.5f, true);
    const f32 centreY = GetViewCenterAtDepth(z).y;
    if (left)
        *left = m_position.x - halfWidth;
    if (right)
        *right = m_position.x + halfWidth;
    if (bottom)
        *bottom = centreY - halfHeight;
    if (top)
        *top = centreY + halfHeight;
}

f32 qmCameraBase::ScaleByPitch(f32 value, bool invert) const
{
    // At a pitch of 60 degrees, cos is 0.5, so a value of 4 becomes 8 when inverted and 2
    // otherwise.
    const f32 cosPitch = std::cos(GetPitch());
    return invert ? value / cosPitch : value * cosPitch;
}

// ---- bounds ----

void qmCameraBase::SetBounds(const qmVec& min, const qmVec& max) { s_cameraSettings.bounds.FromMinMax(min, max); }
const qmBox& qmCameraBase::GetBounds() { return s_cameraSettings.bounds; }
void qmCameraBase::SetBoundsEnabled(bool enabled) { s_cameraSettings.boundsEnabled = enabled; }
bool qmCameraBase::AreBoundsEnabled() { return s_cameraSettings.boundsEnabled; }
void qmCameraBase::SetVerticalBound(bool enabled) { s_cameraSettings.verticalBound = enabled; }
bool qmCameraBase::GetVerticalBound() { return s_cameraSettings.verticalBound; }
// When set, ClampToBounds intersects the bounds with the min-height bounds.
void qmCameraBase::SetGlobalFlag2(bool enabled) { s_cameraSettings.minHeight = enabled; }
bool qmCameraBase::GetGlobalFlag2() { return s_cameraSettings.minHeight; }
void qmCameraBase::SetMinHeightBounds(const qmVec& min, const qmVec& max)
{
    s_cameraSettings.minHeightBounds.FromMinMax(min, max);
}
const qmBox& qmCameraBase::GetMinHeightBounds() { return s_cameraSettings.minHeightBounds; }
void qmCameraBase::SetTargetOffset(const qmVec& offset) { s_cameraSettings.targetOffset = offset; }
const qmVec& qmCameraBase::GetTargetOffset() { return s_cameraSettings.targetOffset; }
void qmCameraBase::SetBoundsOffset(const qmVec& offset) { s_cameraSettings.boundsOffset = offset; }
const qmVec& qmCameraBase::GetBoundsOffset() { return s_cameraSettings.boundsOffset; }
void qmCameraBase::SetFitRatio(f32 ratio) { s_cameraSettings.fitRatio = ratio; }
f32 qmCameraBase::GetFitRatio() { return s_cameraSettings.fitRatio; }

qmBox qmCameraBase::GetActiveBounds()
{
    // When bounds are disabled, this returns a default-constructed box. Otherwise it records the
    // bounds in lastActiveBounds before returning them.
    if (!s_cameraSettings.boundsEnabled)
        return qmBox();
    s_cameraSettings.lastActiveBounds = s_cameraSettings.bounds;
    return s_cameraSettings.bounds;
}

void qmCameraBase::ClampToBounds(qmVec& position, f32 zoom) const
{
    // Skipped when this camera ignores bounds or the active box is all zeros.
    if (m_ignoreBounds)
        return;
    qmBox bounds = GetActiveBounds();
    if (IsZeroBox(bounds))
        return;
    bounds.m_centre = bounds.m_centre + s_cameraSettings.boundsOffset;
    if (s_cameraSettings.minHeight)
        bounds.Intersection(s_cameraSettings.minHeightBounds, bounds);
    const qmVec lo = bounds.GetMin();
    const qmVec hi = bounds.GetMax();

    const f32 viewWidth = m_viewWidth * zoom;
    const f32 halfWidth = viewWidth * 0.5f;
    // Example: with lo.x 0 and hi.x 100, a view 20 wide clamps x to 10..90, while with hi.x 15 x
    // becomes 7.5.
    if (hi.x < lo.x + viewWidth)
        position.x = (lo.x + hi.x) * 0.5f;
    else
        position.x = ClampZoom(position.x, lo.x + halfWidth, hi.x - halfWidth);

    if (s_cameraSettings.boundsEnabled && s_cameraSettings.verticalBound) {
        const f32 halfHeight = ScaleByPitch(m_viewHeight * zoom * 0.5f, true);
        // A box lower than the view keeps the lower limit.
        const f32 top = hi.y - halfHeight;
        const f32 bottom = lo.y + halfHeight;
        if (position.y > top)
            position.y = top;
        if (position.y < bottom)
            position.y = bottom;
    } else {
        // Without a vertical bound, y is pinned to the middle of the box whatever it was before.
        position.y = (lo.y + hi.y) * 0.5f;
    }
}

bool qmCameraBase::MergeActiveTargets(const qmList<qmBoxVolume>& targets, qmBox& merged)
{
    // Null and inactive targets are skipped. The first active box is copied and the rest are
    // merged into it. When none is active, the function returns false and leaves merged untouched.
    bool anyActive = false;
    for (const qmListNode<qmBoxVolume>* node = targets.GetHead(); node; node = node->GetNext()) {
        const qmBoxVolume* target = node->GetData();
        if (!target || !target->IsActive())
            continue;
        qmBox box;
        target->GetWorldBox(box);
        if (anyActive)
            merged.Merge(box);
        else
            merged = box;
        anyActive = true;
    }
    return anyActive;
}
