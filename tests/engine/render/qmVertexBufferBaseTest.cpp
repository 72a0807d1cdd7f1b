#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "memory/qmMemory.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderManagerHelper.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmRenderTransferList.h"
#include "render/qmVertexBuffer.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

class VertexBufferTest : public RenderDeviceFixture {};

// One typed form: its id and stride agree with the device's layout table.
template <typename TVertex>
void CheckTypedForm(bool withUsage)
{
    SCOPED_TRACE(TVertex::kVertexId);
    std::unique_ptr<qmVertexBuffer<TVertex>> vb(withUsage ? new qmVertexBuffer<TVertex>(5, 0, "typed")
                                                          : new qmVertexBuffer<TVertex>(5, "typed"));
    EXPECT_EQ(vb->GetVertexId(), static_cast<u32>(TVertex::kVertexId));
    EXPECT_EQ(vb->GetStride(), sizeof(TVertex));
    EXPECT_EQ(vb->GetStride(), qmRenderDevice::GetVertexStride(TVertex::kVertexId));
    EXPECT_EQ(vb->GetCount(), 5u);
    EXPECT_EQ(vb->GetCapacity(), 5u);
    EXPECT_FALSE(vb->IsDynamic());
    EXPECT_NE(vb->GetDeviceBuffer(), nullptr);
    EXPECT_STREQ(vb->GetDebugName(), "typed");
    TVertex* v = vb->LockVertices(0);
    ASSERT_NE(v, nullptr);
    std::memset(v, 0xAB, 5 * sizeof(TVertex));  // the whole capacity is writable
    vb->Unlock();
}

template <typename... TVertex>
void CheckTypedForms(bool withUsage)
{
    (CheckTypedForm<TVertex>(withUsage), ...);
}

}  // namespace

