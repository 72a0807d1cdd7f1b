// qmHeapManager: the list of live heaps and the debug id recorded by every new
// block. Callers that tag a group of allocations do:
//   qmHeapManager::PushDebugId(); qmHeapManager::SetDebugId(id); ...allocate...; qmHeapManager::PopDebugId();
#pragma once

#include "base/qmTypes.h"

class qmHeap;

class qmHeapManager {
public:
    static constexpr u32 kDebugIdStackSize = 32;

    static u16 GetDebugId();
    // 0xffff is reserved for allocator blocks and is refused.
    static void SetDebugId(u16 debugID);
    static void PushDebugId();
    static void PopDebugId();

    // Live heaps, in construction order (heaps register themselves).
    static void Register(qmHeap* heap);
    static void Unregister(qmHeap* heap);
    typedef void (*HeapVisitor)(qmHeap* heap, void* user);
    static void ForEachHeap(HeapVisitor visitor, void* user);
    // The live heap with this name, or null.
    static qmHeap* FindHeap(const char* name);
    // True while heap is registered (no lock: safe from any thread).
    static bool IsLiveHeap(const qmHeap* heap);
    // The innermost live heap whose region holds ptr, or null.
    static qmHeap* FindHeapContaining(const void* ptr);
    // Dumps every live heap that has no parent heap (sub-heaps appear in their parent's dump).
    static void DumpAll();
};
