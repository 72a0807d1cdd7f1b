/*
 * Swaps a free-flying camera in for the camera shared by the opaque and translucent passes, and
 * swaps the saved camera back out. Enable saves the shared camera and copies its orientation,
 * position, projection and clip range. Update handles the pad toggle, places the help text, puts
 * itself back on any pass that lost it, then calls Steer. Steer turns mouse, key and stick input
 * into quaternion turns and moves along the camera's own axes. ApplyOrientation rebuilds the view
 * matrix from the quaternion and position. The single registered instance sits in s_instance,
 * where the static tweak callback finds it.
 */
#include "framework/qmDebugCamera.h"

#include "base/qmAssert.h"
#include "input/qmController.h"
#include "input/qmControllerData.h"
#include "input/qmInput.h"
#include "input/qmMouse.h"
#include "input/qmPlatform.h"
#include "memory/qmMemory.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmScreenMetrics.h"
#include "render/qmTextComponent.h"
#include "tweak/qmTweakManager.h"
#include "win32/Keys.h"
#include "win32/Window.h"

// Set by the first constructed instance and cleared by its destructor; OnEnabledChanged reaches
// the camera only through it.
qmDebugCamera* qmDebugCamera::s_instance = nullptr;

namespace {

constexpr const char* kDebugCameraFont = "_fonts:inconsolata.otf";
constexpr u32 kDebugCameraFontSize = 18;
constexpr f32 kMouseLookScale = 0.3f;
constexpr f32 kTurnRate = 0.5f;
constexpr f32 kRollRate = 4.0f;
constexpr f32 kMouseMoveScale = 2.0f;
constexpr f32 kKeySpeed = 10.0f;
constexpr f32 kStickSpeed = 5.0f;
constexpr f32 kWheelLimit = 100.0f;
// The help text's corner, pixels in from the screen's top-left corner.
constexpr f32 kHelpMarginPixels = 25.5f;

// Keyboard keys are read through the controller, so with no primary controller no key moves the
// camera.
bool DebugCameraKeyDown(const qmController* controller, u32 a, u32 b)
{
    return controller && (controller->IsKeyDown(a) || controller->IsKeyDown(b));
}

}  // namespace

qmDebugCamera::qmDebugCamera()
    : m_enabled(0),
      m_canRoll(0),
      m_lastCamera(nullptr),
      m_helpText(nullptr),
      m_active(0),
      m_cursorHidden(0),
      m_opaquePass(nullptr),
      m_translucentPass(nullptr),
      m_hudPass(nullptr)
{
    // A second instance asserts and is not registered, so the tweak callback keeps driving the
    // first.
    QM_ASSERT_TEXT(s_instance == nullptr, "s_instance == NULL");
    if (!s_instance)
        s_instance = this;
}

qmDebugCamera::~qmDebugCamera()
{
    // A camera still installed gives the passes theirs back first.
    if (m_active && m_lastCamera)
        Enable(false);
    // Only the registered instance removes the tweaks, because they hold the addresses of its own
    // m_enabled and m_canRoll.
    if (s_instance == this) {
        if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
            tweaks->Remove("Graphics|Debug Camera", "Enabled");
            tweaks->Remove("Graphics|Debug Camera", "Can Roll");
        }
    }
    QM_DELETE(m_helpText);
    m_helpText = nullptr;
    QM_ASSERT_TEXT(s_instance == this, "s_instance == this");
    if (s_instance == this)
        s_instance = nullptr;
}

void qmDebugCamera::RegisterTweaks()
{
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (!tweaks)
        return;
    // Binds the flags by address; changing "Enabled" also calls OnEnabledChanged, which switches
    // the camera.
    tweaks->AddFlag("Graphics|Debug Camera", "Enabled", &m_enabled, &qmDebugCamera::OnEnabledChanged);
    tweaks->AddFlag("Graphics|Debug Camera", "Can Roll", &m_canRoll, nullptr);
}

void qmDebugCamera::OnEnabledChanged(bool value)
{
    if (s_instance)
        s_instance->Enable(value);
}

