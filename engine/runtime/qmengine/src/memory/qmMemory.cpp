/*
 * Builds the engine's fixed heaps. On the first Init it maps one aligned block from the operating
 * system, carves it at fixed offsets into six heaps whose records sit in static storage, and then
 * starts the engine and fixed-heap sets. The global heap pointers stay null until that carving,
 * and the VRAM and net pointers stay null after it. The rest routes tagged allocation, the network
 * library's allocation hooks and the heap-taking operator new/delete forms to these heaps, with
 * every free going through qmHeap::Free.
 */
#include "memory/qmMemory.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <mutex>
#include <new>

#include "base/qmAssert.h"
#include "memory/frFixedHeaps.h"
#include "memory/qmEngineHeaps.h"

// Null until Init carves the block.
qmHeap* s_miscHeap = nullptr;
qmHeap* g_engineHeap = nullptr;
qmHeap* g_mcpHeap = nullptr;
qmHeap* g_vramHeap = nullptr;
qmHeap* g_soundHeap = nullptr;
qmHeap* g_physicsHeap = nullptr;
qmHeap* g_luaHeap = nullptr;
qmHeap* g_netHeap = nullptr;

namespace {

// The heap records: constructed (empty) on first use and never destroyed, so
// that blocks stay valid until the very end of the process.
alignas(qmHeap) unsigned char s_heapStorage[qmMemory::HEAP_COUNT][sizeof(qmHeap)];

// The function-local static runs the lambda once, thread-safely, so all HEAP_COUNT records exist
// before any index is used. The rows of s_heapStorage are contiguous and each is sizeof(qmHeap)
// long, so &records[i] is the heap built in row i.
qmHeap* Records()
{
    static qmHeap* records = [] {
        qmHeap* first = nullptr;
        for (u32 i = 0; i < qmMemory::HEAP_COUNT; ++i) {
            qmHeap* heap = new (s_heapStorage[i]) qmHeap();
            if (i == 0)
                first = heap;
        }
        return first;
    }();
    return records;
}

struct CarvedHeap {
    u32 index;
    qmHeap** pointer;
    const char* name;
    u32 size;
    u32 offset;
};

// Offsets are back to back: each is the previous offset plus its size. For example, 0x16600000 +
// 0x01500000 = 0x17B00000 for MCP, and Lua ends at 0x19D00000 + 0x00400000 = 0x1A100000, which
// kBlockSize must cover.
const CarvedHeap kCarvedHeaps[] = {
    {qmMemory::kMiscHeap, &s_miscHeap, "Miscellaneous", 0x16600000u, 0x00000000u},
    {qmMemory::kEngineHeap, &g_engineHeap, "Engine", 0x01500000u, 0x16600000u},
    {qmMemory::kMcpHeap, &g_mcpHeap, "MCP", 0x00100000u, 0x17B00000u},
    {qmMemory::kSoundHeap, &g_soundHeap, "Sound", 0x01900000u, 0x17C00000u},
    {qmMemory::kPhysicsHeap, &g_physicsHeap, "Physics", 0x00800000u, 0x19500000u},
    {qmMemory::kLuaHeap, &g_luaHeap, "Lua", 0x00400000u, 0x19D00000u},
};

u8* s_memoryBlock = nullptr;
std::once_flag s_initOnce;
bool s_initialised = false;

// The heaps' block comes straight from the operating system (an anonymous
// mapping, trimmed to its alignment), not from the C runtime: it lives for the
// whole process. Null when the system has no such block to give.
u8* TakeBlockFromSystem(size_t size, size_t align)
{
    // Over-maps by align bytes so an aligned run of size bytes always fits, then unmaps the head
    // below it and the tail past it. With align 0x10000, a mapping at 0x7f0000001000 aligns to
    // 0x7f0000010000, and 0xF000 bytes of head and 0x1000 of tail are returned. The mask needs
    // align to be a power of two.
    const size_t span = size + align;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + align - 1) & ~static_cast<uintptr_t>(align - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    return reinterpret_cast<u8*>(aligned);
}

void InitOnce()
{
    qmHeapPrintf("qmMemory::Init()\n");
    s_memoryBlock = TakeBlockFromSystem(qmMemory::kBlockSize, qmMemory::kBlockAlign);
    // This return counts as done for call_once, so Init does not retry, the heap pointers stay
    // null and IsInitialised stays false.
    if (!s_memoryBlock) {
        QM_ASSERT_TEXT(s_memoryBlock != nullptr, "s_memoryBlock != NULL",
                       "qmMemory::Init(ERROR) : Unable to allocate %dMB", static_cast<int>(qmMemory::kBlockSize >> 20));
        return;
    }
    qmHeap* records = Records();
    // Every pointer is set before any heap is built.
    for (const CarvedHeap& carved : kCarvedHeaps)
        *carved.pointer = &records[carved.index];
    QM_ASSERT(( (uintptr_t)s_miscHeap ) % 8 == 0);
    for (const CarvedHeap& carved : kCarvedHeaps) {
        if (*carved.pointer)
            (*carved.pointer)->InitInPlace(s_memoryBlock + carved.offset, carved.size, carved.name);
    }
    g_netHeap = nullptr;
    g_vramHeap = nullptr;
    // The six carved heaps are built before the engine and fixed-heap sets start.
    s_initialised = true;
    qmEngineHeaps::Init();
    frFixedHeaps::Init();
}

}  // namespace

