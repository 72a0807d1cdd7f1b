/*
 * Hands out and tracks the slots behind Lua entity references. GetReference reuses the slot
 * already watching an entity, or takes one from the free list or the next unused place, and a
 * slot's OnTargetDestroyed sends it back through ReleaseSlot with its generation raised. Free
 * slots form a list linked by index + 1 through m_freeHead and m_nextFree, with 0 meaning the end,
 * so slot 0 can sit in the list.
 */
#include "script/LuaEntityHandles.h"

#include "base/qmSystem.h"
#include "framework/frEntity.h"
#include "framework/qmEntity.h"
#include "memory/qmMemory.h"

LuaEntityHandles& LuaEntityHandles::GetInstance()
{
    static LuaEntityHandles s_instance;
    return s_instance;
}

LuaEntityHandles::LuaEntityHandles() : m_blocks(), m_slotCount(0), m_freeHead(0), m_liveCount(0) {}

LuaEntityHandles::~LuaEntityHandles()
{
    for (Block*& block : m_blocks) {
        if (block)
            QM_DELETE(block);
        block = nullptr;
    }
}

void LuaEntityHandles::Slot::OnTargetDestroyed() { m_owner->ReleaseSlot(this); }

// The generation goes above the 21 index bits and index + 1 below them, so a reference is never 0.
// For example, generation 1 at index 4 packs to 2^21 + 5 = 2097157.
s64 LuaEntityHandles::Pack(const Slot& slot)
{
    return static_cast<s64>((static_cast<u64>(slot.m_generation) << kIndexBits) | (slot.m_index + 1u));
}

LuaEntityHandles::Slot* LuaEntityHandles::FindWatchingSlot(frEntity* entity) const
{
    // Only a Slot owned by this table counts, so other handles on the entity, or another table's
    // slots, never give this table's number.
    for (frEntityHandle* handle = entity->GetWatchingHandles(); handle; handle = handle->GetNext()) {
        Slot* slot = dynamic_cast<Slot*>(handle);
        if (slot && slot->m_owner == this)
            return slot;
    }
    return nullptr;
}

LuaEntityHandles::Slot* LuaEntityHandles::TakeFreeSlot()
{
    if (m_freeHead != 0) {
        Slot* slot = GetSlot(m_freeHead - 1);
        m_freeHead = slot->m_nextFree;
        slot->m_nextFree = 0;
        return slot;
    }
    if (m_slotCount >= kMaxSlots)
        return nullptr;
    // Slot 256 is the first slot of block 1. A block is made only when its first slot is needed,
    // and slots never move after that.
    const u32 blockIndex = m_slotCount / kBlockSize;
    if (!m_blocks[blockIndex]) {
        m_blocks[blockIndex] = QM_NEW(g_engineHeap) Block;
        if (!m_blocks[blockIndex])
            return nullptr;
    }
    Slot* slot = GetSlot(m_slotCount);
    slot->m_owner = this;
    slot->m_index = m_slotCount;
    ++m_slotCount;
    return slot;
}

void LuaEntityHandles::ReleaseSlot(Slot* slot)
{
    if (m_liveCount > 0)
        --m_liveCount;
    // A slot whose generation has run out stays unused: its last number
    // must never name another entity.
    if (slot->m_generation == kMaxGeneration)
        return;
    ++slot->m_generation;
    slot->m_nextFree = m_freeHead;
    m_freeHead = slot->m_index + 1;
}

s64 LuaEntityHandles::GetReference(qmEntity* entity)
{
    frEntity* target = entity ? entity->AsFrEntity() : nullptr;
    if (!target)
        return 0;
    if (Slot* slot = FindWatchingSlot(target))
        return Pack(*slot);
    Slot* slot = TakeFreeSlot();
    if (!slot) {
        qmSystem::DebugPrint("LuaEntityHandles::GetReference(ERROR) No entity reference left for \"%s\"\n",
                             entity->GetName());
        return 0;
    }
    slot->SetTarget(target);
    if (slot->GetTarget() != target) {
        // The entity is being destroyed and takes no new handles.
        slot->m_nextFree = m_freeHead;
        m_freeHead = slot->m_index + 1;
        return 0;
    }
    ++m_liveCount;
    return Pack(*slot);
}
