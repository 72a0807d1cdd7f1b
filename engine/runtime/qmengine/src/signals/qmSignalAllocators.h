// The process-wide allocators of the signal system: one for the connections
// of every signal, one for the signal records of every observer. Both are
// object pools behind the allocator interface; the game's entry installs
// them once at start-up, before any signal is connected:
//
//   qmSignalAllocators::Install(s_miscHeap);
//
// Signals and observers built before that pick the allocators up at their
// first connection.
#pragma once

#include "base/qmTypes.h"
#include "memory/qmScopedAllocator.h"

class qmHeap;

class qmSignalAllocators {
public:
    enum {
        kDefaultConnectionCount = 4096,
        kDefaultObserverRecordCount = 4096,
    };

    // Builds both pools from heap. Runs once per process: later calls do
    // nothing and answer true. False (reported) when a pool cannot be had;
    // nothing is installed then.
    static bool Install(qmHeap* heap, u32 connectionCount = kDefaultConnectionCount,
                        u32 observerRecordCount = kDefaultObserverRecordCount);
    static bool IsInstalled();

    // Null until installed.
    static qmScopedAllocator* GetConnectionAllocator();
    static qmScopedAllocator* GetObserverAllocator();
    // Blocks handed out by each pool.
    static u32 GetConnectionsInUse();
    static u32 GetObserverRecordsInUse();
};
