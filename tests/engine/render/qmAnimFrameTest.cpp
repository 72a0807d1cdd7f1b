/*
 * Tests how an animation frame turns its quads into a vertex and index mesh, and how it loads,
 * refuses and draws its image. QuadFile writes a one-frame file. The fixture's Build mounts that
 * file, resolves frame 0 through a resource reference and builds its mesh. Vertices and Indices
 * lock the built buffers and copy them out, so the tests can compare them with values worked by
 * hand. The last test decodes each image format through the asynchronous load and reads back a
 * drawn frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "d3d9/D3D9Types.h"
#include "render/qmAnim.h"
#include "render/qmAnimFrame.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectSimpleMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "support/AssertRecorder.h"

namespace animframetest {

// A frame whose quads are given; its image is 8 x 8 pixels of one colour.
std::vector<uint8_t> QuadFile(const std::vector<bvanb::Quad>& quads, bool subdivide)
{
    bvanb::Anim anim;
    anim.subdivide = subdivide;
    bvanb::Frame frame = animtest::SolidFrame(8, 8);
    frame.quads = quads;
    // Runs after the quads are assigned, so it works on the given quads rather than on those
    // SolidFrame produced.
    bvanb::FitRectangle(frame);
    anim.frames.push_back(frame);
    return animtest::Write(anim);
}

// Copies GetCount vertices out of a lock at offset 0 and gives an empty vector when the lock
// returns null. Unlock runs in both cases, so each Lock is always paired with an Unlock.
std::vector<qmVertexPosUV> Vertices(qmAnimFrame* frame)
{
    qmVertexBufferBase& vb = frame->GetVertexBuffer();
    const qmVertexPosUV* v = static_cast<const qmVertexPosUV*>(vb.Lock(0));
    std::vector<qmVertexPosUV> out;
    if (v)
        out.assign(v, v + vb.GetCount());
    vb.Unlock();
    return out;
}

// Reads each index as u32 or u16 according to GetIndexSize and widens it to u32, so tests compare
// 16-bit and 32-bit buffers the same way. A null read-only lock yields an empty vector.
std::vector<u32> Indices(qmAnimFrame* frame)
{
    qmIndexBuffer& ib = frame->GetIndexBuffer();
    const void* data = ib.Lock(D3DLOCK_READONLY);
    std::vector<u32> out;
    for (u32 i = 0; data && i < ib.GetCount(); ++i)
        out.push_back(ib.GetIndexSize() == 4 ? static_cast<const u32*>(data)[i] : static_cast<const u16*>(data)[i]);
    ib.Unlock();
    return out;
}

}  // namespace animframetest

// Holds the anim resource in ref for the whole test. TearDown releases it before the base class
// tears down the mounted files.
class AnimFrameTest : public AnimTest {
protected:
    // Mounts the file as "anims:f.anb" and builds frame 0's mesh.
    qmAnimFrame* Build(const std::vector<uint8_t>& file, bool dynamic = false)
    {
        Mount({{"anims:f.anb", file}});
        // A failed mount returns null, so the caller's ASSERT_NE stops the test before any use of
        // the frame.
        if (HasFatalFailure())
            return nullptr;
        ref.GetOrCreate("anims:f.anb", 0);
        qmAnimFrame* frame = ref->GetFrame(0);
        if (frame)
            frame->BuildMesh(dynamic);
        return frame;
    }
    void TearDown() override
    {
        ref.Release();
        AnimTest::TearDown();
    }

    qmAnimResourceRef ref;
};

TEST_F(AnimFrameTest, PlainQuadsBecomeFourVerticesInWorldUnits)
{
    const f32 k = qmAnimFrame::kPixelScale;
    // The x values are -4, 4, 10 and 30, so x runs from -4 to 30, a width of 34. The y values are
    // 2, -2, 20 and 0, so y runs from -2 to 20, a height of 22. Every value is multiplied by
    // kPixelScale.
    qmAnimFrame* frame = Build(animframetest::QuadFile({{-4, 2, 0, 0, 4, -2, 1, 1}, {10, 20, 0.25f, 0.5f, 30, 0, 0.75f, 1}}, false));
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->GetX(), -4 * k);
    EXPECT_FLOAT_EQ(frame->GetY(), -2 * k);
    EXPECT_FLOAT_EQ(frame->GetWidth(), 34 * k);
    EXPECT_FLOAT_EQ(frame->GetHeight(), 22 * k);
    EXPECT_EQ(frame->GetVertexBuffer().GetVertexId(), 4u);
    // 20 bytes a vertex matches the five f32 fields x, y, z, u and v. Usage 0 follows from the
    // non-dynamic build.
    EXPECT_EQ(frame->GetVertexBuffer().GetStride(), 20u);
    EXPECT_EQ(frame->GetVertexBuffer().GetUsage(), 0u);

    // Corners in the order top-left, top-right, bottom-right, bottom-left;
    // texture coordinates moved by half a texel of the 8 x 8 image.
    const std::vector<qmVertexPosUV> v = animframetest::Vertices(frame);
    ASSERT_EQ(v.size(), 8u);
    // Half a texel of an 8-pixel-wide image is 0.5 / 8 = 0.0625 in texture units.
    const f32 h = 0.5f / 8;
    const qmVertexPosUV expected[8] = {
        {-4 * k, 2 * k, 0, 0 + h, 0 + h},         {4 * k, 2 * k, 0, 1 + h, 0 + h},
        {4 * k, -2 * k, 0, 1 + h, 1 + h},         {-4 * k, -2 * k, 0, 0 + h, 1 + h},
        {10 * k, 20 * k, 0, 0.25f + h, 0.5f + h}, {30 * k, 20 * k, 0, 0.75f + h, 0.5f + h},
        {30 * k, 0, 0, 0.75f + h, 1 + h},         {10 * k, 0, 0, 0.25f + h, 1 + h},
    };
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(v[i].y, expected[i].y);
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_FLOAT_EQ(v[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(v[i].v, expected[i].v);
    }
    // Each quad is two triangles over its corners, (0, 1, 3) and (3, 1, 2). The second quad's
    // indices are the first quad's plus 4.
    EXPECT_EQ(animframetest::Indices(frame), (std::vector<u32>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
}

TEST_F(AnimFrameTest, SubdividedQuadsAreCutIntoEightPixelCells)
{
    const f32 k = qmAnimFrame::kPixelScale;
    // 17 x 9 pixels: 3 columns, 2 rows; 16 x 8: 2 x 1.
    qmAnimFrame* frame =
        Build(animframetest::QuadFile({{0, 9, 0, 0, 17, 0, 1, 1}, {100, 8, 0, 0, 116, 0, 1, 1}}, true), true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetVertexBuffer().GetUsage(), u32(qmVertexBufferBase::kUsageDynamic));
    const std::vector<qmVertexPosUV> v = animframetest::Vertices(frame);
    // The first quad has 3 x 2 = 6 cells and the second 2 x 1 = 2 cells. At four vertices a cell
    // that makes 24 + 8 vertices.
    ASSERT_EQ(v.size(), 24u + 8u);

    // Rows outer, columns inner: cell (column 1, row 1) of the first quad is
    // the fifth cell; its corners run a = 1/3..2/3 across, b = 1/2..1 down.
    const f32 h = 0.5f / 8;
    // With rows outer over 3 columns, cell index 4 is row 1, column 1, and its vertices start at 4
    // x 4 = 16.
    const qmVertexPosUV* cell = &v[4 * 4];
    // The cells divide the 17-pixel width evenly, so each is 17 / 3 wide; the second column spans
    // 17/3 to 34/3.
    const f32 xs[4] = {17.0f / 3, 34.0f / 3, 34.0f / 3, 17.0f / 3};
    const f32 ys[4] = {4.5f, 4.5f, 0, 0};
    const f32 us[4] = {1.0f / 3, 2.0f / 3, 2.0f / 3, 1.0f / 3};
    const f32 vs[4] = {0.5f, 0.5f, 1, 1};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(cell[c].x, xs[c] * k, 1e-6f);
        EXPECT_NEAR(cell[c].y, ys[c] * k, 1e-6f);
        EXPECT_NEAR(cell[c].u, us[c] + h, 1e-6f);
        EXPECT_NEAR(cell[c].v, vs[c] + h, 1e-6f);
    }
    // The second quad's first cell ends half way across it.
    EXPECT_NEAR(v[24 + 1].x, 108 * k, 1e-6f);
    EXPECT_NEAR(v[24 + 2].y, 0.0f, 1e-6f);
    // Six indices for each of the 8 cells gives 48.
    EXPECT_EQ(frame->GetIndexBuffer().GetCount(), 6u * 8);

    // Built once: a second build changes nothing.
    frame->BuildMesh(false);
    EXPECT_EQ(frame->GetVertexBuffer().GetUsage(), u32(qmVertexBufferBase::kUsageDynamic));
}

TEST_F(AnimFrameTest, IndicesAreSixteenBitWheneverTheyFit)
{
    struct Case {
        u32 quads;
        u32 indexSize;
    };
    // 10922 quads make 43688 vertices and 65532 indices and are expected to use 2-byte indices.
    // 16384 quads make 65536 vertices and 98304 indices and are expected to use 4-byte indices.
    const Case cases[] = {{10922, 2}, {16384, 4}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const Case& c : cases)
        files.emplace_back("anims:q" + std::to_string(c.quads) + ".anb",
                           animframetest::QuadFile(std::vector<bvanb::Quad>(c.quads, bvanb::Quad{0, 1, 0, 0, 1, 0, 1, 1}),
                                                   false));
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quads);
        ref.GetOrCreate(("anims:q" + std::to_string(c.quads) + ".anb").c_str(), 0);
        qmAnimFrame* frame = ref->GetFrame(0);
        ASSERT_NE(frame, nullptr);
        frame->BuildMesh(false);
        EXPECT_EQ(frame->GetIndexBuffer().GetCount(), 6 * c.quads);
        EXPECT_EQ(frame->GetIndexBuffer().GetIndexSize(), c.indexSize);
        const std::vector<u32> indices = animframetest::Indices(frame);
        ASSERT_EQ(indices.size(), 6u * c.quads);
        // The first vertex of the final quad. For 10922 quads that is 4 x 10921 = 43684.
        const u32 last = 4 * (c.quads - 1);
        EXPECT_EQ(std::vector<u32>(indices.end() - 6, indices.end()),
                  (std::vector<u32>{last, last + 1, last + 3, last + 3, last + 1, last + 2}));
    }
}

TEST_F(AnimFrameTest, InitAndUnloadOnlyChangeWhatNeedsIt)
{
    qmAnimFrame* frame = Build(animtest::SolidFrames(1));
    ASSERT_NE(frame, nullptr);
    // Unloading a frame that is not loaded does nothing.
    frame->Unload();
    EXPECT_FALSE(frame->IsLoaded());
    EXPECT_FALSE(qmAnimFrame::IsFrameReady(frame));

    // 8 x 8 pixels at 4 bytes each gives 256 bytes.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x80);
    qmAnimLoadMessage first(ref.Get(), frame);
    first.m_data = pixels.data();
    first.m_dataSize = static_cast<u32>(pixels.size());
    // The vector owns these bytes, so the message is marked as not owning them.
    first.m_ownsData = 0;
    frame->InitFrame(&first);
    EXPECT_TRUE(frame->IsLoaded());
    EXPECT_TRUE(qmAnimFrame::IsFrameReady(frame));
    IDirect3DBaseTexture9* texture = frame->GetTexture().GetDeviceTexture();
    ASSERT_NE(texture, nullptr);

    // A second image for a loaded frame is freed and creates nothing.
    qmAnimLoadMessage second(ref.Get(), frame);
    // The second message owns heap memory, since m_ownsData is left at its default. The frame is
    // already loaded, so InitFrame frees that memory and nulls m_data.
    second.m_data = QM_ALLOC(s_miscHeap, pixels.size());
    second.m_dataSize = static_cast<u32>(pixels.size());
    frame->InitFrame(&second);
    EXPECT_EQ(second.m_data, nullptr);
    // The texture pointer is the same as before, so the second image created no new device
    // texture.
    EXPECT_EQ(frame->GetTexture().GetDeviceTexture(), texture);

    // An image shorter than the frame's is refused.
    frame->Unload();
    EXPECT_EQ(frame->GetTexture().GetDeviceTexture(), nullptr);
    AssertRecorder rec;
    qmAnimLoadMessage shortImage(ref.Get(), frame);
    shortImage.m_data = pixels.data();
    // 100 bytes is less than the 256 an 8 x 8 frame of format 0 needs, so the frame stays unloaded
    // and reports the error.
    shortImage.m_dataSize = 100;
    shortImage.m_ownsData = 0;
    frame->InitFrame(&shortImage);
    EXPECT_TRUE(rec.Saw("qmAnimFrame::InitFrame(ERROR) 100 image bytes for a 8 x 8 frame of format 0"));
    EXPECT_FALSE(frame->IsLoaded());
}

// Each image format decoded through the decompress job and drawn: a frame
// of four coloured quadrants over the whole screen, read back.
TEST_F(AnimFrameTest, DecodedFramesDrawTheirImages)
{
    const u32 colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const std::vector<uint8_t> rgba = animtest::Quadrants(8, 8, colours);
    struct Case {
        u32 format;
        u32 colourFormat, secondFormat;  // QM_PIXELFORMAT_COUNT: no second texture
    };
    // Formats 0 to 3 use one texture. Formats 4 to 6 also get a second texture, DXT1 for 4 and 5
    // and DXT5 for 6.
    const Case cases[] = {{0, QM_ARGB, QM_PIXELFORMAT_COUNT}, {1, QM_ARGB, QM_PIXELFORMAT_COUNT},
                          {2, QM_DXT1, QM_PIXELFORMAT_COUNT}, {3, QM_DXT5, QM_PIXELFORMAT_COUNT},
                          {4, QM_DXT1, QM_DXT1},              {5, QM_DXT1, QM_DXT1},
                          {6, QM_DXT1, QM_DXT5}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const Case& c : cases) {
        bvanb::Anim anim;
        bvanb::Frame frame;
        std::string error;
        // 96.25 pixels are one world unit: the quad spans the clip space.
        ASSERT_TRUE(bvanb::MakeImageFrame(rgba.data(), nullptr, 8, 8, c.format, 0, 0, frame, &error)) << error;
        frame.quads = {bvanb::Quad{-96.25f, 96.25f, 0, 0, 96.25f, -96.25f, 1, 1}};
        anim.frames.push_back(frame);
        files.emplace_back("anims:format" + std::to_string(c.format) + ".anb", animtest::Write(anim));
    }
    ASSERT_NO_FATAL_FAILURE(Mount(files));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        qmAnimResourceRef anim;
        anim.GetOrCreate(("anims:format" + std::to_string(c.format) + ".anb").c_str(), 0);
        qmAnimFrame* frame = anim->GetFrame(0);
        ASSERT_NE(frame, nullptr);
        // Requests the frame's image, which arrives through the decompress job. WaitLoaded below
        // blocks until it is in place.
        anim->AcquireFrame(frame, false);

        qmRenderObjectSimpleMesh mesh;
        mesh.m_vertexBuffer = &frame->GetVertexBuffer();
        mesh.m_indexBuffer = &frame->GetIndexBuffer();
        mesh.m_texture = &frame->GetTexture();
        qmCamera camera;  // identity: world units are clip space
        qmRenderPass pass(true, kClearColour, false, -1, -1, -1, -1, true, 1.0f);
        pass.SetCamera(&camera);
        pass.AddRenderObject(&mesh);
        const auto draw = [&] {
            // A 8192-word (32 KB) command buffer; being static, it is not on the stack.
            static u32 words[8192];
            qmRenderCommandList list(words, sizeof(words));
            qmRenderPasses::ResetActiveObjects();
            pass.Cull();
            // The pass's commands are packed inside the skip block, so at Execute they are skipped
            // whenever the frame is not ready.
            qmRenderCommandList::SkipCommand skip = list.BeginSkipIfFrameNotReady(frame);
            pass.Pack(list);
            list.EndSkipBlock(skip);
            device->BeginScene();
            d3d->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
            list.Execute();
            device->EndScene();
            std::vector<D3DCOLOR> pixels = ReadSurface(d3d, device->GetBackBufferSurface());
            device->Present();
            return pixels;
        };
        const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
        // Not loaded yet: the skip command leaves the frame out.
        if (!frame->IsLoaded()) {
            const std::vector<D3DCOLOR> before = draw();
            EXPECT_EQ(before[(h / 4) * w + w / 4], kClearColour);
        }
        ASSERT_TRUE(WaitLoaded(frame));
        EXPECT_EQ(frame->GetTexture().GetPixelFormat(), c.colourFormat);
        if (c.secondFormat == QM_PIXELFORMAT_COUNT) {
            EXPECT_EQ(frame->GetSecondTexture().GetDeviceTexture(), nullptr);
        } else {
            EXPECT_NE(frame->GetSecondTexture().GetDeviceTexture(), nullptr);
            EXPECT_EQ(frame->GetSecondTexture().GetPixelFormat(), c.secondFormat);
        }
        const std::vector<D3DCOLOR> pixels = draw();
        // Each quadrant's centre is compared with its painted colour at a tolerance of 8, the same
        // for every format.
        EXPECT_TRUE(ColourNear(pixels[(h / 4) * w + w / 4], colours[0], 8)) << std::hex << pixels[(h / 4) * w + w / 4];
        EXPECT_TRUE(ColourNear(pixels[(h / 4) * w + 3 * w / 4], colours[1], 8));
        EXPECT_TRUE(ColourNear(pixels[(3 * h / 4) * w + w / 4], colours[2], 8));
        EXPECT_TRUE(ColourNear(pixels[(3 * h / 4) * w + 3 * w / 4], colours[3], 8));
        // The pass and the anim reference are made anew in each case. The mesh leaves the pass and
        // the frame is released before both go out of scope.
        pass.RemoveRenderObject(&mesh);
        anim->ReleaseFrame(frame);
    }
}
