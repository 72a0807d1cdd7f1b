/*
 * Polls the four XInput pads once per Update. Each pad becomes logical button values from 0 to 1,
 * dead-zoned stick vectors and normalised triggers, and on the same poll each answering pad is
 * sent its current motor speeds. SetVibration stores the motor levels, and Poll runs them down
 * with per-motor timers. Key-downs are stored as soon as they arrive, but key-ups are queued under
 * m_lock and applied during the poll of pad 0, so a key tapped between two polls still reads as
 * down until the next poll. For a bad pad index, readers get shared zero values.
 */
#include "input/qmControllerData.h"

#include <math.h>
#include <string.h>

#include <atomic>

#include "base/qmAssert.h"
#include "xinput/XInput.h"

const qmControllerData::DeadZone qmControllerData::kLeftStickDeadZone = {32767, 7849};
const qmControllerData::DeadZone qmControllerData::kRightStickDeadZone = {32767, 8689};

namespace {

const f32 kNoButtons[QMBUTTON_COUNT] = {};
const qmVec kZeroVec;

// Pad button bits and the logical button each sets.
const struct {
    u32 bit;
    u32 button;
} kPadButtons[] = {
    {XINPUT_BUTTON_DPAD_UP, QMBUTTON_DPAD_UP},
    {XINPUT_BUTTON_DPAD_RIGHT, QMBUTTON_DPAD_RIGHT},
    {XINPUT_BUTTON_DPAD_DOWN, QMBUTTON_DPAD_DOWN},
    {XINPUT_BUTTON_DPAD_LEFT, QMBUTTON_DPAD_LEFT},
    {XINPUT_BUTTON_Y, QMBUTTON_TRIANGLE},
    {XINPUT_BUTTON_B, QMBUTTON_CIRCLE},
    {XINPUT_BUTTON_A, QMBUTTON_CROSS},
    {XINPUT_BUTTON_X, QMBUTTON_SQUARE},
    {XINPUT_BUTTON_LEFT_SHOULDER, QMBUTTON_L1},
    {XINPUT_BUTTON_LEFT_THUMB, QMBUTTON_L3},
    {XINPUT_BUTTON_RIGHT_SHOULDER, QMBUTTON_R1},
    {XINPUT_BUTTON_RIGHT_THUMB, QMBUTTON_R3},
    {XINPUT_BUTTON_START, QMBUTTON_START},
    {XINPUT_BUTTON_BACK, QMBUTTON_SELECT},
};

// Key bytes are written by the main thread without the lock: every access
// is a single atomic byte. The bytes are a plain array (cleared with memset),
// reached through std::atomic_ref.
inline void StoreKey(u8* key, u8 value) { std::atomic_ref<u8>(*key).store(value, std::memory_order_relaxed); }
inline u8 LoadKey(const u8* key) { return std::atomic_ref<u8>(*const_cast<u8*>(key)).load(std::memory_order_relaxed); }

// 0..1 level as a motor speed, truncated.
WORD MotorSpeed(f32 level) { return static_cast<WORD>(static_cast<u32>(level * 65535.0f) & 0xFFFFu); }

// Clamps to 0..1; anything that is not a number becomes 0.
f32 ClampLevel(f32 level)
{
    // The negated test sends both NaN and negative levels to 0.
    if (!(level > 0.0f))
        return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

}  // namespace

qmControllerData::qmControllerData() : m_keyUpCount(0)
{
    memset(m_connected, 0, sizeof(m_connected));
    memset(m_connectedBefore, 0, sizeof(m_connectedBefore));
    memset(m_buttonValues, 0, sizeof(m_buttonValues));
    memset(m_lowMotorTime, 0, sizeof(m_lowMotorTime));
    memset(m_lowMotorLevel, 0, sizeof(m_lowMotorLevel));
    memset(m_highMotorTime, 0, sizeof(m_highMotorTime));
    memset(m_highMotorLevel, 0, sizeof(m_highMotorLevel));
    memset(m_keyState, 0, sizeof(m_keyState));
    memset(m_keyUpQueue, 0, sizeof(m_keyUpQueue));
    for (u32 pad = 0; pad < kPadCount; ++pad)
        m_vibrationAllowed[pad] = 1;
}

qmControllerData::~qmControllerData() {}

bool qmControllerData::IsPadIndex(u32 pad)
{
    QM_ASSERT(pad < kPadCount);
    return pad < kPadCount;
}

void qmControllerData::Update(f32 timeStep, u32 mode) { Poll(timeStep); }

void qmControllerData::Poll(f32 timeStep)
{
    for (u32 pad = 0; pad < kPadCount; ++pad) {
        PollPad(pad);
        // Setting the flag after PollPad(0) keeps pad 0 connected even when no pad answered,
        // because PollPad clears the flag first.
        if (pad == 0) {
            // The keyboard stands for pad 0.
            m_connected[0] = 1;
            ApplyKeyUps();
        }
    }

    for (u32 pad = 0; pad < kPadCount; ++pad) {
        // A timer that starts at 0 or less is never counted down, so a level set with such a
        // duration holds until SetVibration changes it. Worked: 0.04 s at 1/60 s steps goes to
        // 0.0233, then 0.0067, then below 0, so the motor stops on the third poll.
        if (m_lowMotorTime[pad] > 0.0f) {
            m_lowMotorTime[pad] -= timeStep;
            if (m_lowMotorTime[pad] <= 0.0f) {
                m_lowMotorTime[pad] = 0.0f;
                m_lowMotorLevel[pad] = 0.0f;
            }
        }
        if (m_highMotorTime[pad] > 0.0f) {
            m_highMotorTime[pad] -= timeStep;
            if (m_highMotorTime[pad] <= 0.0f) {
                m_highMotorTime[pad] = 0.0f;
                m_highMotorLevel[pad] = 0.0f;
            }
        }
    }
}

void qmControllerData::PollPad(u32 pad)
{
    // Everything is zeroed before the query, so a pad that does not answer reads all zero and
    // disconnected, while m_connectedBefore keeps the previous poll's flag for WasConnected.
    f32* values = m_buttonValues[pad];
    for (u32 i = 0; i < QMBUTTON_COUNT; ++i)
        values[i] = 0.0f;
    m_leftSticks[pad].Set(0.0f, 0.0f, 0.0f);
    m_rightSticks[pad].Set(0.0f, 0.0f, 0.0f);
    m_connectedBefore[pad] = m_connected[pad];
    m_connected[pad] = 0;

    XINPUT_STATE state;
    if (XInputGetState(pad, &state) != ERROR_SUCCESS)
        return;
    m_connected[pad] = 1;

    const XINPUT_GAMEPAD& gamepad = state.gamepad;
    ApplyRadialDeadZone(m_leftSticks[pad], qmVec(gamepad.thumbLX, gamepad.thumbLY, 0.0f), kLeftStickDeadZone);
    ApplyRadialDeadZone(m_rightSticks[pad], qmVec(gamepad.thumbRX, gamepad.thumbRY, 0.0f), kRightStickDeadZone);
    values[QMBUTTON_L2] = NormaliseTrigger(gamepad.leftTrigger);
    values[QMBUTTON_R2] = NormaliseTrigger(gamepad.rightTrigger);
    for (const auto& entry : kPadButtons) {
        if (gamepad.buttons & entry.bit)
            values[entry.button] = 1.0f;
    }

    XINPUT_VIBRATION vibration;
    vibration.leftMotorSpeed = 0;
    vibration.rightMotorSpeed = 0;
    // A pad whose vibration is not allowed is sent zero speeds, which stops it without touching
    // the stored levels or timers.
    if (m_vibrationAllowed[pad]) {
        // Level 0.5 gives 32767.5, which truncates to 32767; level 1 gives 65535.
        vibration.leftMotorSpeed = MotorSpeed(m_lowMotorLevel[pad]);
        vibration.rightMotorSpeed = MotorSpeed(m_highMotorLevel[pad]);
    }
    XInputSetState(pad, &vibration);
}

qmVec& qmControllerData::ApplyRadialDeadZone(qmVec& out, const qmVec& stick, const DeadZone& deadZone)
{
    const f32 length = sqrtf(stick.x * stick.x + stick.y * stick.y + stick.z * stick.z);
    const u32 range = deadZone.outerRadius - deadZone.innerRadius;
    // These tests also catch a NaN length and keep both divisions below from dividing by zero.
    if (!(length > 0.0f) || range == 0) {
        out.Set(0.0f, 0.0f, 0.0f);
        return out;
    }
    // Example with inner 1000 and outer 3000: a stick of length 2000 scales to 0.5, while one of
    // length 800 goes negative and is zeroed. The scale is clamped only at 0.
    const f32 scale = (length - static_cast<f32>(deadZone.innerRadius)) / static_cast<f32>(range);
    if (scale < 0.0f) {
        out.Set(0.0f, 0.0f, 0.0f);
        return out;
    }
    // The stick keeps its direction; only its length is remapped.
    out.Set(stick.x / length * scale, stick.y / length * scale, 0.0f);
    return out;
}

f32 qmControllerData::NormaliseTrigger(u32 value)
{
    // A value at kTriggerThreshold gives 0 and one at kTriggerFullScale gives 1; anything below
    // the threshold clamps to 0.
    const f32 scale = (static_cast<f32>(value) - static_cast<f32>(kTriggerThreshold)) /
                      static_cast<f32>(kTriggerFullScale - kTriggerThreshold);
    return scale > 0.0f ? scale : 0.0f;
}

void qmControllerData::SetVibration(u32 pad, f32 low, f32 high, f32 duration)
{
    if (!IsPadIndex(pad))
        return;
    // A NaN duration becomes 0, which Poll never counts down. Both motors get the same duration.
    if (isnan(duration))
        duration = 0.0f;
    m_lowMotorLevel[pad] = ClampLevel(low);
    m_highMotorLevel[pad] = ClampLevel(high);
    m_lowMotorTime[pad] = duration;
    m_highMotorTime[pad] = duration;
}

void qmControllerData::SetVibrationAllowed(u32 pad, bool allowed)
{
    if (IsPadIndex(pad))
        m_vibrationAllowed[pad] = allowed ? 1 : 0;
}

bool qmControllerData::IsVibrationAllowed(u32 pad) const { return IsPadIndex(pad) && m_vibrationAllowed[pad]; }

f32 qmControllerData::GetLowMotorLevel(u32 pad) const { return IsPadIndex(pad) ? m_lowMotorLevel[pad] : 0.0f; }

f32 qmControllerData::GetHighMotorLevel(u32 pad) const { return IsPadIndex(pad) ? m_highMotorLevel[pad] : 0.0f; }

void qmControllerData::OnKeyDown(u32 virtualKey) { StoreKey(&m_keyState[virtualKey & 0xFFu], 1); }

void qmControllerData::OnKeyUp(u32 virtualKey)
{
    qmScopedCriticalSection hold(m_lock);
    if (m_keyUpCount >= kMaxQueuedKeyUps) {
        // No key-up may be lost: every key reads as up instead.
        ClearKeyboardLocked();
        return;
    }
    // Only the low byte is queued, the same index that OnKeyDown and ApplyKeyUps use.
    m_keyUpQueue[m_keyUpCount++] = static_cast<u8>(virtualKey & 0xFFu);
}

void qmControllerData::ClearKeyboard()
{
    qmScopedCriticalSection hold(m_lock);
    ClearKeyboardLocked();
}

// Callers hold m_lock. Pending key-ups are dropped along with the keys, since every key now reads
// as up.
void qmControllerData::ClearKeyboardLocked()
{
    for (u32 i = 0; i < kKeyCount; ++i)
        StoreKey(&m_keyState[i], 0);
    m_keyUpCount = 0;
}

void qmControllerData::ApplyKeyUps()
{
    qmScopedCriticalSection hold(m_lock);
    // This runs under the lock, so a key-up queued during the poll waits for the next poll rather
    // than being lost.
    for (u32 i = 0; i < m_keyUpCount; ++i)
        StoreKey(&m_keyState[m_keyUpQueue[i]], 0);
    m_keyUpCount = 0;
}

bool qmControllerData::IsConnected(u32 pad) const { return IsPadIndex(pad) && m_connected[pad]; }

bool qmControllerData::WasConnected(u32 pad) const { return IsPadIndex(pad) && m_connectedBefore[pad]; }

const f32* qmControllerData::GetButtonValues(u32 pad) const
{
    return IsPadIndex(pad) ? m_buttonValues[pad] : kNoButtons;
}

const qmVec& qmControllerData::GetLeftStick(u32 pad) const { return IsPadIndex(pad) ? m_leftSticks[pad] : kZeroVec; }

const qmVec& qmControllerData::GetRightStick(u32 pad) const
{
    return IsPadIndex(pad) ? m_rightSticks[pad] : kZeroVec;
}

void qmControllerData::CopyKeyState(u8* out) const
{
    // The lock keeps a queued batch of key-ups from being applied halfway through the copy;
    // key-downs take no lock and can still land during it. out must hold kKeyCount bytes.
    qmScopedCriticalSection hold(m_lock);
    for (u32 i = 0; i < kKeyCount; ++i)
        out[i] = LoadKey(&m_keyState[i]);
}

// This is a lock-free single-byte read, so queued key-ups that have not been applied yet still
// read as down.
bool qmControllerData::IsKeyDown(u32 virtualKey) const { return LoadKey(&m_keyState[virtualKey & 0xFFu]) != 0; }

u32 qmControllerData::GetQueuedKeyUpCount() const
{
    qmScopedCriticalSection hold(m_lock);
    return m_keyUpCount;
}
