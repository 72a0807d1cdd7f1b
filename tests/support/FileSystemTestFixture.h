// A file system job running on its own thread in a temporary data folder,
// with packages written by the package writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/qmEvent.h"
#include "files/qmFileSystemJob.h"
#include "files/qmLooseFileMessage.h"
#include "jobs/qmEventMessage.h"
#include "memory/qmMemory.h"
#include "pak/PakWriter.h"
#include "support/TempDirectory.h"

class FileSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        m_temp.emplace("files");
        ASSERT_TRUE(m_temp->Ok());
        m_dir = m_temp->Path();
        std::filesystem::current_path(m_dir);
        WriteFile("barrier.bin", {1});
        StartJob();
    }

    void TearDown() override
    {
        StopJob();
        m_temp.reset();  // back to the working directory of before; the folder goes
    }

    void StartJob()
    {
        m_job = QM_NEW(g_engineHeap) qmFileSystemJob(false);
        ASSERT_NE(m_job, nullptr);
        m_job->AddRef();
        m_thread = std::thread([job = m_job] { job->Run(); });
    }

    // Posts the quit message, waits for it and destroys the job.
    void StopJob()
    {
        if (!m_job)
            return;
        if (m_thread.joinable()) {
            qmEventMessage quit(qmFileSystemJob::kMsg_Quit, -1000);
            qmFileSystemJob::Post(&quit);
            quit.Wait();
            m_thread.join();
        }
        m_job->Release();
        m_job = nullptr;
    }

    // Returns once the job has handled every message of priority 50 and up
    // posted before: a loose-file load of its own goes through the queue
    // behind them.
    void Sync()
    {
        qmEvent done(false);
        auto callback = [](qmLooseFileMessage* m) {
            qmHeap::Free(m->m_data);
            static_cast<qmEvent*>(m->m_user)->Set();
        };
        ASSERT_TRUE(qmFileSystemJob::RequestLoadLooseFile("barrier.bin", s_miscHeap, callback, &done));
        done.Wait();
    }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::string error;
        ASSERT_TRUE(bvtools::WriteWholeFile(path, bytes, &error)) << error;
    }

    static std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

    // Writes a package of (asset name, contents) pairs.
    static std::vector<uint8_t> WritePak(const std::string& path,
                                         const std::vector<std::pair<std::string, std::string>>& files)
    {
        bvtools::PakWriter writer;
        writer.SetRefuseHashCollisions(false);
        for (const auto& f : files)
            EXPECT_TRUE(writer.AddFile(f.first, Bytes(f.second)));
        std::vector<uint8_t> image = writer.Build();
        WriteFile(path, image);
        return image;
    }

    // Requests the package and waits until it is loaded or has failed.
    static qmFileSystemJob::PackageState Load(const char* path)
    {
        EXPECT_TRUE(qmFileSystemJob::RequestLoadPak(path));
        return WaitForPackage(path);
    }

    static qmFileSystemJob::PackageState WaitForPackage(const char* path)
    {
        // Polls like the start-up does, without blocking on the table lock.
        for (;;) {
            qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(path, false);
            if (state == qmFileSystemJob::ePackageState_Loaded || state == qmFileSystemJob::ePackageState_Failed)
                return state;
            std::this_thread::yield();
        }
    }

    qmFileSystemJob* m_job = nullptr;
    std::thread m_thread;
    std::optional<TempDirectory> m_temp;
    std::filesystem::path m_dir;
};
