#include "memory/frFixedHeaps.h"

#include "memory/qmMemory.h"

qmSlabAllocatorBase* frFixedHeaps::s_spawnPoints = nullptr;
qmSlabAllocatorBase* frFixedHeaps::s_staticMeshes = nullptr;

namespace {
bool s_built = false;
}

void frFixedHeaps::Init()
{
    if (s_built || !g_engineHeap)
        return;
    s_built = true;
    s_spawnPoints = qmSlabAllocatorBase::Create(g_engineHeap, 152, 3072, "Spawn Points");
    s_staticMeshes = qmSlabAllocatorBase::Create(g_engineHeap, 216, 4096, "Static Meshes");
}
