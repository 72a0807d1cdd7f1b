/*
 * Float item edited in steps that are powers of ten. Select enters edit mode, and from then on
 * every key is consumed. Up and Down move the value by m_step, StepDown and StepUp shift the
 * exponent, and the callback hears the value after each key. FormatValue shows the value, and
 * while editing it shows the step as well.
 */
#include "tweak/qmTweakFloat.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {
// A value unequal to itself.
bool IsTweakNaN(f32 value) { return value != value; }

// x to the power n by repeated squaring (every product rounded to float);
// the reciprocal for negative n.
f32 TweakPowInt(f32 x, s32 n)
{
    u32 bits = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
    f32 result = 1.0f;
    while (bits) {
        if (bits & 1u)
            result *= x;
        bits >>= 1;
        if (bits)
            x *= x;
    }
    // With n = -2 the loop builds 100 and returns 0.01.
    return n < 0 ? 1.0f / result : result;
}

void FormatTweakFloat(char* buffer, u32 size, f32 value)
{
    if (IsTweakNaN(value))
        snprintf(buffer, size, "NaN");
    else if (std::isinf(value))
        snprintf(buffer, size, value < 0.0f ? "-Inf" : "Inf");
    else
        snprintf(buffer, size, "%.7g", static_cast<double>(value));
}
}  // namespace

qmTweakFloat::qmTweakFloat(qmHeap* heap, const char* name, f32* value)
    : qmTweakBase(heap, name, false), m_stepExponent(0), m_step(1.0f), m_value(value), m_callback(nullptr)
{
}

bool qmTweakFloat::HandleInput(u32 key)
{
    if (!m_active)
        return HandleKeyOutsideEdit(key);
    if (m_value) {
        const f32 value = *m_value;
        switch (key) {
        case kTweakKey_Up:
            // NaN restarts at zero and minus infinity at -FLT_MAX. A sum that overflows leaves the
            // value unchanged, and so does a step too small to register, such as 1 added to 1e8.
            if (IsTweakNaN(value)) {
                *m_value = 0.0f;
            } else if (std::isinf(value) && value < 0.0f) {
                *m_value = -FLT_MAX;
            } else {
                const f32 sum = value + m_step;
                if (std::isfinite(sum))
                    *m_value = sum;
            }
            break;
        case kTweakKey_Down:
            if (IsTweakNaN(value)) {
                *m_value = 0.0f;
            } else if (std::isinf(value) && value > 0.0f) {
                *m_value = FLT_MAX;
            } else {
                const f32 difference = value - m_step;
                if (std::isfinite(difference))
                    *m_value = difference;
            }
            break;
        default:
            break;
        }
    }
    switch (key) {
    case kTweakKey_Select:
    case kTweakKey_Back:
        m_active = 0;
        break;
    // A step that underflows to zero is refused here, and an infinite one is refused below. The
    // exponent therefore stays between -38 and 38, because 10^39 overflows a float.
    case kTweakKey_StepDown: {
        const f32 step = TweakPowInt(10.0f, m_stepExponent - 1);
        if (step > 0.0f) {
            --m_stepExponent;
            m_step = step;
        }
        break;
    }
    case kTweakKey_StepUp: {
        const f32 step = TweakPowInt(10.0f, m_stepExponent + 1);
        if (std::isfinite(step)) {
            ++m_stepExponent;
            m_step = step;
        }
        break;
    }
    default:
        break;
    }
    // The callback also runs after the Select or Back that ends editing.
    if (m_callback && m_value)
        m_callback(*m_value);
    return false;
}

void qmTweakFloat::FormatValue(char* buffer, u32 size) const
{
    if (!size)
        return;
    if (!m_value) {
        buffer[0] = '\0';
        return;
    }
    if (!m_active) {
        FormatTweakFloat(buffer, size, *m_value);
        return;
    }
    // While editing, the text reads like "2.5, 0.1".
    char value[32];
    char step[32];
    FormatTweakFloat(value, sizeof(value), *m_value);
    FormatTweakFloat(step, sizeof(step), m_step);
    snprintf(buffer, size, "%s, %s", value, step);
}

void qmTweakFloat::Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    DrawItem(namePos, valuePos, colour, visible);
}
