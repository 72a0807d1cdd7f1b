// A level package "<name>.pak" holding a hand-made groove set
// ("<name>:grooves.bin", 64-pixel DXT1 tiles on 2048-pixel pages) and an empty
// tile tree ("<name>:tiles.bin"), with the render device, transfer list and
// camera the groove manager works with; the release list runs at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/qmFileManager.h"
#include "framework/frEnvironment.h"
#include "framework/qmCameraBase.h"
#include "render/qmRenderTransferList.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

struct GrooveDef {
    const char* name;
    f32 px, py, depth;
};

inline std::string GrooveSetFile(const std::vector<GrooveDef>& grooves)
{
    std::vector<u8> out(28 + grooves.size() * 52, 0);
    auto putU = [&](size_t at, u32 v) { memcpy(&out[at], &v, 4); };
    auto putF = [&](size_t at, f32 v) { memcpy(&out[at], &v, 4); };
    putU(0, static_cast<u32>(grooves.size()));
    putF(4, 0.0f);
    putU(8, 2048);
    putU(12, 32);
    putU(16, 64);
    putU(20, 64);
    putU(24, 2);
    for (size_t g = 0; g < grooves.size(); ++g) {
        const size_t at = 28 + g * 52;
        strcpy(reinterpret_cast<char*>(&out[at]), grooves[g].name);
        putF(at + 32, grooves[g].px);
        putF(at + 36, grooves[g].py);
        putU(at + 44, 4);  // DXT1
        putF(at + 48, grooves[g].depth);
    }
    return std::string(out.begin(), out.end());
}

class GrooveLevelTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        m_transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        m_camera.SetPosition(qmVec(2.0f, 3.0f, -40.0f));
        m_camera.m_forward = qmVec(0.0f, 0.5f, 1.0f);
        m_camera.SetZoom(2.0f);
    }
    void TearDown() override
    {
        RunReleaseList();
        m_transfers.reset();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    // Writes and loads the package, and the level's (empty) tile stream
    // "<level>.ltb": no tiles are read.
    void WriteLevel(const std::string& package, const std::string& level, const std::vector<GrooveDef>& grooves)
    {
        WriteFile(level + ".ltb", {});
        WritePak(package + ".pak",
                 {{package + ":grooves.bin", GrooveSetFile(grooves)}, {package + ":tiles.bin", std::string(4, '\0')}});
        ASSERT_EQ(Load((package + ".pak").c_str()), qmFileSystemJob::ePackageState_Loaded);
        m_package = package;
    }
    void GiveGrooveFiles(frEnvironment& env)
    {
        qmFileManager::GetFile(&env.GetGrooveSetRef(), (m_package + ":grooves.bin").c_str());
        qmFileManager::GetFile(&env.GetTileTreeRef(), (m_package + ":tiles.bin").c_str());
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    std::unique_ptr<qmRenderTransferList> m_transfers;
    qmCameraBase m_camera;
    std::string m_package;
};
