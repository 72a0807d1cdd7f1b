/*
 * Switch item over a bool or a byte flag. Select flips it, writes it back and passes the new value
 * to the optional callback. Any other key is left to the parent.
 */
#include "tweak/qmTweakBool.h"

#include <cstdio>

qmTweakBool::qmTweakBool(qmHeap* heap, const char* name, bool* value, ChangeCallback callback)
    : qmTweakBase(heap, name, false), m_value(value), m_flag(nullptr), m_callback(callback)
{
}

qmTweakBool::qmTweakBool(qmHeap* heap, const char* name, u8* flag, ChangeCallback callback)
    : qmTweakBase(heap, name, false), m_value(nullptr), m_flag(flag), m_callback(callback)
{
}

bool qmTweakBool::GetValue() const
{
    if (m_value)
        return *m_value;
    // Any nonzero flag reads as true, so Select on a flag holding 2 writes 0.
    return m_flag && *m_flag != 0;
}

bool qmTweakBool::HandleInput(u32 key)
{
    if (key != kTweakKey_Select)
        return true;
    const bool value = !GetValue();
    if (m_value)
        *m_value = value;
    if (m_flag)
        *m_flag = value ? 1 : 0;
    if (m_callback)
        m_callback(value);
    return false;
}

void qmTweakBool::FormatValue(char* buffer, u32 size) const
{
    if (size)
        snprintf(buffer, size, "%s", GetValue() ? "true" : "false");
}

void qmTweakBool::Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    DrawItem(namePos, valuePos, colour, visible);
}
