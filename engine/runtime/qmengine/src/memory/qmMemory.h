// Engine memory: one large block carved into named heaps at start-up, and the
// tagged-allocation convention (every allocation names a heap, a source file
// and a line).
//
//   Foo* foo = QM_NEW(g_engineHeap) Foo(args);     // construct in a heap
//   Foo* bar = QM_NEW_TOP Foo(args);               // heap on top of the heap stack
//   QM_DELETE(foo);                                // destroy and free
//   void* raw = QM_ALLOC(g_engineHeap, 256);       // raw block
//   QM_FREE(raw);
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "base/qmTypes.h"
#include "memory/qmHeap.h"

class qmMemory {
public:
    static constexpr u32 HEAP_COUNT = 8;
    // Index of each named heap in the heap table.
    enum HeapIndex : u32 {
        kMiscHeap = 0,
        kEngineHeap = 1,
        kMcpHeap = 2,
        kVramHeap = 3,
        kSoundHeap = 4,
        kPhysicsHeap = 5,
        kLuaHeap = 6,
        kNetHeap = 7,
    };
    // Size of the carved block and its alignment.
    static constexpr u32 kBlockSize = 0x1A100000u;
    static constexpr u32 kBlockAlign = 0x100000u;

    // Takes the block and builds the carved heaps, the engine slab heaps and
    // the framework's fixed heaps. Runs once per process; later calls do nothing.
    static void Init();
    static bool IsInitialised();
    // Heap record of the table (null and an assertion for index >= HEAP_COUNT).
    // Slots without a carved heap hold an empty heap; the render device
    // creates the VRAM heap in its slot:
    //   g_vramHeap = new (qmMemory::GetHeap(qmMemory::kVramHeap)) qmHeap(0xF900000, "VRAM", 1024);
    static qmHeap* GetHeap(u32 index);
};

// Named heaps (null until created; g_vramHeap is created by the render
// device in slot 3, g_netHeap is never created).
extern qmHeap* s_miscHeap;
extern qmHeap* g_engineHeap;
extern qmHeap* g_mcpHeap;
extern qmHeap* g_vramHeap;
extern qmHeap* g_soundHeap;
extern qmHeap* g_physicsHeap;
extern qmHeap* g_luaHeap;
extern qmHeap* g_netHeap;

// Tagged allocation: allocates size bytes from heap, recording file and line.
void* qmHeapNew(size_t size, qmHeap* heap, const char* file, u32 line);
// Frees a block of any heap; null is ignored.
void qmHeapDelete(void* ptr);
// Allocation without a heap: reports that a heap must be named, then
// allocates from the Miscellaneous heap.
void* qmDefaultNew(size_t size);
// The heap on top of the heap stack (see qmHeapStack).
qmHeap* qmGetCurrentHeap();

// Allocation hooks of the network library: allocate and reallocate use the net
// heap, or the Miscellaneous heap while there is no net heap.
void* qmNetAlloc(size_t size);
void* qmNetAllocDebug(size_t size, const char* file, unsigned int line);
void* qmNetRealloc(void* ptr, size_t size);
void qmNetFree(void* ptr);
void qmNetFreeDebug(void* ptr, const char* file, unsigned int line);

// Placement form of new used at every allocation site. Returns null (and the
// object is not constructed) when the heap reports a failure.
void* operator new(size_t size, qmHeap* heap, const char* file, int line) noexcept;
void* operator new[](size_t size, qmHeap* heap, const char* file, int line) noexcept;
void operator delete(void* ptr, qmHeap* heap, const char* file, int line) noexcept;
void operator delete[](void* ptr, qmHeap* heap, const char* file, int line) noexcept;

// Destroys an object made with QM_NEW and frees its block (null is ignored).
template <typename T>
inline void qmDelete(T* object)
{
    if (!object)
        return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    else
        block = const_cast<void*>(static_cast<const void*>(object));
    object->~T();
    qmHeapDelete(block);
}

// Arrays: the element count is kept in front of the elements.
namespace qmMemoryDetail {
static constexpr size_t kArrayPrefix = 32;
}
template <typename T>
inline T* qmNewArray(qmHeap* heap, size_t count, const char* file, u32 line)
{
    static_assert(alignof(T) <= qmMemoryDetail::kArrayPrefix, "over-aligned array element");
    if (count > (static_cast<size_t>(0xFFFFFFFFu) - qmMemoryDetail::kArrayPrefix) / sizeof(T))
        count = static_cast<size_t>(0xFFFFFFFFu); // reported by the heap as out of memory
    u8* block = static_cast<u8*>(qmHeapNew(qmMemoryDetail::kArrayPrefix + count * sizeof(T), heap, file, line));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = count;
    T* items = reinterpret_cast<T*>(block + qmMemoryDetail::kArrayPrefix);
    for (size_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}
template <typename T>
inline void qmDeleteArray(T* items)
{
    if (!items)
        return;
    u8* block = reinterpret_cast<u8*>(items) - qmMemoryDetail::kArrayPrefix;
    size_t count = *reinterpret_cast<size_t*>(block);
    for (size_t i = count; i > 0; --i)
        items[i - 1].~T();
    qmHeapDelete(block);
}

#define QM_NEW(heap) new ((heap), __FILE__, __LINE__)
#define QM_NEW_TOP QM_NEW(qmGetCurrentHeap())
#define QM_DELETE(object) qmDelete(object)
#define QM_NEW_ARRAY(heap, T, count) qmNewArray<T>((heap), (count), __FILE__, __LINE__)
#define QM_DELETE_ARRAY(items) qmDeleteArray(items)
#define QM_ALLOC(heap, size) (heap)->AllocDebug((size), __FILE__, __LINE__)
#define QM_ALLOC_ALIGNED(heap, size, align) (heap)->AllocAlignedDebug((size), (align), __FILE__, __LINE__)
#define QM_ALLOC_FROM_TOP(heap, size) (heap)->AllocFromTopDebug((size), __FILE__, __LINE__)
#define QM_FREE(ptr) qmHeap::Free(ptr)
