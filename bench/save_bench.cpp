// A 1024-byte save written and read back through the profile's save and load
// actions (crash-safe write: temporary file, sync, rename, folder sync; a
// read that checks the length) against a plain write with fsync and a plain
// read of the same 1152 bytes.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "memory/qmMemory.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileActionLoadPC.h"
#include "profile/qmProfileActionSavePC.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamApi.h"

namespace {

// The plain benchmarks read and write 128 + kBlock = 1152 bytes, the file size the header comment
// gives for the save.
const unsigned kBlock = 1024;
std::vector<u8> s_block(kBlock, 0x5A);
// Set in main to a file inside the temporary folder before any benchmark runs.
std::string s_plainPath;

// Pumps the manager at most eight times while it reports busy, so a stuck action cannot hang the
// run. Callers then check the action's result.
void RunActions()
{
    for (int i = 0; i < 8 && qmProfileManager::IsBusy(); ++i)
        qmProfileManager::Update();
}

void BM_PlainWriteWithFsync(benchmark::State& state)
{
    std::vector<u8> file(128 + kBlock, 0);
    for (auto _ : state) {
        int fd = open(s_plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // O_TRUNC rewrites the whole file each iteration. A short write or a failed fsync stops
        // the benchmark with an error.
        if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) || fsync(fd) != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
        close(fd);
    }
}
BENCHMARK(BM_PlainWriteWithFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ProfileSave(benchmark::State& state)
{
    qmProfile* profile = qmProfileManager::GetProfile();
    for (auto _ : state) {
        // The action lives on the stack, so RunActions must have finished it before the iteration
        // ends. Its result is checked right after.
        qmProfileActionSave save(profile, s_block.data(), kBlock, 0, "Bench", "");
        qmProfileManager::QueueAction(&save);
        RunActions();
        if (save.GetResult() != qmProfileAction::kResult_Success) {
            state.SkipWithError("save failed");
            break;
        }
    }
    RunActions();  // the list that follows a save
}
BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state)
{
    std::vector<u8> file(128 + kBlock);
    for (auto _ : state) {
        FILE* f = fopen(s_plainPath.c_str(), "rb");
        // Reads the file that BM_PlainWriteWithFsync left at s_plainPath. If that benchmark did
        // not run, the open fails and this one is skipped with an error.
        if (!f || fread(file.data(), 1, file.size(), f) != file.size()) {
            state.SkipWithError("plain read failed");
            break;
        }
        fclose(f);
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ProfileLoad(benchmark::State& state)
{
    qmProfile* profile = qmProfileManager::GetProfile();
    std::vector<u8> into(kBlock);
    for (auto _ : state) {
        // Loads the block that BM_ProfileSave wrote earlier in the run, into a buffer of the same
        // size.
        qmProfileActionLoad load(profile, into.data(), kBlock, 0);
        qmProfileManager::QueueAction(&load);
        RunActions();
        if (load.GetResult() != qmProfileAction::kResult_Success) {
            state.SkipWithError("load failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    // The process id in the name keeps runs going at the same time from sharing a folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bv_save_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    unsetenv("BRASSVALE_STEAM");
    s_plainPath = (dir / "plain.sav").string();
    // Stays 1 when SteamAPI_Init fails or no profile exists, so the run reports failure without
    // timing anything.
    int result = 1;
    if (SteamAPI_Init()) {
        qmProfileManager::Init("Brassvale");
        if (qmProfile* profile = qmProfileManager::GetProfile()) {
            profile->SetActive(true);
            // Activation and its queued work finish before timing starts, so none of it lands in
            // the first measured action.
            qmProfileManager::Update();
            RunActions();
            result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
                // The /real_time suffix appears in the names because each benchmark uses real
                // time.
                const double save = reporter.Ratio("BM_ProfileSave/real_time", "BM_PlainWriteWithFsync/real_time");
                const double load = reporter.Ratio("BM_ProfileLoad/real_time", "BM_PlainRead/real_time");
                if (save > 0.0)
                    printf("Save through the profile: %.2fx the time of a plain write with fsync (goal: at most 1.5x)\n",
                           save);
                if (load > 0.0)
                    printf("Load through the profile: %.2fx the time of a plain read (goal: at most 1.2x)\n", load);
            });
        }
        qmProfileManager::Shutdown();
        SteamAPI_Shutdown();
    }
    // The folder is removed on every path, including when initialisation failed.
    std::filesystem::remove_all(dir);
    return result;
}
