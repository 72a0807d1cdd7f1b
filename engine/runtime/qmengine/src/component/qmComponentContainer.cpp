/*
 * Implements the cell storage behind every component container. Add and Remove run the checks,
 * store or take the pointer, set or clear the owner, fire the dock hooks and adjust the caller's
 * count. Cells are addressed by one index across the chain. m_firstFree is kept at the lowest
 * empty cell, so Store fills holes left by Take before it uses later cells. GetBlock allocates
 * blocks on demand when an index passes the end of the chain. Clear deletes the owned components
 * and drops every block except the embedded one.
 */
#include "component/qmComponentContainer.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

// The base container has no children, so both lookups answer null.
qmComponentContainer* qmComponentContainer::FindChildById(s32, bool)
{
    return nullptr;
}

const qmComponentContainer* qmComponentContainer::FindChildById(s32, bool) const
{
    return nullptr;
}

qmComponentContainer::~qmComponentContainer() {}

qmComponentBlock::qmComponentBlock() : m_pNext(nullptr)
{
    for (u32 i = 0; i < kCellCount; ++i) {
        m_components[i] = nullptr;
        // An empty cell starts with its owned byte at 1. Clear and OpenFront also reset it to 1,
        // while Take leaves it at 0.
        m_owned[i] = 1;
    }
}

qmComponentCells::qmComponentCells() : m_firstFree(0) {}

qmComponentCells::~qmComponentCells()
{
    // Only the chained blocks are freed; the embedded block is part of this object, and the
    // components are not touched.
    qmComponentBlock* block = m_block.m_pNext;
    while (block) {
        qmComponentBlock* next = block->m_pNext;
        QM_DELETE(block);
        block = next;
    }
    m_block.m_pNext = nullptr;
}

bool qmComponentCells::CanAdd(const qmComponentContainer* container, const qmComponent* component) const
{
    if (!component)
        return false;
    // A component held by two containers would be updated by both and deleted twice.
    const bool ownerOk = component->GetOwner() == nullptr || component->GetOwner() == container;
    QM_ASSERT_TEXT(ownerOk, "component->GetOwner() == NULL || component->GetOwner() == this", "%s",
                   "qmComponentContainer::AddComponent(ERROR) : the component belongs to another container");
    if (!ownerOk)
        return false;
    const bool held = Holds(component);
    QM_ASSERT_TEXT(!held, "! HoldsComponent(component)", "%s",
                   "qmComponentContainer::AddComponent(ERROR) : the component is already held by this container");
    return !held;
}

bool qmComponentCells::Add(qmComponentContainer* container, qmComponent* component, bool owned, u32& numComponents)
{
    if (!CanAdd(container, component))
        return false;
    if (!Store(component, owned))
        return false;
    // The owner is set before OnDock so the hook can already reach its container, and the count
    // rises only after storage has succeeded.
    component->SetOwner(container);
    component->OnDock();
    ++numComponents;
    return true;
}

bool qmComponentCells::Remove(qmComponent* component, u32& numComponents)
{
    // Take runs first, so a component this container does not hold is neither undocked nor has its
    // owner cleared; OnUndock still sees the owner.
    if (!component || !Take(component))
        return false;
    component->OnUndock();
    component->SetOwner(nullptr);
    QM_ASSERT(numComponents != 0);
    if (numComponents != 0)
        --numComponents;
    return true;
}

qmComponentBlock* qmComponentCells::GetBlock(u32 index, bool grow)
{
    // Walks index links from the embedded block. With grow set, each missing block is allocated on
    // the way, so asking for block 2 of a one-block chain allocates two blocks.
    qmComponentBlock* block = &m_block;
    for (u32 i = 0; i < index; ++i) {
        if (!block->m_pNext) {
            if (!grow)
                return nullptr;
            block->m_pNext = QM_NEW_TOP qmComponentBlock();
            if (!block->m_pNext)
                return nullptr;
        }
        block = block->m_pNext;
    }
    return block;
}

const qmComponentBlock* qmComponentCells::GetBlock(u32 index) const
{
    const qmComponentBlock* block = &m_block;
    for (u32 i = 0; i < index && block; ++i)
        block = block->m_pNext;
    return block;
}

void qmComponentCells::AdvanceFirstFree()
{
    // Starts one past the cell just filled and scans for the next empty one. When the scan runs
    // off the last block, block becomes null and n stops at 7 x blocks. Example: with one block
    // and cells 0 to 5 full, filling cell 6 leaves m_firstFree at 7, and the next Store allocates
    // block 1.
    u32 n = m_firstFree + 1;
    const qmComponentBlock* block = GetBlock(n / qmComponentBlock::kCellCount);
    while (block && block->m_components[n % qmComponentBlock::kCellCount]) {
        ++n;
        if (n % qmComponentBlock::kCellCount == 0)
            block = block->m_pNext;
    }
    m_firstFree = n;
}

bool qmComponentCells::Store(qmComponent* component, bool owned)
{
    // m_firstFree is always the lowest empty cell, so the component lands there and the free index
    // then moves to the next empty cell above it.
    qmComponentBlock* block = GetBlock(m_firstFree / qmComponentBlock::kCellCount, true);
    if (!block)
        return false;
    const u32 pos = m_firstFree % qmComponentBlock::kCellCount;
    block->m_components[pos] = component;
    block->m_owned[pos] = owned ? 1 : 0;
    AdvanceFirstFree();
    return true;
}

