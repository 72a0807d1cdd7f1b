#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "core/qmFileManager.h"
#include "engine/core/FileSystemTestFixture.h"
#include "engine/render/RenderTestWindow.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "framework/qmCameraBase.h"
#include "render/qmGrooveManager.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmRenderTransferList.h"

namespace {

// Remembers the frame on top of the foundation stack when it is updated.
class FrameProbe : public qmComponent {
public:
    void Update(f32) override { qmFoundationStack::GetTop(m_position, m_rotation, m_scale); }
    qmVec m_position, m_scale;
    qmQuaternion m_rotation;
};

class ProbeBody : public FakeBody {
public:
    using FakeBody::FakeBody;
    void Update(f32 seconds) override
    {
        FakeBody::Update(seconds);
        qmFoundationStack::GetTop(m_frame, m_rotation, m_scale);
    }
    qmVec m_frame, m_scale;
    qmQuaternion m_rotation;
};

// Grooves: 0 "play" without parallax, 1 "far" with parallax (0.5, 0.25).
std::string GrooveSetFile()
{
    const struct {
        const char* name;
        f32 px, py, depth;
    } grooves[] = {{"play", 0.0f, 0.0f, 0.0f}, {"far", 0.5f, 0.25f, 10.0f}};
    std::vector<u8> out(28 + 2 * 52, 0);
    auto putU = [&](size_t at, u32 v) { memcpy(&out[at], &v, 4); };
    auto putF = [&](size_t at, f32 v) { memcpy(&out[at], &v, 4); };
    putU(0, 2);
    putU(8, 2048);
    putU(12, 32);
    putU(16, 64);
    putU(20, 64);
    putU(24, 2);
    for (size_t g = 0; g < 2; ++g) {
        const size_t at = 28 + g * 52;
        strcpy(reinterpret_cast<char*>(&out[at]), grooves[g].name);
        putF(at + 32, grooves[g].px);
        putF(at + 36, grooves[g].py);
        putU(at + 44, 4);
        putF(at + 48, grooves[g].depth);
    }
    return std::string(out.begin(), out.end());
}

class frEntityGrooveTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_device.reset(new qmRenderDevice());
        ASSERT_NE(m_device->GetD3DDevice(), nullptr);
        WritePak("lane.pak", {{"lane:grooves.bin", GrooveSetFile()}, {"lane:tiles.bin", std::string(4, '\0')}});
        m_transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        WriteFile("lane1.ltb", {});  // the tile stream: no tiles are read
        ASSERT_EQ(Load("lane.pak"), qmFileSystemJob::ePackageState_Loaded);
        m_camera.SetPosition(qmVec(2.0f, 3.0f, -40.0f));
        m_camera.m_forward = qmVec(0.0f, 0.5f, 1.0f);
        m_camera.SetZoom(2.0f);
        m_env.reset(new frEnvironment(nullptr, nullptr, nullptr, &m_camera));
        m_env->SetFullTeardown(true);
        m_env->SetNames("lane:lane1");
        qmFileManager::GetFile(&m_env->GetGrooveSetRef(), "lane:grooves.bin");
        qmFileManager::GetFile(&m_env->GetTileTreeRef(), "lane:tiles.bin");
        m_env->CreateGrooveManager();
        ASSERT_TRUE(m_env->IsReady());
    }
    void TearDown() override
    {
        m_env.reset();
        qmRenderCommandList& releases = qmRenderReleaseCommands::GetCurrentList();
        releases.Execute();
        releases.Reset(true);
        m_transfers.reset();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    std::unique_ptr<qmRenderTransferList> m_transfers;
    qmCameraBase m_camera;
    std::unique_ptr<frEnvironment> m_env;
};

}  // namespace

TEST_F(frEntityGrooveTest, ComponentsAreDrawnInTheirGroove)
{
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    grooves->SetOffset(0, qmVec(3.0f, 0.0f, 0.0f));
    grooves->SetOffset(1, qmVec(1.0f, 2.0f, 0.0f));
    const qmVec at(4.0f, 5.0f, 6.0f);
    qmVec projected, factor;
    m_env->GrooveProject(projected, factor, 1, at.x, at.y, at.z);

    struct Case {
        s32 groove;
        qmVec bodyFrame, listedFrame, listedScale;
    };
    const Case cases[] = {
        // Parallax: the body keeps the plain position, the rest is projected.
        {1, at, projected, qmVec(factor.x, factor.y, 1.0f)},
        // No parallax: everything moves by the groove's offset.
        {0, at + qmVec(3.0f, 0.0f, 0.0f), at + qmVec(3.0f, 0.0f, 0.0f), qmVec(1.0f, 1.0f, 1.0f)},
        // No groove, or a groove past the count: the plain frame.
        {-1, at, at, qmVec(1.0f, 1.0f, 1.0f)},
        {5, at, at, qmVec(1.0f, 1.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groove);
        FoundationFrame frame;
        frEntity entity(nullptr, nullptr, m_env.get());
        entity.SetGrooveIndex(c.groove);
        ProbeBody* body = QM_NEW(s_miscHeap) ProbeBody(at);
        ASSERT_TRUE(entity.Dock(body, true));
        entity.SetPosition(at);
        FrameProbe* probe = QM_NEW(s_miscHeap) FrameProbe();
        entity.AddComponent(probe, true);
        entity.Update(1.0f / 60.0f);
        ExpectVecNear(body->m_frame, c.bodyFrame);
        ExpectVecNear(probe->m_position, c.listedFrame);
        ExpectVecNear(probe->m_scale, c.listedScale);
        EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
    }
}
