#include "menu/frMenuFocusInput.h"

#include "component/qmComponentContainer.h"

// Looks up the item's frMenuFocusInput and checks its type before the static cast; a null item or
// no match gives null.
frMenuFocusInput* FindFocusInput(qmComponentContainer* item)
{
    if (!item)
        return nullptr;
    qmComponent* found = item->FindComponent(frMenuFocusInput::GetStaticTypeId(), -1);
    if (!found || !found->IsType(frMenuFocusInput::GetStaticTypeId()))
        return nullptr;
    return static_cast<frMenuFocusInput*>(found);
}
