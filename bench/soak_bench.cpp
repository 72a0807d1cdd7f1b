// Soak run of the whole game: Brassvale runs in this process on a temporary
// copy of its demo data (the build's data/, or the folder BV_SOAK_DATA names),
// headless on SDL's offscreen driver when there is no display, for
// BV_SOAK_FRAMES frames (10,000 by default, about three minutes at 60 Hz),
// then closes its window and shuts down in order.
//
// The foundation job's frame observer records every frame's game-thread work
// time into an array sized before the run, and once a second (after the
// frame's work, so outside the measured time) samples the high-water marks of
// the named heaps and the resident size from /proc/self/statm. The run prints
// one table row per minute and reports, as counters:
//   max_frame_ms, p999_frame_ms, mean_frame_ms  work time of every frame; goal: all under 2 ms
//   rss_growth_kb, heap_hwm_growth_bytes        growth from the end of minute 1 to the end; goal: flat
// A missed goal ends the run with SkipWithError naming it. Without a full
// first minute there is nothing to judge growth against: it reads 0.
//
// The work time is wall-clock time, so a busy machine that takes the CPU
// from the game thread shows up in it. For telling the two apart the game
// thread's CPU time from one frame's end to the next is kept beside it
// (max_frame_cpu_ms; the slowest frames are listed with both).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/GameMain.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "shell/qmEngine.h"
#include "shell/qmFoundationJob.h"
#include "shell/qmWinMain.h"
#include "win32/System.h"
#include "win32/Window.h"

#ifndef BV_SOAK_DATA_DIR
#define BV_SOAK_DATA_DIR "data"
#endif

namespace fs = std::filesystem;

namespace {

const u32 kDefaultFrames = 10000;
const u32 kMaxFrames = 1000000;
const double kFrameGoalMs = 2.0;
// Resident size may move by a few pages as the C runtime and the GL driver
// trim and refill their caches; more than this is growth.
const s64 kRssToleranceKb = 1024;
const double kSampleSeconds = 1.0;
const double kMinuteSeconds = 60.0;

// The heaps whose high-water marks are watched: the engine's named heaps,
// the Miscellaneous heap the frames allocate from, and the game's own.
struct HeapColumn {
    const char* label;
    qmHeap* (*get)();
};
const HeapColumn kHeaps[] = {
    {"engine", [] { return g_engineHeap; }},
    {"mcp", [] { return g_mcpHeap; }},
    {"vram", [] { return g_vramHeap; }},
    {"sound", [] { return g_soundHeap; }},
    {"physics", [] { return g_physicsHeap; }},
    {"lua", [] { return g_luaHeap; }},
    {"misc", [] { return s_miscHeap; }},
    {"string", [] { return GameMain::GetStringHeap(); }},
    {"transition", [] { return GameMain::GetTransitionHeap(); }},
    {"pause", [] { return GameMain::GetPauseHeap(); }},
};
constexpr u32 kHeapCount = sizeof(kHeaps) / sizeof(kHeaps[0]);
// A heap that does not exist (yet) reads as this.
const u32 kNoHeap = 0xFFFFFFFFu;

struct Sample {
    double seconds = 0.0;  // since the first frame
    u32 frames = 0;        // frames recorded so far
    s64 rssKb = 0;
    u32 highWater[kHeapCount] = {};
};

// Written by the game thread during the run, read by the benchmark thread
// after WinMain has returned (the game thread has ended by then).
struct SoakRecord {
    u32 frameLimit = 0;
    std::vector<float> workMs;    // one per frame, sized before the run
    std::vector<float> cpuMs;     // game-thread CPU time since the previous frame's end
    // At most one per frame, written in place: every array is filled before
    // the run, so that its pages are resident from the start.
    std::vector<Sample> samples;
    u32 sampleCount = 0;
    std::chrono::steady_clock::time_point start;
    double lastSampleSeconds = 0.0;
    double lastCpuSeconds = 0.0;
    u32 framesSeen = 0;
    bool closePosted = false;
};
SoakRecord s_record;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

s64 ReadResidentKb()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return -1;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2)
        return -1;
    return static_cast<s64>(resident) * (sysconf(_SC_PAGESIZE) / 1024);
}

void TakeSample(double seconds, u32 frames)
{
    if (s_record.sampleCount == s_record.samples.size())
        return;
    Sample& sample = s_record.samples[s_record.sampleCount++];
    sample.seconds = seconds;
    sample.frames = frames;
    sample.rssKb = ReadResidentKb();
    for (u32 i = 0; i < kHeapCount; ++i) {
        const qmHeap* heap = kHeaps[i].get();
        sample.highWater[i] = (heap && heap->IsInitialised()) ? heap->GetHighWaterMark() : kNoHeap;
    }
}

