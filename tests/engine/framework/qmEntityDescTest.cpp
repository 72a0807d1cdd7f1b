/*
 * Checks the raw description bytes entities are built from, and the checks run on them. It builds
 * frEntityDesc blocks by hand and reads them back through frEntity: name, name hash, position,
 * facing, radius and groove. It also checks the -1 values that keep an entity from despawning, the
 * null-description reports of the populators, the light group mask and the engine type table. The
 * last two tests give qmValidateDesc, qmFindDescProblem and qmValidateTemplateFile damaged copies
 * of good bytes, and compare the exact error text printed through the debug output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "base/qmHash.h"
#include "desc/DescWriter.h"
#include "framework/frEntity.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEnvironment.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// Puts every entity outside the despawn area, so an entity that can despawn dies on its first
// update.
class EverythingOutside : public frSpawnController {
public:
    bool IsOutsideDespawnArea(const qmVec&, f32) const override { return true; }
};

// Fills the qmEntity part by raw copy. The first 40 bytes hold ten floats: position (1, 2, 3),
// scale (-1, 1, 1) and orientation (1, 0, 0, 0). The name block follows. The negative x scale goes
// with IsFacingLeft being true below.
frEntityDesc MakeDesc(const char* name, f32 radius, s32 groove)
{
    frEntityDesc desc;
    // Zeroing first leaves every byte not written below at 0, including the name bytes past a
    // short name.
    memset(&desc, 0, sizeof(desc));
    const f32 values[10] = {1.0f, 2.0f, 3.0f, -1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    memcpy(&desc, values, sizeof(values));
    // At most the block's size is copied and no terminator is added; a 31-character name still
    // ends with a zero byte because of the memset.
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
    // Byte 71 is the last byte of the 32-byte name block that starts at byte 40, so it is the
    // terminator a 31-character name relies on.
    EXPECT_EQ(bytes[71], 0);

    // Read from an odd address: descriptions sit wherever the layout puts them.
    std::vector<u8> unaligned(sizeof(desc) + 1);
    // The copy starts one byte into the vector, so frEntity reads its description from an odd
    // address.
    memcpy(unaligned.data() + 1, &desc, sizeof(desc));
    frEntity entity(unaligned.data() + 1, nullptr, nullptr);
    EXPECT_STREQ(entity.GetName(), name);
    // The hash covers the 31 name bytes only, with QM_NAME_HASH_SEED.
    EXPECT_EQ(entity.GetNameHash(), qmHash(name, 31, QM_NAME_HASH_SEED));
    qmVec position, scale;
    entity.GetLocalPosition(position);
    entity.GetScale(scale);
    ExpectVecNear(position, qmVec(1.0f, 2.0f, 3.0f), kFrameTolerance);
    EXPECT_TRUE(entity.IsFacingLeft());
    EXPECT_EQ(entity.GetRadius(), 2.0f);
    EXPECT_EQ(entity.GetGrooveIndex(), 3);

    // A name written at run time must hash exactly as the same name read from a description.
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
    // A radius of -1 and a groove of -1 keep it alive under a controller that reports everything
    // as outside.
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
    // Each populator is called by its qualified name, so both the frEntity and the qmEntity
    // version run on a null description. Each reports once, two reports in all, and the radius
    // keeps its default of 1.
    entity.frEntity::PopulateDescMembers(nullptr);
    entity.qmEntity::PopulateDescMembers(nullptr);
    EXPECT_EQ(rec.Count(), 2);
    EXPECT_TRUE(rec.Saw("frEntity::PopulateDescMembers() Null description used, you will need to handle this in your "
                        "construtor"));
    EXPECT_TRUE(rec.Saw("qmEntity::PopulateDescMembers() Null description used, you will need to handle this in your "
                        "construtor"));
    EXPECT_TRUE(rec.Saw("desc"));
    EXPECT_EQ(entity.GetRadius(), 1.0f);
    // qmCheckDesc fails on a null pointer and reports under the class name it is given.
    EXPECT_FALSE(qmCheckDesc(nullptr, "frPointLight"));
    EXPECT_TRUE(rec.Saw("frPointLight::PopulateDescMembers() Null description used"));
}

TEST(qmEntityDescTest, LightGroupFlagBytesMakeTheGroupMask)
{
    struct Case {
        u8 flags[4];
        u32 mask;
    };
    // Each non-zero flag byte sets the bit of its index, whatever the byte's value: {1, 0, 1, 0}
    // gives 1 + 4 = 5, {255, 2, 0, 7} gives 1 + 2 + 8 = 11, and {0, 0, 0, 1} gives 8.
    const Case cases[] = {{{1, 0, 1, 0}, 5}, {{0, 0, 0, 0}, 0}, {{255, 2, 0, 7}, 11}, {{0, 0, 0, 1}, 8}};
    for (const Case& c : cases) {
        frPointLightDesc desc = {};
        memcpy(desc.light.groupFlags, c.flags, 4);
        const u8* bytes = reinterpret_cast<const u8*>(&desc);
        // The four flag bytes sit at byte 80 of a point light description, right after the 80-byte
        // frEntity part.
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
        // Each type maps to its name and description size, and the name maps back to the type.
        // frStaticCollision has size 0, which matches the later message that it is not built from
        // a description.
        EXPECT_STREQ(qmGetEngineTypeName(c.type), c.name);
        EXPECT_EQ(qmGetEngineDescSize(c.type), c.size) << c.name;
        EXPECT_EQ(qmFindEngineType(c.name), c.type);
    }
    // The values just outside the table at each end have no name, and an unknown name gives -1.
    EXPECT_EQ(qmGetEngineTypeName(ENTITYTYPE_ENGINE_COUNT), nullptr);
    EXPECT_EQ(qmGetEngineTypeName(-1), nullptr);
    EXPECT_EQ(qmFindEngineType("frNothing"), -1);
}

// Descriptions read from files: the bytes each type needs (its whole
// description; a game type the frEntity part), finite floats, terminated
// texts and a groove index of -1 or more.
TEST(qmEntityDescTest, DescriptionsFromFilesAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        u32 type;
        u32 size;
        void (*damage)(u8* bytes);
        const char* problem;  // null: accepted
    };
    // Offsets used by the damage functions: the name block at byte 40 (32 bytes), the first scale
    // float at 12, the groove index at 76, frScript's exit script at 148 and frSkyDome's third
    // layer at 320. The last two are 64 bytes each and end their description. The qmEntity case
    // damages byte 76, beyond its 72 bytes, so it still passes. Types 144 and
    // ENTITYTYPE_ENGINE_COUNT are checked as game types against the 80-byte frEntity part.
    const Case cases[] = {
        {"point light", ENTITYTYPE_FRPOINTLIGHT, 112, nullptr, nullptr},
        {"point light cut short", ENTITYTYPE_FRPOINTLIGHT, 111, nullptr,
         "a frPointLight description needs 112 bytes, it has 111"},
        {"qmEntity without an frEntity part", ENTITYTYPE_QMENTITY, 72, [](u8* b) { memset(b + 76, 0xFE, 4); }, nullptr},
        {"no description type", ENTITYTYPE_FRSTATICCOLLISION, 400, nullptr,
         "frStaticCollision is not built from a description"},
        {"game type", ENTITYTYPE_ENGINE_COUNT, 80, nullptr, nullptr},
        {"game type cut short", 144, 79, nullptr, "a game entity description needs 80 bytes, it has 79"},
        {"type past 16 bits", 0x10000, 400, nullptr, "type 65536 is not an entity type"},
        {"name unterminated", ENTITYTYPE_FRENTITY, 80, [](u8* b) { memset(b + 40, 'n', 32); },
         "the text at byte 40 is not terminated in its 32 bytes"},
        {"exit script unterminated", ENTITYTYPE_FRSCRIPT, 212, [](u8* b) { memset(b + 148, 's', 64); },
         "the text at byte 148 is not terminated in its 64 bytes"},
        {"sky layer 3 unterminated", ENTITYTYPE_FRSKYDOME, 384, [](u8* b) { memset(b + 320, 'c', 64); },
         "the text at byte 320 is not terminated in its 64 bytes"},
        {"scale infinite", ENTITYTYPE_FRENTITY, 80,
         [](u8* b) {
             // Byte 12 is the first scale float. Non-finite values are refused, so this infinity
             // and the NaN at byte 112 below both fail.
             const f32 v = INFINITY;
             memcpy(b + 12, &v, 4);
         },
         "the float at byte 12 is not a finite number"},
        {"mesh shading value not a number", ENTITYTYPE_FRBGMESH, 152,
         [](u8* b) {
             const f32 v = NAN;
             memcpy(b + 112, &v, 4);
         },
         "the float at byte 112 is not a finite number"},
        {"groove -2", ENTITYTYPE_FRENTITY, 80, [](u8* b) { memset(b + 76, 0xFE, 1), memset(b + 77, 0xFF, 3); },
         "the groove index -2 is below -1"},
        {"groove -1", ENTITYTYPE_FRENTITY, 80, [](u8* b) { memset(b + 76, 0xFF, 4); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from 400 zero bytes, enough for the largest size listed, and its damage
        // alters that block. In the groove case, 0xFE followed by three 0xFF reads as -2 in a
        // little-endian s32 and is refused, while four 0xFF bytes read as -1 and pass.
        std::vector<u8> bytes(400, 0);
        if (c.damage)
            c.damage(bytes.data());
        DebugOutputCapture output;
        // qmValidateDesc returns true when the bytes pass. qmFindDescProblem returns true when it
        // finds a problem and writes the problem's text into the buffer, and that text must match
        // the case exactly.
        EXPECT_EQ(qmValidateDesc(c.type, bytes.data(), c.size), c.problem == nullptr);
        char problem[160] = "";
        EXPECT_EQ(qmFindDescProblem(c.type, bytes.data(), c.size, problem, sizeof(problem)), c.problem != nullptr);
        if (c.problem) {
            EXPECT_STREQ(problem, c.problem);
            // The whole captured output is a single line: the ERROR prefix followed by the same
            // text. qmFindDescProblem therefore adds nothing to it, and accepted bytes print
            // nothing at all.
            EXPECT_EQ(output.Text(), std::string("qmValidateDesc(ERROR) ") + c.problem + "\n");
        } else {
            EXPECT_EQ(output.Text(), "");
        }
    }
    DebugOutputCapture output;
    // A null pointer is reported as having 0 bytes, so it fails the size check.
    EXPECT_FALSE(qmValidateDesc(ENTITYTYPE_FRENTITY, nullptr, 80));
    EXPECT_EQ(output.Text(), "qmValidateDesc(ERROR) a frEntity description needs 80 bytes, it has 0\n");
}

namespace {

// A template file of a point light and a game entity (type 144, 96 bytes).
std::vector<u8> TemplateFile()
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    // Declares a frPointLight template named lamp and a 96-byte template of type 144 with the u32
    // 7 at byte 80, past its frEntity part. BuildTemplateFile then lays the records out as the
    // file the next test picks apart.
    EXPECT_TRUE(bvdesc::ParseDescText("entity frPointLight\ntemplate lamp\nname lamp\n"
                                      "entity 144\ntemplate bee\nsize 96\n@80 u32 7\n",
                                      records, error))
        << error;
    std::vector<u8> bytes;
    EXPECT_TRUE(bvdesc::BuildTemplateFile(records, bytes, error)) << error;
    return bytes;
}

// Reads a native-order u32 through memcpy, so the offset needs no alignment.
u32 Word(const std::vector<u8>& b, size_t at)
{
    u32 v;
    memcpy(&v, &b[at], 4);
    return v;
}

void SetWord(std::vector<u8>& b, size_t at, u32 v) { memcpy(&b[at], &v, 4); }

}  // namespace

TEST(qmEntityDescTest, TemplateFilesAreCheckedWhole)
{
    const std::vector<u8> good = TemplateFile();
    // The header holds the relocated flag in byte 0, the template count at byte 4 and the table
    // offset at byte 8. Table entries are 8 bytes apart and start with a template's offset. Each
    // template has an 8-byte head, with the name hash at 0 and the type at 4, followed by its
    // description.
    const u32 table = Word(good, 8);
    const u32 light = Word(good, table), game = Word(good, table + 8);
    // The light's 112-byte description runs straight into the game template, and the game
    // template's 96 bytes end the file.
    ASSERT_EQ(game, light + 8 + 112);
    ASSERT_EQ(good.size(), game + 8 + 96);
    struct Case {
        const char* name;
        std::function<void(std::vector<u8>&)> damage;
        const char* message;  // null: accepted
    };
    // Worked offsets: the table is at 16 and the light at 32. Moving template 0 to table + 4 gives
    // offset 20, and pointing template 1 at the light puts two templates at 32. Moving template 1
    // to light + 50 leaves the light 50 - 8 = 42 description bytes, and cutting the file at game +
    // 8 + 40 leaves the game entity 40.
    const Case cases[] = {
        {"as written", [](std::vector<u8>&) {}, nullptr},
        {"no templates", [](std::vector<u8>& b) { SetWord(b, 4, 0); }, nullptr},
        {"shorter than the header", [](std::vector<u8>& b) { b.resize(11); },
         "The template file is too short (11 bytes)"},
        {"relocated flag set", [](std::vector<u8>& b) { b[0] = 1; },
         "The template file is marked as relocated (flag 1)"},
        {"table inside the header", [](std::vector<u8>& b) { SetWord(b, 8, 8); },
         "The table of 2 templates at offset 8 does not fit in"},
        {"more templates than fit", [](std::vector<u8>& b) { SetWord(b, 4, 4); }, "4 templates do not fit in"},
        {"template over the table", [=](std::vector<u8>& b) { SetWord(b, table, table + 4); },
         "Template 0 at offset 20 lies outside the file or over its header or table"},
        {"template past the end", [=](std::vector<u8>& b) { SetWord(b, table + 8, static_cast<u32>(b.size()) - 4); },
         "Template 1 at offset"},
        {"one template twice", [=](std::vector<u8>& b) { SetWord(b, table + 8, light); },
         "at offset 32 overlaps another template"},
        {"light cut by the next template", [=](std::vector<u8>& b) { SetWord(b, table + 8, light + 50); },
         "Template 0 (type 11): a frPointLight description needs 112 bytes, it has 42"},
        {"game entity cut by the end", [=](std::vector<u8>& b) { b.resize(game + 8 + 40); },
         "Template 1 (type 144): a game entity description needs 80 bytes, it has 40"},
        {"type without a description", [=](std::vector<u8>& b) { SetWord(b, light + 4, 15); },
         "Template 0 (type 15): frStaticCollision is not built from a description"},
        {"same name hash", [=](std::vector<u8>& b) { SetWord(b, game, Word(b, light)); },
         "Templates 0 and 1 have the same name hash"},
        {"name of the game entity unterminated", [=](std::vector<u8>& b) { memset(&b[game + 8 + 40], 'x', 32); },
         "Template 1 (type 144): the text at byte 40 is not terminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        c.damage(bytes);
        DebugOutputCapture output;
        // The file passes only as a whole: every case with a message must make this false.
        EXPECT_EQ(qmValidateTemplateFile(bytes.data(), static_cast<u32>(bytes.size())), c.message == nullptr);
        if (c.message) {
            // rfind at position 0 tests that the output starts with the prefix. The case text need
            // only appear somewhere after it, since the printed messages carry more detail than
            // the cases list.
            EXPECT_EQ(output.Text().rfind("qmValidateTemplateFile(ERROR) ", 0), 0u) << output.Text();
            EXPECT_NE(output.Text().find(c.message), std::string::npos) << output.Text();
        } else {
            EXPECT_EQ(output.Text(), "");
        }
    }
}
