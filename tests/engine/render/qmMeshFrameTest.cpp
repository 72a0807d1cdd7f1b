// A lit mesh in a whole frame of the engine's passes, drawn with the built
// mesh shaders on the headless device and read back from the back buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineFrameTest.h"
#include "MeshTestModels.h"
#include "render/qmAnimMesh.h"
#include "render/qmLightManager.h"
#include "render/qmRenderLight.h"
#include "render/qmStaticMesh.h"
#include "support/AssertRecorder.h"

namespace {

class MeshFrameTest : public EngineFrameTest {
protected:
    void SetUp() override
    {
        EngineFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        WritePak("models.pak", {{"models:crates.gr2", meshtest::Crates()},
                                {"models:runner.gr2", meshtest::Runner(true)},
                                {"models:mappedcrates.gr2", meshtest::Crates(true)},
                                {"models:mappedrunner.gr2", meshtest::Runner(true, true)}});
        ASSERT_EQ(Load("models.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmMeshManager::Init();
        qmLightManager::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), 0);
        qmLightManager::SetGlobalAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        qmLightManager::SetGlobalAmbient(1.0f, 1.0f, 1.0f, 1.0f);
        qmLightManager::Shutdown();
        qmMeshManager::Shutdown();
        RunReleaseList();
        EngineFrameTest::TearDown();
    }

    // Culls, lights the visible receivers, then draws; the centre pixel.
    D3DCOLOR DrawLitCentre()
    {
        qmRenderPasses::Cull();
        qmLightManager::Update(1.0f / 60.0f);
        std::vector<D3DCOLOR> pixels = DrawFrame();
        return pixels.size() == 96u * 64u ? pixels[32 * 96 + 48] & 0x00FFFFFFu : 0xFFFFFFFFu;
    }

    static u32 Red(D3DCOLOR c) { return (c >> 16) & 0xFF; }
    static u32 Green(D3DCOLOR c) { return (c >> 8) & 0xFF; }
    static u32 Blue(D3DCOLOR c) { return c & 0xFF; }
};

}  // namespace

