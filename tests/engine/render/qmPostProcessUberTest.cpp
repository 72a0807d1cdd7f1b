// qmPostProcessUber: the settings and their clamps, the tweak mirrors, the
// FXAA guard, the combine's program choice, the colour tables' pools and
// release list, and the chain run on the headless device over a painted
// scene, read back from the output target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineFrameTest.h"
#include "base/qmSystem.h"
#include "jobs/qmDecompressJob.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderObjectScreenshot.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"
#include "tex/TexWriter.h"
#include "win32/Thread.h"

namespace {

using Uber = qmPostProcessUber;

// ---------------------------------------------------------------- settings

TEST(PostProcessUberSettings, DepthOfFieldIsPushedApartByTheMinimumSteps)
{
    // Each case holds the near, focus and far values passed to SetDepthOfField and the three
    // values expected back.
    struct Case {
        f32 in[3];
        f32 out[3];
    };
    // The expectations follow one rule: near is raised to at least 0.01, focus to at least near +
    // 0.01, and far to at least focus + 0.01. For example {5, 3, 1} keeps near 5, lifts focus to
    // 5.01 and far to 5.02, while {-4, 0.005, 100} gives 0.01, 0.02 and an untouched 100.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.01f, 0.02f, 0.03f}},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
        {{5.0f, 3.0f, 1.0f}, {5.0f, 5.01f, 5.02f}},
        {{-4.0f, 0.005f, 100.0f}, {0.01f, 0.02f, 100.0f}},
        {{2.0f, 2.0f, 9.0f}, {2.0f, 2.01f, 9.0f}},
    };
    // The defaults are read before any set. The one object is then reused across cases, which
    // works because every expected triple depends only on that case's inputs.
    Uber uber(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(uber.GetDepthOfFieldNear(), 5.0f);
    EXPECT_FLOAT_EQ(uber.GetDepthOfFieldFocus(), 10.0f);
    EXPECT_FLOAT_EQ(uber.GetDepthOfFieldFar(), 20.0f);
    for (const Case& c : cases) {
        uber.SetDepthOfField(c.in[0], c.in[1], c.in[2]);
        EXPECT_FLOAT_EQ(uber.GetDepthOfFieldNear(), c.out[0]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_FLOAT_EQ(uber.GetDepthOfFieldFocus(), c.out[1]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_FLOAT_EQ(uber.GetDepthOfFieldFar(), c.out[2]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(PostProcessUberSettings, SwitchesChangeOnlyTheirOwnBits)
{
    Uber uber(1, 2, 3, 4);
    // Bloom, FXAA and colour grading by default.
    EXPECT_EQ(uber.GetEffects(), 0x26u);
    uber.SetDepthOfFieldEnabled(true);
    EXPECT_TRUE(uber.IsDepthOfFieldEnabled());
    EXPECT_EQ(uber.GetEffects(), 0x27u);
    uber.SetBloomEnabled(false);
    EXPECT_EQ(uber.GetEffects(), 0x25u);
    // Turning both back restores exactly the default mask, so no other bit was touched on the way.
    uber.SetDepthOfFieldEnabled(false);
    uber.SetBloomEnabled(true);
    EXPECT_EQ(uber.GetEffects(), 0x26u);
    // Levels are stored as given.
    uber.SetBloomLevel(-3.0f);
    uber.SetLUTPercent(7.5f);
    EXPECT_FLOAT_EQ(uber.GetBloomLevel(), -3.0f);
    EXPECT_FLOAT_EQ(uber.GetLUTPercent(), 7.5f);
}

TEST(PostProcessUberSettings, DepthFogKeepsWhatWasSet)
{
    // The fog settings are static, so all instances share them and they persist into later tests
    // in this process. These first checks hold only while nothing earlier has set fog.
    EXPECT_FALSE(Uber::IsDepthFogEnabled());
    EXPECT_FLOAT_EQ(Uber::GetDepthFogNear(), 0.0f);
    EXPECT_FLOAT_EQ(Uber::GetDepthFogFar(), 100.0f);
    EXPECT_FLOAT_EQ(Uber::GetDepthFogColor()[0], 0.75f);
    EXPECT_FLOAT_EQ(Uber::GetDepthFogColor()[3], 0.0f);
    Uber::SetDepthFogEnabled(true);
    // The arguments are near, far, then the four colour components, as the reads below confirm.
    Uber::SetDepthFog(3.0f, 40.0f, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(Uber::IsDepthFogEnabled());
    EXPECT_FLOAT_EQ(Uber::GetDepthFogNear(), 3.0f);
    EXPECT_FLOAT_EQ(Uber::GetDepthFogFar(), 40.0f);
    const f32* colour = Uber::GetDepthFogColor();
    EXPECT_FLOAT_EQ(colour[0], 0.1f);
    EXPECT_FLOAT_EQ(colour[1], 0.2f);
    EXPECT_FLOAT_EQ(colour[2], 0.3f);
    EXPECT_FLOAT_EQ(colour[3], 0.4f);
}

// ---------------------------------------------------------------- tweak mirrors

TEST(PostProcessUberTweaks, TheBloomMirrorCountsIntensityZeroAsOff)
{
    Uber uber(1, 2, 3, 4);
    // SyncTweaks copies the flags into the tweak mirrors. The bloom mirror is on only while bloom
    // is enabled and the level is not zero.
    uber.SyncTweaks();
    EXPECT_TRUE(uber.GetBloomTweak());
    uber.SetBloomLevel(0.0f);
    uber.SyncTweaks();
    EXPECT_FALSE(uber.GetBloomTweak());
    EXPECT_TRUE(uber.IsBloomEnabled());  // the flag itself stays
    uber.SetBloomLevel(0.6f);
    uber.SyncTweaks();
    EXPECT_TRUE(uber.GetBloomTweak());

    // A changed switch goes into the flags once; afterwards the mirror
    // follows the flags again.
    uber.OnBloomTweakChanged(false);
    uber.SyncTweaks();
    EXPECT_FALSE(uber.IsBloomEnabled());
    uber.SetBloomEnabled(true);
    uber.SyncTweaks();
    EXPECT_TRUE(uber.IsBloomEnabled());
    EXPECT_TRUE(uber.GetBloomTweak());

    // Depth of field takes the same path: the pending true reaches the flags, and once the flag is
    // cleared directly the mirror reads false again.
    uber.OnDepthOfFieldTweakChanged(true);
    uber.SyncTweaks();
    EXPECT_TRUE(uber.IsDepthOfFieldEnabled());
    uber.SetDepthOfFieldEnabled(false);
    uber.SyncTweaks();
    EXPECT_FALSE(uber.GetDepthOfFieldTweak());
}

TEST(PostProcessUberTweaks, HueSaturationAndTintNeverStandTogether)
{
    Uber uber(1, 2, 3, 4);
    // SetEffects replaces the whole mask, so tint is the only bit set here.
    uber.SetEffects(Uber::kEffect_Tint);
    uber.SyncTweaks();
    EXPECT_TRUE(uber.GetTintTweak());

    // Switching hue/saturation on through its tweak also clears tint, leaving exactly
    // kEffect_HueSat. The tint change below does the reverse.
    uber.OnHueSatTweakChanged(true);
    uber.SyncTweaks();
    EXPECT_EQ(uber.GetEffects(), u32(Uber::kEffect_HueSat));
    EXPECT_TRUE(uber.GetHueSatTweak());
    EXPECT_FALSE(uber.GetTintTweak());

    uber.OnTintTweakChanged(true);
    uber.SyncTweaks();
    EXPECT_EQ(uber.GetEffects(), u32(Uber::kEffect_Tint));
    EXPECT_FALSE(uber.GetHueSatTweak());

    // Switching one off leaves the other alone.
    uber.OnHueSatTweakChanged(false);
    uber.SyncTweaks();
    EXPECT_EQ(uber.GetEffects(), u32(Uber::kEffect_Tint));
    uber.OnTintTweakChanged(false);
    uber.SyncTweaks();
    EXPECT_EQ(uber.GetEffects(), 0u);
}

// ---------------------------------------------------------------- FXAA guard

TEST(PostProcessUberFxaaGuard, SlowFramesTurnFxaaOffUntilSixtyFastFramesPass)
{
    // Each step feeds gpuTime to the guard frames times in a row, then checks the slow-frame
    // counter and whether FXAA is on. The steps run in order on one object, so each starts from
    // the counter the previous step left.
    struct Step {
        f32 gpuTime;
        u32 frames;
        s32 counterAfter;
        bool fxaaAfter;
        const char* what;
    };
    // between, 1/66 s, lies between kFastFrameTime (1/70 s) and kSlowFrameTime (1/63 s). In that
    // band the counter neither restarts nor counts down.
    const f32 fast = 0.010f, between = 1.0f / 66.0f;
    // Traced: the 17 ms frame sets the counter to 60, and 59 fast frames bring it to 1. The
    // between and boundary frames leave it at 1. One more fast frame reaches 0, and FXAA returns.
    // Later, 20 fast frames after a restart leave 60 - 20 = 40.
    const Step steps[] = {
        {fast, 1, 0, true, "fast frames keep FXAA"},
        {0.017f, 1, 60, false, "a 17 ms frame turns it off"},
        {fast, 59, 1, false, "59 fast frames are not enough"},
        {between, 10, 1, false, "frames between 1/70 s and 1/63 s neither count down"},
        {Uber::kSlowFrameTime, 1, 1, false, "1/63 s itself is not slow"},
        {Uber::kFastFrameTime, 1, 1, false, "1/70 s itself is not fast"},
        {fast, 1, 0, true, "the sixtieth fast frame brings it back"},
        {fast, 30, 0, true, "and it stays"},
        {0.020f, 1, 60, false, "a slow frame starts over"},
        {fast, 20, 40, false, "counting down"},
        {0.017f, 1, 60, false, "a slow frame restarts the 60"},
    };
    Uber uber(1, 2, 3, 4);
    for (const Step& step : steps) {
        // Every step has at least one frame, so this value is always replaced by the guard's
        // result.
        u32 effects = 0;
        for (u32 i = 0; i < step.frames; ++i)
            effects = uber.ApplyFXAAGuard(Uber::kDefaultEffects, step.gpuTime);
        EXPECT_EQ(uber.GetSlowFrameCounter(), step.counterAfter) << step.what;
        EXPECT_EQ((effects & Uber::kEffect_FXAA) != 0, step.fxaaAfter) << step.what;
        // IsFXAAActive is static and reports the guard's latest decision, independent of the
        // effects argument.
        EXPECT_EQ(Uber::IsFXAAActive(), step.fxaaAfter) << step.what;
        // Only the FXAA bit is touched.
        EXPECT_EQ(effects & ~u32(Uber::kEffect_FXAA), Uber::kDefaultEffects & ~u32(Uber::kEffect_FXAA)) << step.what;
    }

    // The guard runs whether or not FXAA is asked for.
    Uber other(1, 2, 3, 4);
    // A fresh object has its own counter. A slow frame still sets it to 60 and turns the static
    // FXAA state off, even though the requested mask has no FXAA bit.
    EXPECT_EQ(other.ApplyFXAAGuard(0, 0.017f), 0u);
    EXPECT_EQ(other.GetSlowFrameCounter(), 60);
    EXPECT_FALSE(Uber::IsFXAAActive());
}

// ---------------------------------------------------------------- combine selector

TEST(PostProcessUberCombine, SelectorFlagsFollowEffectsIntensitiesAndReadyTables)
{
    // Selector bits: 1 bloom, 2 current LUT, 4 LUT blend, 8 depth of field,
    // 16 FXAA, 32 hue/saturation, 64 tint.
    struct Case {
        // Each case gives the effect mask and the bloom, hue/saturation and tint intensities. It
        // also says whether the current and next colour tables are ready, and gives the expected
        // selector.
        u32 effects;
        f32 bloom, hueSat, tint;
        bool currentReady, nextReady;
        u32 flags;
        const char* what;
    };
    // Bloom, hue/saturation and tint each need their bit and an intensity above zero. The
    // current-table bit needs grading (0x20) and a ready current table, and the blend bit also
    // needs a ready next one; a next table alone gives nothing. So 0x26 with bloom 1 and no tables
    // yields 1 | 16 = 17, and 0x3F with everything ready yields 0x7F.
    const Case cases[] = {
        {0x26, 1.0f, 0.0f, 0.0f, false, false, 1 | 16, "defaults without tables"},
        {0x26, 0.0f, 0.0f, 0.0f, false, false, 16, "bloom intensity 0 is off"},
        {0x26, -1.0f, 0.0f, 0.0f, false, false, 16, "a negative intensity too"},
        {0x20, 1.0f, 0.0f, 0.0f, true, false, 2, "a current table alone"},
        {0x20, 1.0f, 0.0f, 0.0f, true, true, 2 | 4, "two tables blend"},
        {0x20, 1.0f, 0.0f, 0.0f, false, true, 0, "a next table without a current one"},
        {0x00, 1.0f, 0.0f, 0.0f, true, true, 0, "grading off ignores the tables"},
        {0x01, 0.0f, 0.0f, 0.0f, false, false, 8, "depth of field"},
        {0x08, 0.0f, 0.5f, 0.0f, false, false, 32, "hue/saturation"},
        {0x08, 0.0f, 0.0f, 0.0f, false, false, 0, "hue/saturation of intensity 0"},
        {0x10, 0.0f, 0.0f, 0.3f, false, false, 64, "tint"},
        {0x10, 0.0f, 0.7f, 0.0f, false, false, 0, "tint of intensity 0"},
        {0x3F, 2.0f, 1.0f, 1.0f, true, true, 0x7F, "everything"},
    };
    for (const Case& c : cases) {
        // State starts zeroed, so every intensity a case leaves out is 0. The tint intensity is
        // the colour's fourth component. The table percentage stays 0.75 in every case, so the
        // blend bit here depends only on readiness.
        Uber::State state = {};
        state.m_effects = c.effects;
        state.m_bloomIntensity = c.bloom;
        state.m_hueSatIntensity = c.hueSat;
        state.m_tint[3] = c.tint;
        state.m_lutPercent = 0.75f;
        EXPECT_EQ(Uber::ComputeCombineFlags(state, c.currentReady, c.nextReady), c.flags) << c.what;
    }
}

// ---------------------------------------------------------------- tables and the chain on a device

// 32 x 32 x 32 colour tables as ".tex" files: the slices (blue) stacked
// top to bottom, each 32 rows (green) of 32 columns (red).
std::vector<uint8_t> PostProcessTableFile(bool swapRedAndBlue)
{
    // 32 slices of 32 x 32 texels form one image 32 wide and 1024 tall, four bytes per texel.
    std::vector<uint8_t> rgba(32u * 1024u * 4u);
    for (u32 b = 0; b < 32; ++b)
        for (u32 g = 0; g < 32; ++g)
            for (u32 r = 0; r < 32; ++r) {
                // Slice b occupies image rows b x 32 to b x 32 + 31, with green as the row inside
                // the slice and red as the column.
                uint8_t* p = &rgba[((b * 32u + g) * 32u + r) * 4u];
                // Spreads indices 0..31 over 0..255 with rounding: 1 gives (255 + 15) / 31 = 8,
                // and 31 gives 7920 / 31 = 255.
                const auto level = [](u32 i) { return static_cast<uint8_t>((i * 255u + 15u) / 31u); };
                // When swapping, the red channel carries the blue index and the blue channel the
                // red index, so a lookup of (r, g, b) returns (b, g, r).
                p[0] = level(swapRedAndBlue ? b : r);
                p[1] = level(g);
                p[2] = level(swapRedAndBlue ? r : b);
                p[3] = 255;
            }
    std::vector<uint8_t> file;
    std::string error;
    // On failure the error is reported but the buffer is still returned.
    EXPECT_TRUE(bvtex::EncodeTex(rgba.data(), 32, 1024, bvtex::kFormatARGB, file, &error)) << error;
    return file;
}

class PostProcessUberTest : public EngineFrameTest {
protected:
    void SetUp() override
    {
        EngineFrameTest::SetUp();
        // A fatal failure in the base SetUp stops set-up here, so none of the engine steps below
        // run.
        if (HasFatalFailure())
            return;
        qmSystem::Init();
        // The decompression job is queued before any table is loaded. Table textures report
        // decompression, which WaitForTables waits out.
        decompress = qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2));
        pool.Get()->QueueJob(decompress);
        // other.tex repeats the identity content under a third name, so three separate loads are
        // possible.
        const std::vector<uint8_t> identity = PostProcessTableFile(false), swapped = PostProcessTableFile(true);
        WritePak("luts.pak", {{"luts:identity.tex", std::string(identity.begin(), identity.end())},
                              {"luts:swapped.tex", std::string(swapped.begin(), swapped.end())},
                              {"luts:other.tex", std::string(identity.begin(), identity.end())}});
        ASSERT_EQ(Load("luts.pak"), qmFileSystemJob::ePackageState_Loaded);
    }
    void TearDown() override
    {
        // Shutdown runs first so the pool count can be checked at zero. Next the release list runs
        // and the decompression jobs stop. Only then are the job reference and the base frame torn
        // down.
        uber.Shutdown();
        EXPECT_EQ(uber.GetTexturePoolUsed(), 0u);
        RunReleaseList();
        qmDecompressJob::StopAll();
        decompress.Reset();
        EngineFrameTest::TearDown();
    }

    void WaitForTables()
    {
        // A missing table or texture is skipped. Otherwise this polls every millisecond, with no
        // time limit, until neither texture is still decompressing.
        for (qmPNGTexture* lut : {uber.GetCurrentLUT(), uber.GetNextLUT()}) {
            qmTexture* texture = lut ? lut->GetTexture() : nullptr;
            while (texture && texture->IsDecompressing())
                Sleep(1);
        }
    }

    // Paints render target 1 with a background and rectangles (ARGB colours;
    // the alpha is the sharpness the depth of field reads).
    struct Rect {
        LONG x1, y1, x2, y2;
        D3DCOLOR colour;
    };
    void PaintScene(D3DCOLOR background, const std::vector<Rect>& rects)
    {
        // This paints target 1 while RunChain reads target 2, so the chain's output is compared
        // against this input.
        IDirect3DSurface9* surface = targets->GetRenderTargetSurface(1);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(d3d->SetRenderTarget(0, surface), D3D_OK);
        D3DVIEWPORT9 viewport = {0, 0, W(), H(), 0.0f, 1.0f};
        d3d->SetViewport(&viewport);
        // Clear writes the colour's alpha as well, so each rectangle's alpha is stored as given.
        // Later rectangles overwrite earlier ones where they overlap.
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        for (const Rect& r : rects) {
            D3DRECT rect = {r.x1, r.y1, r.x2, r.y2};
            d3d->Clear(1, &rect, D3DCLEAR_TARGET, r.colour, 1.0f, 0);
        }
    }

    // Packs the post-process after the Translucent pass and executes it;
    // returns the output target (render target 2).
    std::vector<D3DCOLOR> RunChain()
    {
        // The command words are static, so every call reuses the same 16 KiB buffer and builds a
        // new list over it.
        static u32 words[4096];
        qmRenderCommandList list(words, sizeof(words));
        // Only the Translucent pass's post-processes are packed, and the list is executed at once.
        uber.Pack(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), list);
        list.Execute();
        return ReadSurface(d3d, targets->GetRenderTargetSurface(2));
    }

    UINT W() const { return device->GetRenderWidth(); }
    UINT H() const { return device->GetRenderHeight(); }
    // Pixels are row-major with W() per row. The alpha byte is masked off, so comparisons see only
    // RGB.
    D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, UINT x, UINT y) const { return pixels[y * W() + x] & 0xFFFFFFu; }
    // Shifts 0, 8 and 16 select blue, green and red.
    static int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); }
    // Each of the three colour channels may differ by at most tolerance, inclusive; alpha is
    // ignored.
    static bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
                return false;
        return true;
    }

