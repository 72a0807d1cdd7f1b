/*
 * Global heap pointers, all null at start, and the allocation entry points: every allocation
 * answers null and every free does nothing. The heap-taking operator new forms route to qmHeapNew,
 * passing the line as u32.
 */
#include "core/qmMemory.h"

qmHeap* s_miscHeap = nullptr;
qmHeap* g_engineHeap = nullptr;
qmHeap* g_mcpHeap = nullptr;
qmHeap* g_vramHeap = nullptr;
qmHeap* g_soundHeap = nullptr;
qmHeap* g_physicsHeap = nullptr;
qmHeap* g_luaHeap = nullptr;
qmHeap* g_netHeap = nullptr;

void qmMemory::Init() {}
bool qmMemory::IsInitialised() { return false; }
qmHeap* qmMemory::GetHeap(u32) { return nullptr; }
void* qmHeapNew(size_t, qmHeap*, const char*, u32) { return nullptr; }
void qmHeapDelete(void*) {}
void* qmDefaultNew(size_t) { return nullptr; }
void* qmNetAlloc(size_t) { return nullptr; }
void* qmNetAllocDebug(size_t, const char*, unsigned int) { return nullptr; }
void* qmNetRealloc(void*, size_t) { return nullptr; }
void qmNetFree(void*) {}
void qmNetFreeDebug(void*, const char*, unsigned int) {}
// Being noexcept, a null answer makes the new-expression skip the constructor and yield null; the
// matching operator delete runs only when a constructor throws.
void* operator new(size_t size, qmHeap* heap, const char* file, int line) noexcept { return qmHeapNew(size, heap, file, (u32)line); }
void* operator new[](size_t size, qmHeap* heap, const char* file, int line) noexcept { return qmHeapNew(size, heap, file, (u32)line); }
void operator delete(void* ptr, qmHeap*, const char*, int) noexcept { qmHeapDelete(ptr); }
void operator delete[](void* ptr, qmHeap*, const char*, int) noexcept { qmHeapDelete(ptr); }