void qmMemory::Init() { std::call_once(s_initOnce, InitOnce); }

bool qmMemory::IsInitialised() { return s_initialised; }

qmHeap* qmMemory::GetHeap(u32 index)
{
    // Before Init the record returned is an empty heap whose IsInitialised is false.
    if (!(index < qmMemory::HEAP_COUNT)) {
        QM_ASSERT(index < qmMemory::HEAP_COUNT);
        return nullptr;
    }
    return &Records()[index];
}

// ---------------------------------------------------------------- tagged allocation

void* qmHeapNew(size_t size, qmHeap* heap, const char* file, u32 line)
{
    if (!heap) {
        QM_ASSERT(heap);
        return nullptr;
    }
    return heap->AllocDebug(size, file, line);
}

void qmHeapDelete(void* ptr) { qmHeap::Free(ptr); }

void* qmDefaultNew(size_t size)
{
    // After the assert the allocation still goes to the Miscellaneous heap when it exists.
    QM_ASSERT_MSG(false, "new(ERROR) Default new is no longer supported, please use a heap based new\n");
    if (!s_miscHeap)
        return nullptr;
    return s_miscHeap->Alloc(size);
}

// ---------------------------------------------------------------- network library hooks

namespace {
// The net heap is never created: until it is, the network library shares the
// Miscellaneous heap.
qmHeap* NetHeap() { return g_netHeap ? g_netHeap : s_miscHeap; }
}  // namespace

void* qmNetAlloc(size_t size)
{
    qmHeap* heap = NetHeap();
    return heap ? heap->Alloc(size) : nullptr;
}

void* qmNetAllocDebug(size_t size, const char* file, unsigned int line)
{
    qmHeap* heap = NetHeap();
    return heap ? heap->AllocDebug(size, file, line) : nullptr;
}

void* qmNetRealloc(void* ptr, size_t size)
{
    // Allocates from the net heap (the Miscellaneous heap while none exists) and frees the old
    // block from whichever heap owns it.
    qmHeap* heap = NetHeap();
    return heap ? heap->Realloc(ptr, size) : nullptr;
}

void qmNetFree(void* ptr) { qmHeap::Free(ptr); }

void qmNetFreeDebug(void* ptr, const char* file, unsigned int line)
{
    (void)file;
    (void)line;
    qmHeap::Free(ptr);
}

// ---------------------------------------------------------------- placement new

void* operator new(size_t size, qmHeap* heap, const char* file, int line) noexcept
{
    // Being noexcept, these may return null when qmHeapNew refuses; the new-expression then skips
    // the constructor.
    return qmHeapNew(size, heap, file, static_cast<u32>(line));
}

void* operator new[](size_t size, qmHeap* heap, const char* file, int line) noexcept
{
    return qmHeapNew(size, heap, file, static_cast<u32>(line));
}

void operator delete(void* ptr, qmHeap* heap, const char* file, int line) noexcept
{
    (void)heap;
    (void)file;
    (void)line;
    // Used only when a constructor throws in a new-expression that used the matching placement
    // new; Free finds the owner in the block header, so heap, file and line go unused.
    qmHeapDelete(ptr);
}

void operator delete[](void* ptr, qmHeap* heap, const char* file, int line) noexcept
{
    (void)heap;
    (void)file;
    (void)line;
    qmHeapDelete(ptr);
}
