// The demo clip played through qmMoviePlayer::Update (the frame loop, VP8
// decoding and the upload of each shown frame's Y, U and V planes into
// textures on a render device) against libvpx's own decode of the same
// frames alone, in one run. Each iteration plays the whole clip (75 frames)
// at 30 updates a second; the player's Play (which also decodes the MP3
// soundtrack) and Stop are outside the timing.
#include <benchmark/benchmark.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/qmIvfFormat.h"
#include "framework/qmMoviePlayer.h"
#include "memory/qmMemory.h"
#include "movie/MovieWriter.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "support/BenchEngine.h"
#include "support/RatioReporter.h"

namespace {

std::vector<uint8_t> g_ivf;

class Engine {
public:
    Engine()
    {
        InitBenchEngine();
        m_device = std::make_unique<BenchDevice>("MovieBench");
        std::vector<uint8_t> mp3;
        std::string error;
        if (!bvtools::MakeDemoClip(g_ivf, mp3, error))
            std::fprintf(stderr, "movie_bench: %s\n", error.c_str());
        m_package = std::make_unique<BenchPackage>(
            "movie_bench", "benchmovie.pak", BenchPackage::Files{{"benchmovie:demo.ivf", g_ivf}, {"benchmovie:demo.mp3", mp3}});
    }
    ~Engine() { RunReleaseList(); }

    static void RunReleaseList()
    {
        qmRenderCommandList& releases = qmRenderReleaseCommands::GetCurrentList();
        releases.Execute();
        releases.Reset(true);
    }

private:
    std::unique_ptr<BenchDevice> m_device;
    std::unique_ptr<BenchPackage> m_package;
};

void BM_Baseline_LibvpxDecode(benchmark::State& state)
{
    for (auto _ : state) {
        vpx_codec_ctx_t codec;
        vpx_codec_dec_cfg_t config = {};
        config.threads = 6;
        config.w = 1280;
        config.h = 720;
        if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK) {
            state.SkipWithError("vpx_codec_dec_init failed");
            return;
        }
        u64 offset = qmIvfFormat::kHeaderSize;
        qmIvfFormat::Frame frame = {};
        while (qmIvfFormat::ReadFrame(g_ivf.data(), g_ivf.size(), offset, &frame) == nullptr) {
            vpx_codec_decode(&codec, frame.bytes, frame.size, nullptr, 0);
            vpx_codec_iter_t iter = nullptr;
            benchmark::DoNotOptimize(vpx_codec_get_frame(&codec, &iter));
            if (offset >= g_ivf.size())
                break;
        }
        vpx_codec_destroy(&codec);
    }
    state.SetItemsProcessed(state.iterations() * bvtools::DemoClip::kFrames);
}

void BM_MoviePlayerUpdate(benchmark::State& state)
{
    qmRenderPass pass;
    qmMoviePlayer player;
    for (auto _ : state) {
        state.PauseTiming();
        // Play takes the previous clip's render object out of the pass and
        // queues its release.
        player.Play("benchmovie:demo", &pass);
        Engine::RunReleaseList();
        if (player.IsFinished()) {
            state.SkipWithError("the clip did not play");
            return;
        }
        state.ResumeTiming();
        while (!player.IsFinished())
            player.Update(1.0f / 30.0f);
        Engine::RunReleaseList();
    }
    player.Stop();
    Engine::RunReleaseList();
    state.SetItemsProcessed(state.iterations() * bvtools::DemoClip::kFrames);
}

BENCHMARK(BM_Baseline_LibvpxDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoviePlayerUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    Engine engine;
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio = reporter.Ratio("BM_MoviePlayerUpdate", "BM_Baseline_LibvpxDecode");
        if (ratio > 0.0)
            std::printf("the demo clip through qmMoviePlayer::Update: %.2fx libvpx's decode alone (goal: within 1.25x)\n",
                        ratio);
    });
}
