// frMenuNavigator: keeps which item of a menu has focus. Items are the
// component containers (menu item entities) of the menu; each change of
// focus goes out on the focus-change signal as (previous item, new item),
// either of which may be null.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal2.h"

class frMenuNavigator : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuNavigator() : m_focus(nullptr) {}

    // Moves focus to item (null: no item); nothing when it already has it.
    void SetFocus(qmComponentContainer* item)
    {
        if (item == m_focus)
            return;
        qmComponentContainer* previous = m_focus;
        m_focus = item;
        m_focusChangeSignal.Emit(previous, item);
    }
    qmComponentContainer* GetFocus() const { return m_focus; }

    qmSignal2<qmComponentContainer*, qmComponentContainer*> m_focusChangeSignal;

private:
    qmComponentContainer* m_focus;
};
