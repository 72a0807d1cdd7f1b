/*
 * Routes a master flow's transition events to its child flows and reports back once every child
 * has finished. ConnectMaster finds the sibling master flow and connects its code signal to each
 * child's EmitEvent, and AddChildFlow does the same for children added later. A master event other
 * than an overlay one marks every child active and records the code. Each child's matching
 * finished event deactivates it, and the last one makes the master emit its own
 * transition-finished event.
 */
#include "menu/frMenuFlowRouter.h"

#include "base/qmAssert.h"
#include "component/qmComponentContainer.h"
#include "menu/frMenuFlow.h"

frMenuFlowRouter::frMenuFlowRouter()
    : m_pMasterFlow(nullptr), m_pMasterSignal(nullptr), m_nOngoingTransition(frMenu::eTransition_Invalid)
{
}

frMenuFlowRouter::~frMenuFlowRouter()
{
    if (m_pMasterFlow)
        for (u32 i = 0; i < m_oChildFlows.size(); ++i)
            m_oChildFlows[i].m_pFlow->Disconnect(&m_pMasterFlow->m_eventCodeSignal);
}

bool frMenuFlowRouter::ConnectMaster()
{
    QM_ASSERT(! m_pMasterFlow);
    if (m_pMasterFlow)
        return false;
    frMenuFlow* master = qmComponent::FindSiblingComponent<frMenuFlow>(this);
    if (!master)
        return false;
    if (!master->m_eventSignal.Connect(this, &frMenuFlowRouter::OnMasterEvent))
        return false;
    m_pMasterFlow = master;
    m_pMasterSignal = &master->m_eventSignal;
    // Children added before the master get their connection now.
    for (u32 i = 0; i < m_oChildFlows.size(); ++i)
        master->m_eventCodeSignal.Connect(m_oChildFlows[i].m_pFlow, &frMenuFlow::EmitEvent);
    return true;
}

bool frMenuFlowRouter::AddChildFlow(frMenuFlow* flow)
{
    if (!flow)
        return false;
    for (u32 i = 0; i < m_oChildFlows.size(); ++i) {
        if (m_oChildFlows[i].m_pFlow == flow) {
            QM_ASSERT_MSG(m_oChildFlows[i].m_pFlow != flow,
                          "frMenuFlowRouter::AddChildFlow(ERROR) The flow is already a child of this router.\n");
            return false;
        }
    }
    // The master cannot be its own child, because its code signal would call its own EmitEvent
    // again on every event.
    if (m_oChildFlows.full() || flow == m_pMasterFlow) {
        QM_ASSERT_MSG(!m_oChildFlows.full() && flow != m_pMasterFlow,
                      "frMenuFlowRouter::AddChildFlow(ERROR) The router's master, or more than %u children.\n",
                      static_cast<u32>(kMaxChildFlows));
        return false;
    }
    if (!flow->m_transitionFinishedSignal.Connect(this, &frMenuFlowRouter::OnChildTransitionFinished))
        return false;
    m_oChildFlows.PushBack(Child{flow, &flow->m_transitionFinishedSignal});
    if (m_pMasterFlow)
        m_pMasterFlow->m_eventCodeSignal.Connect(flow, &frMenuFlow::EmitEvent);
    return true;
}

void frMenuFlowRouter::OnMasterEvent(frMenuFlow* flow, s32 code)
{
    if (flow != m_pMasterFlow)
        return;
    QM_ASSERT(m_oActiveChildFlows.empty());
    QM_ASSERT(m_nOngoingTransition == frMenu::eTransition_Invalid);
    if (!m_oActiveChildFlows.empty() || m_nOngoingTransition != frMenu::eTransition_Invalid)
        return;
    if (!(code >= 0 && code < frMenu::eTransition_Count)) {
        QM_ASSERT_MSG(code >= 0 && code < frMenu::eTransition_Count,
                      "frMenuFlowRouter::OnMasterEvent(ERROR) Event %d is no transition (0 to 5).\n", code);
        return;
    }
    // Overlay transitions and a childless router start no tracking, but children still receive the
    // code through the master's code signal.
    if (m_oChildFlows.empty() || code == frMenu::eTransition_CoveredByOverlay ||
        code == frMenu::eTransition_UncoveredFromOverlay)
        return;
    // The master emits this signal before its code signal reaches the children, so the active list
    // is filled before any child can finish, even one that finishes inside its own event.
    m_nOngoingTransition = code;
    for (u32 i = 0; i < m_oChildFlows.size(); ++i)
        m_oActiveChildFlows.PushBack(m_oChildFlows[i].m_pFlow);
}

void frMenuFlowRouter::OnChildTransitionFinished(frMenuFlow* flow, s32 nTransitionType)
{
    // A child finishing on its own, outside the router's transition.
    bool active = false;
    for (u32 i = 0; i < m_oActiveChildFlows.size(); ++i)
        active = active || m_oActiveChildFlows[i] == flow;
    if (!active)
        return;
    QM_ASSERT(nTransitionType == m_nOngoingTransition);
    // A child finishing with a different code does not count toward this transition.
    if (nTransitionType != m_nOngoingTransition)
        return;
    const bool bRemoved = Deactivate(flow);
    QM_ASSERT(bRemoved);
    if (bRemoved && m_oActiveChildFlows.empty())
        FinishTransition();
}

bool frMenuFlowRouter::Deactivate(const frMenuFlow* flow)
{
    for (u32 i = 0; i < m_oActiveChildFlows.size(); ++i) {
        if (m_oActiveChildFlows[i] == flow) {
            auto iter = m_oActiveChildFlows.Find(m_oActiveChildFlows[i]);
            m_oActiveChildFlows.Erase(iter);
            return true;
        }
    }
    return false;
}

void frMenuFlowRouter::FinishTransition()
{
    const s32 code = m_nOngoingTransition;
    // The state is reset before emitting, so a handler of the finished event can start the next
    // transition, which OnMasterEvent would refuse otherwise.
    m_nOngoingTransition = frMenu::eTransition_Invalid;
    if (m_pMasterFlow)
        m_pMasterFlow->EmitTransitionFinished(code);
}

void frMenuFlowRouter::OnSignalRemoved(qmSignal* signal)
{
    // Losing the master abandons any transition, since there is nothing left to report its finish
    // to.
    if (m_pMasterSignal && signal == m_pMasterSignal) {
        m_pMasterFlow = nullptr;
        m_pMasterSignal = nullptr;
        m_oActiveChildFlows.Clear();
        m_nOngoingTransition = frMenu::eTransition_Invalid;
        return;
    }
    for (u32 i = 0; i < m_oChildFlows.size(); ++i) {
        if (m_oChildFlows[i].m_pFinishedSignal != signal)
            continue;
        frMenuFlow* const gone = m_oChildFlows[i].m_pFlow;
        qmFixedList<Child, kMaxChildFlows> kept;
        for (u32 k = 0; k < m_oChildFlows.size(); ++k)
            if (k != i)
                kept.PushBack(m_oChildFlows[k]);
        m_oChildFlows = kept;
        // A child that goes in the middle of a transition no longer holds it up.
        if (Deactivate(gone) && m_oActiveChildFlows.empty())
            FinishTransition();
        return;
    }
}
