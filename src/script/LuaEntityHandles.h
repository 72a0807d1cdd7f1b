// LuaEntityHandles: the numbers that stand for entities in Lua. A script
// never holds an address: an entity reference is a handle, a slot index and
// that slot's generation packed into one integer below 2^53 (exact in a Lua
// number), and 0 stands for no entity.
//
// - GetReference gives a live gameplay entity (frEntity) a slot the first
//   time and the same number for as long as it lives. The slot watches the
//   entity through an frEntityHandle: when the entity is destroyed the slot
//   is freed and its generation moves on, so the old number resolves to
//   nothing from then on, and a later entity in the slot gets a new number.
// - Resolve checks every number it is given: not an integer, out of range,
//   a free slot or another generation all give null, so a stale or made-up
//   number is never used as an address.
// - A plain qmEntity (no destruction notice) gets no reference (0).
//
// Slots come in blocks of kBlockSize from the Engine heap and never move;
// a slot whose generation has run out is retired. One table for the
// process (GetInstance); more may be made (tests).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "framework/frEntityHandle.h"

class LuaEntityHandles {
public:
    static constexpr u32 kBlockSize = 256;
    static constexpr u32 kMaxBlocks = 4096;
    static constexpr u32 kMaxSlots = kBlockSize * kMaxBlocks;  // 2^20
    // Low bits: slot index + 1; the generation above them.
    static constexpr u32 kIndexBits = 21;
    static constexpr u32 kMaxGeneration = 0xFFFFFFFFu;

    static LuaEntityHandles& GetInstance();

    LuaEntityHandles();
    // Leaves every watched entity and frees the blocks.
    ~LuaEntityHandles();
    LuaEntityHandles(const LuaEntityHandles&) = delete;
    LuaEntityHandles& operator=(const LuaEntityHandles&) = delete;

    // The entity's reference, or 0 (null, not an frEntity, being destroyed,
    // or no slot left: reported).
    s64 GetReference(qmEntity* entity);
    // The live entity of a reference, or null.
    qmEntity* Resolve(s64 reference) const
    {
        if (reference <= 0)
            return nullptr;
        const u64 bits = static_cast<u64>(reference);
        const u64 indexPlusOne = bits & ((u64(1) << kIndexBits) - 1u);
        const u64 generation = bits >> kIndexBits;
        if (indexPlusOne == 0 || indexPlusOne > m_slotCount || generation == 0 || generation > kMaxGeneration)
            return nullptr;
        const Slot* slot = GetSlot(static_cast<u32>(indexPlusOne - 1));
        return slot->m_generation == generation ? slot->GetTarget() : nullptr;
    }
    // Resolve for a Lua number: only an exact integer in 1 .. 2^53 - 1 can
    // name an entity.
    qmEntity* ResolveNumber(f64 number) const
    {
        // 2^53: the first integer a double no longer tells from its neighbour.
        if (!(number >= 1.0 && number < 9007199254740992.0))
            return nullptr;
        const s64 reference = static_cast<s64>(number);
        return static_cast<f64>(reference) == number ? Resolve(reference) : nullptr;
    }

    // Slots watching an entity now.
    u32 GetLiveCount() const { return m_liveCount; }

private:
    struct Slot : public frEntityHandle {
        LuaEntityHandles* m_owner = nullptr;
        u32 m_index = 0;
        u32 m_generation = 1;
        u32 m_nextFree = 0;  // index + 1 of the next free slot, 0 at the end
        void OnTargetDestroyed() override;
    };
    struct Block {
        Slot m_slots[kBlockSize];
    };

    Slot* GetSlot(u32 index) const { return &m_blocks[index / kBlockSize]->m_slots[index % kBlockSize]; }
    Slot* FindWatchingSlot(frEntity* entity) const;
    Slot* TakeFreeSlot();
    void ReleaseSlot(Slot* slot);
    static s64 Pack(const Slot& slot);

    Block* m_blocks[kMaxBlocks];
    u32 m_slotCount;  // slots made so far (the blocks' used part)
    u32 m_freeHead;   // index + 1 of the first free slot, 0 for none
    u32 m_liveCount;
};