    // Declared before the decompress job and uber, so the pool is built first and destroyed last.
    JobTestPool pool{2};
    qmJobRef<qmJob> decompress;
    Uber uber{1, 2, 3, 4};
};

}  // namespace

TEST_F(PostProcessUberTest, ThreeTablesLeaveTheSecondCurrentTheThirdNextAndTheFirstReleased)
{
    AssertRecorder rec;
    // The first table becomes current and the second next. The third promotes next to current and
    // moves the old current to the release list.
    uber.SetNewLUT("luts:identity.tex");
    qmPNGTexture* first = uber.GetCurrentLUT();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(uber.GetNextLUT(), nullptr);
    uber.SetNewLUT("luts:swapped.tex");
    qmPNGTexture* second = uber.GetNextLUT();
    EXPECT_EQ(uber.GetCurrentLUT(), first);
    ASSERT_NE(second, nullptr);
    uber.SetNewLUT("luts:other.tex");
    EXPECT_EQ(uber.GetCurrentLUT(), second);
    EXPECT_NE(uber.GetNextLUT(), nullptr);
    EXPECT_NE(uber.GetNextLUT(), second);
    EXPECT_EQ(uber.GetReleaseListCount(), 1u);
    // Three objects are in use: current, next, and the released one awaiting freeing.
    EXPECT_EQ(uber.GetTexturePoolUsed(), 3u);
    EXPECT_EQ(uber.GetReleasePoolUsed(), 1u);
    ASSERT_NE(second->GetTexture(), nullptr);
    // The 32 x 1024 file loads as a volume 32 deep.
    EXPECT_EQ(second->GetTexture()->GetDepth(), 32u);

    // The first goes once its texture is ready.
    uber.ProcessReleaseListBlocking();
    EXPECT_EQ(uber.GetReleaseListCount(), 0u);
    EXPECT_EQ(uber.GetTexturePoolUsed(), 2u);
    EXPECT_EQ(uber.GetReleasePoolUsed(), 0u);

    // false drops only the next table. true then also releases the current one; the list counts 2
    // because it was emptied before.
    uber.ClearLUTs(false);
    EXPECT_EQ(uber.GetCurrentLUT(), second);
    EXPECT_EQ(uber.GetNextLUT(), nullptr);
    EXPECT_EQ(uber.GetReleaseListCount(), 1u);
    uber.ClearLUTs(true);
    EXPECT_EQ(uber.GetCurrentLUT(), nullptr);
    EXPECT_EQ(uber.GetReleaseListCount(), 2u);
    uber.ProcessReleaseListBlocking();
    EXPECT_EQ(uber.GetTexturePoolUsed(), 0u);
    EXPECT_EQ(uber.GetReleasePoolUsed(), 0u);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(PostProcessUberTest, AFullTablePoolIsReportedAndChangesNothing)
{
    // Current, next and six on the release list fill the eight objects.
    for (u32 i = 0; i < Uber::kTexturePoolSize; ++i)
        uber.SetNewLUT("luts:identity.tex");
    EXPECT_EQ(uber.GetTexturePoolUsed(), 8u);
    EXPECT_EQ(uber.GetReleaseListCount(), 6u);
    qmPNGTexture* current = uber.GetCurrentLUT();
    qmPNGTexture* next = uber.GetNextLUT();

    AssertRecorder rec;
    // The ninth load finds no free object. It is reported, and the current table, next table and
    // release list stay as they were.
    uber.SetNewLUT("luts:swapped.tex");
    EXPECT_TRUE(rec.Saw("qmPostProcessUber::SetNewLUT(ERROR) : texture pool is full, is m_texturePool too small?"));
    EXPECT_EQ(uber.GetCurrentLUT(), current);
    EXPECT_EQ(uber.GetNextLUT(), next);
    EXPECT_EQ(uber.GetReleaseListCount(), 6u);

    // Clearing hands all eight to the release list.
    uber.ClearLUTs(true);
    EXPECT_EQ(uber.GetReleaseListCount(), 8u);
    EXPECT_EQ(uber.GetReleasePoolUsed(), 8u);
    uber.ProcessReleaseListBlocking();
    EXPECT_EQ(uber.GetTexturePoolUsed(), 0u);
    // The single recorded assert is the pool-full report.
    EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(PostProcessUberTest, TheChainKeepsThePictureAndAddsBloomDepthOfFieldAndGrading)
{
    // The rectangles reach x = 1416 and y = 900, so a smaller target would cut them.
    ASSERT_GE(W(), 1600u);
    ASSERT_GE(H(), 900u);
    AssertRecorder rec;
    const D3DCOLOR background = 0xFF406080u;
    // 8-pixel stripes (below the bloom's brightness) blurred where the
    // alpha is 0 and kept where it is 255.
    std::vector<Rect> rects = {
        {400, 400, 600, 600, 0xFFFFFFFFu},    // white: blooms
        {1200, 400, 1400, 600, 0xFFC00000u},  // red
    };
    // Thirteen pairs of 8-pixel stripes in greys 0x20 and 0xA0 fill rows 700 to 899. The alpha-0
    // set starts at x = 800 and the alpha-255 set at x = 1200; each pair averages 0x60.
    for (LONG x = 800; x < 1000; x += 16) {
        rects.push_back({x, 700, x + 8, 900, 0x00202020u});
        rects.push_back({x + 8, 700, x + 16, 900, 0x00A0A0A0u});
        rects.push_back({x + 400, 700, x + 408, 900, 0xFF202020u});
        rects.push_back({x + 408, 700, x + 416, 900, 0xFFA0A0A0u});
    }
    // This ends the open scene and begins one through device. The reverse pair at the end restores
    // it.
    d3d->EndScene();
    device->BeginScene();
    PaintScene(background, rects);

    // Bloom at the demo's 0.6, FXAA and the identity table: the picture
    // stays, except for the glow around the white square.
    uber.SetBloomLevel(0.6f);
    // The identity table is loaded and waited for, so grading runs but leaves every colour
    // unchanged.
    uber.SetNewLUT("luts:identity.tex");
    WaitForTables();
    std::vector<D3DCOLOR> out = RunChain();
    ASSERT_EQ(out.size(), size_t(W()) * H());
    EXPECT_TRUE(Uber::IsFXAAActive());
    const struct {
        UINT x, y;
        D3DCOLOR expected;
    } kept[] = {
        {100, 100, 0x406080u}, {1700, 1000, 0x406080u}, {1300, 500, 0xC00000u}, {500, 500, 0xFFFFFFu},
        {1204, 804, 0x202020u}, {1212, 804, 0xA0A0A0u}, {1000, 300, 0x406080u},
    };
    // A tolerance of 3 per channel absorbs rounding through the chain.
    for (const auto& k : kept)
        EXPECT_TRUE(Near(At(out, k.x, k.y), k.expected, 3)) << k.x << ", " << k.y << ": " << std::hex << At(out, k.x, k.y);
    // Just outside the white square the blurred bright part is added.
    const D3DCOLOR halo = At(out, 602, 500);
    EXPECT_GE(Channel(halo, 16), Channel(background, 16) + 12) << std::hex << halo;
    EXPECT_GE(Channel(halo, 8), Channel(background, 8) + 12) << std::hex << halo;
    // Without depth of field the sharpness is ignored.
    EXPECT_TRUE(Near(At(out, 804, 800), 0x202020u, 3));

    // Depth of field: the stripes with alpha 0 melt into their average,
    // those with alpha 255 stay.
    uber.SetDepthOfFieldEnabled(true);
    out = RunChain();
    int lowest = 255, highest = 0;
    // Across alpha-0 stripes, green must vary by at most 24 and centre near (0x20 + 0xA0) / 2 =
    // 0x60.
    for (UINT x = 850; x < 950; ++x) {
        lowest = std::min(lowest, Channel(At(out, x, 800), 8));
        highest = std::max(highest, Channel(At(out, x, 800), 8));
    }
    EXPECT_LE(highest - lowest, 24) << lowest << " .. " << highest;
    EXPECT_NEAR((lowest + highest) / 2, 0x60, 12);
    EXPECT_TRUE(Near(At(out, 1204, 800), 0x202020u, 3)) << std::hex << At(out, 1204, 800);
    EXPECT_TRUE(Near(At(out, 1212, 800), 0xA0A0A0u, 3)) << std::hex << At(out, 1212, 800);
    uber.SetDepthOfFieldEnabled(false);

    // A second table that swaps red and blue, blended in fully: red turns
    // blue (the tables' axes are red, green, blue); half way gives both.
    uber.SetNewLUT("luts:swapped.tex");
    WaitForTables();
    uber.SetLUTPercent(1.0f);
    out = RunChain();
    EXPECT_TRUE(Near(At(out, 1300, 500), 0x0000C0u, 3)) << std::hex << At(out, 1300, 500);
    EXPECT_TRUE(Near(At(out, 100, 100), 0x806040u, 3)) << std::hex << At(out, 100, 100);
    // At 0.5 each channel averages the two tables, giving red and blue both 0xC0 / 2 = 0x60.
    uber.SetLUTPercent(0.5f);
    out = RunChain();
    EXPECT_TRUE(Near(At(out, 1300, 500), 0x600060u, 3)) << std::hex << At(out, 1300, 500);
    device->EndScene();
    d3d->BeginScene();
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(PostProcessUberTest, HueSaturationAndTintAdjustTheColour)
{
    // Background (0x40, 0x60, 0x80): luminance 0.299 x 64 + 0.587 x 96 +
    // 0.114 x 128 = 90.0.
    struct Case {
        // hueSat picks the effect. a, b and c go to SetHueSat; all four go to SetTint.
        bool hueSat;
        f32 a, b, c, d;
        D3DCOLOR expected;
        const char* what;
    };
    // The hue/saturation arguments act as intensity, hue turn and saturation; the tint arguments
    // act as colour, then intensity. Tint 1, 0.5, 0 at intensity 1 gives 90, 45, 0 = 0x5A2D00.
    // Blue at 0.5 averages (0, 0, 90) with (64, 96, 128) into 0x20306D.
    const Case cases[] = {
        {true, 1.0f, 0.0f, 0.0f, 0.0f, 0x808080u, "hue/sat: saturation 0 leaves the value (the largest channel)"},
        {true, 1.0f, 0.5f, 1.0f, 0.0f, 0x806040u, "hue/sat: half a turn of hue gives the opposite hue"},
        {true, 0.5f, 0.0f, 0.0f, 0.0f, 0x607080u, "hue/sat: intensity 0.5 mixes half"},
        {false, 1.0f, 0.5f, 0.0f, 1.0f, 0x5A2D00u, "tint: the luminance in the tint colour"},
        {false, 0.0f, 0.0f, 1.0f, 0.5f, 0x20306Du, "tint: intensity 0.5 mixes half"},
    };
    AssertRecorder rec;
    d3d->EndScene();
    device->BeginScene();
    // With no rectangles every pixel is the background, so the centre pixel stands for the whole
    // picture.
    PaintScene(0xFF406080u, {});
    for (const Case& c : cases) {
        if (c.hueSat) {
            // SetEffects replaces the mask, so bloom, FXAA and grading are off and only the
            // adjustment under test runs.
            uber.SetEffects(Uber::kEffect_HueSat);
            uber.SetHueSat(c.a, c.b, c.c);
        } else {
            uber.SetEffects(Uber::kEffect_Tint);
            uber.SetTint(c.a, c.b, c.c, c.d);
        }
        std::vector<D3DCOLOR> out = RunChain();
        ASSERT_EQ(out.size(), size_t(W()) * H());
        EXPECT_TRUE(Near(At(out, 960, 540), c.expected, 3)) << c.what << ": " << std::hex << At(out, 960, 540);
    }
    device->EndScene();
    d3d->BeginScene();
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(PostProcessUberRegistration, TheEnginePassesCarryTheChainScreenshotsAndBlit)
{
    // Registration puts the uber object, then the translucent screenshot, on the Translucent pass.
    // It puts the engine's final blit, then the final screenshot, on the post-processing pass.
    Uber::RegisterPostProcesses();
    const qmRenderObjectList& translucent =
        qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent)->GetPostProcesses();
    const qmRenderObjectList& post = qmRenderPasses::GetPass(qmRenderPasses::kPass_PostProcessing)->GetPostProcesses();
    ASSERT_EQ(translucent.m_count, 2u);
    EXPECT_EQ(translucent.m_head->m_owner, Uber::GetInstance());
    EXPECT_EQ(translucent.m_tail->m_owner, Uber::GetTranslucentScreenshot());
    ASSERT_EQ(post.m_count, 2u);
    EXPECT_EQ(post.m_head->m_owner, &qmRenderObjectFinalBlit::GetEngineBlit());
    EXPECT_EQ(post.m_tail->m_owner, Uber::GetFinalScreenshot());
    // Both screenshots read render target 2, the target the chain writes.
    EXPECT_EQ(Uber::GetTranslucentScreenshot()->GetRenderTargetId(), 2);
    EXPECT_EQ(Uber::GetFinalScreenshot()->GetRenderTargetId(), 2);
    // A second registration adds nothing.
    Uber::RegisterPostProcesses();
    EXPECT_EQ(translucent.m_count, 2u);
    EXPECT_EQ(post.m_count, 2u);
}
