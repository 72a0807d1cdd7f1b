// frMenuFlow: the component that carries the transition events of one menu
// page. Each of its two events goes out twice: to the observers of its
// two-argument signal (the flow and the code), then to those of its
// one-argument signal (the code). The codes are the frMenu transitions.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignalBase.h"

namespace frMenu {
// What happens to a flow; the flow stack sends them.
enum eTransition {
    eTransition_Invalid = -1,
    // It became the top flow (it was pushed).
    eTransition_Push = 0,
    // A flow was pushed over it.
    eTransition_Covered = 1,
    // The flow over it was popped.
    eTransition_Uncovered = 2,
    // It was popped.
    eTransition_Pop = 3,
    // A flow was pushed over it as an overlay (it stays visible).
    eTransition_CoveredByOverlay = 4,
    // The overlay over it was popped.
    eTransition_UncoveredFromOverlay = 5,
    eTransition_Count = 6,
};
}  // namespace frMenu

class frMenuFlow : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuFlow() {}

    // First event: a transition starts (code).
    void EmitEvent(s32 code);
    // Second event: the transition of that code has finished.
    void EmitTransitionFinished(s32 code);

    qmSignal2<frMenuFlow*, s32> m_eventSignal;
    qmSignal2<frMenuFlow*, s32> m_transitionFinishedSignal;
    qmSignal1<s32> m_eventCodeSignal;
    qmSignal1<s32> m_transitionFinishedCodeSignal;
};

// The name the delayed-call component knows the flow by.
typedef frMenuFlow frMenuSelection;
