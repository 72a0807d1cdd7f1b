// Tagged heap allocation and slab allocation against the C runtime's
// malloc/free, in the same run: one block at a time, and churn over a working
// set of live blocks of mixed sizes.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

namespace {

const size_t kBlockSize = 64;

// Keeps a pointer alive for the optimiser through the read-only form of
// DoNotOptimize (the read-write form can be miscompiled by GCC for a pointer
// held in a register).
inline void Keep(const void* p) { benchmark::DoNotOptimize(static_cast<const void*>(p)); }
const int kLive = 256;
// A working set large enough to leave the heap with about a thousand holes.
const int kManyLive = 4096;

// Sizes and victims of the churn pattern, the same for every contender.
struct Churn {
    std::vector<size_t> sizes;
    std::vector<int> victims;
    explicit Churn(int live)
    {
        unsigned x = 12345;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1103515245u + 12345u;
            sizes.push_back(16 + (x >> 8) % 497);
            victims.push_back(static_cast<int>((x >> 4) % live));
        }
    }
};
const Churn& ChurnPattern(int live)
{
    static Churn small(kLive);
    static Churn many(kManyLive);
    return live == kLive ? small : many;
}

void HeapChurn(benchmark::State& state, int liveCount)
{
    const Churn& churn = ChurnPattern(liveCount);
    std::vector<void*> live(liveCount);
    for (int i = 0; i < liveCount; ++i)
        live[i] = QM_ALLOC(s_miscHeap, churn.sizes[i % churn.sizes.size()]);
    size_t step = 0;
    for (auto _ : state) {
        const int victim = churn.victims[step % churn.victims.size()];
        QM_FREE(live[victim]);
        live[victim] = QM_ALLOC(s_miscHeap, churn.sizes[step % churn.sizes.size()]);
        Keep(live[victim]);
        ++step;
    }
    for (void* p : live)
        QM_FREE(p);
}

void MallocChurn(benchmark::State& state, int liveCount)
{
    const Churn& churn = ChurnPattern(liveCount);
    std::vector<void*> live(liveCount);
    for (int i = 0; i < liveCount; ++i)
        live[i] = malloc(churn.sizes[i % churn.sizes.size()]);
    size_t step = 0;
    for (auto _ : state) {
        const int victim = churn.victims[step % churn.victims.size()];
        free(live[victim]);
        live[victim] = malloc(churn.sizes[step % churn.sizes.size()]);
        Keep(live[victim]);
        ++step;
    }
    for (void* p : live)
        free(p);
}

void BM_HeapAllocFree(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = QM_ALLOC(g_engineHeap, kBlockSize);
        Keep(p);
        QM_FREE(p);
    }
}
BENCHMARK(BM_HeapAllocFree);

void BM_MallocFree(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = malloc(kBlockSize);
        Keep(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree);

void BM_HeapChurn(benchmark::State& state) { HeapChurn(state, kLive); }
BENCHMARK(BM_HeapChurn);

void BM_MallocChurn(benchmark::State& state) { MallocChurn(state, kLive); }
BENCHMARK(BM_MallocChurn);

void BM_HeapChurnManyHoles(benchmark::State& state) { HeapChurn(state, kManyLive); }
BENCHMARK(BM_HeapChurnManyHoles);

void BM_MallocChurnManyHoles(benchmark::State& state) { MallocChurn(state, kManyLive); }
BENCHMARK(BM_MallocChurnManyHoles);

void BM_SlabAllocFree(benchmark::State& state)
{
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_fileHandles;
    for (auto _ : state) {
        void* p = slab->Alloc();
        Keep(p);
        slab->Free(p);
    }
}
BENCHMARK(BM_SlabAllocFree);

void BM_MallocFreeSlotSize(benchmark::State& state)
{
    const size_t size = qmEngineHeaps::s_fileHandles->GetSlotSize();
    for (auto _ : state) {
        void* p = malloc(size);
        Keep(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFreeSlotSize);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const char* const kGoal = "at most 1.00";
        PrintRatio(reporter, "Tagged heap alloc/free", "BM_HeapAllocFree", "BM_MallocFree", "malloc/free", kGoal);
        PrintRatio(reporter, "Tagged heap churn", "BM_HeapChurn", "BM_MallocChurn", "malloc/free", kGoal);
        PrintRatio(reporter, "Tagged heap churn, many holes", "BM_HeapChurnManyHoles", "BM_MallocChurnManyHoles",
                   "malloc/free", kGoal);
        PrintRatio(reporter, "Slab alloc/free", "BM_SlabAllocFree", "BM_MallocFreeSlotSize", "malloc/free", kGoal);
    });
}
