// Slab allocators: one heap block holding a 32-byte header and a fixed number
// of equal slots. Alloc and Free are lock-free: one compare-exchange on a
// 32-bit head word that packs the 1-based index of the first free slot (low
// 16 bits) and a tag that grows with every pop and push (high 16 bits), so a
// stale head fails the exchange. A free slot's first 32-bit word holds the
// 1-based index of the next free slot (0 ends the chain).
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "win32/Sync.h"

class qmHeap;

class qmSlabAllocatorBase {
public:
    static constexpr u32 kHeaderSize = 32;
    static constexpr u32 kMaxSlabs = 0xffff;

    // Allocates an allocator with its slots as one block of heap, initialises
    // it and gives the block the slab usage printer, so the heap's dump shows
    // one usage line for it. Null when the heap is out of memory.
    static qmSlabAllocatorBase* Create(qmHeap* heap, u32 slotSize, u32 slotCount, const char* name);
    // Frees an allocator made by Create (its slots go with it).
    static void Destroy(qmSlabAllocatorBase* allocator);
    // Bytes of the block that holds an allocator of slotCount slots of slotSize.
    static u64 GetBlockSize(u32 slotSize, u32 slotCount) { return kHeaderSize + u64(slotSize) * slotCount; }

    // Sets up the slots that follow this header (the caller sized the block).
    void Init(u32 slotSize, u32 slotCount, const char* name);
    // A free slot, or null (reported) when every slot is in use.
    void* Alloc();
    // Hands a slot back; a pointer that is not a slot of this allocator is reported and ignored.
    void Free(void* ptr);
    bool IsInHeap(const void* ptr) const;

    // The usage line: "<indent>  <name> <live> / <slots> [<percent>%]".
    static void UsagePrinter(void* object, const char* indent);

    u32 GetLiveCount() const { return static_cast<u32>(State().load(std::memory_order_relaxed) >> 32); }
    u32 GetNumSlabs() const { return m_numSlabs; }
    u32 GetSlotSize() const { return m_slotSize; }
    const char* GetName() const { return m_name; }
    u32 GetHeadWord() const { return static_cast<u32>(State().load(std::memory_order_acquire)); }

private:
    u8* Slots() const { return const_cast<u8*>(reinterpret_cast<const u8*>(this)) + kHeaderSize; }
    // The header's layout is fixed, so the state word is a plain u64 reached through std::atomic_ref.
    std::atomic_ref<u64> State() const { return std::atomic_ref<u64>(const_cast<u64&>(m_state)); }
    // Index of the slot at ptr, or -1 when ptr is not a slot of this allocator.
    s64 SlotIndex(const void* ptr) const;
    u32 ReadNext(const u8* slot) const;
    void WriteNext(u8* slot, u32 next) const;
    bool CanPoisonSlots() const;

    // The head word (low half) and the live count (high half) change together
    // in one compare-exchange, so a pop or push costs one atomic operation.
    u64 m_state = 0;
    u32 m_numSlabs = 0;
    u32 m_slotSize = 0;
    const char* m_name = nullptr;
    u8 m_pad[kHeaderSize - sizeof(u64) - 2 * sizeof(u32) - sizeof(const char*)] = {};
};
static_assert(sizeof(qmSlabAllocatorBase) == qmSlabAllocatorBase::kHeaderSize, "slab header is 32 bytes");

// Typed use of a slab allocator: objects are constructed in a slot and
// destroyed back into it.
template <typename T>
class qmSlabAllocator : public qmSlabAllocatorBase {
public:
    template <typename... Args>
    T* New(Args&&... args)
    {
        if (!(sizeof( T ) <= GetSlotSize())) {
            QM_ASSERT(sizeof( T ) <= GetSlotSize());
            return nullptr;
        }
        void* slot = Alloc();
        return slot ? new (slot) T(std::forward<Args>(args)...) : nullptr;
    }
    void Delete(T* object)
    {
        if (!object)
            return;
        object->~T();
        Free(object);
    }
};
