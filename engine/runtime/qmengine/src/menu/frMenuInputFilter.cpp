/*
 * Turns a player's pad buttons and stick into menu directions and commands, with auto-repeat.
 * Presses, releases and stick reports update the held, digital, analog and repeating bitmasks (bit
 * i is table entry i) and emit at once; Update advances each held entry's timer and emits the
 * repeats. A direction held by the pad keeps the stick out, and the other way round.
 */
#include "menu/frMenuInputFilter.h"

#include <cmath>

#include "base/qmAssert.h"
#include "input/qmControllerData.h"

namespace {

// The default table: the pad's four directions, then Cross, Square, Circle.
const s32 kDefaultMenuButtons[frMenuInputFilter::kButtonCount] = {
    QMBUTTON_DPAD_UP, QMBUTTON_DPAD_DOWN, QMBUTTON_DPAD_LEFT, QMBUTTON_DPAD_RIGHT,
    QMBUTTON_CROSS,   QMBUTTON_SQUARE,    QMBUTTON_CIRCLE,
};

// One stick check: the axis value, the sign that presses, the direction.
struct StickCase {
    bool useY;
    f32 sign;
    u32 direction;
};
// The cases are checked left, right, up, down; positive y is up, so y = 0.7 presses Up and y =
// -0.7 presses Down.
const StickCase kStickCases[4] = {
    {false, -1.0f, frMenuInputFilter::eDirection_Left},
    {false, 1.0f, frMenuInputFilter::eDirection_Right},
    {true, 1.0f, frMenuInputFilter::eDirection_Up},
    {true, -1.0f, frMenuInputFilter::eDirection_Down},
};

// Takes whole steps off timer until it is below step (a step that is not
// positive empties the timer).
f32 DrainRepeatTimer(f32 timer, f32 step)
{
    // For example, a timer of 0.30 with a step of 1/7 (about 0.143) leaves about 0.014. Dropping
    // every whole step means one Update emits at most one repeat, however long the frame was.
    if (!(step > 0.0f))
        return 0.0f;
    return timer >= step ? std::fmod(timer, step) : timer;
}

}  // namespace

frMenuInputFilter::frMenuInputFilter(s32 playerIndex)
    : m_nPlayerIndex(playerIndex),
      m_nRepeatMask(0x0Fu),
      m_bEnabled(true),
      m_fDigitalFirstDelay(0.5f),
      m_fDigitalInterval(1.0f / 7.0f),
      m_fAnalogFirstDelay(0.5f),
      m_fAnalogInterval(2.0f / 9.0f),
      m_nHeld(0),
      m_nDigitalDirectionsHeld(0),
      m_nAnalogDirectionsHeld(0),
      m_nRepeating(0)
{
    for (u32 i = 0; i < kButtonCount; ++i) {
        m_buttons[i] = kDefaultMenuButtons[i];
        m_fRepeatTimers[i] = 0.0f;
    }
    Reset();
}

void frMenuInputFilter::Reset()
{
    m_nHeld = 0;
    m_nDigitalDirectionsHeld = 0;
    m_nAnalogDirectionsHeld = 0;
    m_nRepeating = 0;
    for (u32 i = 0; i < kButtonCount; ++i)
        m_fRepeatTimers[i] = 0.0f;
    m_resetSignal.Emit();
}

s32 frMenuInputFilter::FindEntry(s32 button) const
{
    for (s32 i = 0; i < kButtonCount; ++i)
        if (m_buttons[i] == button)
            return i;
    return -1;
}

void frMenuInputFilter::EmitPress(u32 entry)
{
    if (!m_bEnabled)
        return;
    // Entries 0 to 3 go out as directions; entries 4 to 6 become commands 0 to 2 once
    // kFirstCommand is taken off, so entry 5 emits action 1.
    if (entry < kDirectionCount)
        m_directionPressedSignal.Emit(static_cast<s32>(entry));
    else
        m_actionSignal.Emit(static_cast<s32>(entry - kFirstCommand));
}

void frMenuInputFilter::EmitRelease(u32 entry)
{
    if (!m_bEnabled)
        return;
    if (entry < kDirectionCount)
        m_directionReleasedSignal.Emit(static_cast<s32>(entry));
    else
        m_actionReleasedSignal.Emit(static_cast<s32>(entry - kFirstCommand));
}

void frMenuInputFilter::Hold(u32 entry, bool analog)
{
    const u32 bit = 1u << entry;
    m_nHeld |= bit;
    // A new hold starts its own timing, whatever the last one left behind.
    m_fRepeatTimers[entry] = 0.0f;
    // An analog hold starts in repeat mode, so its first repeat comes one analog interval after
    // the press instead of after the first delay.
    if (analog)
        m_nRepeating |= bit;
    else
        m_nRepeating &= ~bit;
}

void frMenuInputFilter::ReportAction(s32 command)
{
    if (m_bEnabled)
        m_actionSignal.Emit(command);
}

