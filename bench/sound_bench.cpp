// One 1/60 s frame (735 output frames) of 32 playing events mixed by the
// event system (EventSystem::update on the NOSOUND_NRT output: the lock, the
// category chain, each event's gain and loop, the kept wave data and the
// callback pass) against a plain gain-and-sum loop over the same decoded
// samples, in one run. The events loop the demo's synthesised samples
// (music/demoloop.ogg and sfx/chime.wav, taken in turn) from the build's
// media folder.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <fmod/fmod_event.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bvsound/SoundProjectWriter.h"
#include "support/RatioReporter.h"

namespace {

constexpr int kEvents = 32;
// The same count sets the DSP buffer size below, so one update mixes exactly one frame's block.
constexpr unsigned int kFrameFrames = 735;  // 44100 / 60

const char* const kSamples[2] = {"music/demoloop.ogg", "sfx/chime.wav"};

// A sample decoded to interleaved stereo, as the mixer holds it.
std::vector<float> DecodeStereo(const std::string& path)
{
    // libsndfile requires a zeroed format field when opening a file for reading, hence the empty
    // initialiser.
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> stereo;
    // An unopenable file yields an empty vector, which the callers treat as a decode failure.
    if (!file)
        return stereo;
    std::vector<float> frame(static_cast<size_t>(info.channels));
    // One frame is read at a time: mono input is copied to both sides, and channels past the
    // second are dropped, so 100 mono frames become 200 floats.
    while (sf_readf_float(file, frame.data(), 1) == 1) {
        stereo.push_back(frame[0]);
        stereo.push_back(info.channels > 1 ? frame[1] : frame[0]);
    }
    sf_close(file);
    return stereo;
}

void BM_Baseline_GainAndSum(benchmark::State& state)
{
    std::vector<float> sources[2];
    for (int i = 0; i < 2; ++i)
        sources[i] = DecodeStereo(std::string(BV_SOUND_MEDIA_DIR) + "/" + kSamples[i]);
    // An empty sample would give frames == 0, and the wrap test below would then never fire;
    // skipping avoids reading past the end.
    if (sources[0].empty() || sources[1].empty()) {
        state.SkipWithError("the demo samples did not decode");
        return;
    }
    // Positions persist across iterations, so each event carries on from where the previous frame
    // stopped, as a looping voice would.
    std::vector<size_t> positions(kEvents, 0);
    std::vector<float> out(kFrameFrames * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int e = 0; e < kEvents; ++e) {
            // Even events take the ogg and odd ones take the wav, so each sample drives 16 events.
            const std::vector<float>& src = sources[e % 2];
            const size_t frames = src.size() / 2;
            // This matches the setVolume(0.5f) given to each event on the event-system side.
            const float gain = 0.5f;
            size_t p = positions[static_cast<size_t>(e)];
            for (unsigned int i = 0; i < kFrameFrames; ++i) {
                out[i * 2] += src[p * 2] * gain;
                out[i * 2 + 1] += src[p * 2 + 1] * gain;
                if (++p == frames)
                    p = 0;
            }
            positions[static_cast<size_t>(e)] = p;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are event-frames: 32 × 735 = 23,520 per iteration, the same count the event-system
    // benchmark reports.
    state.SetItemsProcessed(state.iterations() * kEvents * kFrameFrames);
}

void BM_EventSystemFrame(benchmark::State& state)
{
    FMOD::EventSystem* events = nullptr;
    FMOD::System* system = nullptr;
    FMOD::EventSystem_Create(&events);
    events->getSystemObject(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    // FMOD requires this before init; together with the non-real-time no-sound output, mixing
    // happens only when update is called.
    system->setDSPBufferSize(kFrameFrames, 4);
    events->init(32, FMOD_INIT_NORMAL, nullptr);
    events->setMediaPath(BV_SOUND_MEDIA_DIR);
    FmodProjectFormat::Project project;
    std::string error;
    // The project has a single looping event over both samples, and its max of 32 allows every
    // start below to get its own instance.
    const std::string source = std::string("category music\ngroup Bench\n") +
                               "event Loop group=Bench category=music samples=" + kSamples[0] + "," + kSamples[1] +
                               " loop max=" + std::to_string(kEvents) + "\n";
    if (!bvtools::ParseSoundSource(source, &project, &error)) {
        state.SkipWithError(error.c_str());
        events->release();
        return;
    }
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(project);
    FMOD_EVENT_LOADINFO info = {sizeof(FMOD_EVENT_LOADINFO), static_cast<unsigned int>(bytes.size())};
    bool playing = events->load(reinterpret_cast<const char*>(bytes.data()), &info, nullptr) == FMOD_OK;
    // The loop stops at the first failed lookup, volume or start call, leaving playing false.
    for (int e = 0; e < kEvents && playing; ++e) {
        FMOD::Event* event = nullptr;
        playing = events->getEventBySystemID(0, FMOD_EVENT_DEFAULT, &event) == FMOD_OK &&
                  event->setVolume(0.5f) == FMOD_OK && event->start() == FMOD_OK;
    }
    int channels = 0;
    system->getChannelsPlaying(&channels);
    // The playing-channel count confirms that all 32 voices actually mix, so fewer voices are
    // never timed by mistake.
    if (!playing || channels != kEvents) {
        state.SkipWithError("the 32 events did not start (is the media folder built?)");
        events->release();
        return;
    }
    // Each iteration is one update, that is one 735-frame mix of all 32 events.
    for (auto _ : state)
        events->update();
    state.SetItemsProcessed(state.iterations() * kEvents * kFrameFrames);
    events->release();
}

BENCHMARK(BM_Baseline_GainAndSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventSystemFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The ratio is printed after both benchmarks have run and before the library shuts down.
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        PrintRatio(reporter, "one 1/60 s frame of 32 events through EventSystem::update", "BM_EventSystemFrame",
                   "BM_Baseline_GainAndSum", "a plain gain-and-sum loop over the same samples", "at most 2x");
    });
}
