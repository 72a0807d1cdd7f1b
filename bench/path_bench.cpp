// 1,000 path followers on eased splines, each updated for one 60 Hz frame
// (cycle timing, easing, the spline look-up and the owner's move), against
// the same 1,000 spline look-ups alone at the same parameters. Goal: within
// 1.5x.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/frPathFollower.h"
#include "framework/qmEntity.h"
#include "framework/qmSpline.h"
#include "memory/qmMemory.h"
#include "spline/SplineWriter.h"

namespace {

// Sets both how many followers are updated and how many look-ups the baseline does per iteration,
// so the two per-item counts match.
const int kFollowers = 1000;
// Followers share splines by index: follower i uses spline i % kSplines, through SplineAt.
const int kSplines = 4;
// One 60 Hz frame in seconds. It is the follower update step and, divided by the cycle time, the
// baseline's step in spline parameter.
const f32 kStep = 1.0f / 60.0f;

// Four winding three-segment splines, relocated once.
std::vector<std::vector<uint8_t>>& SplineBytes()
{
    // Built on the first call only. Later calls return the same buffers, so each buffer is
    // relocated just once.
    static std::vector<std::vector<uint8_t>> splines;
    if (!splines.empty())
        return splines;
    for (int s = 0; s < kSplines; ++s) {
        std::vector<std::vector<float>> points;
        // Ten points per spline. Their x spacing grows with s (1.0, 1.25, 1.5, 1.75), so spline 3
        // ends at x = 9 * 1.75 = 15.75. y follows a sine of amplitude 2, and z is the spline
        // index, so no two splines coincide.
        for (int i = 0; i < 10; ++i) {
            const float x = static_cast<float>(i) * (1.0f + 0.25f * s);
            points.push_back({x, std::sin(x * 0.7f) * 2.0f, static_cast<float>(s)});
        }
        bvtools::SplineRecord record;
        std::string error;
        // A spline that fails to build is reported and left out, so fewer than four buffers can
        // exist. SplineAt wraps over however many there are.
        if (!bvtools::MakeSpline(points, 0.0f, &record, &error)) {
            fprintf(stderr, "path_bench: %s\n", error.c_str());
            continue;
        }
        splines.push_back(bvtools::BuildSplineRecord(record));
        // Relocation works in place on the bytes just stored, given their size. Every later
        // FromData view of this buffer depends on it having been done.
        qmSpline::FromData(static_cast<void*>(splines.back().data()))->Relocate(static_cast<u32>(splines.back().size()));
    }
    return splines;
}

const qmSpline* SplineAt(int i)
{
    std::vector<std::vector<uint8_t>>& splines = SplineBytes();
    // Wraps the follower index onto the stored splines. With four splines, follower 6 uses spline
    // 2.
    return qmSpline::FromData(static_cast<const void*>(splines[i % splines.size()].data()));
}

void BM_PathFollowers(benchmark::State& state)
{
    // Owners are declared before followers, so the followers vector is destroyed first and no
    // follower outlives the entity it was given.
    std::vector<std::unique_ptr<qmEntity>> owners;
    std::vector<std::unique_ptr<frPathFollower>> followers;
    for (int i = 0; i < kFollowers; ++i) {
        owners.emplace_back(new qmEntity(nullptr, nullptr, -1));
        followers.emplace_back(new frPathFollower(owners.back().get()));
        frPathData data;
        data.spline = SplineAt(i);
        // Cycle times run from 8 to 14 s by i % 7. The baseline derives its rates from the same
        // values.
        data.totalTime = 8.0f + static_cast<f32>(i % 7);
        data.pauseTime = 0.5f;
        data.easeTime = 1.0f;
        data.endRule = kPathEnd_Reverse;
        data.backTimePercent = 0.4f;
        // Spreads the start points evenly over [0, 1). Follower 500 starts at 0.5, the same
        // parameter the baseline starts it at.
        data.startPercent = static_cast<f32>(i) / kFollowers;
        data.deltaFlag = 1;
        followers.back()->Init(data);
    }
    for (auto _ : state) {
        for (std::unique_ptr<frPathFollower>& follower : followers)
            follower->Update(kStep);
        // Reading one follower's result keeps the loop of updates from being optimised away.
        benchmark::DoNotOptimize(followers.front()->GetLastPosition());
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}
BENCHMARK(BM_PathFollowers)->Unit(benchmark::kMicrosecond);

void BM_SplineLookupsAlone(benchmark::State& state)
{
    std::vector<f32> parameters(kFollowers);
    std::vector<f32> rates(kFollowers);
    for (int i = 0; i < kFollowers; ++i) {
        parameters[i] = static_cast<f32>(i) / kFollowers;
        // Advances by one frame's share of the cycle. For i = 3 the cycle is 11 s, so the rate is
        // (1/60) / 11, about 0.00152 per iteration.
        rates[i] = kStep / (8.0f + static_cast<f32>(i % 7));
    }
    qmVec point;
    for (auto _ : state) {
        for (int i = 0; i < kFollowers; ++i) {
            f32 p = parameters[i] + rates[i];
            // Wraps past the end instead of reversing. For example 0.9995 + 0.0021 = 1.0016
            // becomes 0.0016.
            p = p >= 1.0f ? p - 1.0f : p;
            parameters[i] = p;
            SplineAt(i)->GetPointAtPercent(point, p);
            benchmark::DoNotOptimize(point);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}
BENCHMARK(BM_SplineLookupsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // Nothing is printed unless the ratio comes back positive.
        const double ratio = reporter.Ratio("BM_PathFollowers", "BM_SplineLookupsAlone");
        if (ratio > 0.0)
            printf("1,000 eased path followers: %.2fx the time of their spline look-ups alone (goal: within 1.5x)\n",
                   ratio);
    });
}
