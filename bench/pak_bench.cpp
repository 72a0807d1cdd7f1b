// Loading a 64 MiB package through the file system job (read, check, index,
// register 256 files) against a plain read of the same file into memory.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "jobs/qmEventMessage.h"
#include "files/qmFileSystemJob.h"
#include "memory/qmMemory.h"
#include "pak/PakWriter.h"

namespace {

const size_t kFileCount = 256;
// Each file is 128 bytes short of 256 KiB; 256 such files make the 64 MiB package.
const size_t kFileSize = 256 * 1024 - 128;  // 64 MiB in all with slots and directory
const char* kPakName = "bench.pak";

std::filesystem::path s_dir;

bool WriteBenchPackage()
{
    bvtools::PakWriter writer;
    std::vector<uint8_t> bytes(kFileSize);
    for (size_t i = 0; i < kFileCount; ++i) {
        // Every 64th byte is set to i + k, truncated to a byte, so the files differ from one
        // another. The buffer is reused, so these bytes are rewritten for each file and the rest
        // stay zero.
        for (size_t k = 0; k < bytes.size(); k += 64)
            bytes[k] = static_cast<uint8_t>(i + k);
        if (!writer.AddFile("bench:file" + std::to_string(i) + ".bin", bytes))
            return false;
    }
    std::string error;
    // Writes to the current directory, which main has switched to the temporary directory.
    if (!writer.Write(kPakName, &error)) {
        fprintf(stderr, "pak_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

void BM_PlainRead(benchmark::State& state)
{
    std::vector<char> buffer;
    for (auto _ : state) {
        FILE* f = fopen(kPakName, "rb");
        if (!f) {
            state.SkipWithError("cannot open the package");
            break;
        }
        // The size comes from seeking to the end, and the buffer is resized to match, so one fread
        // reads the whole package.
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fseek(f, 0, SEEK_SET);
        buffer.resize(static_cast<size_t>(size));
        const size_t read = fread(buffer.data(), 1, buffer.size(), f);
        fclose(f);
        benchmark::DoNotOptimize(buffer.data());
        if (read != buffer.size()) {
            state.SkipWithError("short read");
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(read));
    }
}
// Real time is used for both benchmarks because the job loads on another thread, which this
// thread's CPU time would miss. That is why main asks for the names with the /real_time suffix.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileSystemJobLoad(benchmark::State& state)
{
    // The job runs on its own thread for the whole benchmark; AddRef holds it until the Release at
    // the end.
    qmFileSystemJob* job = QM_NEW(g_engineHeap) qmFileSystemJob(false);
    job->AddRef();
    std::thread thread([job] { job->Run(); });
    for (auto _ : state) {
        qmFileSystemJob::RequestLoadPak(kPakName);
        qmFileSystemJob::PackageState s;
        // Polls until the package leaves NotLoaded. Any state other than Loaded counts as a failed
        // load.
        while ((s = qmFileSystemJob::GetPackageState(kPakName, true)) == qmFileSystemJob::ePackageState_NotLoaded)
            std::this_thread::yield();
        if (s != qmFileSystemJob::ePackageState_Loaded) {
            state.SkipWithError("the package did not load");
            break;
        }
        state.PauseTiming();
        // Unloading is untimed. Waiting until it finishes means each iteration starts from an
        // unloaded package.
        qmFileSystemJob::RequestUnloadPak(kPakName);
        while (qmFileSystemJob::IsPackageLoaded(kPakName))
            std::this_thread::yield();
        state.ResumeTiming();
        state.SetBytesProcessed(state.bytes_processed() +
                                static_cast<int64_t>(std::filesystem::file_size(kPakName)));
    }
    // thread.join() blocks until Run returns, so the quit message is posted and waited on first.
    qmEventMessage quit(qmFileSystemJob::kMsg_Quit, -1000);
    qmFileSystemJob::Post(&quit);
    quit.Wait();
    thread.join();
    job->Release();
}
BENCHMARK(BM_FileSystemJobLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    const std::filesystem::path oldDir = std::filesystem::current_path();
    // A directory named after the process id, so concurrent runs do not share bench.pak.
    s_dir = std::filesystem::temp_directory_path() / ("bv_pak_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(s_dir);
    // The relative kPakName now resolves inside the temporary directory for the writer and both
    // benchmarks.
    std::filesystem::current_path(s_dir);
    // Stays 1 if the package cannot be written, and the benchmarks are not run.
    int result = 1;
    if (WriteBenchPackage()) {
        result = RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
            const double ratio = reporter.Ratio("BM_FileSystemJobLoad/real_time", "BM_PlainRead/real_time");
            if (ratio > 0.0)
                printf("Package load through the file system job: %.2fx the time of a plain read of the file\n", ratio);
        });
    }
    // The old directory is restored before the temporary one is removed.
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(s_dir);
    return result;
}
