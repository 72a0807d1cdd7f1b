#include "app/GameMain.h"

#include <cstdlib>
#include <new>

#include "app/SystemInterrupt.h"
#include "core/qmAssert.h"
#include "core/qmEngineLite.h"
#include "core/qmFoundationJob.h"
#include "core/qmHeap.h"
#include "core/qmHeapManager.h"
#include "core/qmMemory.h"
#include "core/qmSignalAllocators.h"
#include "core/qmString.h"
#include "core/qmSystem.h"

qmHeap* GameMain::s_stringHeap = nullptr;
qmHeap* GameMain::s_transitionHeap = nullptr;
qmHeap* GameMain::s_pauseHeap = nullptr;

int GameMain::Run(int count, char** list)
{
    (void)count;
    (void)list;
    qmSystem::Init();

    // The engine object comes from the C runtime: it owns the pool that the
    // heaps' users run on.
    void* engineMemory = std::malloc(sizeof(qmEngineLite));
    QM_ASSERT(engineMemory);
    if (!engineMemory) {
        qmSystem::Shutdown();
        return 1;
    }
    qmEngineLite* engine = new (engineMemory) qmEngineLite();

    if (qmFoundationJob* foundation = qmFoundationJob::GetSingleton()) {
        foundation->SetInitCallback(&GameMain::InitCallback);
        foundation->SetUpdateCallback(&GameMain::UpdateCallback);
        foundation->SetShutdownCallback(&GameMain::ShutdownCallback);
        foundation->SetPauseQuery(&IsSystemInterruptActive);
    }

    SetUpHeaps();

    int result = engine->Run();

    engine->~qmEngineLite();
    std::free(engineMemory);

    qmSystem::Shutdown();
    qmHeapManager::DumpAll();
    return result;
}

void GameMain::SetUpHeaps()
{
    // "String heap": every qmString buffer comes from it.
    void* stringBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kStringHeapSize, QM_HEAP_CACHEBLOCKSIZE);
    if (stringBuffer) {
        qmHeap::SetAllocName(stringBuffer, "String heap buffer");
        s_stringHeap = QM_NEW(s_miscHeap) qmHeap();
        if (s_stringHeap && s_stringHeap->InitInPlace(stringBuffer, kStringHeapSize, "String heap"))
            qmString::SetStringHeap(s_stringHeap);
    }

    // "TransitionHeap": the game flow's transitions allocate from it (handed
    // to the game flow when it exists).
    void* transitionBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kTransitionHeapSize, 1024);
    if (transitionBuffer) {
        s_transitionHeap = QM_NEW(s_miscHeap) qmHeap();
        if (s_transitionHeap)
            s_transitionHeap->InitInPlace(transitionBuffer, kTransitionHeapSize, "TransitionHeap");
    }

    // The pause heap.
    s_pauseHeap = QM_NEW(s_miscHeap) qmHeap();
    if (s_pauseHeap)
        s_pauseHeap->InitSubHeap(s_miscHeap, kPauseHeapSize, "Pause heap", false);

    // The process-wide allocators every signal and observer takes its
    // connection records from.
    qmSignalAllocators::Install(s_miscHeap);

    // Network allocation hooks come with the network library.
}

void GameMain::InitCallback() {}

void GameMain::UpdateCallback() {}

void GameMain::ShutdownCallback() {}