void qmDebugCamera::SetPasses(qmRenderPass* opaque, qmRenderPass* translucent, qmRenderPass* hud)
{
    m_opaquePass = opaque;
    m_translucentPass = translucent;
    m_hudPass = hud;
}

qmRenderPass* qmDebugCamera::GetOpaquePass() const
{
    // Each getter falls back to the engine's named pass while SetPasses left that slot null, so
    // the lookup happens on every call.
    return m_opaquePass ? m_opaquePass : qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
}

qmRenderPass* qmDebugCamera::GetTranslucentPass() const
{
    return m_translucentPass ? m_translucentPass : qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
}

qmRenderPass* qmDebugCamera::GetHudPass() const
{
    return m_hudPass ? m_hudPass : qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD);
}

void qmDebugCamera::Enable(bool on)
{
    qmRenderPass* opaque = GetOpaquePass();
    qmRenderPass* translucent = GetTranslucentPass();
    // Switching off hides the help text even when inactive, but only a pass still holding this
    // camera gets the saved one back.
    if (!on) {
        if (m_helpText)
            m_helpText->SetVisible(false);
        if (!m_active)
            return;
        m_active = 0;
        // m_enabled follows m_active so the tweak flag shows the real state after a pad toggle.
        m_enabled = 0;
        QM_ASSERT_TEXT(m_lastCamera, "m_lastCamera");
        if (!m_lastCamera)
            return;
        if (opaque && opaque->GetCamera() == this)
            opaque->SetCamera(m_lastCamera);
        if (translucent && translucent->GetCamera() == this)
            translucent->SetCamera(m_lastCamera);
        m_lastCamera = nullptr;
        return;
    }
    if (m_active)
        return;
    // Made once, lazily, in the HUD pass: white text with a black shadow offset 1.5 each way;
    // never made without the engine heap.
    if (!m_helpText && g_engineHeap) {
        m_helpText = QM_NEW(g_engineHeap) qmTextComponent(GetHudPass(), kDebugCameraFont, kDebugCameraFontSize,
                                                        0xFFFFFFFFu, kHelpText, false, 0.0f, 0.0f);
        m_helpText->SetShadow(0xFF000000u, 1.5f, 1.5f, 0.0f);
    }
    qmCamera* shared = opaque ? opaque->GetCamera() : nullptr;
    QM_ASSERT_TEXT(opaque && translucent && shared == translucent->GetCamera(),
                   "g_renderPassOpaque.GetCamera() == g_renderPassTranslucent.GetCamera()");
    // Both passes must exist and share one non-null camera other than this; otherwise nothing is
    // swapped, though the help text may already exist.
    if (!opaque || !translucent || !shared || shared != translucent->GetCamera() || shared == this)
        return;
    m_active = 1;
    m_enabled = 1;
    m_lastCamera = shared;
    opaque->SetCamera(this);
    translucent->SetCamera(this);

    // Start where the passes' camera is: its axes are the rows of its view.
    const qmMatrix44& view = shared->m_view;
    qmMatrix44 axes;
    // Transposing the view's upper 3x3 turns its rows (right, up, forward) into columns, and
    // zeroing the translation leaves a pure rotation for FromMatrix.
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col)
            axes.m[row * 4 + col] = view.m[col * 4 + row];
    axes.m[3] = axes.m[7] = axes.m[11] = 0.0f;
    axes.m[12] = axes.m[13] = axes.m[14] = 0.0f;
    axes.m[15] = 1.0f;
    m_orientation = qmQuaternion::FromMatrix(axes);
    qmQuaternion::Normalize(m_orientation, m_orientation);
    m_position = shared->m_position;
    m_projection = shared->m_projection;
    m_near = shared->m_near;
    m_far = shared->m_far;
    // Rebuilds m_view from the copied orientation and position so the first frame matches the
    // camera it replaced.
    ApplyOrientation();
}

