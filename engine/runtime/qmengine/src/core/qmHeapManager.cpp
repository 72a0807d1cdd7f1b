/*
 * Heap registry: the debug id reads 0, registering, visiting and dumping do nothing, and name
 * lookup finds no heap.
 */
#include "core/qmHeapManager.h"

u16 qmHeapManager::GetDebugId() { return 0; }
void qmHeapManager::SetDebugId(u16) {}
void qmHeapManager::PushDebugId() {}
void qmHeapManager::PopDebugId() {}
void qmHeapManager::Register(qmHeap*) {}
void qmHeapManager::Unregister(qmHeap*) {}
void qmHeapManager::ForEachHeap(HeapVisitor, void*) {}
qmHeap* qmHeapManager::FindHeap(const char*) { return nullptr; }
void qmHeapManager::DumpAll() {}
