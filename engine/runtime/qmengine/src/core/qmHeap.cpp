/*
 * Heap interface whose entry points here do no work: allocations and reallocation answer null,
 * Free and the naming, callback, dump and usage calls leave memory untouched, and lookups answer
 * null or 0. Constructors and both Init calls only record the name, and the Init calls answer
 * false.
 */
#include "core/qmHeap.h"

#include <stdlib.h>

qmHeap::qmHeap() {}
qmHeap::qmHeap(u32, const char* name, u32) { m_name = name; }
qmHeap::~qmHeap() {}
bool qmHeap::InitInPlace(void*, u32, const char* name) { m_name = name; return false; }
bool qmHeap::InitSubHeap(qmHeap*, u32, const char* name, bool) { m_name = name; return false; }
// Any allocator that asks this heap for memory must cope with a null answer, since every
// allocation variant here returns one.
void* qmHeap::Alloc(size_t) { return nullptr; }
void* qmHeap::AllocFromTop(size_t) { return nullptr; }
void* qmHeap::AllocAligned(size_t, u32) { return nullptr; }
void* qmHeap::AllocAlignedFromTop(size_t, u32) { return nullptr; }
void* qmHeap::AllocDebug(size_t, const char*, u32) { return nullptr; }
void* qmHeap::AllocFromTopDebug(size_t, const char*, u32) { return nullptr; }
void* qmHeap::AllocAlignedDebug(size_t, u32, const char*, u32) { return nullptr; }
void* qmHeap::AllocAlignedFromTopDebug(size_t, u32, const char*, u32) { return nullptr; }
void* qmHeap::Realloc(void*, size_t) { return nullptr; }
void qmHeap::Free(void*) {}
void* qmHeap::SetAllocName(void* ptr, const char*) { return ptr; }
void qmHeap::SetAllocDescription(void*, const char*) {}
void qmHeap::SetAllocCallback(void*, qmHeapUsagePrinter) {}
void qmHeap::Dump(const char*) {}
void qmHeap::DumpUsage(void*, const char*) {}
void qmHeap::GetUsageBars(u32*, u32*, u32, u32*, u32*, u32*) {}
qmHeapAllocHeader* qmHeap::GetHeader(const void*) { return nullptr; }
qmHeap* qmHeap::GetOwner(const void*) { return nullptr; }
u32 qmHeap::GetAllocSize(const void*) { return 0; }
void qmHeapPrintf(const char*, ...) {}
