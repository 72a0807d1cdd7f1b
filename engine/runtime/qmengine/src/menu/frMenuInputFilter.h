// frMenuInputFilter: the menu's input component. It reports each action
// input of the menu (the values 0, 1 and 2) on its action signal; whoever
// should react to the menu's actions connects there.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal1.h"

class frMenuInputFilter : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuInputFilter() {}

    // Emits the action signal with the value.
    void ReportAction(s32 value) { m_actionSignal.Emit(value); }

    qmSignal1<s32> m_actionSignal;
};