void frMenuInputFilter::OnButtonPressed(s32 button)
{
    const s32 entry = FindEntry(button);
    bool press = entry >= 0;
    if (press && entry < kDirectionCount) {
        // While the stick holds any direction, the pad's direction is dropped without being
        // recorded, so its later release is ignored as well.
        if (m_nAnalogDirectionsHeld != 0) {
            QM_ASSERT_MSG(m_nDigitalDirectionsHeld == 0,
                          "There should not be any directional digital input flagged when analog input is active");
            // The stick has the directions: the pad's press is ignored.
            press = false;
        } else {
            m_nDigitalDirectionsHeld |= 1u << entry;
        }
    }
    if (press) {
        Hold(static_cast<u32>(entry), false);
        EmitPress(static_cast<u32>(entry));
    }
    if (m_bEnabled)
        m_rawButtonPressedSignal.Emit(button);
}

void frMenuInputFilter::OnButtonReleased(s32 button)
{
    const s32 entry = FindEntry(button);
    if (entry < 0)
        return;
    const u32 bit = 1u << entry;
    if (entry < kDirectionCount) {
        // With the stick active the release is ignored; a pad direction pressed meanwhile was
        // never marked held.
        if (m_nAnalogDirectionsHeld != 0) {
            QM_ASSERT_MSG(m_nDigitalDirectionsHeld == 0,
                          "There should not be any directional digital input flagged when analog input is active");
            return;
        }
        m_nDigitalDirectionsHeld &= ~bit;
    }
    // Only an entry marked held emits a release, so a press that was ignored, or one cleared by
    // Reset, produces no release signals.
    if (!(m_nHeld & bit))
        return;
    m_nHeld &= ~bit;
    EmitRelease(static_cast<u32>(entry));
    if (m_bEnabled)
        m_rawButtonReleasedSignal.Emit(button);
}

void frMenuInputFilter::OnStick(f32 x, f32 y)
{
    if (m_bEnabled)
        m_rawStickSignal.Emit(x, y);
    if (!(GetFlags() & kStickNavigationFlag))
        return;
    if (m_nDigitalDirectionsHeld != 0) {
        QM_ASSERT_MSG(m_nAnalogDirectionsHeld == 0,
                      "There should not be any analog input flagged while directional digital input is active");
        return;
    }
    for (const StickCase& check : kStickCases) {
        const f32 value = check.useY ? y : x;
        const u32 bit = 1u << check.direction;
        // Only an exact 0.0 releases a held stick direction. A press needs a value on that
        // direction's side: x = -0.4 presses Left, and Left is not pressed again until x has
        // returned to 0.
        if (value == 0.0f) {
            if (m_nAnalogDirectionsHeld & bit) {
                m_nAnalogDirectionsHeld &= ~bit;
                m_nHeld &= ~bit;
                EmitRelease(check.direction);
            }
        } else if (value * check.sign > 0.0f && !(m_nAnalogDirectionsHeld & bit)) {
            m_nAnalogDirectionsHeld |= bit;
            Hold(check.direction, true);
            EmitPress(check.direction);
        }
    }
}

void frMenuInputFilter::Update(f32 seconds)
{
    if (!(GetFlags() & kUpdateFlag))
        return;
    // A step that is no time (negative, infinite or not a number) advances
    // nothing.
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        seconds = 0.0f;
    for (u32 i = 0; i < kButtonCount; ++i) {
        const u32 bit = 1u << i;
        // A disabled filter, an entry outside the repeat mask, or one not held has its timer and
        // repeating bit cleared. A hold that resumes afterwards waits the first delay again,
        // analog holds included.
        if (!m_bEnabled || !(m_nRepeatMask & bit) || !(m_nHeld & bit)) {
            m_fRepeatTimers[i] = 0.0f;
            m_nRepeating &= ~bit;
            continue;
        }
        const bool analog = (m_nAnalogDirectionsHeld & bit) != 0;
        const f32 firstDelay = analog ? m_fAnalogFirstDelay : m_fDigitalFirstDelay;
        const f32 interval = analog ? m_fAnalogInterval : m_fDigitalInterval;
        f32& timer = m_fRepeatTimers[i];
        timer += seconds;
        // Trace of a digital hold with frames of 0.25 s: the timer reaches 0.5 on the second
        // frame, which sets repeating, drains to 0 and emits. The next frame reaches 0.25, which
        // is at least 1/7, so it emits and keeps about 0.107.
        if (m_nRepeating & bit) {
            if (timer >= interval) {
                timer = DrainRepeatTimer(timer, interval);
                EmitPress(i);
            }
        } else if (timer >= firstDelay) {
            m_nRepeating |= bit;
            // A first delay of zero or less falls back to the interval as the drain step.
            timer = DrainRepeatTimer(timer, firstDelay > 0.0f ? firstDelay : interval);
            EmitPress(i);
        }
    }
}
