// frMenuNavigator: keeps which item of a menu has focus and moves it along
// the items' neighbour links, one move a frame. Connected to the menu's
// input filter (ConnectToInputFilter), each direction the filter reports
// moves the focus to the focused item's neighbour that way, or, without one,
// goes out on the edge signal.
//
// Items are seen two ways: as frMenuNavItem components (the neighbour links
// and the item signals) and as the menu item entities that carry them. Each
// change of focus goes out as (old item, new item) on the two item signals,
// then as (old entity, new entity) on the focus-change signal, which the
// focus relay follows; either side may be null. An entity without an
// frMenuNavItem can hold the focus too (it only has no neighbours).
#pragma once

#include <cstddef>

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignal3.h"
#include "signals/qmSignalBase.h"

class frMenuNavItem;
class qmComponentContainer;

class frMenuNavigator : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    frMenuNavigator();

    // Gives the item the focus (null: no item); nothing when it already has
    // it. The old item loses focus first, the new one gains it last.
    void SetFocus(frMenuNavItem* item);
    // The same for a menu item entity, through its frMenuNavItem when it has
    // one.
    void SetFocus(qmComponentContainer* owner);
    // Clears the focus.
    void SetFocus(std::nullptr_t) { SetFocus(static_cast<frMenuNavItem*>(nullptr)); }
    // Moves the focus one step (0 up, 1 down, 2 left, 3 right): nothing
    // unless enabled with a focused item, and nothing once it moved this
    // frame (unless it may move anyway).
    void OnDirection(s32 direction);
    // Connects the direction signal of the owner's frMenuInputFilter to
    // OnDirection; false when the owner has none.
    bool ConnectToInputFilter();
    // Clears the moved-this-frame flag.
    void Update(f32 seconds) override;

    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // Lets every direction move, not only the first of a frame.
    void SetMoveAnyway(bool moveAnyway) { m_bMoveAnyway = moveAnyway; }

    frMenuNavItem* GetFocusedItem() const { return m_pFocusedItem; }
    // The focused menu item entity (null: none).
    qmComponentContainer* GetFocus() const { return m_pFocusedOwner; }

    qmSignal2<frMenuNavItem*, frMenuNavItem*> m_focusChangedSignal;
    qmSignal3<frMenuNavigator*, frMenuNavItem*, frMenuNavItem*> m_focusChangedSenderSignal;
    // A move with no neighbour that way (direction).
    qmSignal1<s32> m_edgeSignal;
    // (old entity, new entity).
    qmSignal2<qmComponentContainer*, qmComponentContainer*> m_focusChangeSignal;

private:
    void ChangeFocus(qmComponentContainer* owner, frMenuNavItem* item);

    frMenuNavItem* m_pFocusedItem;
    qmComponentContainer* m_pFocusedOwner;
    bool m_bEnabled;
    bool m_bMoveAnyway;
    bool m_bMovedThisFrame;
};
