// Cull and pack of 2,000 render objects a frame through one pass, against a
// baseline that walks the same objects and writes one command each with no
// culling, sorting or state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "render/qmCamera.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "support/RatioReporter.h"

namespace {

const u32 kObjects = 2000;

class BenchObject : public qmRenderObject {
public:
    // Flagged for culling, so the pass tests its bounds. Pack writes one ignored command, the same
    // single command the baseline writes.
    BenchObject() : qmRenderObject(kFlag_Cull) {}
    void Pack(qmRenderPass*, qmRenderCommandList& list) override { list.AddIgnored(); }
};

struct Scene {
    // The list writes into words, which is declared first and so is built before list uses
    // words.data().
    Scene() : list(words.data(), static_cast<u32>(words.size() * sizeof(u32)))
    {
        camera.InitDefault2D();
        pass.SetCamera(&camera);
        pass.SetSortKey(&qmRenderPass::SortKeyDepthB);
        qmBox box;
        box.InitCentreExtents(qmVec(0, 0, 0), 1, 1, 1);
        for (u32 i = 0; i < kObjects; ++i) {
            objects.emplace_back(new BenchObject());
            // A quarter lies off screen; depths in no particular order.
            objects.back()->SetLocalBounds(box);
            // x = (i * 37) % 400 - 200 spans -200 to 199, and depth is (i * 7919) % 100. For i =
            // 3, x = 111 - 200 = -89 and depth = 23757 % 100 = 57.
            objects.back()->SetPosition(static_cast<f32>((i * 37) % 400) - 200.0f, 0.0f,
                                        static_cast<f32>((i * 7919) % 100));
            pass.AddRenderObject(objects.back().get());
        }
    }
    std::vector<u32> words = std::vector<u32>(qmRenderCommandList::kRenderListBytes / sizeof(u32));
    qmRenderCommandList list;
    qmCamera camera;
    qmRenderPass pass;
    std::vector<std::unique_ptr<BenchObject>> objects;
};

void BM_Baseline_WalkAndWrite(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        // The list is emptied each frame, so every iteration writes the same 2,000 commands from
        // the start.
        scene.list.Reset(true);
        for (auto& object : scene.objects)
            object->Pack(&scene.pass, scene.list);
        benchmark::DoNotOptimize(scene.list.GetWritePosition());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_CullAndPack(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        scene.list.Reset(true);
        // Per-frame state is reset before the camera's matrices are rebuilt; Cull then tests the
        // invalidated bounds against them, and Pack writes only what Cull kept, in sort-key order.
        qmRenderPasses::ResetActiveObjects();
        scene.camera.UpdateViewProjection();
        // Moving objects: stale bounds every frame.
        for (auto& object : scene.objects)
            object->InvalidateBounds();
        scene.pass.Cull();
        scene.pass.Pack(scene.list);
        benchmark::DoNotOptimize(scene.list.GetWritePosition());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_Baseline_WalkAndWrite);
BENCHMARK(BM_CullAndPack);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // Only a positive ratio is printed.
        const double ratio = reporter.Ratio("BM_CullAndPack", "BM_Baseline_WalkAndWrite");
        if (ratio > 0.0)
            std::printf("BM_CullAndPack: %.2fx the baseline\n", ratio);
    });
}
