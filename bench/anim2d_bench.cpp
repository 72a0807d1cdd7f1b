// 2,000 2D animation instances updated (sequence step, frame change, the
// transform composed on the foundation stack) and packed through one pass,
// against the cull and pack of 2,000 plain textured render objects that draw
// the same frame mesh. Goal: within 2x of the baseline.
//
// The set-up is the engine's own: a hidden window with a render device (on
// the headless video driver when there is no display), the file system job
// on its own thread with a package of one ".anb" in a temporary folder, a
// job pool with the decompress job that unpacks the frame images, and the
// animation cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "anb/AnbWriter.h"
#include "base/qmSystem.h"
#include "jobs/qmDecompressJob.h"
#include "jobs/qmMCP.h"
#include "math/qmFoundationStack.h"
#include "memory/qmMemory.h"
#include "render/qmAnim.h"
#include "render/qmAnimFrame.h"
#include "render/qmAnimInstance.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectSimpleMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmShaders.h"
#include "support/BenchEngine.h"
#include "support/RatioReporter.h"
#include "win32/Thread.h"
#include "win32/Win32.h"

namespace {

const u32 kObjects = 2000;
const char* const kFile = "bench:runner.anb";
const f32 kFrameTime = 1.0f / 60.0f;

// Eight 16 x 16 frames and a sequence "run" of 0.05 s each, so that about
// every third update changes an instance's frame.
std::vector<uint8_t> RunnerFile()
{
    bvanb::Anim anim;
    bvanb::Sequence run;
    run.nameHash = bvanb::NameHash("run");
    std::vector<uint8_t> rgba(16 * 16 * 4, 0xFF);
    for (u32 i = 0; i < 8; ++i) {
        bvanb::Frame frame;
        std::string error;
        if (!bvanb::MakeImageFrame(rgba.data(), nullptr, 16, 16, bvanb::kImageARGB, -8, 16, frame, &error))
            std::fprintf(stderr, "anim2d_bench: %s\n", error.c_str());
        anim.frames.push_back(frame);
        run.frames.push_back({i, 0.05f, {}});
    }
    anim.sequences.push_back(run);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvanb::WriteAnb(anim, bytes, &error))
        std::fprintf(stderr, "anim2d_bench: %s\n", error.c_str());
    return bytes;
}

// The window, the render device, the file system job and the package.
class Engine {
public:
    Engine()
    {
        InitBenchEngine();
        m_device = std::make_unique<BenchDevice>("Anim2dBench");
        m_package =
            std::make_unique<BenchPackage>("anim2d_bench", "bench.pak", BenchPackage::Files{{kFile, RunnerFile()}});
        qmAnim::ResetGroups();
        setenv("BRASSVALE_STEAM", "0", 1);  // no platform services' store
        qmSystem::Init();
        m_pool = QM_NEW(g_mcpHeap) qmMCP(2);
        m_dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, m_pool, 0, nullptr);
        m_decompress = qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2));
        m_pool->QueueJob(m_decompress);
    }
    ~Engine()
    {
        // Images still on their way hold their animation.
        for (int i = 0; i < 10000 && qmAnim::GetLoadingCount() != 0; ++i) {
            qmAnim::Update();
            Sleep(1);
        }
        qmAnim::Update();
        qmDecompressJob::StopAll();
        m_decompress.Reset();
        m_pool->Quit();
        WaitForSingleObject(m_dispatch, INFINITE);
        CloseHandle(m_dispatch);
        QM_DELETE(m_pool);
        // What the animations handed to the release list goes, as the
        // release-list job would.
        qmRenderCommandList& releases = qmRenderReleaseCommands::GetCurrentList();
        releases.Execute();
        releases.Reset(true);
        m_package.reset();
        m_device.reset();
    }

private:
    std::unique_ptr<BenchDevice> m_device;
    std::unique_ptr<BenchPackage> m_package;
    qmMCP* m_pool = nullptr;
    HANDLE m_dispatch = nullptr;
    qmJobRef<qmJob> m_decompress;
};

