// What benchmarks that draw or read packages set up around the code they
// time:
//   InitBenchEngine  the engine's heaps and an empty command line, as the
//                 program's start would leave them;
//   BenchDevice   a small hidden window and the render device on it (SDL's
//                 offscreen driver unless another is set);
//   BenchPackage  a temporary working folder holding one package built from
//                 the given files, loaded through a running file system job;
//                 unloaded, the job stopped and the folder removed on
//                 destruction;
//   BenchScene    one render pass seen by a 2D camera and a command list:
//                 Frame culls and packs the pass as a frame would.
// Header only: each benchmark program links the libraries it already needs
// (qm_render, bv_paktools).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/qmCommandLine.h"
#include "files/qmFileSystemJob.h"
#include "jobs/qmEventMessage.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "pak/PakWriter.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "win32/Win32.h"

inline void InitBenchEngine()
{
    qmMemory::Init();
    char options[] = "";
    char* texts[1] = {options};
    qmCommandLine::Parse(1, texts);
}

class BenchDevice {
public:
    explicit BenchDevice(const char* className)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = className;
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 96, 64, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        qmRenderDevice::SetWindow(m_window);
        m_device.reset(new qmRenderDevice());
    }
    ~BenchDevice()
    {
        m_device.reset();
        qmRenderDevice::SetWindow(nullptr);
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

private:
    HWND m_window = nullptr;
    std::unique_ptr<qmRenderDevice> m_device;
};

class BenchPackage {
public:
    typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> Files;

    // files: (asset name "prefix:file", bytes); the package is written as
    // pakName in a new folder under /tmp named after folderStem.
    BenchPackage(const char* folderStem, const char* pakName, const Files& files) : m_pakName(pakName)
    {
        std::string pattern = std::string("/tmp/") + folderStem + ".XXXXXX";
        if (mkdtemp(pattern.data())) {
            m_folder = pattern;
            m_previous = std::filesystem::current_path();
            std::filesystem::current_path(m_folder);
        }
        bvtools::PakWriter writer;
        for (const auto& file : files)
            writer.AddFile(file.first, file.second);
        const std::vector<uint8_t> image = writer.Build();
        if (FILE* f = std::fopen(pakName, "wb")) {
            std::fwrite(image.data(), 1, image.size(), f);
            std::fclose(f);
        }
        m_job = QM_NEW(g_engineHeap) qmFileSystemJob(false);
        m_job->AddRef();
        m_thread = std::thread([job = m_job] { job->Run(); });
        qmFileSystemJob::RequestLoadPak(pakName);
        for (;;) {
            const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(pakName, false);
            if (state == qmFileSystemJob::ePackageState_Loaded || state == qmFileSystemJob::ePackageState_Failed)
                break;
            std::this_thread::yield();
        }
    }
    ~BenchPackage()
    {
        qmFileSystemJob::RequestUnloadPak(m_pakName.c_str());
        qmEventMessage quit(qmFileSystemJob::kMsg_Quit, -1000);
        qmFileSystemJob::Post(&quit);
        quit.Wait();
        m_thread.join();
        m_job->Release();
        if (!m_folder.empty()) {
            std::filesystem::current_path(m_previous);
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    BenchPackage(const BenchPackage&) = delete;
    BenchPackage& operator=(const BenchPackage&) = delete;

private:
    std::string m_pakName;
    std::string m_folder;
    std::filesystem::path m_previous;
    qmFileSystemJob* m_job = nullptr;
    std::thread m_thread;
};

struct BenchScene {
    // sortKey: the pass's sort key function (null: the pass's default).
    explicit BenchScene(qmRenderPass::SortKeyFunc sortKey = nullptr)
        : list(words.data(), static_cast<u32>(words.size() * sizeof(u32)))
    {
        camera.InitDefault2D();
        pass.SetCamera(&camera);
        if (sortKey)
            pass.SetSortKey(sortKey);
    }
    void Frame()
    {
        list.Reset(true);
        qmRenderPasses::ResetActiveObjects();
        camera.UpdateViewProjection();
        pass.Cull();
        pass.Pack(list);
        benchmark::DoNotOptimize(list.GetWritePosition());
    }
    std::vector<u32> words = std::vector<u32>(qmRenderCommandList::kRenderListBytes / sizeof(u32));
    qmRenderCommandList list;
    qmCamera camera;
    qmRenderPass pass;
};
