// LZ decode speed against liblz4 on the same data, single-threaded, and the
// cost of dispatching an empty task through a task set.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"
#include <lz4.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "jobs/qmTaskInstance.h"
#include "jobs/qmTaskSet.h"
#include "lz/LzEncoder.h"
#include "qmLZBlock.h"
#include "win32/Thread.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// 4 MiB of asset-like data: text-like runs (scripts, tables) and noisy
// RGBA gradients (images), in alternating 64 KiB pieces.
const Bytes& Sample()
{
    // Built on the first call and kept, so both decode benchmarks read the same bytes.
    static Bytes data;
    if (!data.empty())
        return data;
    static const char* const kWords[] = {"brass", "vale", "gear", "steam", "piston", "clockwork", "lantern",
                                         "the", "of", "and", "valve", "cog", "rivet", "boiler", "\n", "  ",
                                         "local", "function", "end", "return", "self", "=", "(", ")"};
    // A fixed seed gives the same sample on every run.
    std::mt19937 rng(77);
    // 4 MiB in 64 KiB pieces makes 64 pieces, alternating text and image.
    const size_t kSize = 4 << 20;
    const size_t kPiece = 64 << 10;
    data.reserve(kSize);
    for (size_t piece = 0; data.size() < kSize; ++piece) {
        const size_t end = data.size() + kPiece;
        if (piece % 2 == 0) {
            while (data.size() < end) {
                const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
                data.insert(data.end(), w, w + strlen(w));
                // Each word is followed by a digit one time in nine, otherwise by a space.
                data.push_back(rng() % 9 == 0 ? static_cast<uint8_t>('0' + rng() % 10) : ' ');
            }
            // Trims the last word's overshoot so each piece is exactly 64 KiB.
            data.resize(end);
        } else {
            for (size_t i = 0; data.size() < end; ++i) {
                // Four bytes per pixel gives 16,384 pixels per piece, so x runs 0 to 255 and y
                // runs 0 to 63.
                const uint32_t x = i % 256, y = i / 256;
                // About one pixel in eight gets 0 to 3 added to its first byte.
                const uint32_t noise = rng() % 8 == 0 ? rng() % 4 : 0;
                data.push_back(static_cast<uint8_t>(x + noise));
                data.push_back(static_cast<uint8_t>(y));
                data.push_back(static_cast<uint8_t>((x + y) / 2));
                data.push_back(255);
            }
            data.resize(end);
        }
    }
    return data;
}

void BM_DecodeQMLZ(benchmark::State& state)
{
    const Bytes& data = Sample();
    Bytes packed;
    // Compressed once outside the loop, so only decoding is timed.
    bvlz::CompressContainer(data.data(), data.size(), packed);
    Bytes out(data.size());
    for (auto _ : state) {
        const qmLZResult result = qmLZDecodeContainer(packed.data(), packed.size(), out.data(), out.size());
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    // The round trip is checked after timing; a mismatch marks the result invalid.
    if (out != data)
        state.SkipWithError("round trip mismatch");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // Packed size over raw size; lower means better compression.
    state.counters["ratio"] = static_cast<double>(packed.size()) / data.size();
}
BENCHMARK(BM_DecodeQMLZ)->Unit(benchmark::kMicrosecond);

void BM_DecodeLZ4(benchmark::State& state)
{
    const Bytes& data = Sample();
    // The buffer is sized to LZ4's worst case; packedSize is the length actually used.
    Bytes packed(LZ4_compressBound(static_cast<int>(data.size())));
    const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                                reinterpret_cast<char*>(packed.data()), static_cast<int>(data.size()),
                                                static_cast<int>(packed.size()));
    Bytes out(data.size());
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                          reinterpret_cast<char*>(out.data()), packedSize, static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (out != data)
        state.SkipWithError("round trip mismatch");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / data.size();
}
BENCHMARK(BM_DecodeLZ4)->Unit(benchmark::kMicrosecond);

void EmptyTask() {}

const int kTasksPerRound = 1000;

// AddTask of 1000 empty tasks and the Sync after them, on a set of
// state.range(0) workers.
void BM_TaskSetEmptyTasks(benchmark::State& state)
{
    // The worker count comes from the argument, 1 or 4.
    qmTaskSet* set = QM_NEW(g_mcpHeap) qmTaskSet(static_cast<u32>(state.range(0)), 0, nullptr);
    set->Start();
    // The same 1000 task instances are added again each round; Sync returns once the round's tasks
    // are done.
    std::vector<qmTaskInstance> tasks(kTasksPerRound, qmTaskInstance(&EmptyTask, 0, 0));
    for (auto _ : state) {
        for (qmTaskInstance& task : tasks)
            set->AddTask(&task);
        set->Sync();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTasksPerRound));
    QM_DELETE(set);
}
// Wall time, because the work runs on the set's own threads. This adds the "/real_time" suffix
// that main looks up.
BENCHMARK(BM_TaskSetEmptyTasks)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // A job pool for the task set, run as the message pump runs it.
    setenv("BRASSVALE_STEAM", "0", 1);
    qmMemory::Init();
    qmMCP* pool = QM_NEW(g_mcpHeap) qmMCP(4);
    HANDLE dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, pool, 0, nullptr);

    const int result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // LZ4 time over this decoder's time. For example, 0.75 means this decoder takes about
        // 1.33x as long.
        const double speed = reporter.Ratio("BM_DecodeLZ4", "BM_DecodeQMLZ");
        if (speed > 0.0)
            printf("LZ decode speed relative to liblz4: %.2f (goal: at least 0.75)\n", speed);
        for (const char* name : {"BM_TaskSetEmptyTasks/1/real_time", "BM_TaskSetEmptyTasks/4/real_time"}) {
            const double round = reporter.Time(name);  // microseconds per 1000 tasks
            if (round > 0.0)
                printf("%s: %.3f us per empty task (goal: at most 1 us)\n", name, round / kTasksPerRound);
        }
    });

    // The pool stops and its dispatch thread is waited for before the pool is deleted, so that
    // thread never touches a freed pool.
    pool->Quit();
    WaitForSingleObject(dispatch, INFINITE);
    CloseHandle(dispatch);
    QM_DELETE(pool);
    return result;
}
