/*
 * Checks the screen fade's alpha and finished state per mode as Update accumulates time, and how
 * an inactive fade behaves. It also checks the packed-colour helpers in qmColor. The first test
 * passes a null render pass, so only the fade's state is checked. The second test uses a real
 * qmRenderPass to show that construction adds the fade's render object and destruction removes it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/qmColor.h"
#include "render/qmRenderPass.h"
#include "render/qmScreenFade.h"

namespace {

// One Update call, with the alpha and finished state expected after it.
struct Step {
    f32 seconds;
    u8 alpha;
    bool finished;
};

struct FadeCase {
    const char* name;
    s32 mode;
    f32 duration;
    u32 colour;
    std::vector<Step> steps;
};

}  // namespace

TEST(ScreenFade, AlphaFollowsModeAndTime)
{
    // Fade out truncates 255*t: 0.25 gives 63.75, so 63, and 0.5 gives 127.5, so 127. Fade in
    // shows 255 on its first update even when time has passed, and at 0.5 s it gives 128 =
    // 255-127. Passing the duration clamps the alpha and sets finished. A negative duration
    // finishes at once and keeps the colour's own alpha (0x80), except that Solid gives 255.
    const FadeCase cases[] = {
        {"fade in over 1 s", qmScreenFade::kMode_FadeIn, 1.0f, 0xFF000000u,
         {{0.25f, 255, false}, {0.25f, 128, false}, {0.5f, 0, true}, {0.5f, 0, true}}},
        {"fade in, opaque on the first update even when time has passed", qmScreenFade::kMode_FadeIn, 1.0f, 0x00000000u,
         {{0.5f, 255, false}, {0.0f, 128, false}}},
        {"fade in finished by its first update", qmScreenFade::kMode_FadeIn, 1.0f, 0xFF000000u, {{2.0f, 0, true}}},
        {"fade out rises to opaque", qmScreenFade::kMode_FadeOut, 1.0f, 0x00000000u,
         {{0.25f, 63, false}, {0.25f, 127, false}, {0.75f, 255, true}}},
        {"solid stays opaque", qmScreenFade::kMode_Solid, 1.0f, 0x00000000u, {{0.1f, 255, false}, {5.0f, 255, true}}},
        {"no timing: finished at once, alpha kept", qmScreenFade::kMode_FadeOut, -1.0f, 0x80102030u,
         {{0.1f, 0x80, true}, {10.0f, 0x80, true}}},
        {"no timing, solid", qmScreenFade::kMode_Solid, -1.0f, 0x00000000u, {{0.1f, 255, true}}},
        {"zero duration fade out", qmScreenFade::kMode_FadeOut, 0.0f, 0x00000000u, {{0.0f, 255, true}}},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmScreenFade fade(nullptr, c.colour, c.duration, c.mode, nullptr);
        fade.SetActive(true);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            fade.Update(c.steps[i].seconds);
            EXPECT_EQ(fade.GetAlpha(), c.steps[i].alpha);
            EXPECT_EQ(fade.IsFinished(), c.steps[i].finished);
            // The RGB stays as given. Only the alpha byte is driven by the fade.
            EXPECT_EQ(fade.GetColour() & 0x00FFFFFFu, c.colour & 0x00FFFFFFu);
            EXPECT_TRUE(fade.IsVisible());
        }
        if (c.duration >= 0.0f) {
            // Time is clamped to the duration. Negative durations are excluded because they have
            // no timing.
            EXPECT_LE(fade.GetTime(), c.duration);
        }
    }
}

TEST(ScreenFade, InactiveFadeNeitherShowsNorAdvances)
{
    qmRenderPass pass;
    {
        qmScreenFade fade(&pass, 0xFF000000u, 1.0f, qmScreenFade::kMode_FadeOut, nullptr);
        EXPECT_TRUE(pass.IsMember(&fade.GetRenderObject()));
        EXPECT_FALSE(fade.IsVisible());

        // While inactive, Update neither shows the fade nor advances its time.
        fade.Update(0.5f);
        EXPECT_FALSE(fade.IsVisible());
        EXPECT_EQ(fade.GetTime(), 0.0f);
        EXPECT_FALSE(fade.HasStarted());

        fade.SetActive(true);
        fade.Update(0.5f);
        EXPECT_TRUE(fade.IsVisible());
        EXPECT_EQ(fade.GetAlpha(), 127);

        fade.SetActive(false);
        fade.Update(0.5f);
        EXPECT_FALSE(fade.IsVisible());
        // Deactivating hides the fade but does not mark it finished.
        EXPECT_FALSE(fade.IsFinished());
    }
    // Destroying the fade removes its render object from the pass.
    EXPECT_EQ(pass.GetNumRenderObjects(), 0u);
}

TEST(Color, PackedColourHelpers)
{
    EXPECT_EQ(qmColor::FromVec4(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);  // bytes B, G, R, A = 0, 127, 255, 255
    // The inputs are clamped to 0..1 and truncated: 0.999*255 = 254.7 gives 0xFE, 2.0 gives 0xFF
    // and -1.0 gives 0.
    EXPECT_EQ(qmColor::FromVec4(2.0f, -1.0f, 0.999f, 0.0f), 0x00FF00FEu);

    f32 v[4];
    // The output order is R, G, B, A: 0xFF gives 1.0, 0x33 gives 0.2 and 0x80 gives about 0.502.
    qmColor::ToVec4(0x80FF3300u, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 0x80 / 255.0f);

    u32 c = 0xFF80FF10u;
    // Each channel is multiplied and divided by 255: 0xFF*0x80/255 = 0x80, and 0x10*0x80/255 = 8.
    qmColor::Multiply(c, 0x80FF0080u);
    EXPECT_EQ(c, 0x80800008u);

    // Each channel is added and capped at 0xFF: 0x80+0x90 and 0xF0+0x20 both cap, while 0x01+0x02
    // = 3 and 0x10+0x20 = 0x30.
    EXPECT_EQ(qmColor::SaturatingAdd(0x80F00110u, 0x90200220u), 0xFFFF0330u);
    EXPECT_TRUE(qmColor::Differs(0xFF000000u, 0xFE000000u));
    EXPECT_FALSE(qmColor::Differs(0x12345678u, 0x12345678u));

    u32 rgb[2] = {1, 1};
    // rgb[1] is preset to 1 to show the call writes 0 into it.
    qmColor::ToRGB565(0xFFFFFFFFu, rgb);
    EXPECT_EQ(rgb[0], 0xFFFFu);
    EXPECT_EQ(rgb[1], 0u);
    qmColor::ToRGB565(0x00F80400u | 0x08u, rgb);
    // Worked: R 0xF8>>3 = 0x1F, G 0x04>>2 = 1 and B 0x08>>3 = 1.
    EXPECT_EQ(rgb[0], (0x1Fu << 11) | (0x01u << 5) | 0x01u);
}
