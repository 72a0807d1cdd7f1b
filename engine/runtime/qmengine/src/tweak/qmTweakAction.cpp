/*
 * Menu item that runs a handler owned by the registering code each time Select arrives, and shows
 * the handler's text as its value. It never enters edit mode.
 */
#include "tweak/qmTweakAction.h"

#include <cstdio>

qmTweakAction::qmTweakAction(qmHeap* heap, const char* name, qmTweakActionHandler* handler)
    : qmTweakBase(heap, name, false), m_handler(handler)
{
}

bool qmTweakAction::HandleInput(u32 key)
{
    if (key != kTweakKey_Select)
        return true;
    if (m_handler)
        m_handler->Execute();
    return false;
}

void qmTweakAction::FormatValue(char* buffer, u32 size) const
{
    if (!size)
        return;
    // A missing handler or a null text leaves the value empty.
    const char* text = m_handler ? m_handler->GetText() : nullptr;
    snprintf(buffer, size, "%s", text ? text : "");
}

void qmTweakAction::Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    DrawItem(namePos, valuePos, colour, visible);
}
