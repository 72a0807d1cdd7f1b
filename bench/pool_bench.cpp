// The game's 16- and 8-byte pool allocators against the C runtime's
// malloc/free of the same sizes, in the same run: one block at a time, and
// churn over a working set of live blocks (goal: faster than malloc/free).
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/GamePoolAllocators.h"
#include "memory/qmMemory.h"

namespace {

// Keeps a pointer alive for the optimiser (the read-only form: see heap_bench.cpp).
inline void Keep(const void* p) { benchmark::DoNotOptimize(static_cast<const void*>(p)); }

// Live blocks of the churn, well inside the 700 of a pool.
const int kLive = 512;

// Shared by every pool benchmark, so all of them draw from the same two pools. main destroys it
// after the run.
std::unique_ptr<GamePoolAllocators> s_pools;

qmScopedAllocator& Pool(size_t bytes)
{
    if (!s_pools)
        s_pools = std::make_unique<GamePoolAllocators>();
    // Sizes over 8 bytes go to the 16-byte pool and the rest to the 8-byte pool. The casts give
    // both branches of ?: the same reference type.
    return bytes > 8 ? static_cast<qmScopedAllocator&>(s_pools->GetAllocator16())
                     : static_cast<qmScopedAllocator&>(s_pools->GetAllocator8());
}

// The victims of the churn, the same for every contender.
const std::vector<int>& Victims()
{
    static std::vector<int> victims = [] {
        std::vector<int> v;
        // A fixed seed makes the victim sequence identical on every run and for every contender.
        unsigned x = 12345;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1103515245u + 12345u;
            // Drops the low 8 bits, whose values repeat with a short period in this kind of step,
            // then maps the result to a slot in [0, kLive).
            v.push_back(static_cast<int>((x >> 8) % kLive));
        }
        return v;
    }();
    return victims;
}

void PoolAllocFree(benchmark::State& state, size_t bytes)
{
    qmScopedAllocator& pool = Pool(bytes);
    for (auto _ : state) {
        void* p = pool.Alloc(bytes, 1);
        // Using the pointer between allocation and release stops the compiler from removing the
        // pair as dead code.
        Keep(p);
        pool.Free(p);
    }
}

void MallocFree(benchmark::State& state, size_t bytes)
{
    for (auto _ : state) {
        void* p = malloc(bytes);
        Keep(p);
        free(p);
    }
}

void PoolChurn(benchmark::State& state, size_t bytes)
{
    qmScopedAllocator& pool = Pool(bytes);
    const std::vector<int>& victims = Victims();
    // The working set is filled before timing. Each iteration frees one block and allocates one,
    // so exactly kLive blocks stay live throughout.
    std::vector<void*> live(kLive);
    for (void*& p : live)
        p = pool.Alloc(bytes, 1);
    size_t step = 0;
    for (auto _ : state) {
        // Cycles through the 4096 victims. Iteration 4096 reuses victims[0].
        const int victim = victims[step++ % victims.size()];
        pool.Free(live[victim]);
        live[victim] = pool.Alloc(bytes, 1);
        Keep(live[victim]);
    }
    // Frees every live block after timing, so the shared pool is empty again before the next
    // benchmark uses it.
    for (void* p : live)
        pool.Free(p);
}

void MallocChurn(benchmark::State& state, size_t bytes)
{
    const std::vector<int>& victims = Victims();
    std::vector<void*> live(kLive);
    for (void*& p : live)
        p = malloc(bytes);
    size_t step = 0;
    for (auto _ : state) {
        const int victim = victims[step++ % victims.size()];
        free(live[victim]);
        live[victim] = malloc(bytes);
        Keep(live[victim]);
    }
    for (void* p : live)
        free(p);
}

// Registered in pairs, each pool benchmark beside the malloc contender that PrintRatio compares it
// with.
void BM_Pool16AllocFree(benchmark::State& state) { PoolAllocFree(state, 16); }
BENCHMARK(BM_Pool16AllocFree);
void BM_Malloc16AllocFree(benchmark::State& state) { MallocFree(state, 16); }
BENCHMARK(BM_Malloc16AllocFree);
void BM_Pool8AllocFree(benchmark::State& state) { PoolAllocFree(state, 8); }
BENCHMARK(BM_Pool8AllocFree);
void BM_Malloc8AllocFree(benchmark::State& state) { MallocFree(state, 8); }
BENCHMARK(BM_Malloc8AllocFree);
void BM_Pool16Churn(benchmark::State& state) { PoolChurn(state, 16); }
BENCHMARK(BM_Pool16Churn);
void BM_Malloc16Churn(benchmark::State& state) { MallocChurn(state, 16); }
BENCHMARK(BM_Malloc16Churn);
void BM_Pool8Churn(benchmark::State& state) { PoolChurn(state, 8); }
BENCHMARK(BM_Pool8Churn);
void BM_Malloc8Churn(benchmark::State& state) { MallocChurn(state, 8); }
BENCHMARK(BM_Malloc8Churn);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    const int result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const char* const kGoal = "under 1.00";
        PrintRatio(reporter, "16-byte pool alloc/free", "BM_Pool16AllocFree", "BM_Malloc16AllocFree", "malloc/free",
                   kGoal);
        PrintRatio(reporter, "8-byte pool alloc/free", "BM_Pool8AllocFree", "BM_Malloc8AllocFree", "malloc/free", kGoal);
        PrintRatio(reporter, "16-byte pool churn", "BM_Pool16Churn", "BM_Malloc16Churn", "malloc/free", kGoal);
        PrintRatio(reporter, "8-byte pool churn", "BM_Pool8Churn", "BM_Malloc8Churn", "malloc/free", kGoal);
    });
    // The pools are destroyed here, before main returns, rather than during static destruction.
    s_pools.reset();
    return result;
}
