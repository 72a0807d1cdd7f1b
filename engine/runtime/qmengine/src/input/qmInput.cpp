/*
 * Creates the input manager's devices on the Engine heap, records the one live instance in
 * s_instance behind a lock, and routes the window procedure's messages to it. Each handler in
 * kHandler takes the lock, checks s_instance and calls the matching On method, which passes the
 * input to the controller data or the mouse if it exists. The destructor clears s_instance before
 * deleting anything, so a handler that arrives during teardown finds null and drops its input.
 */
#include "input/qmInput.h"

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "input/qmController.h"
#include "input/qmControllerData.h"
#include "input/qmInputHandler.h"
#include "input/qmMouse.h"
#include "input/qmPlatform.h"
#include "math/qmVec.h"
#include "memory/qmMemory.h"

const char* const qmInput::kDefaultButtonConfig = "autoload:default_controls.acts";

namespace {

// The installed input manager. The window procedure reaches it only under
// this lock, so the destructor can take it away while input is arriving.
qmCriticalSection& InstanceLock()
{
    // The lock is allocated on first use and never freed, so a handler still runs against a valid
    // lock however late in the process it arrives.
    static qmCriticalSection* s_lock = new qmCriticalSection();  // lives to the end of the process
    return *s_lock;
}
qmInput* s_instance = nullptr;

// The call runs while the lock is held, so the instance cannot be cleared and destroyed between
// the null check and the call.
template <typename Call>
void WithInstance(Call call)
{
    qmScopedCriticalSection hold(InstanceLock());
    if (s_instance)
        call(s_instance);
}

void HandlerClearKeyboard()
{
    WithInstance([](qmInput* input) { input->ClearKeyboard(); });
}
void HandlerRawMouseDelta(s32 dx, s32 dy)
{
    WithInstance([=](qmInput* input) { input->OnRawMouseDelta(dx, dy); });
}
void HandlerKeyDown(u32 key)
{
    WithInstance([=](qmInput* input) { input->OnKeyDown(key); });
}
void HandlerKeyUp(u32 key)
{
    WithInstance([=](qmInput* input) { input->OnKeyUp(key); });
}
void HandlerMousePosition(s32 x, s32 y)
{
    WithInstance([=](qmInput* input) { input->OnMousePosition(x, y); });
}
void HandlerMouseButtonDown(u32 button)
{
    WithInstance([=](qmInput* input) { input->OnMouseButtonDown(button); });
}
void HandlerMouseButtonUp(u32 button)
{
    WithInstance([=](qmInput* input) { input->OnMouseButtonUp(button); });
}
void HandlerMouseWheel(s32 delta)
{
    WithInstance([=](qmInput* input) { input->OnMouseWheel(delta); });
}

// The table is initialised by position, so this order must match the member order of
// qmInputHandler.
const qmInputHandler kHandler = {
    HandlerClearKeyboard,  HandlerRawMouseDelta,   HandlerKeyDown,        HandlerKeyUp,
    HandlerMousePosition, HandlerMouseButtonDown, HandlerMouseButtonUp, HandlerMouseWheel,
};

}  // namespace

qmInput::qmInput() : m_controllerData(nullptr), m_mouse(nullptr), m_suspended(0)
{
    // Any of these pointers may end up null, so every method checks its pointer before use.
    m_controllerData = QM_NEW(g_engineHeap) qmControllerData();
    for (u32 pad = 0; pad < kControllerCount; ++pad) {
        m_controllers[pad] = QM_NEW(g_engineHeap) qmController(pad);
        if (m_controllers[pad])
            m_controllers[pad]->SetButtonConfig(kDefaultButtonConfig);
    }
    m_mouse = QM_NEW(g_engineHeap) qmMouse();

    {
        // Only the first manager becomes the instance; a second one is reported, never installed,
        // and its destructor leaves the first in place.
        qmScopedCriticalSection hold(InstanceLock());
        QM_ASSERT_TEXT(s_instance == nullptr, "s_instance == NULL");
        if (s_instance == nullptr)
            s_instance = this;
    }
    if (s_instance == this)
        qmInputHandler::Install(&kHandler);
}

