/*
 * Creates the gameplay framework's two slab heaps from g_engineHeap the first time Init runs while
 * that heap exists. Until then both pointers stay null.
 */
#include "memory/frFixedHeaps.h"

#include "memory/qmMemory.h"

qmSlabAllocatorBase* frFixedHeaps::s_spawnPoints = nullptr;
qmSlabAllocatorBase* frFixedHeaps::s_staticMeshes = nullptr;

namespace {
bool s_fixedHeapsBuilt = false;
}

void frFixedHeaps::Init()
{
    if (s_fixedHeapsBuilt || !g_engineHeap)
        return;
    s_fixedHeapsBuilt = true;
    s_spawnPoints = qmSlabAllocatorBase::Create(g_engineHeap, 152, 3072, "Spawn Points");
    s_staticMeshes = qmSlabAllocatorBase::Create(g_engineHeap, 216, 4096, "Static Meshes");
}
