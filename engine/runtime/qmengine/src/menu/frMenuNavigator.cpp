/*
 * Tracks the focused menu item entity and its frMenuNavItem, and moves focus between neighbours on
 * input-filter directions, once per frame unless move-anyway is set. Every focus change goes
 * through ChangeFocus, which stores both pointers before emitting anything.
 */
#include "menu/frMenuNavigator.h"

#include "base/qmAssert.h"
#include "component/qmComponentContainer.h"
#include "menu/frMenuInputFilter.h"
#include "menu/frMenuNavItem.h"

frMenuNavigator::frMenuNavigator()
    : m_pFocusedItem(nullptr), m_pFocusedOwner(nullptr), m_bEnabled(true), m_bMoveAnyway(false), m_bMovedThisFrame(false)
{
}

void frMenuNavigator::SetFocus(frMenuNavItem* item)
{
    ChangeFocus(item ? item->GetOwner() : nullptr, item);
}

void frMenuNavigator::SetFocus(qmComponentContainer* owner)
{
    // The entity takes the focus even when qmGetComponent finds no frMenuNavItem on it; the item
    // side is then null.
    ChangeFocus(owner, qmGetComponent<frMenuNavItem>(owner));
}

void frMenuNavigator::ChangeFocus(qmComponentContainer* owner, frMenuNavItem* item)
{
    if (owner == m_pFocusedOwner && item == m_pFocusedItem)
        return;
    frMenuNavItem* const oldItem = m_pFocusedItem;
    qmComponentContainer* const oldOwner = m_pFocusedOwner;
    m_pFocusedItem = item;
    m_pFocusedOwner = owner;
    // The old item hears it lost focus before the change signals go out. Its flag is cleared after
    // that emit, so its listeners still see IsFocused true.
    if (oldItem) {
        oldItem->m_lostFocusSignal.Emit(oldItem);
        oldItem->m_bFocused = false;
    }
    if (oldItem != item) {
        m_focusChangedSignal.Emit(oldItem, item);
        m_focusChangedSenderSignal.Emit(this, oldItem, item);
    }
    if (oldOwner != owner)
        m_focusChangeSignal.Emit(oldOwner, owner);
    // An observer may have moved the focus on meanwhile: only the item that
    // still has it gains it.
    if (item && m_pFocusedItem == item) {
        item->m_gainedFocusSignal.Emit(item);
        item->m_bFocused = true;
    }
}

void frMenuNavigator::OnDirection(s32 direction)
{
    if (!m_bEnabled || !m_pFocusedItem)
        return;
    // Update clears the flag, so a held, auto-repeating direction moves the focus at most once per
    // frame.
    if (m_bMovedThisFrame && !m_bMoveAnyway)
        return;
    if (!(direction >= 0 && direction < frMenuNavItem::kNeighbourCount)) {
        QM_ASSERT_MSG(direction >= 0 && direction < frMenuNavItem::kNeighbourCount,
                      "frMenuNavigator::OnDirection(ERROR) Direction %d is not 0 (up) to 3 (right).\n", direction);
        return;
    }
    // The flag is set before the neighbour is looked up, so an edge also uses up the frame's move.
    m_bMovedThisFrame = true;
    if (frMenuNavItem* neighbour = m_pFocusedItem->GetNeighbour(direction))
        SetFocus(neighbour);
    else
        m_edgeSignal.Emit(direction);
}

bool frMenuNavigator::ConnectToInputFilter()
{
    frMenuInputFilter* filter = qmComponent::FindSiblingComponent<frMenuInputFilter>(this);
    if (!filter)
        return false;
    // This check comes first so that a second call does not connect OnDirection twice.
    if (filter->m_directionPressedSignal.IsConnectedTo(this))
        return true;
    return filter->m_directionPressedSignal.Connect(this, &frMenuNavigator::OnDirection);
}

void frMenuNavigator::Update(f32)
{
    m_bMovedThisFrame = false;
}
