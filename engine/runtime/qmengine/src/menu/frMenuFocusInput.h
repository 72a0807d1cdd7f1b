// Menu focus components: keep a menu's input with the item that has focus.
//
// frMenuFocusInput sits on a menu item and passes the menu's actions on to
// whoever listens to that item (its action signal, with the component as
// sender). frMenuFocusRelay (frMenuFocusRelay.h) connects the menu input
// filter's action signal to the frMenuFocusInput of the focused item only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignalBase.h"

class qmComponentContainer;

class frMenuFocusInput : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuFocusInput() {}

    // Connected to the input filter's action signal while the item has
    // focus: emits the action signal with (this, value).
    void OnAction(s32 value) { m_actionSignal.Emit(this, value); }

    qmSignal2<frMenuFocusInput*, s32> m_actionSignal;
};

// The item's frMenuFocusInput, or null (null item, or none on it).
frMenuFocusInput* FindFocusInput(qmComponentContainer* item);
