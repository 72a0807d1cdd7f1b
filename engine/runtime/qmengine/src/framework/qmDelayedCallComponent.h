// qmDelayedCallComponent: repeats each event of its owner's menu flow as
// "transition finished" after a number of component updates (0 = at once).
// Menu pages whose transitions have nothing to animate use it, so that the
// menu sees them finish one update after they start.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignalBase.h"

class frMenuFlow;
class qmSignal;

class qmDelayedCallComponent : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit qmDelayedCallComponent(s32 delay);

    // Connected to the flow's event code signal: keeps the value and passes
    // it on at once (delay 0) or after delay updates.
    void OnEvent(s32 value);
    // Counts down while a value waits and passes it on at zero.
    void Update(f32 seconds) override;
    // Takes the owner's menu flow as target and connects to its events.
    // Without one nothing changes.
    void OnDock() override;
    // The target flow's signal went away (the flow was destroyed): no target.
    void OnSignalRemoved(qmSignal* signal) override;

    frMenuFlow* GetTarget() const { return m_pTarget; }
    s32 GetDelay() const { return m_delay; }
    s32 GetCountdown() const { return m_countdown; }

private:
    void PassOn();

    s32 m_delay;
    s32 m_countdown;
    s32 m_value;
    frMenuFlow* m_pTarget;
    // The target's signal this component is connected to.
    const qmSignal* m_pTargetSignal;
};
