// A whole frame of the engine's passes, packed and executed on a device with
// the built shader programs, read back from the back buffer: what the window
// would show.
#include <gtest/gtest.h>

#include <vector>

#include "EngineFrameTest.h"
#include "support/AssertRecorder.h"

namespace {

// The default window of the render tests (96 x 64) is relatively taller than
// the 1920 x 1080 render size: the picture fills the width, 54 rows high,
// with bars of 5 rows above and below.
using RenderFrameTest = EngineFrameTest;

}  // namespace

TEST_F(RenderFrameTest, TheOpaqueClearColourReachesTheBackBufferLetterboxed)
{
    ASSERT_EQ(device->GetBackBufferWidth(), 96u);
    ASSERT_EQ(device->GetBackBufferHeight(), 64u);
    AssertRecorder rec;
    std::vector<D3DCOLOR> pixels = DrawFrame();
    ASSERT_EQ(pixels.size(), 96u * 64u);
    EXPECT_EQ(rec.Count(), 0u);

    struct Probe {
        u32 x, y;
        D3DCOLOR rgb;
    };
    const D3DCOLOR scene = qmRenderPasses::kOpaqueClearColour & 0x00FFFFFFu;
    const Probe probes[] = {
        {48, 2, 0x000000u},  {0, 4, 0x000000u},  {48, 59, 0x000000u}, {95, 63, 0x000000u},  // bars
        {48, 32, scene},     {0, 5, scene},      {95, 58, scene},     {10, 40, scene},      // picture
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixels[p.y * 96 + p.x] & 0x00FFFFFFu, p.rgb) << "pixel " << p.x << ", " << p.y;

    // A second frame shows the same: nothing of the first one lingers.
    pixels = DrawFrame();
    ASSERT_EQ(pixels.size(), 96u * 64u);
    EXPECT_EQ(pixels[32 * 96 + 48] & 0x00FFFFFFu, scene);
    EXPECT_EQ(pixels[2 * 96 + 48] & 0x00FFFFFFu, 0u);
}
