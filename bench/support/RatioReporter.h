// Console reporter that also remembers each benchmark's real time per
// iteration, so a program can print its ratio against the baseline it ran
// in the same process; RunRatioBenchmarks is the shared main body of such a
// program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time per iteration of the named benchmark (0 when it did not run).
    double Time(const std::string& name) const
    {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }
    // Time of `ours` over time of `baseline` (0 when either did not run).
    double Ratio(const std::string& ours, const std::string& baseline) const
    {
        const double a = Time(ours);
        const double b = Time(baseline);
        return a > 0.0 && b > 0.0 ? a / b : 0.0;
    }

private:
    std::map<std::string, double> m_seconds;
};

// Prints "<what>: <ratio>x the time of <against> (goal: <goal>)" when both
// benchmarks ran.
inline void PrintRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* baseline,
                       const char* against, const char* goal)
{
    const double ratio = reporter.Ratio(ours, baseline);
    if (ratio > 0.0)
        std::printf("%s: %.2fx the time of %s (goal: %s)\n", what, ratio, against, goal);
}

// Parses the benchmark flags (1 on an unrecognised one), runs the selected
// benchmarks through a RatioReporter, hands it to `report` (which may be
// empty) and shuts the library down. Anything that must go before the
// shutdown goes at the end of `report`.
inline int RunRatioBenchmarks(int argc, char** argv, const std::function<void(const RatioReporter&)>& report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        benchmark::Shutdown();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (report)
        report(reporter);
    benchmark::Shutdown();
    return 0;
}
