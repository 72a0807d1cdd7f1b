/*
 * Keeps the signal system's two process-wide object pools, one sized for signal connections and
 * one for observer records, in static storage built by placement new. Install builds both and
 * publishes their pointers only when both pools initialise, so a non-null connection pointer means
 * both exist. Before that, the getters give null and the use counts give 0.
 */
#include "signals/qmSignalAllocators.h"

#include <new>

#include "base/qmAssert.h"
#include "containers/qmObjectPoolScopedAllocator.h"
#include "signals/qmSignal.h"
#include "signals/qmSignalBase.h"

namespace {

// The two allocator objects, one behind the other. They are never destroyed:
// signals that outlive static destruction still give their blocks back.
alignas(qmObjectPoolScopedAllocator) unsigned char s_storage[2][sizeof(qmObjectPoolScopedAllocator)];
qmObjectPoolScopedAllocator* s_pConnectionAllocator = nullptr;
qmObjectPoolScopedAllocator* s_pObserverAllocator = nullptr;

}  // namespace

bool qmSignalAllocators::Install(qmHeap* heap, u32 connectionCount, u32 observerRecordCount)
{
    // The connection pointer doubles as the installed flag.
    if (s_pConnectionAllocator)
        return true;
    QM_ASSERT(heap);
    if (!heap)
        return false;
    // Both objects are built before either Init runs; if the first Init fails, && skips the
    // second.
    qmObjectPoolScopedAllocator* connections = new (s_storage[0]) qmObjectPoolScopedAllocator();
    qmObjectPoolScopedAllocator* records = new (s_storage[1]) qmObjectPoolScopedAllocator();
    const bool ok = connections->Init(heap, qmSignal::kConnectionBlockSize, connectionCount) &&
                    records->Init(heap, qmSignalBase::kRecordBlockSize, observerRecordCount);
    QM_ASSERT_MSG(ok, "%s", "qmSignalAllocators::Install(ERROR) the signal allocators could not be created");
    // On failure both placed objects are destroyed and the pointers stay null, so IsInstalled
    // stays false and a later Install tries again.
    if (!ok) {
        connections->~qmObjectPoolScopedAllocator();
        records->~qmObjectPoolScopedAllocator();
        return false;
    }
    s_pConnectionAllocator = connections;
    s_pObserverAllocator = records;
    return true;
}

bool qmSignalAllocators::IsInstalled()
{
    return s_pConnectionAllocator != nullptr;
}

qmScopedAllocator* qmSignalAllocators::GetConnectionAllocator()
{
    return s_pConnectionAllocator;
}

qmScopedAllocator* qmSignalAllocators::GetObserverAllocator()
{
    return s_pObserverAllocator;
}

u32 qmSignalAllocators::GetConnectionsInUse()
{
    return s_pConnectionAllocator ? s_pConnectionAllocator->GetPool().GetUsedCount() : 0;
}

u32 qmSignalAllocators::GetObserverRecordsInUse()
{
    return s_pObserverAllocator ? s_pObserverAllocator->GetPool().GetUsedCount() : 0;
}