// Game thread, after each frame's measured work.
void OnFrame(u32 frame, f32 workSeconds)
{
    SoakRecord& r = s_record;
    if (frame >= r.frameLimit)
        return;  // the frames of the shutdown
    const auto now = std::chrono::steady_clock::now();
    const double cpuSeconds = ThreadCpuSeconds();
    if (frame == 0)
        r.start = now;
    r.workMs[frame] = workSeconds * 1000.0f;
    // The first frame's CPU time reaches back to the game thread's start-up.
    r.cpuMs[frame] = frame == 0 ? 0.0f : static_cast<float>((cpuSeconds - r.lastCpuSeconds) * 1000.0);
    r.framesSeen = frame + 1;
    const double seconds = std::chrono::duration<double>(now - r.start).count();
    const bool last = frame + 1 == r.frameLimit;
    if (frame == 0 || last || seconds - r.lastSampleSeconds >= kSampleSeconds) {
        TakeSample(seconds, frame + 1);
        r.lastSampleSeconds = seconds;
    }
    r.lastCpuSeconds = ThreadCpuSeconds();
    if (last && !r.closePosted) {
        r.closePosted = true;
        PostMessageA(qmEngine::GetWindow(), WM_CLOSE, 0, 0);
    }
}

// The frame count from BV_SOAK_FRAMES (the default when unset); false with
// a message for anything but a whole number in range.
bool ReadFrameLimit(u32* frames, std::string* error)
{
    *frames = kDefaultFrames;
    const char* text = std::getenv("BV_SOAK_FRAMES");
    if (!text || !*text)
        return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value < 1 || value > kMaxFrames) {
        *error = "BV_SOAK_FRAMES must be a whole number from 1 to " + std::to_string(kMaxFrames) + ", not \"" +
                 text + "\"";
        return false;
    }
    *frames = static_cast<u32>(value);
    return true;
}

// Headless unless a display is named.
void ChooseHeadlessDrivers()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
        return;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// A temporary tree <tmp>/data (a copy of the demo data), <tmp>/bin (the