qmInput::~qmInput()
{
    bool wasInstalled = false;
    {
        qmScopedCriticalSection hold(InstanceLock());
        // Cleared before the members are deleted, so a handler already waiting on the lock sees
        // null rather than a half-destroyed manager.
        if (s_instance == this) {
            s_instance = nullptr;
            wasInstalled = true;
        }
    }
    if (wasInstalled)
        qmInputHandler::Install(nullptr);

    for (u32 pad = 0; pad < kControllerCount; ++pad) {
        if (!m_controllers[pad])
            continue;
        // No player may keep a controller that is going away.
        qmPlatform::ForgetController(m_controllers[pad]);
        m_controllers[pad]->Release();
        QM_DELETE(m_controllers[pad]);
        m_controllers[pad] = nullptr;
    }
    QM_DELETE(m_mouse);
    m_mouse = nullptr;
    // The controller data is deleted last, after the controllers that reach it through its
    // singleton.
    QM_DELETE(m_controllerData);
    m_controllerData = nullptr;
}

qmInput* qmInput::GetInstance()
{
    qmScopedCriticalSection hold(InstanceLock());
    return s_instance;
}

void qmInput::Update(f32 timeStep, u32 mode)
{
    // The pads are polled even while suspended, so the pad state and the motor timers keep
    // advancing.
    if (m_controllerData)
        m_controllerData->Update(timeStep, mode);
    // While suspended, the controllers and the mouse keep their last frame's values, and mouse
    // motion keeps accumulating until the next update.
    if (m_suspended)
        return;
    for (u32 pad = 0; pad < kControllerCount; ++pad) {
        if (m_controllers[pad])
            m_controllers[pad]->Update(timeStep);
    }
    if (m_mouse)
        m_mouse->Update();
}

qmController* qmInput::GetController(u32 index) const
{
    QM_ASSERT(index < kControllerCount);
    // Release builds skip the assertion, so this check makes an index of 4 or more return null.
    return index < kControllerCount ? m_controllers[index] : nullptr;
}

// Both queries look only at controller 0; a missing controller counts as not loaded and as failed,
// so a start-up wait on either query still ends.
bool qmInput::IsPrimaryConfigLoaded() const { return m_controllers[0] && m_controllers[0]->IsButtonConfigLoaded(); }

bool qmInput::HasPrimaryConfigFailed() const { return !m_controllers[0] || m_controllers[0]->HasButtonConfigFailed(); }

void qmInput::OnKeyDown(u32 virtualKey)
{
    if (m_controllerData)
        m_controllerData->OnKeyDown(virtualKey);
}

void qmInput::OnKeyUp(u32 virtualKey)
{
    if (m_controllerData)
        m_controllerData->OnKeyUp(virtualKey);
}

void qmInput::ClearKeyboard()
{
    if (m_controllerData)
        m_controllerData->ClearKeyboard();
}

void qmInput::OnMouseWheel(s32 delta)
{
    if (m_mouse)
        m_mouse->AddWheel(delta);
}

void qmInput::OnMouseButtonDown(u32 button)
{
    if (m_mouse)
        m_mouse->ButtonDown(button);
}

void qmInput::OnMouseButtonUp(u32 button)
{
    if (m_mouse)
        m_mouse->ButtonUp(button);
}

void qmInput::OnRawMouseDelta(s32 dx, s32 dy)
{
    if (m_mouse)
        m_mouse->AddMotion(qmVec(static_cast<f32>(dx), static_cast<f32>(dy), 0.0f));
}

void qmInput::OnMousePosition(s32 x, s32 y)
{
    if (m_mouse)
        m_mouse->SetCursorPosition(qmVec(static_cast<f32>(x), static_cast<f32>(y), 0.0f));
}
