/*
 * Moves the input filter's action connection along with the navigator's focus, so the filter's
 * actions follow whichever item is focused.
 */
#include "menu/frMenuFocusRelay.h"

#include "component/qmComponentContainer.h"
#include "menu/frMenuFocusInput.h"
#include "menu/frMenuInputFilter.h"
#include "menu/frMenuNavigator.h"

namespace {

// Finds a component of type T on owner and checks its type before the cast; a null owner or no
// match gives null.
template <typename T>
T* FindOwnedOfType(qmComponentContainer* owner)
{
    if (!owner)
        return nullptr;
    qmComponent* found = owner->FindComponent(T::GetStaticTypeId(), -1);
    return found && found->IsType(T::GetStaticTypeId()) ? static_cast<T*>(found) : nullptr;
}

}  // namespace

void frMenuFocusRelay::OnDock()
{
    m_inputFilter = FindOwnedOfType<frMenuInputFilter>(GetOwner());
    if (frMenuNavigator* navigator = FindOwnedOfType<frMenuNavigator>(GetOwner()))
        navigator->m_focusChangeSignal.Connect(this, &frMenuFocusRelay::OnFocusChanged);
}

void frMenuFocusRelay::OnFocusChanged(qmComponentContainer* previous, qmComponentContainer* next)
{
    if (!m_inputFilter)
        return;
    // Disconnecting before connecting keeps one focused input attached; an item without a
    // frMenuFocusInput is skipped on either side.
    if (frMenuFocusInput* input = FindFocusInput(previous))
        m_inputFilter->m_actionSignal.Disconnect(input);
    if (frMenuFocusInput* input = FindFocusInput(next))
        m_inputFilter->m_actionSignal.Connect(input, &frMenuFocusInput::OnAction);
}
