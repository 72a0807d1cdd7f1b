/*
 * Implements the slab allocator's block setup, its lock-free pop and push, and its usage line.
 * Create allocates the header and slots as one heap block. Init threads every slot into the free
 * chain. Alloc then pops the chain's head and Free pushes a slot back, each by one
 * compare-exchange on the 64-bit state that pairs the head word with the live count. Under
 * AddressSanitizer a free slot's bytes past its chain word are poisoned.
 */
#include "memory/qmSlabAllocator.h"

#include <string.h>

#include "memory/qmHeap.h"

#if defined(BV_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QM_SLAB_ASAN 1
#else
#define QM_SLAB_ASAN 0
#endif

// Under AddressSanitizer a free slot is poisoned behind its chain word (slots
// whose size and place fit the sanitizer's 8-byte granules only).
namespace {
const u32 kChainBytes = 8;

inline void PoisonSlotTail(u8* slot, u32 size)
{
#if QM_SLAB_ASAN
    ASAN_POISON_MEMORY_REGION(slot + kChainBytes, size - kChainBytes);
#else
    (void)slot;
    (void)size;
#endif
}

inline void UnpoisonSlot(u8* slot, u32 size)
{
#if QM_SLAB_ASAN
    ASAN_UNPOISON_MEMORY_REGION(slot, size);
#else
    (void)slot;
    (void)size;
#endif
}
}  // namespace

