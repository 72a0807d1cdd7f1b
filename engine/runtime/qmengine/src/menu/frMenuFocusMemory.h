// frMenuFocusMemory: sits on a menu frame and remembers the item that last
// had focus. The frame connects Remember to each item's focus signal and,
// when it becomes active again, gives focus back to the remembered item
// through the menu's navigator.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignalBase.h"

class qmComponentContainer;

class frMenuFocusMemory : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuFocusMemory() : m_remembered(nullptr) {}

    void Remember(qmComponentContainer* item) { m_remembered = item; }
    qmComponentContainer* GetRemembered() const { return m_remembered; }

private:
    qmComponentContainer* m_remembered;
};
