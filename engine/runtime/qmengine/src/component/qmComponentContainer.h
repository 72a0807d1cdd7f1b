// qmComponentContainer: the interface shared by everything that holds
// components (entities, environments, the script entity), and the storage
// they use for it: seven-cell blocks chained behind one block embedded in
// the container. Cells are numbered across the chain: cell n lies in block
// n / 7 at position n % 7. Blocks are only ever added; they are freed when
// the container is cleared.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class qmComponentContainer {
public:
    // Puts the component into the first free cell, sets its owner and docks
    // it. False for a null component, a component of another container, a
    // component already held, or when no cell can be had.
    virtual bool AddComponent(qmComponent* component, bool owned) = 0;
    // Takes the component out again (undocked, owner cleared, not deleted).
    // True when it was held.
    virtual bool RemoveComponent(qmComponent* component) = 0;
    // The first component of that type (and sub-identity, -1 = any).
    virtual qmComponent* FindComponent(qmComponentTypeId id, s32 subId = -1) = 0;
    // Every match, at most max of them, written to out; returns the count.
    virtual u32 FindComponents(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId = -1) = 0;
    // A child container with that id; containers without children answer null.
    virtual qmComponentContainer* FindChildById(s32 id, bool recursive);
    virtual const qmComponentContainer* FindChildById(s32 id, bool recursive) const;
    virtual ~qmComponentContainer();
};

// The typed lookup: the first T of the container whose own type test holds
// for T (null container or none: null).
template <typename T>
T* qmGetComponent(qmComponentContainer* container, s32 subId = -1)
{
    if (!container)
        return nullptr;
    qmComponent* component = container->FindComponent(T::GetStaticTypeId(), subId);
    if (!component || !component->IsType(T::GetStaticTypeId()))
        return nullptr;
    return static_cast<T*>(component);
}

template <typename T>
T* qmComponent::FindSiblingComponent(const qmComponent* component, s32 subId)
{
    if (!component)
        return nullptr;
    return qmGetComponent<T>(component->GetOwner(), subId);
}

struct qmComponentBlock {
    enum { kCellCount = 7 };

    qmComponentBlock();

    qmComponent* m_components[kCellCount];
    // 1 = the container deletes this cell's component when it is cleared.
    u8 m_owned[kCellCount];
    qmComponentBlock* m_pNext;
};

// The cells of a container and the algorithms on them. The container keeps
// its component count itself (an entity counts its main component too).
class qmComponentCells {
public:
    // How a lookup compares types: through the component's chain test
    // (entities) or by exact identity (environments).
    enum MatchMode { kMatch_IsType, kMatch_ExactType };

    qmComponentCells();
    // Frees the chained blocks; the components are left alone (containers
    // call Clear first).
    ~qmComponentCells();
    qmComponentCells(const qmComponentCells&) = delete;
    qmComponentCells& operator=(const qmComponentCells&) = delete;

    // The container side of adding and removing, shared by every container:
    // checks, storage, owner, dock and count.
    bool Add(qmComponentContainer* container, qmComponent* component, bool owned, u32& numComponents);
    // The checks of Add, reported: a component of another container, or one
    // already held. A null component is refused without a report.
    bool CanAdd(const qmComponentContainer* container, const qmComponent* component) const;
    bool Remove(qmComponent* component, u32& numComponents);

    // Puts the component into the first free cell (allocating a block from
    // the heap on top of the heap stack when the chain is full). False, with
    // nothing stored, when no block can be had.
    bool Store(qmComponent* component, bool owned);
    // Empties the first cell holding the component (its owned byte becomes
    // 0); false when it is not held.
    bool Take(const qmComponent* component);
    bool Holds(const qmComponent* component) const;
    // Moves every cell below the first free one up by one cell, so that cell
    // 0 is empty and the first free index is 0. False, with nothing moved,
    // when the shift needs a block that cannot be had.
    bool OpenFront();
    // Deletes the owned components, forgets the others (their owner and
    // dock state are not touched) and frees the chained blocks.
    void Clear();

    qmComponent* Find(qmComponentTypeId id, s32 subId, MatchMode mode) const;
    u32 FindAll(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId, MatchMode mode) const;
    // Updates every held component in cell order. Components may be added or
    // removed meanwhile; blocks stay in place until Clear.
    void UpdateAll(f32 seconds) const;

    // Calls visit(component) for every held component in cell order until
    // it returns true.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext)
            for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos)
                if (block->m_components[pos] && visit(block->m_components[pos]))
                    return;
    }

    static bool Matches(const qmComponent* component, qmComponentTypeId id, s32 subId, MatchMode mode);

    // The lowest empty cell, or 7 x blocks when every cell is full.
    u32 GetFirstFreeIndex() const { return m_firstFree; }
    u32 GetBlockCount() const;
    // Cell n (null when empty or beyond the chain).
    qmComponent* GetCell(u32 n) const;
    bool IsCellOwned(u32 n) const;

private:
    // Block index of the chain; grow allocates missing blocks.
    qmComponentBlock* GetBlock(u32 index, bool grow);
    const qmComponentBlock* GetBlock(u32 index) const;
    void AdvanceFirstFree();

    u32 m_firstFree;
    qmComponentBlock m_block;
};