qmSlabAllocatorBase* qmSlabAllocatorBase::Create(qmHeap* heap, u32 slotSize, u32 slotCount, const char* name)
{
    if (!heap) {
        QM_ASSERT(heap);
        return nullptr;
    }
    u64 bytes = GetBlockSize(slotSize, slotCount);
    // A size past 32 bits is passed as 0xFFFFFFFF rather than being cut down to its low bits.
    void* block = heap->AllocDebug(bytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : bytes, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    // The header is built at the start of the block, and Slots() puts the slots right after it at
    // offset 32.
    qmSlabAllocatorBase* allocator = new (block) qmSlabAllocatorBase();
    allocator->Init(slotSize, slotCount, name);
    // UsagePrinter reads its object as the allocator, which starts at the block's address.
    qmHeap::SetAllocCallback(block, &qmSlabAllocatorBase::UsagePrinter);
    return allocator;
}

void qmSlabAllocatorBase::Destroy(qmSlabAllocatorBase* allocator)
{
    if (!allocator)
        return;
    allocator->~qmSlabAllocatorBase();
    qmHeap::Free(allocator);
}

bool qmSlabAllocatorBase::CanPoisonSlots() const
{
    // For example, 24-byte slots at an 8-aligned base are poisoned from byte 8 to byte 24, while
    // 8-byte or 12-byte slots are never poisoned.
    return m_slotSize % 8 == 0 && m_slotSize > kChainBytes && reinterpret_cast<uintptr_t>(Slots()) % 8 == 0;
}

void qmSlabAllocatorBase::Init(u32 slotSize, u32 slotCount, const char* name)
{
    m_name = name;
    m_slotSize = slotSize;
    m_numSlabs = slotCount;
    m_state = 0;
    if (!(m_numSlabs <= 0xffff)) {
        QM_ASSERT(m_numSlabs <= 0xffff);
        m_numSlabs = 0xffff;  // indices are 16-bit: the extra slots stay unused
    }
    if (!(slotSize >= sizeof( u32 ))) {
        QM_ASSERT(slotSize >= sizeof( u32 ));
        m_numSlabs = 0;  // a slot must hold the free-chain index
    }
    u8* slots = Slots();
    // Slot i stores i+2, the 1-based index of slot i+1, and the last slot stores 0; three slots
    // hold 2, 3 and 0.
    for (u32 i = 0; i < m_numSlabs; ++i) {
        u8* slot = slots + u64(i) * m_slotSize;
        UnpoisonSlot(slot, m_slotSize);
        WriteNext(slot, i + 1 < m_numSlabs ? i + 2 : 0);
        if (CanPoisonSlots())
            PoisonSlotTail(slot, m_slotSize);
    }
    // The head starts at 1 (slot 0, tag 0) with a live count of 0; with no slots it is 0, so Alloc
    // reports out of memory at once.
    State().store(m_numSlabs ? u64(1) : u64(0), std::memory_order_release);
}

u32 qmSlabAllocatorBase::ReadNext(const u8* slot) const
{
    // Alloc may read a slot's word while another thread rewrites it; the exchange then fails, but
    // the read must still see a whole value.
    if (reinterpret_cast<uintptr_t>(slot) % 4 == 0)
        return std::atomic_ref<u32>(*reinterpret_cast<u32*>(const_cast<u8*>(slot))).load(std::memory_order_relaxed);
    u32 next;
    memcpy(&next, slot, sizeof(next));
    return next;
}

void qmSlabAllocatorBase::WriteNext(u8* slot, u32 next) const
{
    if (reinterpret_cast<uintptr_t>(slot) % 4 == 0)
        std::atomic_ref<u32>(*reinterpret_cast<u32*>(slot)).store(next, std::memory_order_relaxed);
    else
        memcpy(slot, &next, sizeof(next));
}

void* qmSlabAllocatorBase::Alloc()
{
    u64 state = State().load(std::memory_order_acquire);
    for (;;) {
        const u32 head = static_cast<u32>(state);
        if ((head & 0xffff) == 0) {
            QM_ASSERT_TEXT(false, "NULL", "qmSlabAllocatorBase::Alloc(ERROR) : OOM [heap : '%s']",
                           m_name ? m_name : "");
            return nullptr;
        }
        u32 index = (head & 0xffff) - 1;
        if (index >= m_numSlabs) {
            // Only a write into a free slot can break the chain like this.
            QM_ASSERT_MSG(index < m_numSlabs, "qmSlabAllocatorBase::Alloc(ERROR) : free chain damaged [heap : '%s']",
                          m_name ? m_name : "");
            return nullptr;
        }
        u8* slot = Slots() + u64(index) * m_slotSize;
        u32 next = ReadNext(slot) & 0xffff;
        // The tag in bits 16..31 rises with each pop, so a head that was popped and pushed back in
        // between no longer matches; head 0x00050003 with next 7 becomes 0x00060007.
        u32 newHead = ((((head >> 16) + 1) & 0xffff) << 16) | next;
        u64 newState = ((state >> 32) + 1) << 32 | newHead;
        if (State().compare_exchange_strong(state, newState, std::memory_order_acq_rel, std::memory_order_acquire)) {
            UnpoisonSlot(slot, m_slotSize);
            return slot;
        }
    }
}

s64 qmSlabAllocatorBase::SlotIndex(const void* ptr) const
{
    const u8* p = static_cast<const u8*>(ptr);
    const u8* slots = Slots();
    if (p < slots || m_slotSize == 0)
        return -1;
    const u64 offset = static_cast<u64>(p - slots);
    if (offset >= u64(m_slotSize) * m_numSlabs)
        return -1;
    // Slabs are small: the 32-bit division is the common case.
    const u64 index = offset <= 0xFFFFFFFFu ? static_cast<u32>(offset) / m_slotSize : offset / m_slotSize;
    // A pointer inside a slot but not at its start is refused: with 16-byte slots, offset 40 gives
    // index 2, and 2*16 is not 40.
    return index * m_slotSize == offset ? static_cast<s64>(index) : -1;
}

bool qmSlabAllocatorBase::IsInHeap(const void* ptr) const { return SlotIndex(ptr) >= 0; }

void qmSlabAllocatorBase::Free(void* ptr)
{
    const s64 slotIndex = SlotIndex(ptr);
    if (slotIndex < 0) {
        QM_ASSERT(IsInHeap( ptr ));
        return;
    }
    u8* slot = static_cast<u8*>(ptr);
    const u32 index = static_cast<u32>(slotIndex);
    // Poisoning happens before the push because once the exchange succeeds another thread may pop
    // and unpoison the slot.
    if (CanPoisonSlots())
        PoisonSlotTail(slot, m_slotSize);
    u64 state = State().load(std::memory_order_acquire);
    for (;;) {
        const u32 head = static_cast<u32>(state);
        // The chain word is rewritten on every retry, since the head it links to may have changed;
        // slot 4 pushed over 0x00060007 gives 0x00070005.
        WriteNext(slot, head & 0xffff);
        u32 newHead = ((((head >> 16) + 1) & 0xffff) << 16) | (index + 1);
        u64 newState = ((state >> 32) - 1) << 32 | newHead;
        if (State().compare_exchange_strong(state, newState, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
}

void qmSlabAllocatorBase::UsagePrinter(void* object, const char* indent)
{
    const qmSlabAllocatorBase* slab = static_cast<const qmSlabAllocatorBase*>(object);
    u32 live = slab->GetLiveCount();
    u32 total = slab->GetNumSlabs();
    qmHeapPrintf("%s  %s %u / %u [%.2f%%]\n", indent ? indent : "", slab->GetName() ? slab->GetName() : "", live, total,
                 total ? 100.0 * live / total : 0.0);
}
