// Screen fades drawn in a whole frame of the engine's passes on a device with
// the built shader programs, read back from the back buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "EngineFrameTest.h"
#include "render/qmScreenFade.h"
#include "support/AssertRecorder.h"

namespace {

class ScreenFadeFrameTest : public EngineFrameTest {
protected:
    // The colour in the middle of the picture after one frame.
    D3DCOLOR DrawCentre()
    {
        std::vector<D3DCOLOR> pixels = DrawFrame();
        return pixels.size() == 96u * 64u ? pixels[32 * 96 + 48] & 0x00FFFFFFu : 0xFFFFFFFFu;
    }
};

}  // namespace

TEST_F(ScreenFadeFrameTest, FadeCoversThePictureWithItsColourAndAlpha)
{
    const D3DCOLOR scene = qmRenderPasses::kOpaqueClearColour & 0x00FFFFFFu;  // 0xC800C8
    qmRenderPass* overlay = qmRenderPasses::GetPass(qmRenderPasses::kPass_Overlay);
    AssertRecorder rec;

    qmScreenFade solid(overlay, 0xFF20A040u, 1.0f, qmScreenFade::kMode_Solid, nullptr);
    EXPECT_EQ(DrawCentre(), scene);  // not yet updated: not shown

    solid.SetActive(true);
    solid.Update(0.1f);
    EXPECT_TRUE(ColourNear(DrawCentre(), 0x20A040u, 1));

    solid.SetActive(false);
    solid.Update(0.1f);
    EXPECT_EQ(DrawCentre(), scene);

    // Half way through a fade to black: alpha 127 over the scene.
    qmScreenFade fadeOut(overlay, 0xFF000000u, 1.0f, qmScreenFade::kMode_FadeOut, nullptr);
    fadeOut.SetActive(true);
    fadeOut.Update(0.5f);
    ASSERT_EQ(fadeOut.GetAlpha(), 127);
    EXPECT_TRUE(ColourNear(DrawCentre(), 0x640064u, 2));
    EXPECT_EQ(rec.Count(), 0u);
}