void qmDebugCamera::Update(f32 frameTime)
{
    const qmController* controller = qmPlatform::GetPrimaryController();
    // The toggle needs Select held while L3 or R3 is pressed this frame; pressed while active, it
    // calls Enable(false) and the rest of the frame is skipped.
    if (controller && controller->GetButtonValue(QMBUTTON_SELECT) > 0.0f &&
        (controller->GetButtonPressed(QMBUTTON_L3) > 0.0f || controller->GetButtonPressed(QMBUTTON_R3) > 0.0f))
        Enable(!m_active);
    if (!m_active)
        return;

    if (m_helpText) {
        const qmScreenMetrics& metrics = GetScreenMetrics();
        // Before the screen metrics are set, half of a 1920 x 1080 screen in screen units is used
        // instead.
        const f32 halfWidth = metrics.m_halfWidth > 0.0f ? metrics.m_halfWidth : 960.0f * qmScreenMetrics::kUnitsPerPixel;
        const f32 halfHeight =
            metrics.m_halfHeight > 0.0f ? metrics.m_halfHeight : 540.0f * qmScreenMetrics::kUnitsPerPixel;
        m_helpText->SetPosition(qmVec(-halfWidth + kHelpMarginPixels * qmScreenMetrics::kUnitsPerPixel,
                                      halfHeight - kHelpMarginPixels * qmScreenMetrics::kUnitsPerPixel, 0.0f));
        m_helpText->SetVisible(true);
        m_helpText->Update(frameTime);
    }

    // A pass whose camera was replaced meanwhile: that camera is the one to
    // give back, and the debug camera goes in again.
    qmRenderPass* opaque = GetOpaquePass();
    qmRenderPass* translucent = GetTranslucentPass();
    // Example: gameplay sets camera C on the opaque pass only; a is C and b is this, so C becomes
    // the camera to give back and both passes take this camera again.
    if (opaque && translucent && (opaque->GetCamera() != this || translucent->GetCamera() != this)) {
        qmCamera* a = opaque->GetCamera();
        qmCamera* b = translucent->GetCamera();
        qmCamera* replaced = a != this ? a : b;
        QM_ASSERT_TEXT(a == this || b == this || a == b,
                       "g_renderPassOpaque.GetCamera() == g_renderPassTranslucent.GetCamera()");
        if (replaced)
            m_lastCamera = replaced;
        opaque->SetCamera(this);
        translucent->SetCamera(this);
    }

    qmInput* input = qmInput::GetInstance();
    Steer(frameTime, controller, input ? input->GetMouse() : nullptr);
}

