/*
 * Each emit reaches the flow-and-code observers before the code-only ones, such as child flows a
 * router connects.
 */
#include "menu/frMenuFlow.h"

void frMenuFlow::EmitEvent(s32 code)
{
    m_eventSignal.Emit(this, code);
    m_eventCodeSignal.Emit(code);
}

void frMenuFlow::EmitTransitionFinished(s32 code)
{
    m_transitionFinishedSignal.Emit(this, code);
    m_transitionFinishedCodeSignal.Emit(code);
}
