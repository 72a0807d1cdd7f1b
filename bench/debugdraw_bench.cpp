// Filling the debug draw's 20,000 line vertices (10,000 lines through the
// pen, with the assertions and the persistent-table check of each call)
// against a plain loop writing the same 20,000 vertices, 320,000 bytes.
// Goal: within 2x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "memory/qmMemory.h"
#include "render/qmDebugDraw.h"
#include "support/RatioReporter.h"

namespace {

const u32 kLineVerts = 20000;
const u32 kLines = kLineVerts / 2;

void BM_Baseline_PlainLoop(benchmark::State& state)
{
    std::vector<qmVertexPosColor> vertices(kLineVerts);
    for (auto _ : state) {
        qmVertexPosColor* v = vertices.data();
        for (u32 i = 0; i < kLines; ++i) {
            const f32 x = static_cast<f32>(i);
            v[0] = {x, 0.0f, 1.0f, 0xFFFFFFFFu};
            v[1] = {x, 1.0f, 1.0f, 0xFFFFFFFFu};
            v += 2;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kLineVerts * sizeof(qmVertexPosColor));
}

void BM_DebugDrawLines(benchmark::State& state)
{
    // The CPU side alone: without a render device there are no buffers.
    qmDebugDraw draw(nullptr, 16, kLineVerts);
    for (auto _ : state) {
        for (u32 i = 0; i < kLines; ++i) {
            const f32 x = static_cast<f32>(i);
            draw.DrawLine(qmVec(x, 0.0f, 1.0f), qmVec(x, 1.0f, 1.0f), 0xFFFFFFFFu);
        }
        benchmark::DoNotOptimize(draw.GetLineVerts());
        benchmark::ClobberMemory();
        if (draw.GetLineVertCount() != kLineVerts) {
            state.SkipWithError("the debug draw did not take every line");
            break;
        }
        draw.Update(0.0f);  // empties the arrays for the next frame
    }
    state.SetBytesProcessed(state.iterations() * kLineVerts * sizeof(qmVertexPosColor));
}

BENCHMARK(BM_Baseline_PlainLoop);
BENCHMARK(BM_DebugDrawLines);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio = reporter.Ratio("BM_DebugDrawLines", "BM_Baseline_PlainLoop");
        if (ratio > 0.0)
            std::printf("%u debug draw line vertices: %.2fx the plain loop (goal: within 2x)\n", kLineVerts, ratio);
    });
}