// working directory, from which the game finds ../data) and <tmp>/home (the
// profile folder of the platform services). Removed by the destructor, which
// also restores the working directory.
class SoakTree {
public:
    bool Create(const fs::path& data, std::string* error)
    {
        std::error_code ec;
        m_previous = fs::current_path(ec);
        std::string pattern = (fs::temp_directory_path(ec) / "bv_soak_XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            *error = "cannot make a temporary folder from " + pattern;
            return false;
        }
        m_root = pattern;
        fs::copy(data, m_root / "data", fs::copy_options::recursive, ec);
        if (ec) {
            *error = "cannot copy " + data.string() + ": " + ec.message();
            return false;
        }
        fs::remove(m_root / "data" / "engine.ini", ec);
        if (!fs::create_directory(m_root / "bin", ec) || !fs::create_directory(m_root / "home", ec)) {
            *error = "cannot make the folders in " + m_root.string() + ": " + ec.message();
            return false;
        }
        setenv("XDG_DATA_HOME", (m_root / "home").c_str(), 1);
        fs::current_path(m_root / "bin", ec);
        if (ec) {
            *error = "cannot enter " + (m_root / "bin").string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    ~SoakTree()
    {
        std::error_code ec;
        if (!m_previous.empty())
            fs::current_path(m_previous, ec);
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }

private:
    fs::path m_previous;
    fs::path m_root;
};

// The last sample at or before the given time (the first sample when none).
const Sample& SampleAt(double seconds)
{
    const Sample* found = &s_record.samples[0];
    for (u32 i = 1; i < s_record.sampleCount; ++i)
        if (s_record.samples[i].seconds <= seconds)
            found = &s_record.samples[i];
    return *found;
}

void PrintRow(const char* label, u32 fromFrame, const Sample& sample)
{
    const std::vector<float>& work = s_record.workMs;
    const std::vector<float>& cpu = s_record.cpuMs;
    float maxMs = 0.0f, maxCpuMs = 0.0f;
    double sumMs = 0.0;
    for (u32 f = fromFrame; f < sample.frames; ++f) {
        maxMs = std::max(maxMs, work[f]);
        maxCpuMs = std::max(maxCpuMs, cpu[f]);
        sumMs += work[f];
    }
    const u32 count = sample.frames - fromFrame;
    std::printf("%-6s %7u %7.3f %7.3f %7.3f %9" PRId64, label, sample.frames, maxMs, count ? sumMs / count : 0.0,
                maxCpuMs, sample.rssKb);
    for (u32 i = 0; i < kHeapCount; ++i) {
        if (sample.highWater[i] == kNoHeap)
            std::printf(" %10s", "-");
        else
            std::printf(" %10u", sample.highWater[i]);
    }
    std::printf("\n");
}

// One row per minute (values at the end of the minute; frame times over the
// minute's frames), a row for the end of the run and the growth row.
void PrintTable(const Sample& minuteOne, const Sample& last)
{
    std::printf("\nSoak: %u frames in %.1f s; heap high-water marks in bytes\n", last.frames, last.seconds);
    std::printf("%-6s %7s %7s %7s %7s %9s", "minute", "frames", "max ms", "mean ms", "max cpu", "rss KB");
    for (const HeapColumn& heap : kHeaps)
        std::printf(" %10s", heap.label);
    std::printf("\n");
    u32 fromFrame = 0;
    char label[16];
    for (u32 minute = 1; minute * kMinuteSeconds <= last.seconds; ++minute) {
        const Sample& sample = SampleAt(minute * kMinuteSeconds);
        std::snprintf(label, sizeof(label), "%u", minute);
        PrintRow(label, fromFrame, sample);
        fromFrame = sample.frames;
    }
    PrintRow("end", fromFrame, last);
    std::printf("%-6s %7s %7s %7s %7s %9" PRId64, "growth", "", "", "", "", last.rssKb - minuteOne.rssKb);
    for (u32 i = 0; i < kHeapCount; ++i) {
        if (last.highWater[i] == kNoHeap || minuteOne.highWater[i] == kNoHeap)
            std::printf(" %10s", "-");
        else
            std::printf(" %10" PRId64, static_cast<s64>(last.highWater[i]) - minuteOne.highWater[i]);
    }
    std::printf("\n");
}

// The slowest frames (work time / CPU time), for telling a start-up spike
// from a steady cost and both from a busy machine.
void PrintSlowestFrames(u32 count)
{
    const std::vector<float>& work = s_record.workMs;
    const std::vector<float>& cpu = s_record.cpuMs;
    std::vector<u32> order(s_record.framesSeen);
    for (u32 f = 0; f < order.size(); ++f)
        order[f] = f;
    count = std::min<u32>(count, static_cast<u32>(order.size()));
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
                      [&](u32 a, u32 b) { return work[a] > work[b]; });
    u32 over = 0, overCpu = 0;
    for (u32 f = 0; f < s_record.framesSeen; ++f) {
        over += work[f] >= kFrameGoalMs ? 1u : 0u;
        overCpu += cpu[f] >= kFrameGoalMs ? 1u : 0u;
    }
    std::printf("Frames at or over %.1f ms: %u of work time, %u of CPU time\nSlowest (frame: work ms / cpu ms):",
                kFrameGoalMs, over, overCpu);
    for (u32 i = 0; i < count; ++i)
        std::printf("%s %6u: %7.3f / %7.3f", i % 5 == 0 ? "\n " : "  ", order[i], work[order[i]], cpu[order[i]]);
    std::printf("\n");
}

void BM_Soak(benchmark::State& state)
{
    static bool s_ran = false;
    static std::string s_error;
    for (auto _ : state) {
        if (s_ran) {
            // The engine's heaps and singletons are set up once per process.
            state.SkipWithError("the game runs once per process; run one repetition");
            return;
        }
        s_ran = true;

        u32 frameLimit = 0;
        if (!ReadFrameLimit(&frameLimit, &s_error)) {
            state.SkipWithError(s_error.c_str());
            return;
        }
        const char* dataOverride = std::getenv("BV_SOAK_DATA");
        const fs::path data = (dataOverride && *dataOverride) ? dataOverride : BV_SOAK_DATA_DIR;
        std::error_code ec;
        if (!fs::is_regular_file(data / "autoload.pak", ec)) {
            s_error = "no demo data at " + data.string() + " (build the data targets or set BV_SOAK_DATA)";
            state.SkipWithError(s_error.c_str());
            return;
        }
        ChooseHeadlessDrivers();
        SoakTree tree;
        if (!tree.Create(fs::absolute(data, ec), &s_error)) {
            state.SkipWithError(s_error.c_str());
            return;
        }

        s_record.frameLimit = frameLimit;
        s_record.workMs.assign(frameLimit, 0.0f);
        s_record.cpuMs.assign(frameLimit, 0.0f);
        s_record.samples.assign(frameLimit + 1, Sample{});
        qmFoundationJob::SetFrameObserver(&OnFrame);
        qmSetGameEntry(&GameMain::Run);
        // The option table keeps pointers into the text for the whole run.
        static char s_commandLine[] = "bench_soak -gamestate GrooveDemo";
        const int status = WinMain(GetModuleHandleA(nullptr), nullptr, s_commandLine, SW_SHOWDEFAULT);
        qmFoundationJob::SetFrameObserver(nullptr);

        std::string missed;
        auto miss = [&](const std::string& text) { missed += (missed.empty() ? "" : "; ") + text; };
        if (status != 0)
            miss("the game ended with status " + std::to_string(status));
        if (s_record.framesSeen < frameLimit)
            miss("the game ran " + std::to_string(s_record.framesSeen) + " of " + std::to_string(frameLimit) +
                 " frames");
        if (s_record.framesSeen == 0 || s_record.sampleCount == 0) {
            state.SkipWithError(missed.empty() ? "no frame ran" : (s_error = missed).c_str());
            return;
        }

        std::vector<float> sorted(s_record.workMs.begin(), s_record.workMs.begin() + s_record.framesSeen);
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double maxMs = sorted.back();
        // Nearest rank: the smallest time that at least 99.9% of frames do not exceed.
        const size_t rank = std::max<size_t>(1, static_cast<size_t>(std::ceil(n * 0.999)));
        const double p999Ms = sorted[rank - 1];
        double sumMs = 0.0;
        for (float ms : sorted)
            sumMs += ms;
        const double meanMs = sumMs / n;
        const double maxCpuMs = *std::max_element(s_record.cpuMs.begin(), s_record.cpuMs.begin() + n);

        const Sample& last = s_record.samples[s_record.sampleCount - 1];
        const bool judged = last.seconds > kMinuteSeconds;
        const Sample& minuteOne = judged ? SampleAt(kMinuteSeconds) : last;
        const s64 rssGrowthKb = (last.rssKb >= 0 && minuteOne.rssKb >= 0) ? last.rssKb - minuteOne.rssKb : 0;
        s64 heapGrowth = 0;
        for (u32 i = 0; i < kHeapCount; ++i)
            if (last.highWater[i] != kNoHeap && minuteOne.highWater[i] != kNoHeap)
                heapGrowth += static_cast<s64>(last.highWater[i]) - minuteOne.highWater[i];

        PrintTable(minuteOne, last);
        PrintSlowestFrames(10);
        std::printf("max_frame_ms %.3f  p999_frame_ms %.3f  mean_frame_ms %.3f  max_frame_cpu_ms %.3f"
                    "  rss_growth_kb %" PRId64 "  heap_hwm_growth_bytes %" PRId64 "%s\n\n",
                    maxMs, p999Ms, meanMs, maxCpuMs, rssGrowthKb, heapGrowth,
                    judged ? "" : "  (shorter than a minute: growth not judged)");
        std::fflush(stdout);

        state.counters["frames"] = s_record.framesSeen;
        state.counters["max_frame_ms"] = maxMs;
        state.counters["p999_frame_ms"] = p999Ms;
        state.counters["mean_frame_ms"] = meanMs;
        state.counters["max_frame_cpu_ms"] = maxCpuMs;
        state.counters["rss_growth_kb"] = static_cast<double>(rssGrowthKb);
        state.counters["heap_hwm_growth_bytes"] = static_cast<double>(heapGrowth);

        char text[160];
        if (maxMs >= kFrameGoalMs) {
            std::snprintf(text, sizeof(text), "a frame took %.3f ms of game-thread work (goal: under %.1f ms)", maxMs,
                          kFrameGoalMs);
            miss(text);
        }
        if (rssGrowthKb > kRssToleranceKb) {
            std::snprintf(text, sizeof(text), "resident size grew by %" PRId64 " KB after the first minute",
                          rssGrowthKb);
            miss(text);
        }
        if (heapGrowth > 0) {
            std::snprintf(text, sizeof(text), "heap high-water marks grew by %" PRId64 " bytes after the first minute",
                          heapGrowth);
            miss(text);
        }
        if (!missed.empty()) {
            s_error = missed;
            state.SkipWithError(s_error.c_str());
        }
    }
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
