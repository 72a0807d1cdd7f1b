// The performance display's time markers: a begin and end pair from four
// threads at once (each its own marker, all under the one marker lock)
// against the same pair from one thread. Goal: within 4x.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "render/qmPerfHud.h"
#include "support/RatioReporter.h"

namespace {

qmPerfHud* s_hud = nullptr;
const char* const kNames[] = {"thread0", "thread1", "thread2", "thread3"};

void BM_MarkerBeginEnd(benchmark::State& state)
{
    const char* name = kNames[state.thread_index() % 4];
    for (auto _ : state) {
        s_hud->BeginMarker(name);
        s_hud->EndMarker(name);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MarkerBeginEnd)->Threads(1)->UseRealTime();
BENCHMARK(BM_MarkerBeginEnd)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qmPerfHud hud;
    s_hud = &hud;
    const int result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio =
            reporter.Ratio("BM_MarkerBeginEnd/real_time/threads:4", "BM_MarkerBeginEnd/real_time/threads:1");
        if (ratio > 0.0)
            std::printf("marker begin/end from four threads: %.2fx one thread (goal: within 4x)\n", ratio);
    });
    s_hud = nullptr;
    return result;
}
