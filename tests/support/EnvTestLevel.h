// A level environment over a small level package written by the test: one
// groove whose tile tree claims a tree it does not hold (the level goes on
// without grooves), an optional layout in the layout writer's text form,
// the entity templates the spawn controller needs, and a camera at
// (0, 0, -35) looking down +z. Without a world the environment loads its
// packages from the test's file system job.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "win32/Sync.h"

#include "desc/DescWriter.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"
#include "framework/qmCameraBase.h"
#include "game/geEnv.h"
#include "support/FileSystemTestFixture.h"

class EnvTestLevel : public FileSystemTest {
protected:
    void TearDown() override
    {
        DeleteEnvironment();
        FileSystemTest::TearDown();
    }

    void DeleteEnvironment()
    {
        if (!m_env)
            return;
        m_env->SetFullTeardown(true);
        QM_DELETE(m_env);
        m_env = nullptr;
    }

    void WriteTemplates()
    {
        std::vector<bvdesc::DescRecord> records;
        std::string error;
        ASSERT_TRUE(bvdesc::ParseDescText("entity frEntity\ntemplate Marker\n", records, error)) << error;
        std::vector<u8> templates;
        ASSERT_TRUE(bvdesc::BuildTemplateFile(records, templates, error)) << error;
        WritePak("autoload.pak",
                 {{frSpawnController::kTemplateFileName, std::string(templates.begin(), templates.end())}});
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    }

    // Writes and loads "<name>.pak" (and the tile stream "<name>.ltb");
    // damage may change the built layout.
    void WriteLevel(const char* name, const char* layoutText, void (*damage)(std::vector<u8>&) = nullptr,
                    std::vector<std::pair<std::string, std::string>> extraFiles = {})
    {
        const std::string pak(name);
        // One groove ("main", DXT1 tiles on 2048-pixel pages).
        std::vector<u8> set(28 + 52, 0);
        const u32 words[7] = {1, 0, 2048, 32, 64, 64, 2};
        memcpy(set.data(), words, sizeof(words));
        memcpy(&set[28], "main", 4);
        const u32 dxt1 = 4;
        memcpy(&set[28 + 44], &dxt1, 4);
        std::vector<std::pair<std::string, std::string>> files = std::move(extraFiles);
        files.push_back({pak + ":" + pak + ".lgb", std::string(set.begin(), set.end())});
        files.push_back({pak + ":" + pak + ".lqb", std::string("\x01\0\0\0", 4)});
        if (layoutText) {
            std::vector<u8> layout;
            std::string error;
            ASSERT_TRUE(bvdesc::BuildLayoutFile(layoutText, layout, error)) << error;
            if (damage)
                damage(layout);
            files.push_back({pak + ":" + pak + ".lvb", std::string(layout.begin(), layout.end())});
        }
        WritePak(pak + ".pak", files);
        WriteFile(pak + ".ltb", {});
        ASSERT_EQ(Load((pak + ".pak").c_str()), qmFileSystemJob::ePackageState_Loaded);
    }

    // Makes the environment (environment and level name alike, world name
    // "<name>:<name>") without polling it.
    geEnv* MakeEnvironment(const char* name)
    {
        m_camera.SetPosition(qmVec(0.0f, 0.0f, -35.0f));
        m_camera.m_forward = qmVec(0.0f, 0.0f, 1.0f);
        const std::string world = std::string(name) + ":" + name;
        m_env = QM_NEW(g_engineHeap) geEnv(nullptr, name, name, world.c_str());
        m_env->SetCamera(&m_camera);
        return m_env;
    }

    // Polls until ready, failed or maxFrames have passed.
    bool PollUntilReady(int maxFrames = 2000)
    {
        for (int frame = 0; frame < maxFrames && !m_env->IsReady() && !m_env->HasLoadFailed(); ++frame) {
            m_env->Poll();
            Sleep(1);
        }
        return m_env->IsReady();
    }

    bool LoadEnvironment(const char* name = "Global")
    {
        MakeEnvironment(name);
        return PollUntilReady();
    }

    qmCameraBase m_camera;
    geEnv* m_env = nullptr;
};