TEST_F(VertexBufferTest, TypedFormsTakeTheStrideOfTheirLayout)
{
    AssertRecorder rec;
    CheckTypedForms<qmVertexPos, qmVertexPosUVColor, qmVertexPosUV2, qmVertexT1N1, qmVertexT1N1C1,
                    qmVertexT1N1TN1BTN1, qmVertexT1N1TN1BTN1C1, qmVertexPosColor, qmVertexB4N1T1,
                    qmVertexB4N1T1TN1BTN1, qmVertexB4N1T2, qmVertexB4N1T2TN1BTN1, qmVertexT2N1, qmVertexT2N1TN1BTN1,
                    qmVertexT2N1C1, qmVertexT2N1TN1BTN1C1>(true);
    CheckTypedForms<qmVertexPos, qmVertexPosUV, qmVertexPosUV2, qmVertexT1N1, qmVertexT1N1TN1BTN1, qmVertexT2N1,
                    qmVertexT2N1TN1BTN1>(false);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(VertexBufferTest, CreationRulesAreReportedAndLeaveTheBufferSafe)
{
    AssertRecorder rec;
    {
        qmVertexBuffer12 unnamed(3, nullptr);
        EXPECT_TRUE(rec.Saw("qmVertexBuffer requires a debug name"));
        EXPECT_NE(unnamed.GetDeviceBuffer(), nullptr);
    }

    // Init keeps the name it was given; a second Create is refused.
    char name[] = "keep me";
    qmVertexBufferBase vb;
    vb.Init(12, 4, 16, 0, name);
    EXPECT_EQ(vb.GetDebugName(), name);
    IDirect3DVertexBuffer9* first = vb.GetDeviceBuffer();
    rec.Clear();
    vb.Create(64, 0, name);
    EXPECT_TRUE(rec.Saw("m_vertexBuffer == NULL"));
    EXPECT_EQ(vb.GetDeviceBuffer(), first);

    // The count stays within the capacity.
    rec.Clear();
    vb.SetCount(3);
    EXPECT_EQ(vb.GetCount(), 3u);
    vb.SetCount(5);
    EXPECT_TRUE(rec.Saw("qmVertexBufferBase::SetCount(ERROR) Vertex count must not exceed vertex Size"));
    EXPECT_EQ(vb.GetCount(), 4u);

    // A size that does not fit 32 bits creates nothing.
    rec.Clear();
    qmVertexBufferBase huge;
    huge.Init(12, 0x20000000u, 16, 0, "huge");
    EXPECT_TRUE(rec.Saw("do not fit a buffer"));
    EXPECT_EQ(huge.GetDeviceBuffer(), nullptr);
    EXPECT_EQ(huge.GetCapacity(), 0u);
    EXPECT_EQ(huge.Lock(1), nullptr);
    huge.Unlock();

    // A failed device creation leaves an empty buffer.
    rec.Clear();
    qmVertexBufferBase empty;
    empty.Init(0, 0, 12, qmVertexBufferBase::kUsageDynamic, "empty");
    EXPECT_TRUE(rec.Saw("result == D3D_OK"));
    EXPECT_EQ(empty.Lock(1), nullptr);
    empty.Commit();
    empty.Upload();
}

TEST_F(VertexBufferTest, ReleaseLetsGoOfTheDeviceBuffer)
{
    qmVertexBuffer<qmVertexPosColor> vb(3, "released");
    IDirect3DVertexBuffer9* deviceBuffer = vb.GetDeviceBuffer();
    ASSERT_NE(deviceBuffer, nullptr);
    deviceBuffer->AddRef();
    vb.Release();
    EXPECT_EQ(vb.GetDeviceBuffer(), nullptr);
    EXPECT_EQ(vb.GetVertexId(), QM_VERTEX_INVALID);
    EXPECT_EQ(vb.GetStride(), 0u);
    EXPECT_EQ(deviceBuffer->Release(), 0u);  // ours was the last reference
    vb.Release();                              // a second release does nothing
}

// While the release-list thread runs, buffers are released there, through the
// release list; a release on the game thread is reported.
TEST_F(VertexBufferTest, ReleasesBelongToTheReleaseListThreadWhileItRuns)
{
    qmRenderManagerHelper* helper = QM_NEW(g_engineHeap) qmRenderManagerHelper();
    ASSERT_NE(helper, nullptr);
    helper->AddRef();
    std::thread releaseThread([helper] { helper->Run(); });
    while (qmRenderManagerHelper::GetThreadId() == qmRenderManager::kNoThread)
        std::this_thread::yield();

    AssertRecorder rec;
    {
        qmVertexBuffer12 early(3, "early");
        qmIndexBuffer earlyIndices(false, 3, 0);
        early.Release();
        EXPECT_TRUE(rec.Saw("qmSystem::GetCurrentThreadId() == qmRenderManager::GetThreadId()"));
        rec.Clear();
        earlyIndices.Release();
        EXPECT_TRUE(rec.Saw("qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId()"));
        rec.Clear();
    }

    qmVertexBuffer12* vb = QM_NEW(g_engineHeap) qmVertexBuffer12(3, "deferred");
    qmIndexBuffer* ib = QM_NEW(g_engineHeap) qmIndexBuffer(true, 3, 0);
    IDirect3DVertexBuffer9* deviceVertices = vb->GetDeviceBuffer();
    IDirect3DIndexBuffer9* deviceIndices = ib->GetDeviceBuffer();
    deviceVertices->AddRef();
    deviceIndices->AddRef();
    qmRenderReleaseCommands::ReleaseVertexBuffer(vb, false);
    qmRenderReleaseCommands::ReleaseIndexBuffer(ib, false);
    EXPECT_EQ(rec.Count(), 0u);

    // The GPU finished the frame: the release list runs on its thread; a
    // second wake-up without a list ends the job.
    ASSERT_TRUE(helper->PostReleaseList(device->GetGameListIndex()));
    helper->SignalGpuDone();
    helper->SignalGpuDone();
    releaseThread.join();
    helper->Release();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(deviceVertices->Release(), 0u);
    EXPECT_EQ(deviceIndices->Release(), 0u);
}

// The game thread and the render thread of the frame hand-over, played on
// one thread: game frames commit into the game list and toggle the game
// index; render frames toggle the render index and execute that list.
class DynamicBufferTest : public VertexBufferTest {
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        vb.reset(new qmVertexBuffer<qmVertexPosColor>(3, qmVertexBufferBase::kUsageDynamic, "triangle"));
    }
    void TearDown() override
    {
        vb.reset();
        transfers.reset();
        for (u32 i = 0; i < 2; ++i)
            qmRenderCommandList::GetRenderList(i).Reset(true);
        VertexBufferTest::TearDown();
    }

    static void Fill(qmVertexPosColor* v, u32 colour)
    {
        const qmVertexPosColor tri[3] = {{-1, 1, 0.5f, colour}, {1, 1, 0.5f, colour}, {-1, -1, 0.5f, colour}};
        std::memcpy(v, tri, sizeof(tri));
    }
    // Commits the transfer list and packs a draw of the buffer; answers
    // whether the commit wrote an upload.
    bool GameFrame()
    {
        qmRenderCommandList& list = qmRenderCommandList::GetGameList();
        const u32 before = list.GetBytesWritten();
        transfers->Commit();
        const bool uploaded = list.GetBytesWritten() != before;
        const s32 backBuffer[4] = {-1, -1, -1, -1};
        list.SetRenderTargets(backBuffer);
        list.ApplyRenderTargets();
        list.SetViewport(0, 0, 96, 64, 0.0f, 1.0f);
        list.ClearColor(kClearColour);
        list.SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        list.SetDepthTest(0);
        list.SetCullMode(D3DCULL_NONE);
        list.SetStreamSource(vb.get());
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        device->ToggleGameListIndex();
        return uploaded;
    }
    // Executes the next list; the colour of a pixel inside the triangle.
    D3DCOLOR RenderFrame()
    {
        device->ToggleRenderListIndex();
        qmRenderCommandList& list = qmRenderCommandList::GetRenderList(device->GetRenderListIndex());
        device->BeginScene();
        list.Execute();
        list.Reset(true);
        D3DCOLOR pixel = ReadSurface(device->GetD3DDevice(), device->GetBackBufferSurface())[2 * 96 + 2];
        device->EndScene();
        return pixel;
    }

    std::unique_ptr<qmRenderTransferList> transfers;
    std::unique_ptr<qmVertexBuffer<qmVertexPosColor>> vb;
};

