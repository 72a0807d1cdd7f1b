/*
 * Hands mouse input from the main thread to the game thread through a pair of buffers. Main-thread
 * calls add to the pending motion and wheel and set the button bits and cursor under m_lock.
 * Update swaps the pending and current buffers, scales the motion and works out the button edges,
 * then normalises the cursor outside the lock.
 */
#include "input/qmMouse.h"

#include <math.h>


const char* const qmMouse::kSensitivityName = "sensitivity";

namespace {

HWND s_window = nullptr;
const qmMouse::ScriptNumbers* s_scriptNumbers = nullptr;
}

void qmMouse::SetScriptNumbers(const ScriptNumbers* numbers) { s_scriptNumbers = numbers; }

void qmMouse::SetWindow(HWND window) { s_window = window; }

qmMouse::qmMouse()
    : m_currentMotion(&m_motion[0]),
      m_pendingMotion(&m_motion[1]),
      m_currentWheel(&m_wheel[0]),
      m_pendingWheel(&m_wheel[1]),
      m_buttonsDown(0),
      m_buttonsDownLastFrame(0),
      m_pressed(0),
      m_held(0),
      m_released(0),
      m_sensitivity(1.0f)
{
    m_wheel[0] = 0;
    m_wheel[1] = 0;
    m_normalisedPosition[0] = 0.0f;
    m_normalisedPosition[1] = 0.0f;
    // With no script numbers installed, the sensitivity stays at 1.0 until SetSensitivity changes
    // it.
    if (s_scriptNumbers && s_scriptNumbers->RegisterNumber)
        s_scriptNumbers->RegisterNumber(kSensitivityName, 1.0f);
}

qmMouse::~qmMouse() {}

void qmMouse::AddMotion(const qmVec& delta)
{
    qmScopedCriticalSection hold(m_lock);
    *m_pendingMotion += delta;
}

void qmMouse::AddWheel(s32 delta)
{
    qmScopedCriticalSection hold(m_lock);
    // Saturates rather than wrapping when a frame never comes.
    const s64 sum = static_cast<s64>(*m_pendingWheel) + delta;
    *m_pendingWheel = sum > 0x7FFFFFFF ? 0x7FFFFFFF : (sum < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<s32>(sum));
}

void qmMouse::ButtonDown(u32 button)
{
    // Buttons 3 and above are ignored, which keeps the shift within the three bits in use.
    if (button >= kButtonCount)
        return;
    qmScopedCriticalSection hold(m_lock);
    m_buttonsDown = static_cast<u8>(m_buttonsDown | (1u << button));
}

void qmMouse::ButtonUp(u32 button)
{
    if (button >= kButtonCount)
        return;
    qmScopedCriticalSection hold(m_lock);
    m_buttonsDown = static_cast<u8>(m_buttonsDown & ~(1u << button));
}

void qmMouse::SetCursorPosition(const qmVec& position)
{
    qmScopedCriticalSection hold(m_lock);
    m_cursorPosition = position;
}

void qmMouse::Update()
{
    if (s_scriptNumbers && s_scriptNumbers->GetNumber)
        m_sensitivity = s_scriptNumbers->GetNumber(kSensitivityName);

    qmVec cursor;
    {
        qmScopedCriticalSection hold(m_lock);
        // Swapping the pointers hands over the accumulated frame without a copy; the new pending
        // buffer is zeroed for the next frame.
        qmVec* motion = m_currentMotion;
        m_currentMotion = m_pendingMotion;
        m_pendingMotion = motion;
        m_pendingMotion->Set(0.0f, 0.0f, 0.0f);
        s32* wheel = m_currentWheel;
        m_currentWheel = m_pendingWheel;
        m_pendingWheel = wheel;
        *m_pendingWheel = 0;
        *m_currentMotion *= m_sensitivity;

        // Example: last 0b011 and down 0b110 give pressed 0b100, held 0b010 and released 0b001.
        const u8 down = m_buttonsDown;
        const u8 last = m_buttonsDownLastFrame;
        m_pressed = static_cast<u8>(down & ~last);
        m_held = static_cast<u8>(down & last);
        m_released = static_cast<u8>(last & ~down);
        m_buttonsDownLastFrame = down;
        cursor = m_cursorPosition;
    }

    RECT client = {0, 0, 0, 0};
    HWND window = s_window;
    // With no window, or a failed query, the client area has no size, so NormalisePosition gives
    // (0, 0).
    if (!window || !GetClientRect(window, &client))
        client = RECT{0, 0, 0, 0};
    NormalisePosition(cursor, client.right - client.left, client.bottom - client.top, &m_normalisedPosition[0],
                      &m_normalisedPosition[1]);
}

void qmMouse::NormalisePosition(const qmVec& cursor, s32 width, s32 height, f32* x, f32* y)
{
    *x = width > 0 ? (cursor.x / static_cast<f32>(width) - 0.5f) * 2.0f : 0.0f;
    *y = height > 0 ? (cursor.y / static_cast<f32>(height) - 0.5f) * -2.0f : 0.0f;
}
