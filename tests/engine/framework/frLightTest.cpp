/*
 * Tests the framework light entities by building each from a zeroed description with a shared
 * entity header (position, scale, orientation), then reading back its render light's type,
 * placement, shader block and mask. Line, spot and planar lights take their sizes from the scale
 * axes. The point light scales its colour by an intensity pulsed on its own clock. Key and fill
 * lights write into a directional record. Factory-built lights join and leave the light manager.
 * The ambient and light-manager entities set a box and the global ambient, and each test runs
 * inside its own FoundationFrame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "FrameworkTestSupport.h"
#include "framework/frAmbientLight.h"
#include "framework/frFillLight.h"
#include "framework/frKeyLight.h"
#include "framework/frLightManager.h"
#include "framework/frLineLight.h"
#include "framework/frPlanarLight.h"
#include "framework/frPointLight.h"
#include "framework/frSpotLight.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "render/qmDirectionalLights.h"
#include "render/qmLightManager.h"
#include "support/AssertRecorder.h"

namespace {

// The parts every light description shares: placement, unit scale, the
// name "lamp", never despawned, no groove.
template <typename Desc>
Desc LightDescAt(const qmVec& position, const qmVec& scale, const qmQuaternion& orientation = qmQuaternion())
{
    Desc desc;
    // Zeroing first means every field a test does not set stays zero, so a point light left alone
    // has a pulse period of 0 and no group flags.
    memset(&desc, 0, sizeof(desc));
    // Reads the front of every description as an frEntityDesc, so each Desc type used here must
    // begin with that header.
    qmEntityDesc& entity = reinterpret_cast<frEntityDesc&>(desc).entity;
    entity.position[0] = position.x, entity.position[1] = position.y, entity.position[2] = position.z;
    entity.scale[0] = scale.x, entity.scale[1] = scale.y, entity.scale[2] = scale.z;
    // The quaternion is stored w first, then x, y, z.
    entity.orientation[0] = orientation.w, entity.orientation[1] = orientation.x;
    entity.orientation[2] = orientation.y, entity.orientation[3] = orientation.z;
    strcpy(entity.name, "lamp");
    reinterpret_cast<frEntityDesc&>(desc).radius = -1.0f;
    reinterpret_cast<frEntityDesc&>(desc).grooveIndex = -1;
    return desc;
}

void SetColour(f32 out[3], f32 r, f32 g, f32 b)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// r3 of the shader block: the colour the light shines with.
void ExpectShines(const qmRenderLight& light, f32 r, f32 g, f32 b)
{
    // The block is read as rows of four floats, so r3 starts at float 12 (3 × 4); floats 12 to 14
    // are red, green and blue.
    const f32* block = light.GetShaderBlock();
    EXPECT_NEAR(block[12], r, 1e-5f);
    EXPECT_NEAR(block[13], g, 1e-5f);
    EXPECT_NEAR(block[14], b, 1e-5f);
}

// Factory entities come from the engine heap.
struct HeapDelete {
    void operator()(qmEntity* entity) const { QM_DELETE(entity); }
};
// Wrapping factory results lets scope exit delete them, which is what removes them from the light
// manager in the factory test.
typedef std::unique_ptr<qmEntity, HeapDelete> FactoryEntity;

class frLightTest : public testing::Test {
protected:
    // Each test gets its own frame, built before the test body and destroyed after it.
    FoundationFrame m_frame;
};

}  // namespace

// ---------------------------------------------------------------- geometry

TEST_F(frLightTest, LineLightRunsAlongTheEntityXAxisShortenedByItsRadius)
{
    struct Case {
        const char* what;
        qmVec position;
        qmVec scale;
        qmQuaternion orientation;
        qmVec a, b;
        f32 radius;
    };
    // 180 degrees about y turns +x into -x, so the end points swap sides.
    const Case cases[] = {
        {"at the origin", qmVec(), qmVec(3, 1, 1), qmQuaternion(), qmVec(-2, 0, 0), qmVec(2, 0, 0), 1.0f},
        {"turned round, moved", qmVec(1, 2, 3), qmVec(3, 1, 1), qmQuaternion(0, 0, 1, 0), qmVec(3, 2, 3),
         qmVec(-1, 2, 3), 1.0f},
        {"thick", qmVec(), qmVec(4, 2, 1), qmQuaternion(), qmVec(-2, 0, 0), qmVec(2, 0, 0), 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Same colour in every case; only placement, scale and orientation vary.
        frLineLightDesc desc = LightDescAt<frLineLightDesc>(c.position, c.scale, c.orientation);
        SetColour(desc.colour, 1.0f, 0.5f, 0.25f);
        frLineLight light(&desc, nullptr, nullptr);
        const qmRenderLight& render = light.GetRenderLight();
        EXPECT_EQ(render.GetType(), qmRenderLight::kType_Line);
        ExpectVecNear(render.GetPosition(), c.a, 1e-5f);
        ExpectVecNear(render.GetSecondPoint(), c.b, 1e-5f);
        // Float 7 holds the radius, which the cases pair with scale.y. The end points sit at
        // ±(scale.x − radius) along the entity's x: 3 − 1 = 2 and 4 − 2 = 2. Turned round and
        // moved, −2 becomes +2, plus (1, 2, 3), giving (3, 2, 3).
        EXPECT_FLOAT_EQ(render.GetShaderBlock()[7], c.radius);
        ExpectShines(render, 1.0f, 0.5f, 0.25f);
        EXPECT_TRUE(render.IsEnabled());
        EXPECT_FALSE(light.GetDespawnWhenOffscreen());
    }
}

TEST_F(frLightTest, SpotAndPlanarLightsTakeTheirSizesFromTheScaleAxes)
{
    frSpotLightDesc spotDesc = LightDescAt<frSpotLightDesc>(qmVec(1, 2, 3), qmVec(0.5f, 4, 1));
    SetColour(spotDesc.colour, 0.0f, 1.0f, 0.0f);
    frSpotLight spot(&spotDesc, nullptr, nullptr);
    const f32* block = spot.GetRenderLight().GetShaderBlock();
    EXPECT_EQ(spot.GetRenderLight().GetType(), qmRenderLight::kType_Spot);
    // Range is twice scale.y (2 × 4 = 8), while the radius is scale.x.
    EXPECT_FLOAT_EQ(block[15], 8.0f);  // range
    EXPECT_FLOAT_EQ(block[11], 0.5f);  // radius
    ExpectVecNear(spot.GetRenderLight().GetPosition(), qmVec(1, 2, 3), 1e-5f);
    EXPECT_EQ(spot.GetRenderLight().GetNameHash(), spot.GetNameHash());
    // The spot light registers under its entity name, so the manager finds it as "lamp".
    EXPECT_NE(qmLightManager::FindLight("lamp"), nullptr);

    frPlanarLightDesc planarDesc = LightDescAt<frPlanarLightDesc>(qmVec(), qmVec(2, 5, 3));
    SetColour(planarDesc.colour, 1.0f, 1.0f, 1.0f);
    frPlanarLight planar(&planarDesc, nullptr, nullptr);
    const qmRenderLight& render = planar.GetRenderLight();
    EXPECT_EQ(render.GetType(), qmRenderLight::kType_Planar);
    // Half width comes from scale.x and half height from scale.z; scale.y (5) becomes the reach in
    // float 7.
    EXPECT_FLOAT_EQ(render.GetHalfAxisA().Length(), 2.0f);  // half width
    EXPECT_FLOAT_EQ(render.GetHalfAxisB().Length(), 3.0f);  // half height
    EXPECT_FLOAT_EQ(render.GetShaderBlock()[7], 5.0f);  // reach
    // Unlike the spot light, the planar light's render light carries no name hash.
    EXPECT_EQ(render.GetNameHash(), 0u);
}

TEST_F(frLightTest, GroupFlagBytesBecomeTheLightMask)
{
    struct Case {
        u8 flags[4];
        u32 mask;
    };
    // Each nonzero byte i sets bit i, whatever its value: {1,0,1,0} sets bits 0 and 2 (5), and
    // {0,7,0,255} sets bits 1 and 3 (2 + 8 = 10).
    const Case cases[] = {{{1, 0, 1, 0}, 5u}, {{0, 0, 0, 0}, 0u}, {{0, 7, 0, 255}, 10u}};
    for (const Case& c : cases) {
        frLineLightDesc desc = LightDescAt<frLineLightDesc>(qmVec(), qmVec(1, 1, 1));
        memcpy(desc.groupFlags, c.flags, 4);
        frLineLight light(&desc, nullptr, nullptr);
        EXPECT_EQ(light.GetRenderLight().GetLightMask(), c.mask);
    }
}

// ---------------------------------------------------------------- point light

TEST_F(frLightTest, PointLightPulsesOnTheSineOfItsClock)
{
    frPointLightDesc desc = LightDescAt<frPointLightDesc>(qmVec(4, 0, 0), qmVec(-2, 1, 1));
    SetColour(desc.light.colour, 1.0f, 0.5f, 0.0f);
    desc.pulsePeriod = 2.0f;
    desc.minIntensity = 0.2f;
    desc.maxIntensity = 1.0f;
    desc.pulseTime = 0.0f;
    frPointLight light(&desc, nullptr, nullptr);
    // Before the first update the intensity is 1, not the pulse's value.
    EXPECT_FLOAT_EQ(light.GetIntensity(), 1.0f);
    // A negative scale.x still gives a positive radius.
    EXPECT_FLOAT_EQ(light.GetRenderLight().GetShaderBlock()[7], 2.0f);  // |scale.x|

    // The intensity of each update comes from the clock before it advances:
    // t = 0 gives the middle, t = 0.5 the top, t = 1.5 the bottom.
    const struct {
        f32 step;
        f32 intensity;
    } frames[] = {{0.5f, 0.6f}, {1.0f, 1.0f}, {0.25f, 0.2f}};
    for (const auto& frame : frames) {
        light.Update(frame.step);
        EXPECT_NEAR(light.GetIntensity(), frame.intensity, 1e-5f);
        // Green is half of red because the base colour is (1, 0.5, 0).
        ExpectShines(light.GetRenderLight(), frame.intensity, 0.5f * frame.intensity, 0.0f);
    }
    // 0.5 + 1.0 + 0.25.
    EXPECT_FLOAT_EQ(light.GetPulseTime(), 1.75f);
    ExpectVecNear(light.GetRenderLight().GetPosition(), qmVec(4, 0, 0), 1e-5f);
}

TEST_F(frLightTest, PointLightWithoutAPeriodKeepsItsBaseColourAndFollowsItsEntity)
{
    // The pulse period stays 0 from the zeroed description, so no pulse runs.
    frPointLightDesc desc = LightDescAt<frPointLightDesc>(qmVec(), qmVec(3, 1, 1));
    SetColour(desc.light.colour, 0.3f, 0.6f, 0.9f);
    frPointLight light(&desc, nullptr, nullptr);
    // The render light picks up the entity's new position on the next Update.
    light.SetPosition(qmVec(1, 2, 3));
    light.Update(0.1f);
    ExpectShines(light.GetRenderLight(), 0.3f, 0.6f, 0.9f);
    EXPECT_FLOAT_EQ(light.GetIntensity(), 1.0f);
    ExpectVecNear(light.GetRenderLight().GetPosition(), qmVec(1, 2, 3), 1e-5f);

    // Never pulsed: the new base colour at intensity 1.
    light.SetParams(1.0f, 0.0f, 0.5f, 1.0f);
    ExpectShines(light.GetRenderLight(), 1.0f, 0.0f, 0.5f);
}

TEST_F(frLightTest, SetParamsScalesTheNewColourByTheLastIntensity)
{
    frPointLightDesc desc = LightDescAt<frPointLightDesc>(qmVec(), qmVec(1, 1, 1));
    desc.pulsePeriod = 2.0f;
    desc.minIntensity = 0.0f;
    desc.maxIntensity = 0.5f;
    desc.pulseTime = 0.5f;  // the top of the pulse
    frPointLight light(&desc, nullptr, nullptr);
    // A zero step evaluates the pulse at t = 0.5 without moving the clock: sin(π/2) = 1, giving
    // the maximum 0.5. SetParams then scales (1, 1, 0) by that 0.5.
    light.Update(0.0f);
    light.SetParams(1.0f, 1.0f, 0.0f, 1.0f);
    ExpectShines(light.GetRenderLight(), 0.5f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(light.GetPulseTime(), 0.5f);
}

// ---------------------------------------------------------------- directional

TEST_F(frLightTest, KeyAndFillLightsWriteTheDirectionalRecord)
{
    // The record has to exist before the key and fill lights are built, because they write into it
    // while constructing.
    qmDirectionalLights record;

    frKeyLightDesc key = LightDescAt<frKeyLightDesc>(qmVec(5, 5, 5), qmVec(1, 1, 1));
    SetColour(key.colour, 0.9f, 0.8f, 0.7f);
    frKeyLight keyLight(&key, nullptr, nullptr);
    // With no rotation the key light points straight down, whatever its position.
    ExpectVecNear(qmVec(record.keyDirection[0], record.keyDirection[1], record.keyDirection[2]), qmVec(0, -1, 0),
                    1e-6f);
    EXPECT_FLOAT_EQ(record.keyColour[0], 0.9f);
    EXPECT_FLOAT_EQ(record.keyColour[2], 0.7f);
    // The fourth colour channel is written as 1 although the description sets only three.
    EXPECT_FLOAT_EQ(record.keyColour[3], 1.0f);

    // 45 degrees about z tips the down vector to (+-s, -s, 0); the scale
    // stretches x three times before normalising: (+-3, -1, 0) / sqrt(10).
    const f32 half = 0.39269908f;
    frFillLightDesc fill = LightDescAt<frFillLightDesc>(qmVec(), qmVec(3, 1, 1), qmQuaternion(cosf(half), 0, 0, sinf(half)));
    SetColour(fill.colour, 0.1f, 0.2f, 0.3f);
    frFillLight fillLight(&fill, nullptr, nullptr);
    // Only the size of x is checked, so the test does not depend on which way the rotation tips
    // the vector.
    EXPECT_NEAR(fabsf(record.fillDirection[0]), 3.0f / sqrtf(10.0f), 1e-5f);
    EXPECT_NEAR(record.fillDirection[1], -1.0f / sqrtf(10.0f), 1e-5f);
    EXPECT_NEAR(record.fillDirection[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(record.fillColour[1], 0.2f);
    EXPECT_FLOAT_EQ(record.fillColour[3], 1.0f);
    // The fill light leaves the key light alone.
    EXPECT_FLOAT_EQ(record.keyDirection[1], -1.0f);
    EXPECT_FLOAT_EQ(record.keyColour[0], 0.9f);
}

TEST_F(frLightTest, KeyAndFillLightsWithoutTheRecordReportAndStillBuild)
{
    // No record exists here, so building these lights must hit the singleton assertion.
    ASSERT_EQ(qmDirectionalLights::PeekSingleton(), nullptr);
    frKeyLightDesc desc = LightDescAt<frKeyLightDesc>(qmVec(), qmVec(1, 1, 1));
    SetColour(desc.colour, 1.0f, 1.0f, 1.0f);
    // The key description is passed for both types; the fill light is built from the same bytes.
    for (u32 type : {u32(ENTITYTYPE_FRKEYLIGHT), u32(ENTITYTYPE_FRFILLLIGHT)}) {
        AssertRecorder asserts;
        FactoryEntity light(qmFactory::Create(type, &desc, nullptr, nullptr));
        // The light is still returned after the assertion fires.
        ASSERT_NE(light, nullptr);
        EXPECT_TRUE(asserts.Saw("s_singleton != NULL"));
    }
}

// ---------------------------------------------------------------- factory

TEST_F(frLightTest, FactoryBuiltLightsJoinTheManagerAndLeaveItWhenDeleted)
{
    // Baselines are taken because the manager's counts are global and may not start at zero.
    const u32 lights = qmLightManager::GetNumLights();
    const u32 ambients = qmLightManager::GetNumAmbientLights();
    frPointLightDesc desc = LightDescAt<frPointLightDesc>(qmVec(), qmVec(1, 1, 1));
    SetColour(desc.light.colour, 1.0f, 1.0f, 1.0f);
    {
        // One point-light description feeds every type; each is read only for the shared header
        // and colour fields.
        FactoryEntity line(qmFactory::Create(ENTITYTYPE_FRLINELIGHT, &desc, nullptr, nullptr));
        FactoryEntity planar(qmFactory::Create(ENTITYTYPE_FRPLANARLIGHT, &desc, nullptr, nullptr));
        FactoryEntity point(qmFactory::Create(ENTITYTYPE_FRPOINTLIGHT, &desc, nullptr, nullptr));
        FactoryEntity spot(qmFactory::Create(ENTITYTYPE_FRSPOTLIGHT, &desc, nullptr, nullptr));
        FactoryEntity ambient(qmFactory::Create(ENTITYTYPE_FRAMBIENTLIGHT, &desc, nullptr, nullptr));
        // The four non-ambient lights go into one count and the ambient light into its own.
        EXPECT_EQ(qmLightManager::GetNumLights(), lights + 4);
        EXPECT_EQ(qmLightManager::GetNumAmbientLights(), ambients + 1);
    }
    // Leaving the block deletes all five through HeapDelete, and the counts return to the
    // baselines.
    EXPECT_EQ(qmLightManager::GetNumLights(), lights);
    EXPECT_EQ(qmLightManager::GetNumAmbientLights(), ambients);
}

TEST_F(frLightTest, AmbientBoxUsesTheScaleAsHalfExtents)
{
    frAmbientLightDesc desc = LightDescAt<frAmbientLightDesc>(qmVec(1, 2, 3), qmVec(2, 1, 4));
    SetColour(desc.colour, 0.25f, 0.5f, 0.75f);
    frAmbientLight light(&desc, nullptr, nullptr);
    const qmBox& box = light.GetAmbientLight().GetBox();
    ExpectVecNear(box.GetCentre(), qmVec(1, 2, 3), 1e-5f);
    // The scale is used directly as the box's half extents, not halved.
    ExpectVecNear(box.GetExtents(), qmVec(2, 1, 4), 1e-5f);
    EXPECT_FLOAT_EQ(light.GetAmbientLight().GetColour()[2], 0.75f);
}

TEST_F(frLightTest, LightManagerEntitySetsTheGlobalAmbientButNotItsAlpha)
{
    // The global ambient is shared state, so it is saved here and restored at the end.
    const f32 saved[4] = {qmLightManager::GetGlobalAmbient()[0], qmLightManager::GetGlobalAmbient()[1],
                          qmLightManager::GetGlobalAmbient()[2], qmLightManager::GetGlobalAmbient()[3]};
    qmLightManager::SetGlobalAmbient(1.0f, 1.0f, 1.0f, 0.5f);
    frLightManagerDesc desc = LightDescAt<frLightManagerDesc>(qmVec(), qmVec(1, 1, 1));
    SetColour(desc.ambient, 0.1f, 0.2f, 0.3f);
    desc.extra = 9.0f;
    { frLightManager manager(&desc, nullptr, nullptr); }
    const f32* ambient = qmLightManager::GetGlobalAmbient();
    EXPECT_FLOAT_EQ(ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(ambient[2], 0.3f);
    // The alpha set beforehand survives, even though the description carries an extra value.
    EXPECT_FLOAT_EQ(ambient[3], 0.5f);
    qmLightManager::SetGlobalAmbient(saved[0], saved[1], saved[2], saved[3]);
}
