/*
 * Checks two parts of the shared render code. The first part is the final blit's letterbox
 * calculation, over pairs of picture and back-buffer sizes. The second is the lifecycle of the
 * shared vertex buffers and DXT1 textures: CreateSharedResources makes them, and
 * ReleaseSharedResources clears their getters to null. The resource test needs a test window and a
 * device before creation. An AssertRecorder has to be live before creation so that any report,
 * from creation through release, counts against the expected zero.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/qmRenderObjectFinalBlit.h"
#include "render/qmRenderShared.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

TEST(FinalBlit, LetterboxKeepsThePictureAspect)
{
    struct Case {
        const char* name;
        f32 pictureWidth, pictureHeight, backWidth, backHeight;
        bool letterbox;
        u16 viewport[4];
    };
    // Worked letterboxes: 16:9 on 1024x768 keeps the full width, so the height is 1024*1080/1920 =
    // 576 and the top offset is (768-576)/2 = 96. On 2560x1080 the width is 1080*1920/1080 = 1920
    // and the left offset is (2560-1920)/2 = 320. The 960x540 picture has the same aspect as
    // 1920x1080, so it gets the same viewport. Matching aspects and a zero width return false.
    const Case cases[] = {
        {"exact", 1920, 1080, 1920, 1080, false, {0, 0, 0, 0}},
        {"same aspect, other size", 1920, 1080, 1280, 720, false, {0, 0, 0, 0}},
        {"16:9 on 16:10", 1920, 1080, 1920, 1200, true, {0, 60, 1920, 1080}},
        {"16:9 on 4:3", 1920, 1080, 1024, 768, true, {0, 96, 1024, 576}},
        {"16:9 on 21:9", 1920, 1080, 2560, 1080, true, {320, 0, 1920, 1080}},
        {"half dynamic resolution on 16:10", 960, 540, 1920, 1200, true, {0, 60, 1920, 1080}},
        {"empty picture", 0, 1080, 1920, 1080, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed for each case, so a false case still fails if the call writes any nonzero
        // viewport value.
        u16 viewport[4] = {0, 0, 0, 0};
        EXPECT_EQ(qmRenderObjectFinalBlit::ComputeLetterbox(c.pictureWidth, c.pictureHeight, c.backWidth,
                                                            c.backHeight, viewport),
                  c.letterbox);
        EXPECT_EQ(std::vector<u16>(viewport, viewport + 4), std::vector<u16>(c.viewport, c.viewport + 4));
    }
}

TEST(RenderShared, ResourcesAreCreatedReadyAndReleased)
{
    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device(new qmRenderDevice());
    ASSERT_NE(device->GetD3DDevice(), nullptr);
    AssertRecorder rec;
    qmRenderShared::CreateSharedResources();

    struct Buffer {
        qmVertexBufferBase* buffer;
        u32 vertexId, stride, count;
    };
    // Each quad has 6 vertices (two triangles), and the full-screen triangle has 3. The strides
    // differ with each buffer's vertex layout id.
    const Buffer buffers[] = {{qmRenderShared::GetQuad(), 0, 12, 6},
                              {qmRenderShared::GetQuadUV(), 4, 20, 6},
                              {qmRenderShared::GetQuadCorner(), 7, 24, 6},
                              {qmRenderShared::GetFullScreenTriangle(), 4, 20, 3}};
    for (const Buffer& b : buffers) {
        ASSERT_NE(b.buffer, nullptr);
        EXPECT_EQ(b.buffer->GetVertexId(), b.vertexId);
        EXPECT_EQ(b.buffer->GetStride(), b.stride);
        EXPECT_EQ(b.buffer->GetCount(), b.count);
        EXPECT_NE(b.buffer->GetDeviceBuffer(), nullptr);
    }
    for (qmTexture* texture : {qmRenderShared::GetWhiteTexture(), qmRenderShared::GetBlackTexture(),
                               qmRenderShared::GetFlatNormalTexture(), qmRenderShared::GetMipLevelColoursTexture()}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->IsReady());
        EXPECT_NE(texture->GetDeviceTexture(), nullptr);
        // All four shared textures are DXT1, and each is ready with a device texture straight
        // after creation.
        EXPECT_EQ(texture->GetPixelFormat(), static_cast<u32>(QM_DXT1));
    }
    EXPECT_EQ(qmRenderShared::GetFlatNormalTexture()->GetFlags(), static_cast<u32>(qmTexture::kFlag_NormalMap));
    EXPECT_EQ(qmRenderShared::GetMipLevelColoursTexture()->GetWidth(), 32u);

    // Solid blocks: both end points the colour in 5:6:5, all indices 0.
    u8 block[8];
    // Worked: R=0x7F>>3=15, G=0x7F>>2=31, B=0xFF>>3=31 give the 5:6:5 value 0x7BFF, which is
    // stored low byte first as FF 7B.
    qmRenderShared::MakeSolidDXT1Block(0x007F7FFFu, block);
    EXPECT_EQ(std::vector<u8>(block, block + 8), (std::vector<u8>{0xFF, 0x7B, 0xFF, 0x7B, 0, 0, 0, 0}));

    qmRenderShared::ReleaseSharedResources();
    // After release, the getters return null rather than dangling pointers.
    EXPECT_EQ(qmRenderShared::GetQuad(), nullptr);
    EXPECT_EQ(qmRenderShared::GetWhiteTexture(), nullptr);
    EXPECT_EQ(rec.Count(), 0u);
}
