// frMenuClickable: the component of a menu item that can be clicked. A click
// goes out as (clickable, click id) on its click signal; the click id tells
// which action clicked it (the menu input filter's commands 0, 1, 2).
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignalBase.h"

class frMenuClickable : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuClickable() {}

    // Emits the click signal; may be connected to an action signal, the
    // action becoming the click id.
    void Click(s32 clickId) { m_clickSignal.Emit(this, clickId); }

    qmSignal2<frMenuClickable*, s32> m_clickSignal;
};
