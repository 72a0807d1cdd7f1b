// PauseHeap: the heap of menu and pause-screen data (the leaderboard manager
// and the menu windows allocate from it), a block of the Miscellaneous heap
// set up once at start and torn down at exit.
//
// Render allocations made from it are bracketed: while the pause heap is the
// top of the heap stack, blocks made between BeginRenderAllocation and
// EndRenderAllocation carry the debug id kRenderDebugId, so heap dumps tell
// them apart.
//
// Misuse (a second Init, Shutdown without a heap, a nested Begin, an End
// without a Begin) is reported and changes nothing. Game thread only.
#pragma once

#include "base/qmTypes.h"

class qmHeap;

class PauseHeap {
public:
    static constexpr u32 kDefaultSize = 204800;
    static constexpr u32 kBufferAlignment = 1024;
    static constexpr u16 kRenderDebugId = 4095;

    // Carves size bytes (aligned to 1,024) from the Miscellaneous heap and
    // builds the heap "Pause heap" in them. False (reported) when the block
    // or the heap cannot be had, or when the heap exists already.
    static bool Init(u32 size);
    static void Shutdown();

    static void BeginRenderAllocation();
    static void EndRenderAllocation();

    static qmHeap* s_pHeap;
    static void* s_pHeapBuffer;
    static bool g_bRenderAllocationStarted;

private:
    // The debug id BeginRenderAllocation replaced, and whether it did.
    static u16 s_savedDebugId;
    static bool s_bDebugIdReplaced;
};
