/*
 * Tests the render-target table: engine targets sized from the render size chosen by options,
 * descriptor sizes that are rounded or absolute, a fixed number of slots with reports on overflow
 * and bad ids, failed creations that still take a slot, and resolves that copy a separate surface
 * into its texture. Each device test creates a RenderTestWindow before the qmRenderDevice.
 * qmRenderTargets is created after that and is destroyed inside a scope, so the AssertRecorder
 * count also covers teardown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/qmRenderDevice.h"
#include "render/qmRenderTargets.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

struct Size {
    u32 width, height;
};

// The top-left pixel of a target's texture.
D3DCOLOR TexturePixel(qmRenderDevice& device, qmRenderTarget& target)
{
    // Reads level 0 of the texture, not m_surface. For a separate target this therefore shows only
    // what a resolve has copied.
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(target.m_texture->GetSurfaceLevel(0, &level), D3D_OK);
    // A failed GetSurfaceLevel has already failed the EXPECT above. Returning 0 avoids reading
    // through a null surface.
    if (!level)
        return 0;
    D3DCOLOR pixel = ReadSurface(device.GetD3DDevice(), level)[0];
    // GetSurfaceLevel adds a COM reference, which must be released here.
    level->Release();
    return pixel;
}

}  // namespace

TEST(qmRenderTargets, EngineTargetsAreSizedAgainstTheRenderSize)
{
    struct Case {
        const char* options;
        Size sizes[qmRenderTargets::kNumEngineRenderTargets];
        Size backBuffer;
    } cases[] = {
        {"", {{480, 270}, {1920, 1080}, {1920, 1080}, {480, 270}, {480, 270}, {480, 1080}}, {96, 64}},
        {"-720p", {{320, 180}, {1280, 720}, {1280, 720}, {320, 180}, {320, 180}, {320, 720}}, {1280, 720}},
        {"-480p", {{160, 120}, {640, 480}, {640, 480}, {160, 120}, {160, 120}, {160, 480}}, {640, 480}},
    };
    for (const Case& c : cases) {
        RenderTestWindow window(96, 64);
        // The options are set before the device on the next line and the targets below are made,
        // so both see the chosen size.
        RenderTestWindow::SetOptions(c.options);
        qmRenderDevice device;
        ASSERT_NE(device.GetD3DDevice(), nullptr) << c.options;
        AssertRecorder rec;
        {
            qmRenderTargets targets;
            targets.CreateEngineRenderTargets();
            for (s32 id = 0; id < static_cast<s32>(qmRenderTargets::kNumEngineRenderTargets); ++id) {
                u32 w = 0, h = 0;
                targets.GetRenderTargetSize(id, &w, &h);
                EXPECT_EQ(w, c.sizes[id].width) << c.options << " id " << id;
                EXPECT_EQ(h, c.sizes[id].height) << c.options << " id " << id;
                EXPECT_EQ(targets.GetRenderTargetWidth(id), w);
                EXPECT_EQ(targets.GetRenderTargetHeight(id), h);
                ASSERT_NE(targets.GetRenderTargetSurface(id), nullptr) << id;
                D3DSURFACE_DESC desc;
                targets.GetRenderTargetSurface(id)->GetDesc(&desc);
                EXPECT_EQ(desc.Width, w);
                EXPECT_EQ(desc.Height, h);
                EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
            }
            // Ids run from 0 to kNumEngineRenderTargets-1. The next id is not a target.
            EXPECT_FALSE(targets.Exists(static_cast<s32>(qmRenderTargets::kNumEngineRenderTargets)));
            // The back buffer follows the window, not the render size.
            u32 w = 0, h = 0;
            // Id -1 addresses the back buffer.
            targets.GetRenderTargetSize(-1, &w, &h);
            EXPECT_EQ(w, c.backBuffer.width) << c.options;
            EXPECT_EQ(h, c.backBuffer.height) << c.options;
        }
        EXPECT_EQ(rec.Count(), 0u) << c.options;
    }
}

TEST(qmRenderTargets, DescriptorSizesRoundToNearestAndAbsoluteSizesStay)
{
    struct Case {
        qmRenderTargetDesc desc;
        u32 renderW, renderH;
        Size expected;
    } cases[] = {
        {{0, 0, 0, 0.25f, 0.25f, 0, 0}, 1366, 768, {342, 192}},   // 341.5 rounds up
        {{0, 0, 0, 0.3f, 0.5f, 0, 0}, 1001, 3, {300, 2}},         // 300.3 and 1.5
        {{0, 1, 0, 256.4f, 99.5f, 0, 0}, 1920, 1080, {256, 100}}, // absolute
        {{0, 0, 0, 0.0f, 1.0f, 0, 0}, 1920, 1080, {0, 1080}},
    };
    for (const Case& c : cases) {
        Size got = {};
        qmRenderTargets::GetDescSize(c.desc, c.renderW, c.renderH, &got.width, &got.height);
        EXPECT_EQ(got.width, c.expected.width) << c.desc.width << " of " << c.renderW;
        EXPECT_EQ(got.height, c.expected.height) << c.desc.height << " of " << c.renderH;
    }
}

TEST(qmRenderTargets, SixteenSlotsThenTheTableReportsAndMissingIdsGiveZero)
{
    RenderTestWindow window;
    qmRenderDevice device;
    qmRenderTargets targets;
    AssertRecorder rec;
    for (s32 i = 0; i < MAX_NUM_RENDERTARGETS; ++i)
        EXPECT_EQ(targets.CreateRenderTarget(4 + i, 4, 0, false), i);
    EXPECT_EQ(rec.Count(), 0u);
    // When the table is full, creation returns 0 and reports instead of overwriting a slot.
    EXPECT_EQ(targets.CreateRenderTarget(8, 8, 0, false), 0);
    EXPECT_TRUE(rec.Saw("qmRenderTargets::CreateRenderTarget(ERROR): Maximum Number of Render Targets has been reached"));
    EXPECT_EQ(targets.GetRenderTargetWidth(0), 4u);  // slot 0 untouched by the refused creation

    struct Case {
        s32 id;
        const char* query;
    } cases[] = {{16, "Width"}, {-1, "Height"}, {-7, "Surface"}, {100, "Width"}};
    for (const Case& c : cases) {
        std::string query = c.query;
        rec.Clear();
        if (query == "Width")
            EXPECT_EQ(targets.GetRenderTargetWidth(c.id), 0u);
        else if (query == "Height")
            EXPECT_EQ(targets.GetRenderTargetHeight(c.id), 0u);
        else
            EXPECT_EQ(targets.GetRenderTargetSurface(c.id), nullptr);
        EXPECT_TRUE(rec.Saw("m_usedRenderTarget[renderTargetID]")) << c.id;
        EXPECT_TRUE(rec.Saw("qmRenderTargets::GetRenderTarget" + query + "(ERROR) Render Target does not exist."))
            << c.id;
    }
    rec.Clear();
    // Preset to 5 so the check proves GetRenderTargetSize writes zeros for a missing id.
    u32 w = 5, h = 5;
    targets.GetRenderTargetSize(16, &w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(rec.Saw("renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID]"));
}

TEST(qmRenderTargets, FailedCreationsReportKeepTheirSlotAndStaySafeToUse)
{
    RenderTestWindow window;
    qmRenderDevice device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    AssertRecorder rec;
    {
        qmRenderTargets targets;
        struct Case {
            u32 width, height, format;
            bool separate;
            const char* report;
        } cases[] = {
            {0, 8, 0, false, "qmRenderTarget::Init(ERROR) Could not create render target"},
            {8, 8, 9, true, "qmRenderTarget::Init(ERROR) Unknown format index 9"},
            {20000, 8, 0, true, "qmRenderTarget::Init(ERROR) Could not create render target"},
        };
        s32 expectedId = 0;
        for (const Case& c : cases) {
            rec.Clear();
            s32 id = targets.CreateRenderTarget(c.width, c.height, c.format, c.separate);
            EXPECT_EQ(id, expectedId++);
            EXPECT_TRUE(rec.Saw(c.report)) << c.report;
            EXPECT_TRUE(targets.Exists(id));
            EXPECT_EQ(targets.GetRenderTarget(id)->m_texture, nullptr);
            EXPECT_EQ(targets.GetRenderTarget(id)->m_surface, nullptr);
        }
        // Later targets still get the next ids.
        EXPECT_EQ(targets.CreateRenderTarget(8, 8, 3, true), expectedId);
        EXPECT_NE(targets.GetRenderTargetSurface(expectedId), nullptr);

        // Binding, sampling and resolving a failed target does no harm.
        rec.Clear();
        device.BeginScene();
        // Failed targets 0 and 1 are bound, and -1 fills the unused slots. Apply, resolve,
        // sampling target 2 and unbinding must all pass over the null surfaces without reporting.
        const s32 ids[4] = {0, 1, -1, -1};
        device.SetRenderTargets(ids);
        device.ApplyRenderTargets();
        device.ResolveRenderTargets(0);
        device.SetTextureRT(0, 2);
        device.SetRenderTarget(-1, 0);
        device.EndScene();
        targets.GetRenderTarget(0)->ResolveRenderTarget(0, 0);
        EXPECT_FALSE(rec.Saw("ResolveRenderTarget"));
    }
}

TEST(qmRenderTargets, ResolveCopiesOnlyASeparateSurfaceIntoItsTexture)
{
    RenderTestWindow window;
    qmRenderDevice device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    qmRenderTargets targets;
    const s32 separate = targets.CreateRenderTarget(8, 8, 0, true);
    const s32 direct = targets.CreateRenderTarget(8, 8, 0, false);
    qmRenderTarget& s = *targets.GetRenderTarget(separate);
    qmRenderTarget& d = *targets.GetRenderTarget(direct);

    // A direct target draws into its texture's top level.
    IDirect3DSurface9* level = nullptr;
    // A direct target's surface is its texture's level 0. A separate target owns a different
    // surface.
    ASSERT_EQ(d.m_texture->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(level, d.m_surface);
    level->Release();
    ASSERT_EQ(s.m_texture->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_NE(level, s.m_surface);
    level->Release();

    AssertRecorder rec;
    device.BeginScene();
    device.SetRenderTarget(separate, 0);
    device.ClearColor(kBlue);
    device.ResolveRenderTargets(0);
    // The blue clear reached the separate texture only through ResolveRenderTargets.
    EXPECT_EQ(TexturePixel(device, s), kBlue);

    // Drawing reaches a direct target's texture at once; its resolve does nothing.
    device.SetRenderTarget(direct, 0);
    device.ClearColor(kRed);
    EXPECT_EQ(TexturePixel(device, d), kRed);
    d.ResolveRenderTarget(0, 0);
    EXPECT_EQ(TexturePixel(device, d), kRed);

    // A separate surface reaches the texture only through the resolve.
    device.SetRenderTarget(separate, 0);
    device.ClearColor(kGreen);
    EXPECT_EQ(TexturePixel(device, s), kBlue);
    s.ResolveRenderTarget(0, 0);
    EXPECT_EQ(TexturePixel(device, s), kGreen);
    device.SetRenderTarget(-1, 0);
    device.EndScene();
    EXPECT_EQ(rec.Count(), 0u);
}
