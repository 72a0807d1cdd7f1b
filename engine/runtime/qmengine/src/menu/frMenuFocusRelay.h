// frMenuFocusRelay: sits on a menu and keeps the menu input filter's action
// signal connected to the frMenuFocusInput of whichever item has focus, so
// an item hears the menu's actions only while it is focused (and an item
// without a frMenuFocusInput hears nothing).
//
// On dock it finds the owner's frMenuInputFilter and connects itself to the
// owner's frMenuNavigator; it stays connected until it or the navigator is
// destroyed. Undocking does nothing.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignalBase.h"

class frMenuInputFilter;
class qmComponentContainer;

class frMenuFocusRelay : public qmComponent, public qmSignalBase {
public:
    frMenuFocusRelay() : m_inputFilter(nullptr) {}

    void OnDock() override;
    // Connected to the navigator's focus-change signal: moves the filter's
    // action connection from the previous item's frMenuFocusInput to the
    // new one's. Nothing without an input filter.
    void OnFocusChanged(qmComponentContainer* previous, qmComponentContainer* next);

    frMenuInputFilter* GetInputFilter() const { return m_inputFilter; }

private:
    frMenuInputFilter* m_inputFilter;
};
