/*
 * Keeps a menu's flows on a bounded stack and, on each push or pop, sends the old and new top
 * flows the covered, uncovered, push or pop transition event that applies to them.
 */
#include "menu/frMenuFlowStack.h"

#include "base/qmAssert.h"
#include "menu/frMenuFlow.h"

bool frMenuFlowStack::Push(frMenuFlow* pFlow, bool overlay)
{
    if (!(pFlow && !IsFlowOnStack(pFlow))) {
        QM_ASSERT_TEXT(false, "pFlow && ! IsFlowOnStack(pFlow)");
        return false;
    }
    if (m_oStack.full()) {
        QM_ASSERT_MSG(!m_oStack.full(), "frMenuFlowStack::Push(ERROR) The stack already holds %u flows.\n",
                      static_cast<u32>(kMaxFlows));
        return false;
    }
    // This is read before PushBack, so GetTop still names the old top; an empty stack has no top
    // to cover.
    if (frMenuFlow* top = GetTop())
        top->EmitEvent(overlay ? frMenu::eTransition_CoveredByOverlay : frMenu::eTransition_Covered);
    m_oStack.PushBack(Entry{pFlow, overlay});
    pFlow->EmitEvent(frMenu::eTransition_Push);
    return true;
}

bool frMenuFlowStack::Pop()
{
    if (!(m_oStack.size() > 1)) {
        QM_ASSERT_TEXT(false, "m_oStack.count() > 1");
        return false;
    }
    // The entry is copied before PopBack so its overlay flag is still there to choose which
    // uncovered event the new top gets.
    const Entry popped = m_oStack.Back();
    m_oStack.PopBack();
    popped.m_pFlow->EmitEvent(frMenu::eTransition_Pop);
    if (frMenuFlow* top = GetTop())
        top->EmitEvent(popped.m_bOverlay ? frMenu::eTransition_UncoveredFromOverlay : frMenu::eTransition_Uncovered);
    return true;
}

frMenuFlow* frMenuFlowStack::GetTop() const
{
    return m_oStack.empty() ? nullptr : m_oStack[m_oStack.size() - 1].m_pFlow;
}

bool frMenuFlowStack::IsFlowOnStack(const frMenuFlow* pFlow) const
{
    for (u32 i = 0; i < m_oStack.size(); ++i)
        if (m_oStack[i].m_pFlow == pFlow)
            return true;
    return false;
}
