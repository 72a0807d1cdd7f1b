/*
 * Tests for qmLightManager and qmRenderLight: which lights each receiver in a pass collects, how
 * its ambient colour is blended from global ambient, ambient volumes and tint, how lights are
 * moved into view space and packed into vertex constants, and how registration misuse is reported.
 * The fixture's SetUp gives a pass a camera and initialises the manager on it, and TearDown shuts
 * it down, so each test runs Update against a fresh manager. Enable registers a light with the
 * manager. The fixture's vectors own the lights, ambient volumes and objects, so they outlive
 * every Update that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "math/qmQuaternion.h"
#include "render/qmAmbientLight.h"
#include "render/qmCamera.h"
#include "render/qmLightManager.h"
#include "render/qmRenderLight.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderPass.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"

namespace {

// A lit render object: a box at a position, with its receiver.
class LitObject : public qmRenderObject {
public:
    // The local box is a cube of the given half-extent centred on the origin, and SetPosition
    // moves it to the centre; the receiver is tied to this object.
    LitObject(const qmVec& centre, f32 halfExtent) : receiver(this)
    {
        qmBox box;
        box.InitCentreExtents(qmVec(0.0f, 0.0f, 0.0f), halfExtent, halfExtent, halfExtent);
        SetLocalBounds(box);
        SetPosition(centre.x, centre.y, centre.z);
    }
    // Pack draws nothing, because only lighting is under test.
    void Pack(qmRenderPass*, qmRenderCommandList&) override {}
    qmLightReceiver receiver;
};

qmBox LightTestBox(f32 minX, f32 minY, f32 minZ, f32 maxX, f32 maxY, f32 maxZ)
{
    qmBox box;
    box.FromMinMax(qmVec(minX, minY, minZ), qmVec(maxX, maxY, maxZ));
    return box;
}

// A pass with a camera at (0, 0, -10), identity view; the manager without
// light jobs unless a test asks for them.
class LightManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_camera.SetPosition(qmVec(0.0f, 0.0f, -10.0f));
        m_pass.SetCamera(&m_camera);
        qmLightManager::Init(&m_pass, 0);
    }
    void TearDown() override { qmLightManager::Shutdown(); }

    // The object goes into the pass, which makes it a candidate receiver; the fixture keeps
    // ownership.
    LitObject& AddObject(const qmVec& centre, f32 halfExtent)
    {
        m_objects.push_back(std::make_unique<LitObject>(centre, halfExtent));
        m_pass.AddRenderObject(m_objects.back().get());
        return *m_objects.back();
    }
    // r is only the red channel, while green and blue stay 1; the default mask of 1 shares a bit
    // with a receiver mask of 1.
    qmRenderLight& AddPointLight(const qmVec& position, f32 radius, f32 r = 1.0f, u32 mask = 1)
    {
        m_lights.push_back(std::make_unique<qmRenderLight>());
        qmRenderLight& light = *m_lights.back();
        light.SetPointLight(position, r, 1.0f, 1.0f, radius);
        light.SetLightMask(mask);
        light.Enable();
        return light;
    }

    qmCamera m_camera;
    qmRenderPass m_pass;
    std::vector<std::unique_ptr<qmRenderLight>> m_lights;
    // The ambient cases clear this vector between cases and depend on that to drop the previous
    // case's volumes.
    std::vector<std::unique_ptr<qmAmbientLight>> m_ambients;
    std::vector<std::unique_ptr<LitObject>> m_objects;
};

TEST_F(LightManagerTest, MasksMustShareABit)
{
    struct Case {
        u32 receiverMask;
        u32 lightMask;
        u32 expected;
    };
    // Worked masks: 2&1 is 0, so no light; 3&1 is 1, so lit; 4&6 is 4, so lit; 8&7 is 0, so no
    // light.
    const Case cases[] = {{2, 1, 0}, {3, 1, 1}, {1, 1, 1}, {4, 6, 1}, {8, 7, 0}};
    LitObject& object = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    // At x 0.5 with radius 1 the light overlaps the unit box, so only the masks decide.
    qmRenderLight& light = AddPointLight(qmVec(0.5f, 0.0f, 0.0f), 1.0f);
    for (const Case& c : cases) {
        object.receiver.SetLightMask(c.receiverMask);
        light.SetLightMask(c.lightMask);
        qmLightManager::Update(1.0f / 60.0f);
        EXPECT_EQ(object.receiver.GetLightCount(), c.expected) << c.receiverMask << " / " << c.lightMask;
    }
}

TEST_F(LightManagerTest, KeepsTheFirstFourInListOrderAndCountsAll)
{
    LitObject& object = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    // All six lights overlap the box; the receiver keeps the first four added, but
    // GetMatchedLightCount counts all six.
    for (int i = 0; i < 6; ++i)
        AddPointLight(qmVec(0.1f * i, 0.0f, 0.0f), 1.0f);
    qmLightManager::Update(1.0f / 60.0f);
    ASSERT_EQ(object.receiver.GetLightCount(), 4u);
    EXPECT_EQ(object.receiver.GetMatchedLightCount(), 6u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(object.receiver.GetLight(i), m_lights[i].get()) << i;
}

TEST_F(LightManagerTest, BlackAndDistantLightsReachNoReceiverAndStayRegistered)
{
    LitObject& object = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    // A red channel of 0 plus SetColour of zero makes the light black; the second light sits at
    // (50, 50, 50) with radius 1, far from the box.
    AddPointLight(qmVec(0.0f, 0.0f, 0.0f), 1.0f, 0.0f).SetColour(0.0f, 0.0f, 0.0f);
    qmRenderLight& distant = AddPointLight(qmVec(50.0f, 50.0f, 50.0f), 1.0f);
    qmLightManager::Update(1.0f / 60.0f);
    EXPECT_EQ(object.receiver.GetLightCount(), 0u);
    EXPECT_EQ(qmLightManager::GetNumLights(), 2u);

    // The light that sat out is back in the list and reaches the receiver
    // once it comes near.
    distant.SetPointLight(qmVec(1.5f, 0.0f, 0.0f), 1.0f, 1.0f, 1.0f, 1.0f);
    qmLightManager::Update(1.0f / 60.0f);
    ASSERT_EQ(object.receiver.GetLightCount(), 1u);
    EXPECT_EQ(object.receiver.GetLight(0), &distant);
}

TEST_F(LightManagerTest, OnlyVisibleReceiversAreLit)
{
    LitObject& culled = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    culled.SetFlags(qmRenderObject::kFlag_Culled, true);
    // This object is never added to the pass, so it is never a receiver.
    LitObject outside(qmVec(0.0f, 0.0f, 0.0f), 1.0f);  // in no pass
    AddPointLight(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    qmLightManager::Update(1.0f / 60.0f);
    // The culled object does not count as a visible receiver either.
    EXPECT_EQ(qmLightManager::GetNumVisibleReceivers(), 0u);
    EXPECT_EQ(culled.receiver.GetLightCount(), 0u);
    EXPECT_EQ(outside.receiver.GetLightCount(), 0u);
}

TEST_F(LightManagerTest, AmbientBlendsByCoveredVolume)
{
    // The receiver is the box (-1..1)^3, volume 8; global ambient G.
    const f32 g[3] = {0.2f, 0.4f, 0.6f};
    struct Case {
        const char* name;
        std::vector<std::pair<qmBox, qmVec>> volumes;
        bool localAmbient;
        f32 tintAlpha;
        qmVec expected;
    };
    const qmVec red(1.0f, 0.0f, 0.0f), blue(0.0f, 0.0f, 1.0f);
    const qmBox half = LightTestBox(0, -1, -1, 2, 1, 1);   // covers half the receiver
    const qmBox whole = LightTestBox(-3, -3, -3, 3, 3, 3);  // covers all of it
    // Worked case: "half" covers x 0 to 1 of the box, volume 4 of 8, so the result is 0.5 × (0.2,
    // 0.4, 0.6) + 0.5 × (1, 0, 0) = (0.6, 0.2, 0.3). In "two covering it", the two full covers
    // leave no weight for G. In "tint", alpha 1 replaces the result with the tint (0.7, 0.8, 0.9).
    const Case cases[] = {
        {"none", {}, true, 0.0f, qmVec(0.2f, 0.4f, 0.6f)},
        // 0.5 G + 0.5 C
        {"half inside one", {{half, red}}, true, 0.0f, qmVec(0.6f, 0.2f, 0.3f)},
        // S = 2: the average of the two colours
        {"two covering it", {{whole, red}, {whole, blue}}, true, 0.0f, qmVec(0.5f, 0.0f, 0.5f)},
        {"local ambient off", {{whole, red}}, false, 0.0f, qmVec(0.2f, 0.4f, 0.6f)},
        {"tint", {{whole, red}}, true, 1.0f, qmVec(0.7f, 0.8f, 0.9f)},
    };
    LitObject& object = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    for (const Case& c : cases) {
        m_ambients.clear();
        for (const auto& [box, colour] : c.volumes)
            m_ambients.push_back(std::make_unique<qmAmbientLight>(box, colour.x, colour.y, colour.z));
        qmLightManager::SetGlobalAmbient(g[0], g[1], g[2], 1.0f);
        qmLightManager::SetLocalAmbientEnabled(c.localAmbient);
        object.receiver.SetTint(0.7f, 0.8f, 0.9f, c.tintAlpha);
        qmLightManager::Update(1.0f / 60.0f);
        const f32* ambient = object.receiver.GetAmbient();
        EXPECT_NEAR(ambient[0], c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(ambient[1], c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(ambient[2], c.expected.z, 1e-5f) << c.name;
        // The fourth ambient value carries the tint alpha unchanged.
        EXPECT_EQ(ambient[3], c.tintAlpha) << c.name;
    }
}

TEST_F(LightManagerTest, FlatAndPointReceiversKeepFiniteAmbient)
{
    qmAmbientLight volume(LightTestBox(-1, -1, -1, 1, 1, 1), 1.0f, 0.0f, 0.0f);
    qmLightManager::SetGlobalAmbient(0.5f, 0.5f, 0.5f, 1.0f);
    // A flat box and a point box both have zero volume, so there is no volume to take a covered
    // share of; the result must still be finite.
    for (const qmBox& box : {LightTestBox(-1, -1, 0, 1, 1, 0), LightTestBox(0, 0, 0, 0, 0, 0)}) {
        f32 ambient[4];
        qmLightManager::ComputeLocalAmbient(box, ambient);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(ambient[c]));
    }
}

TEST_F(LightManagerTest, MoreThanSixteenAmbientVolumesOnOneReceiverAreReported)
{
    for (bool localAmbient : {true, false}) {
        m_ambients.clear();
        // Seventeen full covers fire the limit assertion whether local ambient is on or off; with
        // it on, the kept sixteen all have the same colour, so their average is 0.1.
        for (int i = 0; i < MAX_LOCAL_AMBIENT_INFLUENCES + 1; ++i)
            m_ambients.push_back(std::make_unique<qmAmbientLight>(LightTestBox(-2, -2, -2, 2, 2, 2), 0.1f, 0.1f, 0.1f));
        qmLightManager::SetLocalAmbientEnabled(localAmbient);
        AssertRecorder recorder;
        f32 ambient[4];
        qmLightManager::ComputeLocalAmbient(LightTestBox(-1, -1, -1, 1, 1, 1), ambient);
        EXPECT_TRUE(recorder.Saw("localAmbientIdx < MAX_LOCAL_AMBIENT_INFLUENCES")) << localAmbient;
        // Sixteen volumes each covering it fully: their average.
        if (localAmbient) {
            EXPECT_NEAR(ambient[0], 0.1f, 1e-5f);
        }
    }
    // Exactly sixteen volumes stay within the limit and fire no assertion.
    m_ambients.resize(MAX_LOCAL_AMBIENT_INFLUENCES);
    AssertRecorder recorder;
    f32 ambient[4];
    qmLightManager::ComputeLocalAmbient(LightTestBox(-1, -1, -1, 1, 1, 1), ambient);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(LightManagerTest, ActiveLightsMoveIntoViewSpace)
{
    // View: a quarter turn about z, then 10 along z.
    qmQuaternion::ToMatrix(qmQuaternion::FromAxisAngle(1.57079633f, qmVec(0.0f, 0.0f, 1.0f)), m_camera.m_view);
    m_camera.m_view.m[11] = 10.0f;
    qmRenderLight spot;
    // A spot at (1, 2, 3) with identity orientation, range 4 and cone radius 3, as r[3], r[11] and
    // r[15] confirm.
    spot.SetSpotLight(qmVec(1.0f, 2.0f, 3.0f), qmQuaternion(), 1.0f, 1.0f, 1.0f, 4.0f, 3.0f);
    spot.Enable();
    AddObject(qmVec(1.0f, 0.0f, 3.0f), 1.0f);
    qmLightManager::Update(1.0f / 60.0f);
    const f32* r = spot.GetShaderBlock();
    // Position (1, 2, 3) turned to (-2, 1, 3), moved to z 13; the spot's
    // direction (0, -1, 0) only turned.
    EXPECT_NEAR(r[0], -2.0f, 1e-5f);
    EXPECT_NEAR(r[1], 1.0f, 1e-5f);
    EXPECT_NEAR(r[2], 13.0f, 1e-5f);
    EXPECT_EQ(r[3], 4.0f);
    // The spot's direction (0, -1, 0) turns to (1, 0, 0) and is not translated.
    EXPECT_NEAR(r[4], 1.0f, 1e-5f);
    EXPECT_NEAR(r[5], 0.0f, 1e-5f);
    EXPECT_NEAR(r[6], 0.0f, 1e-5f);
    // cos(atan(3 / 4)) = 0.8; radius and range in r2.w and r3.w.
    EXPECT_NEAR(r[7], 0.8f, 1e-6f);
    EXPECT_EQ(r[11], 3.0f);
    EXPECT_EQ(r[15], 4.0f);
}

TEST(RenderLightTest, SpotAndPlanarBoundsEncloseTheirReach)
{
    qmRenderLight spot;
    spot.SetSpotLight(qmVec(1.0f, 2.0f, 3.0f), qmQuaternion(), 1.0f, 1.0f, 1.0f, 4.0f, 3.0f);
    // End point (1, -2, 3) +- (3, 0, 3), grown to the position (1, 2, 3).
    EXPECT_EQ(spot.GetBounds().GetMin(), qmVec(-2.0f, -2.0f, 0.0f));
    EXPECT_EQ(spot.GetBounds().GetMax(), qmVec(4.0f, 2.0f, 6.0f));
    // The sphere radius is the cone radius 3, not the range 4.
    EXPECT_EQ(spot.GetSphereRadius(), 3.0f);

    qmRenderLight planar;
    // The bounds are half-extents 2 and 1 in x and y about z 5, widened by 0.5 on every side and
    // given a half-depth of 0.5 in z.
    planar.SetPlanarLight(qmVec(0.0f, 0.0f, 5.0f), qmQuaternion(), 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(planar.GetBounds().GetMin(), qmVec(-2.5f, -1.5f, 4.5f));
    EXPECT_EQ(planar.GetBounds().GetMax(), qmVec(2.5f, 1.5f, 5.5f));

    qmRenderLight line;
    // The segment's box from 0 to 4 grows by the radius 1 on every axis; the sphere radius 3 is
    // half the length, 2, plus the radius.
    line.SetLineLight(qmVec(0.0f, 0.0f, 0.0f), qmVec(4.0f, 0.0f, 0.0f), 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(line.GetBounds().GetMin(), qmVec(-1.0f, -1.0f, -1.0f));
    EXPECT_EQ(line.GetBounds().GetMax(), qmVec(5.0f, 1.0f, 1.0f));
    EXPECT_EQ(line.GetSphereRadius(), 3.0f);
}

TEST_F(LightManagerTest, VertexConstantsCarryAmbientLightsAndTheDefaultLight)
{
    // The dark object at the origin meets no light; the lit one at x 20 overlaps both lights.
    LitObject& dark = AddObject(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    LitObject& lit = AddObject(qmVec(20.0f, 0.0f, 0.0f), 1.0f);
    qmRenderLight& a = AddPointLight(qmVec(20.0f, 0.0f, 0.0f), 1.0f);
    qmRenderLight& b = AddPointLight(qmVec(20.5f, 0.0f, 0.0f), 1.0f);
    qmLightManager::Update(1.0f / 60.0f);

    f32 out[17 * 4];
    u32 mask = 0;
    // Tangent form without lights: the default light (black, radius 0.05).
    EXPECT_EQ(dark.receiver.WriteVertexConstants(true, out, &mask), 3u);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(out[7], 0.05f);
    EXPECT_EQ(out[0], 0.0f);

    // Non-tangent form writes nine registers: one for ambient, then four for each light, with
    // light a at register 1 (out[4]) and light b at register 5 (out[20]). Each light adds one mask
    // bit, so two lights give 3.
    EXPECT_EQ(lit.receiver.WriteVertexConstants(false, out, &mask), 9u);
    EXPECT_EQ(mask, 3u);
    EXPECT_EQ(out[0], lit.receiver.GetAmbient()[0]);
    EXPECT_EQ(out[4 + 2], a.GetShaderBlock()[2]);
    EXPECT_EQ(out[4 + 16 + 7], b.GetShaderBlock()[7]);
    // Tangent form uses three registers per light and no ambient register, so two lights give six.
    EXPECT_EQ(lit.receiver.WriteVertexConstants(true, out, &mask), 6u);
}

TEST_F(LightManagerTest, RegisteringTwiceOrRemovingUnregisteredIsReported)
{
    qmRenderLight light;
    // Enable registers the light; enabling it again fires the list-node assertion instead of
    // adding it twice.
    light.Enable();
    {
        AssertRecorder recorder;
        light.Enable();
        EXPECT_TRUE(recorder.Saw("light->m_listNode.m_list == NULL"));
    }
    light.Disable();
    AssertRecorder recorder;
    // After Disable the light is no longer registered, so RemoveLight fires its assertion and the
    // light count stays 0.
    qmLightManager::RemoveLight(&light);
    EXPECT_TRUE(recorder.Saw("light->m_listNode.m_list != NULL"));
    EXPECT_EQ(qmLightManager::GetNumLights(), 0u);
}

TEST_F(LightManagerTest, FindLightByName)
{
    qmRenderLight& a = AddPointLight(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    qmRenderLight& b = AddPointLight(qmVec(0.0f, 0.0f, 0.0f), 1.0f);
    a.SetName("key");
    b.SetName("rim");
    // A name with no matching light gives nullptr.
    EXPECT_EQ(qmLightManager::FindLight("rim"), &b);
    EXPECT_EQ(qmLightManager::FindLight("fill"), nullptr);
}

// The light jobs and the game thread share the receivers: every one gets the
// lights a brute-force check over its box gives.
TEST_F(LightManagerTest, LightJobsLightEveryReceiver)
{
    // The fixture's manager runs without light jobs, so it is shut down and initialised again with
    // the default arguments while a pool of 2 exists; the final Shutdown runs before the pool goes
    // out of scope.
    qmLightManager::Shutdown();
    JobTestPool pool(2);
    qmLightManager::Init(&m_pass);
    // 200 cubes with half-extent 0.5 on a 20 × 10 grid spaced 2 apart, leaving gaps of 1 between
    // neighbours.
    for (int i = 0; i < 200; ++i)
        AddObject(qmVec(static_cast<f32>(i % 20) * 2.0f, static_cast<f32>(i / 20) * 2.0f, 0.0f), 0.5f);
    // Seven lights with radius 2.5 placed along (6i, 3i), so each one reaches several cubes and
    // many cubes get none.
    for (int i = 0; i < 7; ++i)
        AddPointLight(qmVec(static_cast<f32>(i) * 6.0f, static_cast<f32>(i) * 3.0f, 0.0f), 2.5f);
    // Three frames check that repeated Updates keep giving the same result.
    for (int frame = 0; frame < 3; ++frame) {
        qmLightManager::Update(1.0f / 60.0f);
        ASSERT_EQ(qmLightManager::GetNumVisibleReceivers(), 200u);
        for (const auto& object : m_objects) {
            // The expected count is compared with the matched count, not the kept lights, because
            // a receiver may overlap more than four lights.
            u32 expected = 0;
            for (const auto& light : m_lights)
                if (light->GetBounds().Overlaps(object->receiver.GetWorldBox()))
                    ++expected;
            EXPECT_EQ(object->receiver.GetMatchedLightCount(), expected);
        }
    }
    qmLightManager::Shutdown();
}

}  // namespace
