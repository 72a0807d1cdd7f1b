// frMenuNavItem: the component of a menu item that the navigator moves focus
// between. It holds the item's four neighbours (up, down, left, right; null
// = none, in the navigator's direction order) and tells its observers when
// it gains or loses the focus.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignalBase.h"

class frMenuNavItem : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kNeighbourCount = 4 };

    frMenuNavItem() : m_bFocused(false)
    {
        for (u32 i = 0; i < kNeighbourCount; ++i)
            m_pNeighbours[i] = nullptr;
    }

    // Direction 0 up, 1 down, 2 left, 3 right; another direction is ignored
    // (set) or answers null (get).
    void SetNeighbour(s32 direction, frMenuNavItem* item)
    {
        if (direction >= 0 && direction < kNeighbourCount)
            m_pNeighbours[direction] = item;
    }
    frMenuNavItem* GetNeighbour(s32 direction) const
    {
        return direction >= 0 && direction < kNeighbourCount ? m_pNeighbours[direction] : nullptr;
    }
    bool IsFocused() const { return m_bFocused; }

    qmSignal1<frMenuNavItem*> m_gainedFocusSignal;
    qmSignal1<frMenuNavItem*> m_lostFocusSignal;

private:
    friend class frMenuNavigator;

    frMenuNavItem* m_pNeighbours[kNeighbourCount];
    bool m_bFocused;
};
