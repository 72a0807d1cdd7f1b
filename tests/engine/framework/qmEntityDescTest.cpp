#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FrameworkTestSupport.h"
#include "base/qmHash.h"
#include "framework/frEntity.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEnvironment.h"
#include "support/AssertRecorder.h"

namespace {

class EverythingOutside : public frSpawnController {
public:
    bool IsOutsideDespawnArea(const qmVec&, f32) const override { return true; }
};

frEntityDesc MakeDesc(const char* name, f32 radius, s32 groove)
{
    frEntityDesc desc;
    memset(&desc, 0, sizeof(desc));
    const f32 values[10] = {1.0f, 2.0f, 3.0f, -1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    memcpy(&desc, values, sizeof(values));
    memcpy(desc.entity.name, name, std::min(strlen(name), sizeof(desc.entity.name)));  // block filled, maybe unterminated
    desc.radius = radius;
    desc.grooveIndex = groove;
    return desc;
}

}  // namespace

TEST(qmEntityDescTest, AThirtyOneCharacterNameKeepsItsTerminatorAndHashesThoseBytes)
{
    FoundationFrame frame;
    const char* name = "abcdefghijklmnopqrstuvwxyz01234";
    ASSERT_EQ(strlen(name), 31u);
    const frEntityDesc desc = MakeDesc(name, 2.0f, 3);
    const u8* bytes = reinterpret_cast<const u8*>(&desc);
    EXPECT_EQ(bytes[71], 0);

    // Read from an odd address: descriptions sit wherever the layout puts them.
    std::vector<u8> unaligned(sizeof(desc) + 1);
    memcpy(unaligned.data() + 1, &desc, sizeof(desc));
    frEntity entity(unaligned.data() + 1, nullptr, nullptr);
    EXPECT_STREQ(entity.GetName(), name);
    EXPECT_EQ(entity.GetNameHash(), qmHash(name, 31, QM_NAME_HASH_SEED));
    qmVec position, scale;
    entity.GetLocalPosition(position);
    entity.GetScale(scale);
    ExpectVecNear(position, qmVec(1.0f, 2.0f, 3.0f), kFrameTolerance);
    EXPECT_TRUE(entity.IsFacingLeft());
    EXPECT_EQ(entity.GetRadius(), 2.0f);
    EXPECT_EQ(entity.GetGrooveIndex(), 3);

    frEntity named;
    named.WriteName(name);
    EXPECT_EQ(named.GetNameHash(), entity.GetNameHash());
}

TEST(qmEntityDescTest, GrooveMinusOneAndRadiusMinusOneNeverDespawn)
{
    FoundationFrame frame;
    qmEnvironment environment;
    EverythingOutside controller;
    controller.Enable();
    const frEntityDesc desc = MakeDesc("lamp", -1.0f, -1);
    frEntity entity(&desc, nullptr, &environment);
    EXPECT_EQ(entity.GetGrooveIndex(), -1);
    EXPECT_EQ(entity.GetRadius(), -1.0f);
    entity.Update(0.1f);
    EXPECT_FALSE(entity.IsDead());

    // Without a description: radius 1, no groove, despawned off screen.
    frEntity plain(nullptr, nullptr, &environment);
    EXPECT_EQ(plain.GetRadius(), 1.0f);
    EXPECT_EQ(plain.GetGrooveIndex(), -1);
    plain.Update(0.1f);
    EXPECT_TRUE(plain.IsDead());
}

TEST(qmEntityDescTest, PopulatorsReportANullDescriptionByClassAndCopyNothing)
{
    FoundationFrame frame;
    frEntity entity;
    AssertRecorder rec;
    entity.frEntity::PopulateDescMembers(nullptr);
    entity.qmEntity::PopulateDescMembers(nullptr);
    EXPECT_EQ(rec.Count(), 2);
    EXPECT_TRUE(rec.Saw("frEntity::PopulateDescMembers() Null description used, you will need to handle this in your "
                        "construtor"));
    EXPECT_TRUE(rec.Saw("qmEntity::PopulateDescMembers() Null description used, you will need to handle this in your "
                        "construtor"));
    EXPECT_TRUE(rec.Saw("desc"));
    EXPECT_EQ(entity.GetRadius(), 1.0f);
    EXPECT_FALSE(qmCheckDesc(nullptr, "frPointLight"));
    EXPECT_TRUE(rec.Saw("frPointLight::PopulateDescMembers() Null description used"));
}

TEST(qmEntityDescTest, LightGroupFlagBytesMakeTheGroupMask)
{
    struct Case {
        u8 flags[4];
        u32 mask;
    };
    const Case cases[] = {{{1, 0, 1, 0}, 5}, {{0, 0, 0, 0}, 0}, {{255, 2, 0, 7}, 11}, {{0, 0, 0, 1}, 8}};
    for (const Case& c : cases) {
        frPointLightDesc desc = {};
        memcpy(desc.light.groupFlags, c.flags, 4);
        const u8* bytes = reinterpret_cast<const u8*>(&desc);
        EXPECT_EQ(memcmp(bytes + 80, c.flags, 4), 0);
        EXPECT_EQ(qmLightGroupMask(desc.light.groupFlags), c.mask);
    }
}

TEST(qmEntityDescTest, EngineTypeTableNamesAndSizes)
{
    struct Case {
        s32 type;
        const char* name;
        u32 size;
    };
    const Case cases[] = {
        {ENTITYTYPE_QMENTITY, "qmEntity", 72},         {ENTITYTYPE_FRENTITY, "frEntity", 80},
        {ENTITYTYPE_FRBGMESH, "frBgMesh", 152},        {ENTITYTYPE_FRPOINTLIGHT, "frPointLight", 112},
        {ENTITYTYPE_FRSKYDOME, "frSkyDome", 384},      {ENTITYTYPE_FRSCRIPT, "frScript", 212},
        {ENTITYTYPE_FRAMBIENTLIGHT, "frAmbientLight", 92}, {ENTITYTYPE_FRBGSCROLLMESH, "frBgScrollMesh", 128},
        {ENTITYTYPE_FRSTATICCOLLISION, "frStaticCollision", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(qmGetEngineTypeName(c.type), c.name);
        EXPECT_EQ(qmGetEngineDescSize(c.type), c.size) << c.name;
        EXPECT_EQ(qmFindEngineType(c.name), c.type);
    }
    EXPECT_EQ(qmGetEngineTypeName(ENTITYTYPE_ENGINE_COUNT), nullptr);
    EXPECT_EQ(qmGetEngineTypeName(-1), nullptr);
    EXPECT_EQ(qmFindEngineType("frNothing"), -1);
}