void qmDebugCamera::Steer(f32 t, const qmController* controller, const qmMouse* mouse)
{
    const bool left = mouse && mouse->IsButtonDown(qmMouse::kButtonLeft);
    const bool right = mouse && mouse->IsButtonDown(qmMouse::kButtonRight);
    const bool hide = left || right;
    // The cursor hides while either mouse button is held; the window message goes out only when
    // that state changes, with lParam 0 to hide.
    if (hide != (m_cursorHidden != 0)) {
        m_cursorHidden = hide ? 1 : 0;
        if (HWND window = qmRenderDevice::GetWindow())
            SendMessageA(window, kMsgShowCursor, 0, hide ? 0 : 1);
    }
    const qmVec motion = mouse ? mouse->GetMotion() : qmVec(0.0f, 0.0f, 0.0f);

    // Look.
    f32 yaw = 0.0f, pitch = 0.0f;
    // Mouse look only with the left button alone; the right stick always adds. Example: motion.x
    // 10 gives yaw 3, and with t 0.016 the turn angle is -3 x 0.016 x 0.5 = -0.024.
    if (left && !right) {
        yaw = motion.x * kMouseLookScale;
        pitch = -motion.y * kMouseLookScale;
    }
    if (controller) {
        yaw += controller->GetRightStick().x;
        pitch += controller->GetRightStick().y;
    }
    qmVec rightAxis, upAxis, forwardAxis;
    qmQuaternion::RotateVector(m_orientation, qmVec(1.0f, 0.0f, 0.0f), rightAxis);
    qmQuaternion::RotateVector(m_orientation, qmVec(0.0f, 0.0f, 1.0f), forwardAxis);
    // Yaw turns about world y. Pitch and roll use the right and forward axes read before this
    // frame's turns.
    qmQuaternion turn = qmQuaternion::FromAxisAngle(-yaw * t * kTurnRate, qmVec(0.0f, 1.0f, 0.0f));
    qmQuaternion::Multiply(turn, m_orientation, m_orientation);
    turn = qmQuaternion::FromAxisAngle(pitch * t * kTurnRate, rightAxis);
    qmQuaternion::Multiply(turn, m_orientation, m_orientation);
    if (m_canRoll && controller) {
        const f32 roll = (controller->GetRightTrigger() - controller->GetLeftTrigger()) * kRollRate * t;
        turn = qmQuaternion::FromAxisAngle(roll, forwardAxis);
        qmQuaternion::Multiply(turn, m_orientation, m_orientation);
    }
    // Renormalised each frame so repeated products stay a unit quaternion; the axes are read again
    // so movement follows the new heading.
    qmQuaternion::Normalize(m_orientation, m_orientation);
    qmQuaternion::RotateVector(m_orientation, qmVec(1.0f, 0.0f, 0.0f), rightAxis);
    qmQuaternion::RotateVector(m_orientation, qmVec(0.0f, 1.0f, 0.0f), upAxis);
    qmQuaternion::RotateVector(m_orientation, qmVec(0.0f, 0.0f, 1.0f), forwardAxis);

    // Movement along the camera's axes.
    f32 side = 0.0f, up = 0.0f, forward = 0.0f;
    if (right) {
        // With the right button, x motion moves sideways and y motion moves up, or forward when
        // left is held too; both are scaled by 2.
        side += motion.x * kMouseMoveScale;
        if (left)
            forward += -motion.y * kMouseMoveScale;
        else
            up += -motion.y * kMouseMoveScale;
    }
    if (DebugCameraKeyDown(controller, 'A', VK_LEFT))
        side -= kKeySpeed;
    if (DebugCameraKeyDown(controller, 'D', VK_RIGHT))
        side += kKeySpeed;
    if (DebugCameraKeyDown(controller, 'W', VK_UP))
        forward += kKeySpeed;
    if (DebugCameraKeyDown(controller, 'S', VK_DOWN))
        forward -= kKeySpeed;
    // Keys and mouse moves are scaled by t here. Example: W held with t 0.016 gives forward 10 x
    // 0.016 = 0.16.
    side *= t;
    up *= t;
    forward *= t;
    if (controller) {
        side += controller->GetLeftStick().x * kStickSpeed * t;
        forward += controller->GetLeftStick().y * kStickSpeed * t;
    }
    if (mouse) {
        f32 wheel = static_cast<f32>(mouse->GetWheel());
        // Wheel steps are clamped to ±100 before scaling by t, so one large spin cannot throw the
        // camera far.
        wheel = wheel < -kWheelLimit ? -kWheelLimit : wheel > kWheelLimit ? kWheelLimit : wheel;
        forward += wheel * t;
    }
    m_position = m_position + rightAxis * side + upAxis * up + forwardAxis * forward;
    ApplyOrientation();
}

// View rows are right, up and forward, each with translation -dot(position, axis), so the eye maps
// to the origin. forward is kept in m_forward, and UpdateViewProjection combines the view with the
// projection.
void qmDebugCamera::ApplyOrientation()
{
    qmVec right, up, forward;
    qmQuaternion::RotateVector(m_orientation, qmVec(1.0f, 0.0f, 0.0f), right);
    qmQuaternion::RotateVector(m_orientation, qmVec(0.0f, 1.0f, 0.0f), up);
    qmQuaternion::RotateVector(m_orientation, qmVec(0.0f, 0.0f, 1.0f), forward);
    const qmVec* rows[3] = {&right, &up, &forward};
    for (u32 r = 0; r < 3; ++r) {
        m_view.m[r * 4 + 0] = rows[r]->x;
        m_view.m[r * 4 + 1] = rows[r]->y;
        m_view.m[r * 4 + 2] = rows[r]->z;
        m_view.m[r * 4 + 3] = -qmVec::Dot(m_position, *rows[r]);
    }
    m_view.m[12] = m_view.m[13] = m_view.m[14] = 0.0f;
    m_view.m[15] = 1.0f;
    m_forward = forward;
    UpdateViewProjection();
}
