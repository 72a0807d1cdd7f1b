/*
 * Tests textures, sizes and files. It checks qmTexture's byte sizes per pixel format and that Init
 * refuses formats and dimensions the device cannot hold, with the report each refusal raises.
 * ParseTexFile is checked against a ".tex" file made by bvtex::EncodeTex and then damaged one
 * field at a time. Finally, a compressed image is unpacked by a queued qmDecompressJob, drawn on a
 * quad through a render pass whose packed commands sit in a skip block, and its colours are read
 * back from the back buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/qmDecompressJob.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObjectSimpleMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmTexture.h"
#include "render/qmVertexBuffer.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"
#include "tex/TexWriter.h"

namespace {

// An RGBA8 image: left half one colour, right half the other (ARGB words).
std::vector<uint8_t> SplitImage(u32 width, u32 height, u32 left, u32 right)
{
    // Each ARGB word is stored as bytes R, G, B, A: 0xFFFF0000 becomes FF 00 00 FF. Columns below
    // width / 2 take the left colour, so at width 16 columns 0 to 7 are left; at width 3 only
    // column 0 is.
    std::vector<uint8_t> rgba(width * height * 4);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 c = x < width / 2 ? left : right;
            uint8_t* p = &rgba[(y * width + x) * 4];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c),
            p[3] = static_cast<uint8_t>(c >> 24);
        }
    return rgba;
}

std::vector<uint8_t> TexFile(u32 width, u32 height, bvtex::Format format, u32 left = kRed, u32 right = kGreen)
{
    // If encoding fails, the EXPECT records the error text and whatever tex holds is returned.
    std::vector<uint8_t> rgba = SplitImage(width, height, left, right), tex;
    std::string error;
    EXPECT_TRUE(bvtex::EncodeTex(rgba.data(), width, height, format, tex, &error)) << error;
    return tex;
}

// Writes the value little-endian: 6 at offset 4 becomes 06 00 00 00. The cases write the format at
// offset 0, the width at 4 and the height at 8.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

class TextureDeviceTest : public RenderDeviceFixture {};

}  // namespace

TEST(Texture, ImageSizesFollowTheFormatBlocks)
{
    struct Case {
        u32 format, width, height;
        u64 bytes;
    };
    // DXT1 uses half a byte per pixel (8 × 8 gives 32), DXT5 one byte, ARGB four (3 × 5 × 4 = 60),
    // A8R8 two, BYTE one and F32 four. The 16384-square DXT1 size is computed as u64, and the
    // out-of-range format QM_PIXELFORMAT_COUNT gives 0.
    const Case cases[] = {{QM_DXT1, 8, 8, 32},  {QM_DXT5, 8, 8, 64}, {QM_ARGB, 3, 5, 60},
                          {QM_A8R8, 4, 2, 16},  {QM_BYTE, 7, 3, 21}, {QM_F32, 2, 2, 16},
                          {QM_DXT1, 16384, 16384, 16384ull * 16384 / 2}, {QM_PIXELFORMAT_COUNT, 4, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qmTexture::CalcImageSize(c.format, c.width, c.height), c.bytes) << c.format;
}

TEST_F(TextureDeviceTest, CreationRefusesWhatTheDeviceCannotHold)
{
    struct Case {
        const char* name;
        u32 format, width, height, depth, levels;
        bool withPixels;
        const char* report;  // null: no report
        bool created;
    };
    // DXT sizes must be whole blocks, and 6 is not. Width 0 and 32768 are out of range, and depth
    // 0 or 513 is refused as a volume size. Levels passed along with pixels are reported, yet the
    // texture is still made, and a DXT1 8 × 8 with five levels is made silently. Every created
    // texture has exactly one level.
    const Case cases[] = {
        {"DXT1 6 x 8", QM_DXT1, 6, 8, 1, 1, false, "width % s_formats[ pixelFormat ].blockSize == 0", false},
        {"DXT5 8 x 6", QM_DXT5, 8, 6, 1, 1, false, "height % s_formats[ pixelFormat ].blockSize == 0", false},
        {"swizzled", QM_ARGB_SWIZZLED, 4, 4, 1, 1, false, "Swizzled textures are not supported on PC.", false},
        {"sRGB swizzled", QM_ARGB_SRGB_SWIZZLED, 4, 4, 1, 1, false, "pixelFormat != QM_ARGB_SRGB_SWIZZLED", false},
        {"unknown format", 10, 4, 4, 1, 1, false, "Unknown pixel format", false},
        {"empty", QM_ARGB, 0, 4, 1, 1, false, "is outside 1..", false},
        {"too wide", QM_ARGB, 32768, 4, 1, 1, false, "is outside 1..", false},
        {"volume", QM_BYTE, 4, 4, 2, 1, true, nullptr, true},
        {"volume without depth", QM_ARGB, 4, 4, 0, 1, false, "Volume texture size", false},
        {"volume too deep", QM_ARGB, 4, 4, 513, 1, false, "Volume texture size", false},
        {"levels with pixels", QM_ARGB, 4, 4, 1, 3, true, "Use InitMipLevels()", true},
        {"five levels make one", QM_DXT1, 8, 8, 1, 5, false, nullptr, true},
        {"plain", QM_BYTE, 3, 3, 1, 1, true, nullptr, true},
    };
    // 64 bytes covers the largest case that supplies pixels: ARGB 4 × 4 × 4 = 64; the BYTE volume
    // needs 4 × 4 × 2 = 32 and the 3 × 3 needs 9.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder rec;
        qmTexture texture;
        texture.Init(c.withPixels ? pixels.data() : nullptr, c.width, c.height, c.depth, c.format, c.levels, c.name);
        if (c.report)
            EXPECT_TRUE(rec.Saw(c.report));
        else
            EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(texture.GetDeviceTexture() != nullptr, c.created);
        if (c.created) {
            EXPECT_TRUE(texture.IsReady());
            EXPECT_EQ(texture.GetLevelCount(), 1u);
            EXPECT_EQ(texture.GetDeviceTexture()->GetLevelCount(), 1u);
        }
        // Whatever happened, finishing and releasing stays safe.
        texture.Finish();
        texture.Release();
        EXPECT_EQ(texture.GetDeviceTexture(), nullptr);
    }
}

TEST(Texture, TexFilesAreCheckedBeforeUse)
{
    const std::vector<uint8_t> valid = TexFile(8, 8, bvtex::kFormatDXT1);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool ok;
    };
    // Each case damages a copy of a valid 8 × 8 DXT1 file. Width 16 or format 5 makes the header
    // disagree with the image data. The container starts at byte 32, its magic is there, and the
    // size it claims is at 36.
    const Case cases[] = {
        {"valid", [](std::vector<uint8_t>&) {}, true},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(31); }, false},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(32); }, false},
        {"swizzled format", [](std::vector<uint8_t>& b) { PutU32(b, 0, 2); }, false},
        {"unknown format", [](std::vector<uint8_t>& b) { PutU32(b, 0, 0x80000004u); }, false},
        {"zero width", [](std::vector<uint8_t>& b) { PutU32(b, 4, 0); }, false},
        {"width not in blocks", [](std::vector<uint8_t>& b) { PutU32(b, 4, 6); }, false},
        {"huge height", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0x40000000u); }, false},
        {"size disagrees with the image", [](std::vector<uint8_t>& b) { PutU32(b, 4, 16); }, false},
        {"other format of another size", [](std::vector<uint8_t>& b) { PutU32(b, 0, 5); }, false},
        {"truncated container", [](std::vector<uint8_t>& b) { b.pop_back(); }, false},
        {"container magic", [](std::vector<uint8_t>& b) { b[32] ^= 0xFF; }, false},
        {"container claims more", [](std::vector<uint8_t>& b) { PutU32(b, 36, 0xFFFFFFF0u); }, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = valid;
        c.damage(bytes);
        // A copy of exactly the file's length, so a read past its end shows.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        qmTexFileInfo info;
        EXPECT_EQ(qmTexture::ParseTexFile(exact.get(), bytes.size(), info, c.name), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(info.pixelFormat, static_cast<u32>(QM_DXT1));
            EXPECT_EQ(info.width, 8u);
            // The container is everything after the 32-byte header.
            EXPECT_EQ(info.containerSize, bytes.size() - 32);
        }
    }
}

// A textured quad through a pass, drawn from a ".tex" image that the
// decompress job unpacked.
TEST_F(TextureDeviceTest, DecompressedTextureDrawsThroughAPass)
{
    JobTestPool pool(2);
    // One decompress job serves all three cases; StopAll ends it after the loop.
    qmJobRef<qmJob> job(QM_NEW(g_engineHeap) qmDecompressJob(2));
    pool.Get()->QueueJob(job);

    struct Case {
        bvtex::Format format;
        const char* name;
    };
    const Case cases[] = {{bvtex::kFormatARGB, "argb"}, {bvtex::kFormatDXT1, "dxt1"}, {bvtex::kFormatDXT5, "dxt5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = TexFile(16, 8, c.format, kRed, kBlue);
        qmTexFileInfo info;
        ASSERT_TRUE(qmTexture::ParseTexFile(file.data(), file.size(), info, c.name));
        qmTexture texture;
        // The texture is not ready straight after InitCompressed. The test polls until
        // decompression ends, after which none remain pending.
        ASSERT_TRUE(texture.InitCompressed(info.container, info.containerSize, info.width, info.height, 1,
                                           info.pixelFormat, 1, c.name));
        EXPECT_FALSE(texture.IsReady());
        while (texture.IsDecompressing())
            Sleep(1);
        EXPECT_EQ(qmTexture::GetNumDecompressing(), 0u);

        qmVertexBuffer<qmVertexPosUV> vertices(4, "quad");
        qmVertexPosUV* v = vertices.LockVertices(0);
        ASSERT_NE(v, nullptr);
        // A full-screen quad in clip space at depth 0.5 whose UVs run from (0,0) at top left to
        // (1,1) at bottom right, so the texture's red left half covers the screen's left half. The
        // indices form two triangles, 0-1-2 and 2-1-3.
        const qmVertexPosUV corners[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1},
                                          {1, -1, 0.5f, 1, 1}};
        std::memcpy(v, corners, sizeof(corners));
        vertices.Unlock();
        qmIndexBuffer indices(false, 6, 0);
        u16* index = static_cast<u16*>(indices.Lock(0));
        ASSERT_NE(index, nullptr);
        const u16 quad[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(index, quad, sizeof(quad));
        indices.Unlock();

        qmRenderObjectSimpleMesh mesh;
        mesh.m_vertexBuffer = &vertices;
        mesh.m_indexBuffer = &indices;
        mesh.m_texture = &texture;
        qmCamera camera;  // identity: positions are clip space
        qmRenderPass pass(true, 0xFF000000u, false, -1, -1, -1, -1, true, 1.0f);
        pass.SetCamera(&camera);
        pass.AddRenderObject(&mesh);

        // Static so the 32 KiB buffer is off the stack; its size is passed in bytes, 8192 × 4.
        static u32 words[8192];
        qmRenderCommandList list(words, sizeof(words));
        // Active objects are reset before Cull and Pack. The packed draw is wrapped in a block
        // that is skipped if the texture is not ready when the list executes; here it is expected
        // to be ready.
        qmRenderPasses::ResetActiveObjects();
        pass.Cull();
        qmRenderCommandList::SkipCommand skip = list.BeginSkipIfTextureNotReady(&texture);
        pass.Pack(list);
        list.EndSkipBlock(skip);
        device->BeginScene();
        list.Execute();
        device->EndScene();
        EXPECT_TRUE(texture.IsReady());

        // Pixels at mid-height, 8 from the left and right edges, must be exactly red and blue for
        // each of the three formats.
        std::vector<D3DCOLOR> pixels = ReadSurface(device->GetD3DDevice(), device->GetBackBufferSurface());
        const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
        EXPECT_EQ(pixels[(h / 2) * w + 8], kRed);
        EXPECT_EQ(pixels[(h / 2) * w + w - 8], kBlue);
        device->Present();
        texture.Release();
    }
    qmDecompressJob::StopAll();
}
