/*
 * Exercises qmIndexBuffer on a real device behind a test window: creation picks a 16- or 32-bit
 * index format from its flag, misuse is reported through the assert recorder and leaves the buffer
 * unchanged, and an indexed draw takes its indices from the given start index. WriteIndices locks
 * the whole buffer, narrows each u32 index to the buffer's width and unlocks. The draw test fills
 * one vertex buffer with two quads, draws from the second quad's indices with both index widths,
 * and samples one pixel in the middle of each screen half.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/qmIndexBuffer.h"
#include "render/qmRenderDevice.h"
#include "render/qmVertexBuffer.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

// TIndex has to match the buffer's width, u16 for a narrow buffer and u32 for a wide one, because
// count elements of TIndex are written through the locked pointer.
template <typename TIndex>
void WriteIndices(qmIndexBuffer& ib, const u32* indices, u32 count)
{
    TIndex* out = static_cast<TIndex*>(ib.Lock(0));
    // A failing ASSERT_NE in this void helper returns from the helper only, so the calling test
    // keeps running.
    ASSERT_NE(out, nullptr);
    for (u32 i = 0; i < count; ++i)
        out[i] = static_cast<TIndex>(indices[i]);
    ib.Unlock();
}

}  // namespace

TEST(qmIndexBuffer, CreationChoosesTheIndexSizeAndReportsMisuse)
{
    RenderTestWindow window;
    qmRenderDevice device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    AssertRecorder rec;

    struct Case {
        bool wide;
        u32 size;
        u32 format;
    } cases[] = {{false, 2, D3DFMT_INDEX16}, {true, 4, D3DFMT_INDEX32}};
    // Seven indices per case: 14 bytes are filled for the narrow buffer and 28 for the wide one.
    for (const Case& c : cases) {
        qmIndexBuffer ib(c.wide, 7, 0);
        EXPECT_FALSE(ib.IsNull());
        EXPECT_EQ(ib.GetCount(), 7u);
        EXPECT_EQ(ib.GetIndexSize(), c.size);
        EXPECT_EQ(ib.GetIndexFormat(), c.format);
        // The whole buffer is writable.
        void* data = ib.Lock(0);
        ASSERT_NE(data, nullptr);
        std::memset(data, 0x5A, 7 * c.size);
        ib.Unlock();
        rec.Clear();
        // A second Create on a live buffer fires the "IsNull()" assertion and keeps the first
        // buffer, so the count stays 7 rather than 3.
        ib.Create(c.wide, 3, 0);  // created already
        EXPECT_TRUE(rec.Saw("IsNull()"));
        EXPECT_EQ(ib.GetCount(), 7u);
    }

    rec.Clear();
    qmIndexBuffer none;
    EXPECT_TRUE(none.IsNull());
    // A zero count is rejected and the buffer stays null.
    none.Create(false, 0, 0);
    EXPECT_TRUE(rec.Saw("count > 0"));
    EXPECT_TRUE(none.IsNull());
    // Lock on a null buffer gives nullptr, and the following Unlock must be tolerated.
    EXPECT_EQ(none.Lock(0), nullptr);
    none.Unlock();
    // 2^30 indices of 4 bytes come to 2^32 bytes, one past the largest 32-bit value; this is
    // reported and leaves the buffer null with count 0.
    none.Create(true, 0x40000000u, 0);  // 4 GiB of indices
    EXPECT_TRUE(rec.Saw("do not fit a buffer"));
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetCount(), 0u);

    qmIndexBuffer released(false, 3, 0);
    // Release returns a created buffer to the null state.
    released.Release();
    EXPECT_TRUE(released.IsNull());
}

// Two quads, red on the left and green on the right; the index buffer holds
// both and the draw starts at the second, so only green may appear.
TEST(qmIndexBuffer, IndexedDrawReadsTheIndicesFromTheStartIndex)
{
    RenderTestWindow window;
    qmRenderDevice device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    const u32 w = device.GetBackBufferWidth(), h = device.GetBackBufferHeight();

    qmVertexBuffer<qmVertexPosColor> vb(8, "two quads");
    const qmVertexPosColor quads[8] = {
        {-1, 1, 0.5f, kRed},   {0, 1, 0.5f, kRed},   {-1, -1, 0.5f, kRed},   {0, -1, 0.5f, kRed},
        {0, 1, 0.5f, kGreen},  {1, 1, 0.5f, kGreen}, {0, -1, 0.5f, kGreen},  {1, -1, 0.5f, kGreen},
    };
    std::memcpy(vb.LockVertices(0), quads, sizeof(quads));
    vb.Unlock();
    // Indices 0 to 5 draw the red quad and indices 6 to 11 draw the green one.
    const u32 indices[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};

    for (bool wide : {false, true}) {
        qmIndexBuffer ib(wide, 12, 0);
        if (wide)
            WriteIndices<u32>(ib, indices, 12);
        else
            WriteIndices<u16>(ib, indices, 12);
        AssertRecorder rec;
        device.BeginScene();
        device.SetRenderTarget(-1, 0);
        device.Clear(kClearColour, 1.0f, 0);
        device.SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        device.SetDepthTest(0);
        device.SetCullMode(D3DCULL_NONE);
        device.SetStreamSource(&vb);
        device.SetIndexSource(&ib);
        // Two triangles starting at index 6 cover only the green quad; if the start index were
        // ignored, the red quad would be drawn on the left instead.
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 8, 6, 2);
        // The back buffer is read back before EndScene.
        std::vector<D3DCOLOR> pixels = ReadSurface(device.GetD3DDevice(), device.GetBackBufferSurface());
        device.ClearStreamSources();
        device.EndScene();
        // A quarter of the way across the middle row lies in the left half, where red would show;
        // it must keep the clear colour.
        EXPECT_EQ(pixels[(h / 2) * w + w / 4], kClearColour) << "wide " << wide;
        EXPECT_EQ(pixels[(h / 2) * w + 3 * w / 4], kGreen) << "wide " << wide;
        // A correct draw fires no assertion at all.
        EXPECT_EQ(rec.Count(), 0u);
    }
}
