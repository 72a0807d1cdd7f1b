/*
 * Edits a u32 through a pointer, one decimal digit at a time. m_step is 10 to the power
 * (m_digitIndex - 1). Outside editing, keys go to HandleKeyOutsideEdit.
 */
#include "tweak/qmTweakUInt.h"

#include <cstdio>
#include <cstring>

qmTweakUInt::qmTweakUInt(qmHeap* heap, const char* name, u32* value)
    : qmTweakBase(heap, name, false), m_digitIndex(1), m_step(1), m_value(value), m_callback(nullptr)
{
}

bool qmTweakUInt::HandleInput(u32 key)
{
    if (!m_active)
        return HandleKeyOutsideEdit(key);
    switch (key) {
    case kTweakKey_Right:
        // Right stops at the ones digit, where the step is 1.
        if (m_step > 1) {
            --m_digitIndex;
            m_step /= 10;
        }
        break;
    case kTweakKey_Left:
        // Left stops at the tenth digit: a step of 1000000000 is above 429496729, so it cannot
        // grow.
        if (m_step <= 0xFFFFFFFFu / 10u) {
            ++m_digitIndex;
            m_step *= 10;
        }
        break;
    case kTweakKey_Up:
        // Up is refused rather than wrapping: 4294967290 with step 10 stays unchanged.
        if (m_value && *m_value <= 0xFFFFFFFFu - m_step)
            *m_value += m_step;
        break;
    case kTweakKey_Down:
        // Down is refused below the step: 5 with step 10 stays 5.
        if (m_value && *m_value >= m_step)
            *m_value -= m_step;
        break;
    case kTweakKey_Select:
        m_active = 0;
        break;
    default:
        break;
    }
    // The callback runs after every key while editing, including the Select that ends editing and
    // keys that change nothing.
    if (m_callback && m_value)
        m_callback(*m_value);
    return false;
}

void qmTweakUInt::FormatValue(char* buffer, u32 size) const
{
    if (!size)
        return;
    buffer[0] = '\0';
    if (!m_value)
        return;
    const u32 value = *m_value;
    char digits[16];
    snprintf(digits, sizeof(digits), "%u", value);
    const char* sign = value >= 0x80000000u ? "-" : "";
    if (!m_active) {
        snprintf(buffer, size, "%s%s", sign, digits);
        return;
    }
    // Pad with zeros up to the edited digit (counted from 1 at the right).
    char padded[32];
    size_t length = strlen(digits);
    const size_t index = m_digitIndex;
    // With padding, value 42 and digit 4 give width 4 and "0042", so at 0 yields "|0|042".
    const size_t width = length > index ? length : index;
    memset(padded, '0', width - length);
    memcpy(padded + (width - length), digits, length + 1);
    const size_t at = width - index;
    // Value 1234 with digit 2 gives at 2, so the result is "12|3|4".
    snprintf(buffer, size, "%s%.*s|%c|%s", sign, static_cast<int>(at), padded, padded[at], padded + at + 1);
}

void qmTweakUInt::Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    DrawItem(namePos, valuePos, colour, visible);
}