bool qmComponentCells::Take(const qmComponent* component)
{
    if (!component)
        return false;
    // n is the chain-wide number of the cell at pos; it lowers m_firstFree when the emptied cell
    // lies below it. Only the first matching cell is emptied.
    u32 n = 0;
    for (qmComponentBlock* block = &m_block; block; block = block->m_pNext) {
        for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos, ++n) {
            if (block->m_components[pos] == component) {
                if (n < m_firstFree)
                    m_firstFree = n;
                block->m_components[pos] = nullptr;
                block->m_owned[pos] = 0;
                return true;
            }
        }
    }
    return false;
}

bool qmComponentCells::Holds(const qmComponent* component) const
{
    for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext)
        for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos)
            if (block->m_components[pos] == component)
                return true;
    return false;
}

bool qmComponentCells::OpenFront()
{
    if (m_firstFree == 0)
        return true;
    // The empty cell at the first free index absorbs the shift; past the end
    // of a full chain it lies in a new block.
    if (!GetBlock(m_firstFree / qmComponentBlock::kCellCount, true))
        return false;
    // Copies cell n-1 into cell n from the first free cell downward, so nothing is overwritten
    // before it has moved. Example: with cells 0 to 2 full and m_firstFree at 3, cells 0, 1 and 2
    // move to 1, 2 and 3, and cell 0 is left empty. Cells above 3 keep their place.
    for (u32 n = m_firstFree; n > 0; --n) {
        qmComponentBlock* to = GetBlock(n / qmComponentBlock::kCellCount, false);
        qmComponentBlock* from = GetBlock((n - 1) / qmComponentBlock::kCellCount, false);
        const u32 toPos = n % qmComponentBlock::kCellCount;
        const u32 fromPos = (n - 1) % qmComponentBlock::kCellCount;
        to->m_components[toPos] = from->m_components[fromPos];
        to->m_owned[toPos] = from->m_owned[fromPos];
    }
    m_block.m_components[0] = nullptr;
    m_block.m_owned[0] = 1;
    m_firstFree = 0;
    return true;
}

void qmComponentCells::Clear()
{
    // A component's destructor may add or remove components of this
    // container; pass again until every cell stays empty.
    bool any = true;
    while (any) {
        any = false;
        for (qmComponentBlock* block = &m_block; block; block = block->m_pNext) {
            for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos) {
                qmComponent* component = block->m_components[pos];
                if (!component)
                    continue;
                any = true;
                // The cell is emptied before the delete, so a destructor that re-enters this
                // container finds the cell free and cannot reach the deleted component.
                const bool owned = block->m_owned[pos] != 0;
                block->m_components[pos] = nullptr;
                block->m_owned[pos] = 1;
                if (owned)
                    QM_DELETE(component);
            }
        }
    }
    qmComponentBlock* block = m_block.m_pNext;
    while (block) {
        qmComponentBlock* next = block->m_pNext;
        QM_DELETE(block);
        block = next;
    }
    m_block.m_pNext = nullptr;
    m_firstFree = 0;
}

bool qmComponentCells::Matches(const qmComponent* component, qmComponentTypeId id, s32 subId, MatchMode mode)
{
    // An empty cell or a null id never matches, and subId -1 accepts any sub-identity.
    if (!component || !id)
        return false;
    const bool typeOk = mode == kMatch_IsType ? component->IsType(id) : component->GetTypeId() == id;
    return typeOk && (subId == -1 || component->GetSubId() == subId);
}

qmComponent* qmComponentCells::Find(qmComponentTypeId id, s32 subId, MatchMode mode) const
{
    if (!id)
        return nullptr;
    for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext)
        for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos)
            if (Matches(block->m_components[pos], id, subId, mode))
                return block->m_components[pos];
    return nullptr;
}

u32 qmComponentCells::FindAll(qmComponent** out, u32 max, qmComponentTypeId id, s32 subId, MatchMode mode) const
{
    if (!out || !id || max == 0)
        return 0;
    u32 count = 0;
    for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext) {
        for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos) {
            if (Matches(block->m_components[pos], id, subId, mode)) {
                // Stops as soon as max entries are written, so out never needs more than max
                // slots.
                out[count++] = block->m_components[pos];
                if (count == max)
                    return count;
            }
        }
    }
    return count;
}

void qmComponentCells::UpdateAll(f32 seconds) const
{
    // Cells are read as the pass reaches them. A component added during the pass into a later cell
    // is updated in the same pass, and one removed before its cell is reached is not.
    for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext)
        for (u32 pos = 0; pos < qmComponentBlock::kCellCount; ++pos)
            if (qmComponent* component = block->m_components[pos])
                component->Update(seconds);
}

// The embedded block is counted too, so the result is at least 1.
u32 qmComponentCells::GetBlockCount() const
{
    u32 count = 0;
    for (const qmComponentBlock* block = &m_block; block; block = block->m_pNext)
        ++count;
    return count;
}

qmComponent* qmComponentCells::GetCell(u32 n) const
{
    const qmComponentBlock* block = GetBlock(n / qmComponentBlock::kCellCount);
    return block ? block->m_components[n % qmComponentBlock::kCellCount] : nullptr;
}

bool qmComponentCells::IsCellOwned(u32 n) const
{
    const qmComponentBlock* block = GetBlock(n / qmComponentBlock::kCellCount);
    return block && block->m_owned[n % qmComponentBlock::kCellCount] != 0;
}
