// frMenuFlowStack: the stack of a menu's flows, the top one active. Each
// push and pop tells the flows it affects what happened to them (the
// frMenu transitions):
//   Push (flow, overlay): the old top gets 4 with overlay, else 1; the new
//                         flow gets 0.
//   Pop:                  the popped flow gets 3; the new top gets 5 when
//                         the popped one was an overlay, else 2.
// It holds at most 16 flows; the bottom flow is never popped. A flow must be
// popped before it is destroyed.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "component/qmComponent.h"

class frMenuFlow;

class frMenuFlowStack : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kMaxFlows = 16 };

    frMenuFlowStack() {}

    // Refuses (reported) a null flow, one already on the stack and a full
    // stack.
    bool Push(frMenuFlow* pFlow, bool overlay);
    // Refuses (reported) to pop the last flow.
    bool Pop();
    // Null when empty.
    frMenuFlow* GetTop() const;
    bool IsFlowOnStack(const frMenuFlow* pFlow) const;
    u32 GetCount() const { return m_oStack.size(); }

private:
    struct Entry {
        frMenuFlow* m_pFlow;
        bool m_bOverlay;
    };
    qmFixedList<Entry, kMaxFlows> m_oStack;
};