TEST_F(DynamicBufferTest, GameWritesOneCopyWhileTheRenderThreadUploadsTheOther)
{
    AssertRecorder rec;
    ASSERT_EQ(transfers->GetCount(), 1u);
    EXPECT_EQ(transfers->GetBuffer(0), vb.get());

    // Two game frames ahead of the render thread, each writing its own copy.
    qmVertexPosColor* first = vb->LockVertices(0);
    ASSERT_NE(first, nullptr);
    Fill(first, kRed);
    EXPECT_TRUE(GameFrame());
    qmVertexPosColor* second = vb->LockVertices(0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    Fill(second, kGreen);
    EXPECT_TRUE(GameFrame());

    // Each render frame draws what its own game frame wrote.
    EXPECT_EQ(RenderFrame(), kRed);
    EXPECT_EQ(RenderFrame(), kGreen);

    // A frame without a lock uploads nothing, and the device buffer keeps
    // drawing the last vertices.
    EXPECT_FALSE(GameFrame());
    EXPECT_EQ(RenderFrame(), kGreen);

    // The next lock is the first copy again; with the seed bit it starts from
    // the vertices written last.
    qmVertexPosColor* seeded = vb->LockVertices(1);
    EXPECT_EQ(seeded, first);
    EXPECT_EQ(seeded[2].color, kGreen);
    EXPECT_EQ(seeded[2].y, -1.0f);
    // A second lock in the same frame does not seed again.
    seeded[0].color = seeded[1].color = seeded[2].color = kRed;
    EXPECT_EQ(vb->LockVertices(1)[0].color, kRed);
    EXPECT_TRUE(GameFrame());
    EXPECT_EQ(RenderFrame(), kRed);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(DynamicBufferTest, UploadUsesTheCountCommittedWithItsCopy)
{
    Fill(vb->LockVertices(0), kRed);
    vb->SetCount(0);  // nothing committed with this copy
    EXPECT_TRUE(GameFrame());
    vb->SetCount(3);
    Fill(vb->LockVertices(0), kGreen);
    EXPECT_TRUE(GameFrame());
    EXPECT_EQ(RenderFrame(), kClearColour);  // zero vertices uploaded over a zeroed buffer
    EXPECT_EQ(RenderFrame(), kGreen);
}
