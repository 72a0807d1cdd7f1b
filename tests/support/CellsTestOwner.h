// A minimal component owner for tests: holds its components in the engine's
// cells, matched through their type chain. What happens to the components
// still held when it goes is the deriving owner's choice (m_cells).
#pragma once

#include "component/qmComponentContainer.h"

class CellsTestOwner : public qmComponentContainer {
public:
    bool AddComponent(qmComponent* component, bool owned) override
    {
        return m_cells.Add(this, component, owned, m_count);
    }
    bool RemoveComponent(qmComponent* component) override { return m_cells.Remove(component, m_count); }
    qmComponent* FindComponent(qmComponentTypeId id, s32 subId = -1) override
    {
        return m_cells.Find(id, subId, qmComponentCells::kMatch_IsType);
    }
    u32 FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId = -1) override
    {
        return m_cells.FindAll(out, max, id, subId, qmComponentCells::kMatch_IsType);
    }

protected:
    qmComponentCells m_cells;
    u32 m_count = 0;
};
