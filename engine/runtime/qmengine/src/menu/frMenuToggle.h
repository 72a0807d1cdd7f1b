// frMenuToggle: an on/off value of a menu item. A change goes out twice:
// first as (value) on the plain signal, then as (toggle, value) on the
// sender signal. An inverted toggle reports the opposite of what it stores.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignalBase.h"

class frMenuToggle : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuToggle() : m_bValue(false), m_bInverted(false) {}

    // Nothing when value is the stored one; otherwise stores it and emits.
    void SetValue(bool value);
    // Changes what later emissions report; emits nothing itself.
    void SetInverted(bool inverted) { m_bInverted = inverted; }

    bool GetValue() const { return m_bValue; }
    bool IsInverted() const { return m_bInverted; }

    qmSignal1<bool> m_changedSignal;
    qmSignal2<frMenuToggle*, bool> m_changedSenderSignal;

private:
    bool m_bValue;
    bool m_bInverted;
};
