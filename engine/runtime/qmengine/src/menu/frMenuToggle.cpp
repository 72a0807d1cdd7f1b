/*
 * Holds a boolean and reports each change on two signals, inverted when m_bInverted is set.
 */
#include "menu/frMenuToggle.h"

void frMenuToggle::SetValue(bool value)
{
    if (value == m_bValue)
        return;
    m_bValue = value;
    const bool reported = m_bInverted ? !value : value;
    m_changedSignal.Emit(reported);
    m_changedSenderSignal.Emit(this, reported);
}