// A quarter of the objects lies off screen; depths in no particular order.
qmVec PlaceOf(u32 i)
{
    return qmVec(static_cast<f32>((i * 37) % 400) - 200.0f, 0.0f, static_cast<f32>((i * 7919) % 100));
}

// Runs the cache's update until every image asked for has arrived.
void WaitForImages()
{
    for (int i = 0; i < 10000 && qmAnim::GetLoadingCount() != 0; ++i) {
        qmAnim::Update();
        Sleep(1);
    }
    qmAnim::Update();
}

void BM_Baseline_PlainObjects(benchmark::State& state)
{
    BenchScene scene(&qmRenderPass::SortKeyDepthB);
    qmAnimResourceRef anim;
    anim.GetOrCreate(kFile, 0);
    qmAnimFrame* frame = anim.Get() ? anim->GetFrame(0) : nullptr;
    if (!frame) {
        state.SkipWithError("the animation did not load");
        return;
    }
    anim->AcquireFrame(frame, false);
    WaitForImages();
    std::vector<std::unique_ptr<qmRenderObjectSimpleMesh>> objects;
    qmBox box;
    box.FromMinMax(qmVec(frame->GetX(), frame->GetY(), 0.0f),
                   qmVec(frame->GetX() + frame->GetWidth(), frame->GetY() + frame->GetHeight(), 0.0f));
    for (u32 i = 0; i < kObjects; ++i) {
        objects.emplace_back(new qmRenderObjectSimpleMesh(qmRenderObject::kFlag_Cull));
        qmRenderObjectSimpleMesh& object = *objects.back();
        object.m_vertexBuffer = &frame->GetVertexBuffer();
        object.m_indexBuffer = &frame->GetIndexBuffer();
        object.m_texture = &frame->GetTexture();
        object.m_shader = qmShaders::GetProgram(5);
        object.SetLocalBounds(box);
        const qmVec p = PlaceOf(i);
        object.SetPosition(p.x, p.y, p.z);
        scene.pass.AddRenderObject(&object);
    }
    for (auto _ : state) {
        // Moving objects: stale bounds every frame.
        for (auto& object : objects)
            object->InvalidateBounds();
        scene.Frame();
    }
    for (auto& object : objects)
        scene.pass.RemoveRenderObject(object.get());
    anim->ReleaseFrame(frame);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_UpdateAndPackInstances(benchmark::State& state)
{
    BenchScene scene(&qmRenderPass::SortKeyDepthB);
    std::vector<std::unique_ptr<qmAnimInstance>> instances;
    for (u32 i = 0; i < kObjects; ++i) {
        instances.emplace_back(new qmAnimInstance(&scene.pass, 0));
        qmAnimInstance& instance = *instances.back();
        instance.PlaySequenceFormatted(kFile, "run", -1, true, i % 8);
        instance.m_position = PlaceOf(i);
    }
    if (!instances.front()->GetAnim() || !instances.front()->GetSequence().HasSeq()) {
        state.SkipWithError("the animation did not load");
        return;
    }
    // Every frame acquired once and loaded, as in a running level.
    instances.front()->GetAnim()->AcquireAllFrames();
    WaitForImages();
    for (auto _ : state) {
        qmFoundationStack::Reset();
        qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
        for (auto& instance : instances)
            instance->Update(kFrameTime);
        scene.Frame();
    }
    qmFoundationStack::Reset();
    instances.front()->GetAnim()->ReleaseAllFrames();
    instances.clear();
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_Baseline_PlainObjects);
BENCHMARK(BM_UpdateAndPackInstances);

}  // namespace

int main(int argc, char** argv)
{
    Engine engine;
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio = reporter.Ratio("BM_UpdateAndPackInstances", "BM_Baseline_PlainObjects");
        if (ratio > 0.0)
            std::printf("update and pack of %u 2D animation instances: %.2fx the plain objects' cull and pack (goal: "
                        "within 2x)\n",
                        kObjects, ratio);
    });
}
