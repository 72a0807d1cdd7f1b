/*
 * Records release callbacks into the release list for the game list index, and checks first that
 * the memory a callback will free came from the expected allocator. Each Check function asserts
 * with the operation's name and returns false, so the caller records nothing.
 */
#include "render/qmRenderReleaseCommands.h"

#include "render/qmRenderDevice.h"

qmRenderCommandList& qmRenderReleaseCommands::GetCurrentList()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    // Without a render device, index 0 is used, so a release is still recorded into a list.
    return qmRenderCommandList::GetReleaseList(device ? device->GetGameListIndex() : 0);
}

void qmRenderReleaseCommands::Record(qmRenderCallback callback, void* object)
{
    GetCurrentList().AddCallback(callback, object);
}

bool qmRenderReleaseCommands::CheckBlock(const void* block, const char* operation)
{
    const bool valid = qmHeap::IsHeapBlock(block);
    QM_ASSERT_MSG(valid, "qmRenderReleaseCommands::%s(ERROR) The object is not a heap block; it is not released\n",
                  operation);
    return valid;
}

bool qmRenderReleaseCommands::CheckArray(const void* items, size_t elementSize, const char* operation)
{
    // Arrays of QM_NEW_ARRAY: the element count sits at the start of the
    // block, in front of the first element.
    const u8* block = static_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
    bool valid = qmHeap::IsHeapBlock(block);
    if (valid) {
        const size_t size = qmHeap::GetAllocSize(block);
        const size_t count = *reinterpret_cast<const size_t*>(block);
        // The stored count must fit the block after the prefix. For example, with a 100-byte
        // block, an 8-byte prefix and 16-byte elements, the count can be at most 5. Checking size
        // against the prefix first keeps the subtraction from wrapping, and an elementSize of 0 is
        // rejected before it is divided by.
        valid = elementSize != 0 && size >= qmMemoryDetail::kArrayPrefix &&
                count <= (size - qmMemoryDetail::kArrayPrefix) / elementSize;
    }
    QM_ASSERT_MSG(valid, "qmRenderReleaseCommands::%s(ERROR) The object is not an array block; it is not released\n",
                  operation);
    return valid;
}

bool qmRenderReleaseCommands::CheckSlot(const void* block, size_t size, const qmSlabAllocatorBase* slab,
                                        const char* operation)
{
    // The object's size must fit one slot, and the block must lie in that slab's memory. A null
    // slab fails.
    const bool valid = slab && size <= slab->GetSlotSize() && slab->IsInHeap(block);
    QM_ASSERT_MSG(valid, "qmRenderReleaseCommands::%s(ERROR) The object is not a slot of its slab; it is not released\n",
                  operation);
    return valid;
}