// One test: the engine frame fixture sets its device up once a process.
TEST_F(MeshFrameTest, LitCrateAndSkinnedBodyShowInTheFrame)
{
    AssertRecorder rec;
    qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
    qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    // The default camera looks along +z from z = -100 over 192 x 108 units;
    // the first crate, 40 units a side, covers the middle of the picture.
    qmStaticMesh crates("models:crates.gr2", opaque, translucent, false);
    ASSERT_EQ(crates.GetRenderObjectCount(), 3u);
    crates.m_scale = qmVec(40.0f, 40.0f, 40.0f);
    crates.Update(0.016f);
    crates.Update(0.016f);

    // No light and a black ambient: black.
    const D3DCOLOR dark = DrawLitCentre();
    EXPECT_LE(Red(dark) + Green(dark) + Blue(dark), 6u) << std::hex << dark;

    // A red point light far in front of the crate (radius 5000): the front
    // face is lit per vertex, each corner (+-20, +-20) 980 units from the
    // light along z: attenuation 1 - 980.41 / 5000 = 0.8039, facing
    // 980 / 980.41 = 0.9996, so red 0.8036 x 255 = 205 everywhere on it.
    qmRenderLight light;
    light.SetPointLight(qmVec(0.0f, 0.0f, -1000.0f), 1.0f, 0.0f, 0.0f, 5000.0f);
    light.Enable();
    const D3DCOLOR lit = DrawLitCentre();
    EXPECT_EQ(crates.GetFirstRenderObject()->GetLightReceiver().GetLightCount(), 1u);
    EXPECT_NEAR(static_cast<int>(Red(lit)), 205, 4) << std::hex << lit;
    EXPECT_LE(Green(lit) + Blue(lit), 6u) << std::hex << lit;

    // An ambient colour adds to it.
    qmLightManager::SetGlobalAmbient(0.0f, 0.0f, 0.5f, 1.0f);
    crates.SetLightTint(0.0f, 0.0f, 0.5f, 1.0f);
    const D3DCOLOR both = DrawLitCentre();
    EXPECT_NEAR(static_cast<int>(Red(both)), 205, 4) << std::hex << both;
    EXPECT_NEAR(static_cast<int>(Blue(both)), 128, 6) << std::hex << both;
    light.Disable();

    // A skinned body draws where its bone takes it (white, lit by a white
    // ambient colour).
    crates.SetVisible(false);
    qmLightManager::SetGlobalAmbient(1.0f, 1.0f, 1.0f, 1.0f);
    // The runner's box, two units up, follows bone 1 (one unit up); at 0.5 s
    // run has turned bone 1 by 45 degrees about z, which takes the box's
    // centre to (-0.7071, 1.7071). Scaled by 20 and moved by (14.14,
    // -34.14) the turned box covers the middle of the picture and the box
    // at rest, centred at (14.14, 5.86) and 10 units wide, does not.
    qmAnimMesh runner("models:runner.gr2", opaque, translucent, nullptr, 0, false);
    runner.m_scale = qmVec(20.0f, 20.0f, 20.0f);
    runner.m_position = qmVec(14.142f, -34.142f, 0.0f);
    runner.Update(0.016f);
    runner.Update(0.016f);
    const D3DCOLOR scene = qmRenderPasses::kOpaqueClearColour & 0x00FFFFFFu;
    EXPECT_EQ(DrawLitCentre(), scene);

    ASSERT_TRUE(runner.PlayAnimationByName("run", 0, 0.5f, 1.0f, 0.0f));
    runner.Update(0.016f);
    const D3DCOLOR white = DrawLitCentre();
    EXPECT_GE(Red(white) + Green(white) + Blue(white), 3u * 240u) << std::hex << white;
    runner.SetVisible(false);

    // Tangent frames, lit per pixel: the middle of the front face is 980
    // units from the light, facing it: red 255 x (1 - 980 / 5000) = 205.
    qmLightManager::SetGlobalAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    light.Enable();
    qmStaticMesh mapped("models:mappedcrates.gr2", opaque, translucent, false);
    ASSERT_NE(mapped.GetFirstRenderObject(), nullptr);
    EXPECT_TRUE(mapped.GetFirstRenderObject()->HasTangentFrames());
    mapped.m_scale = qmVec(40.0f, 40.0f, 40.0f);
    mapped.Update(0.016f);
    mapped.Update(0.016f);
    const D3DCOLOR perPixel = DrawLitCentre();
    EXPECT_NEAR(static_cast<int>(Red(perPixel)), 205, 4) << std::hex << perPixel;
    EXPECT_LE(Green(perPixel) + Blue(perPixel), 6u) << std::hex << perPixel;
    mapped.SetVisible(false);

    // The skinned form, turned as above.
    qmAnimMesh mappedRunner("models:mappedrunner.gr2", opaque, translucent, nullptr, 0, false);
    ASSERT_NE(mappedRunner.GetRenderObject(0), nullptr);
    EXPECT_TRUE(mappedRunner.GetRenderObject(0)->HasTangentFrames());
    EXPECT_FALSE(mappedRunner.GetRenderObject(0)->IsRigid());
    mappedRunner.m_scale = qmVec(20.0f, 20.0f, 20.0f);
    mappedRunner.m_position = qmVec(14.142f, -34.142f, 0.0f);
    mappedRunner.Update(0.016f);
    ASSERT_TRUE(mappedRunner.PlayAnimationByName("run", 0, 0.5f, 1.0f, 0.0f));
    mappedRunner.Update(0.016f);
    const D3DCOLOR skinnedPerPixel = DrawLitCentre();
    EXPECT_GE(Red(skinnedPerPixel), 150u) << std::hex << skinnedPerPixel;
    EXPECT_LE(Green(skinnedPerPixel) + Blue(skinnedPerPixel), 6u) << std::hex << skinnedPerPixel;
    light.Disable();
    EXPECT_EQ(rec.Count(), 0u);
}
