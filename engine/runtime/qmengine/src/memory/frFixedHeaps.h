// The gameplay framework's slab heaps, created from the Engine heap right
// after the engine slab heaps. Slots are twice the 32-bit object sizes (76
// and 108 bytes), rounded to 8 bytes.
#pragma once

#include "memory/qmSlabAllocator.h"

class frFixedHeaps {
public:
    // Builds "Spawn Points" and "Static Meshes" (once; later calls do nothing).
    static void Init();

    static qmSlabAllocatorBase* s_spawnPoints;
    static qmSlabAllocatorBase* s_staticMeshes;
};
