// 64 paths across the demo level's navigation mesh (built in-process from its
// collision, as the build does) answered through the navigation manager's
// path job (request, sliced search passes of 10 iterations, take, on the
// benchmark's thread) against dtNavMeshQuery::findPath of the same pairs with
// the same 16 search nodes (nearest polygons, then the path). Goal: within
// 1.2x.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <DetourNavMeshQuery.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/NavigationManager.h"
#include "memory/qmMemory.h"
#include "nav/NavWriter.h"

namespace {

const int kPairs = 64;
// Half sizes of the box findNearestPoly searches around each point: 2 across, 4 up and down, 2
// deep.
const float kHalfExtents[3] = {2.0f, 4.0f, 2.0f};

// Builds the navigation file once and caches it in a function-local static, so both benchmarks
// load the same mesh. A failed build leaves the file empty, so the next call tries again and the
// caller skips.
const std::vector<uint8_t>& DemoFile()
{
    static std::vector<uint8_t> file;
    if (!file.empty())
        return file;
    std::ifstream in(std::string(BV_DATA_DIR) + "/groovedemo/groovedemo.clb.txt", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    if (!bvtools::ParseClbSource(source.str(), &records, &error) ||
        !bvtools::BuildNavFile(records, bvtools::NavBuildOptions(), &file, &error))
        fprintf(stderr, "nav_bench: %s\n", error.c_str());
    return file;
}

// Pairs along the ground's top, up to 120 units apart (paths of a handful of
// tiles, inside the job's 16 search nodes).
struct Pair {
    float start[3];
    float end[3];
};
// Draws 64 start and end points from a fixed linear congruential sequence. The seed restarts at
// 12345 on each call, so both benchmarks get the same pairs.
std::vector<Pair> Pairs()
{
    std::vector<Pair> pairs;
    unsigned seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1).
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < kPairs; ++i) {
        // Start x lies in [-160, 160). The end is up to 120 either way, clamped to the same range.
        // For example, draws of 0.5 and 0.75 give a = 0 and b = 0 + 0.25 * 240 = 60. Height 0.62
        // and depth -1 are fixed.
        const float a = -160.0f + 320.0f * next();
        float b = a + (next() - 0.5f) * 240.0f;
        b = b < -160.0f ? -160.0f : (b > 160.0f ? 160.0f : b);
        pairs.push_back({{a, 0.62f, -1.0f}, {b, 0.62f, -1.0f}});
    }
    return pairs;
}

void BM_PathJobSlicedSearch(benchmark::State& state)
{
    NavigationManager nav;
    const std::vector<uint8_t>& file = DemoFile();
    if (file.empty() || !nav.InitNavMesh(file.data(), static_cast<u32>(file.size()))) {
        state.SkipWithError("the demo mesh was not built");
        return;
    }
    const std::vector<Pair> pairs = Pairs();
    // The job is driven by hand on this thread: a request, then passes until TakePath hands back
    // the result.
    NavigationPathJob* job = nav.GetPathJob();
    NavigationManager::PathResult result;
    s64 polys = 0;
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            const s32 slot = nav.RequestPath(pair.start, pair.end, 0);
            // The do-while runs at least one search pass before the first TakePath.
            do
                job->RunPass();
            while (!nav.TakePath(slot, &result));
            polys += result.pathLength;
        }
    }
    // Path lengths are summed and kept, so the searches cannot be optimized away.
    benchmark::DoNotOptimize(polys);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_PathJobSlicedSearch)->Unit(benchmark::kMicrosecond);

void BM_DetourFindPath(benchmark::State& state)
{
    NavigationManager nav;
    const std::vector<uint8_t>& file = DemoFile();
    if (file.empty() || !nav.InitNavMesh(file.data(), static_cast<u32>(file.size()))) {
        state.SkipWithError("the demo mesh was not built");
        return;
    }
    std::unique_ptr<dtNavMeshQuery, void (*)(dtNavMeshQuery*)> query(dtAllocNavMeshQuery(), dtFreeNavMeshQuery);
    // Same node count and path capacity as the job, so both sides search under the same limits.
    query->init(nav.GetNavMesh(), NavigationPathJob::kSearchNodes);
    const std::vector<Pair> pairs = Pairs();
    dtQueryFilter filter;
    dtPolyRef path[NavigationPathJob::kMaxPathPolys];
    s64 polys = 0;
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            dtPolyRef startRef = 0, endRef = 0;
            float start[3], end[3];
            // Each point is snapped to its nearest polygon within kHalfExtents; findPath then runs
            // between the snapped points, matching the job's nearest-polygons-then-path steps.
            query->findNearestPoly(pair.start, kHalfExtents, &filter, &startRef, start);
            query->findNearestPoly(pair.end, kHalfExtents, &filter, &endRef, end);
            int count = 0;
            query->findPath(startRef, endRef, start, end, &filter, path, &count, NavigationPathJob::kMaxPathPolys);
            polys += count;
        }
    }
    benchmark::DoNotOptimize(polys);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DetourFindPath)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The memory system is set up before any benchmark creates a NavigationManager.
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        PrintRatio(reporter, "64 paths through the path job's sliced search", "BM_PathJobSlicedSearch",
                   "BM_DetourFindPath", "dtNavMeshQuery::findPath on the same pairs", "within 1.2x");
    });
}
