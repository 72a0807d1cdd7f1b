// frMenuFlowRouter: fans the transitions of a menu page's flow (the master,
// the owner entity's frMenuFlow) out to the flows of its child widgets, and
// reports the master's transition finished once every child has finished
// it.
//
// Every master event reaches every child (the master's code signal calls
// the child's EmitEvent). For the transitions 0 to 3 with at least one child
// the router waits: each child becomes active and, as each reports that
// code finished, inactive again; when the last one has, the master emits
// transition finished with the code. Overlay transitions (4, 5) are passed
// on but not waited for. One transition runs at a time.
//
// The router follows its children's finished signals from the moment they
// are added, so a child destroyed while the router waits no longer counts,
// and a child finishing outside a transition is not heard. A destroyed
// master is let go. A router that goes takes the children off the master.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignalBase.h"

class frMenuFlow;
class qmSignal;

class frMenuFlowRouter : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kMaxChildFlows = 64 };

    frMenuFlowRouter();
    // Unhooks the children from the master.
    ~frMenuFlowRouter() override;

    // Takes the owner's frMenuFlow (when it has one) as master; false when
    // there is none or a master is already set (reported).
    bool ConnectMaster();
    // Adds a child flow (null: nothing). Children added before the master
    // follow it once it is connected. A flow already added or a full list is
    // reported and refused.
    bool AddChildFlow(frMenuFlow* flow);

    // Connected to the master's (flow, code) event signal.
    void OnMasterEvent(frMenuFlow* flow, s32 code);
    // Connected to each child's (flow, code) transition-finished signal.
    void OnChildTransitionFinished(frMenuFlow* flow, s32 nTransitionType);

    frMenuFlow* GetMasterFlow() const { return m_pMasterFlow; }
    s32 GetOngoingTransition() const { return m_nOngoingTransition; }
    u32 GetChildCount() const { return m_oChildFlows.size(); }
    u32 GetActiveChildCount() const { return m_oActiveChildFlows.size(); }

    void OnSignalRemoved(qmSignal* signal) override;

private:
    struct Child {
        frMenuFlow* m_pFlow;
        // The child's finished signal, compared by address only once the
        // child may be halfway destroyed.
        const qmSignal* m_pFinishedSignal;
    };
    // Removes flow from the active list; true when it was there.
    bool Deactivate(const frMenuFlow* flow);
    // The last active child has finished: back to idle, the master reports.
    void FinishTransition();

    frMenuFlow* m_pMasterFlow;
    const qmSignal* m_pMasterSignal;
    s32 m_nOngoingTransition;
    qmFixedList<Child, kMaxChildFlows> m_oChildFlows;
    qmFixedList<frMenuFlow*, kMaxChildFlows> m_oActiveChildFlows;
};
