/*
 * Keeps the last event code of the owner's menu flow and emits it again as "transition finished",
 * either at once or after m_delay component updates. OnDock connects to the flow, and
 * OnSignalRemoved drops it.
 */
#include "framework/qmDelayedCallComponent.h"

#include "component/qmComponentContainer.h"
#include "menu/frMenuFlow.h"

qmDelayedCallComponent::qmDelayedCallComponent(s32 delay)
    : m_delay(delay), m_countdown(0), m_value(0), m_pTarget(nullptr), m_pTargetSignal(nullptr)
{
}

void qmDelayedCallComponent::OnEvent(s32 value)
{
    // A new event replaces any waiting value and restarts the countdown, so only the latest one is
    // passed on.
    m_value = value;
    if (m_delay == 0)
        PassOn();
    else
        m_countdown = m_delay;
}

void qmDelayedCallComponent::Update(f32)
{
    // Example: delay 2; after the event, the first Update leaves 1, the second reaches 0 and
    // passes on.
    if (!m_pTarget || m_countdown <= 0)
        return;
    --m_countdown;
    if (m_countdown == 0)
        PassOn();
}

void qmDelayedCallComponent::PassOn()
{
    if (m_pTarget)
        m_pTarget->EmitTransitionFinished(m_value);
}

void qmDelayedCallComponent::OnDock()
{
    frMenuFlow* flow = qmGetComponent<frMenuFlow>(GetOwner());
    if (!flow)
        return;
    DisconnectAll();
    m_pTarget = flow;
    m_pTargetSignal = &flow->m_eventCodeSignal;
    flow->m_eventCodeSignal.Connect(this, &qmDelayedCallComponent::OnEvent);
}

void qmDelayedCallComponent::OnSignalRemoved(qmSignal* signal)
{
    // The flow may be halfway destroyed: only the address is compared.
    if (m_pTargetSignal && signal == m_pTargetSignal) {
        m_pTarget = nullptr;
        m_pTargetSignal = nullptr;
        m_countdown = 0;
    }
}
