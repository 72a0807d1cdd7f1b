// The entity type table and the factory registry: InheritsType against
// hand-worked class chains, description sizes and part offsets worked out
// by hand from the layout rules, the populator's copy and its null report,
// the game's entity table (row names, the three creators that report) and
// the world table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/frEntity.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "game/EntityFactoryTable.h"
#include "game/WorldFactoryTable.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"

namespace {

// One row of the InheritsType check: tag is the type asked about, base is the candidate ancestor,
// inherits is the expected answer, and why is the text printed when the row fails.
struct InheritsCase {
    u32 tag;
    u32 base;
    bool inherits;
    const char* why;
};

// The engine's table answers while a test has installed the game's.
class GameFactoryTableScope {
public:
    // The game's table is installed in the constructor and cleared in the destructor, with a null
    // table of size zero. A failed ASSERT that leaves the test early therefore still puts
    // qmFactory back to no table for the next test.
    GameFactoryTableScope() { InstallEntityFactoryTable(); }
    ~GameFactoryTableScope() { qmFactory::SetTable(nullptr, 0); }
};

}  // namespace

// Walks whole chains rather than single steps. Pellwick reaches frCombatEntity through Player and
// geCombatEntity. The relation is one-way (93 against 54), a type counts as its own base, and any
// tag or base outside the table answers false instead of reading past it.
TEST(EntityTypeTable, InheritsTypeFollowsTheBaseClasses)
{
    const InheritsCase cases[] = {
        {90, 144, true, "Pellwick is a Player"},
        {90, 70, true, "Pellwick -> Player -> geCombatEntity"},
        {90, 6, true, "... -> frCombatEntity"},
        {59, 38, true, "MoonLabRat is an NpcEntity"},
        {59, 109, false, "MoonLabRat is no EnemyEntity"},
        {68, 81, true, "SpinningNewspaper derives from HudEntity"},
        {68, 4, false, "HUD entities are no frEntity"},
        {141, 4, false, "HudAnimInstanceDisplay"},
        {81, 4, false, "HudEntity"},
        {15, 4, false, "frStaticCollision"},
        {69, 4, false, "NoSpawnEntity"},
        {113, 4, false, "NavigationNode"},
        {0, 6, true, "frDestructible is a combat entity"},
        {8, 6, true, "frMovingPlatform is a combat entity"},
        {54, 93, true, "VexmoorPlane is a BossEntity"},
        {54, 109, true, "... and so an EnemyEntity"},
        {93, 54, false, "a base does not inherit its derived class"},
        {138, 55, true, "ZoneSpawner -> EnemySpawner"},
        {61, 134, true, "Mirror -> WarpPoint"},
        {48, 131, true, "MoneyVaultLadder -> GrooveLadder"},
        {82, 20, true, "VfxLightning -> VfxPlayer"},
        {24, 46, true, "GalleryEnt -> InteractiveEntity"},
        {86, 36, true, "SwitchEntity3d -> SwitchEntityBase"},
        {70, 70, true, "a type is itself"},
        {3, 4, false, "qmEntity is the root"},
        {149, 3, false, "ENTITYTYPE_INVALID"},
        {148, 3, false, "one past the table"},
        {4, 149, false, "a base outside the table"},
        {0xFFFFFFFFu, 3, false, "a negative tag"},
    };
    // The streamed tag, base and why name the failing row, since a bare EXPECT_EQ on two bools
    // would not say which of the rows broke.
    for (const InheritsCase& c : cases)
        EXPECT_EQ(InheritsType(c.tag, c.base), c.inherits) << c.tag << " / " << c.base << ": " << c.why;

    // Every type is a qmEntity; 80 types are combat entities and all but the
    // root and the six HUD, collision and marker classes are frEntity.
    u32 combat = 0;
    // Summing the booleans over every tag counts how many types reach each base. 148 below is the
    // table's count of types, the same 148 that row 148 is one past.
    u32 gameplay = 0;
    for (u32 tag = 0; tag < ENTITYTYPE_COUNT; ++tag) {
        EXPECT_TRUE(InheritsType(tag, ENTITYTYPE_QMENTITY)) << tag;
        combat += InheritsType(tag, ENTITYTYPE_GECOMBATENTITY) ? 1 : 0;
        gameplay += InheritsType(tag, ENTITYTYPE_FRENTITY) ? 1 : 0;
    }
    EXPECT_EQ(combat, 80u);
    EXPECT_EQ(gameplay, 148u - 7u);
}

// partOffset is where a type's own part of the description begins, which is where its base's
// description ends. size is the whole description. MrStunstall shows the padding: 2736 plus one
// byte is 2737, rounded up to 4 gives 2740, and 8 four-byte values end at 2740 + 32 = 2772.
TEST(EntityTypeTable, DescriptionSizesAndPartOffsets)
{
    struct Case {
        s32 type;
        u32 partOffset;
        u32 size;
        const char* why;
    } cases[] = {
        {ENTITYTYPE_BEE, 2656, 2752, "EnemyEntity ends at 2656; 8 values and a text[64]"},
        {ENTITYTYPE_SWITCHENTITYBASE, 2580, 2587, "seven bytes after geCombatEntity"},
        {ENTITYTYPE_SWITCHENTITY3D, 2588, 2716, "2587 rounded up to 4, then two text[64]"},
        {ENTITYTYPE_GECOMBATENTITY, 80, 2580, "frCombatEntity adds no part"},
        {ENTITYTYPE_BOSSENTITY, 2656, 2656, "no part of its own"},
        {ENTITYTYPE_SNOWBEAST, 2656, 2664, "two values after BossEntity"},
        {ENTITYTYPE_MRSTUNSTALL, 2736, 2772, "a byte, then 8 values from 2740"},
        {ENTITYTYPE_PELLWICK, 2584, 2584, "Player's one value"},
        {ENTITYTYPE_MIRROR, 168, 240, "WarpPoint ends at 168"},
        {ENTITYTYPE_ZONESPAWNER, 108, 180, "EnemySpawner ends at 108"},
        {ENTITYTYPE_VFXLIGHTNING, 204, 205, "one byte after VfxPlayer"},
        {ENTITYTYPE_SPINNINGNEWSPAPER, 72, 192, "HudEntity adds nothing to qmEntity"},
        {ENTITYTYPE_HUDENTITY, 72, 72, "empty part"},
        {ENTITYTYPE_FRSTATICCOLLISION, 72, 72, "no part"},
        {ENTITYTYPE_TERRASTONNICKING, 2656, 2944, "56 values and a text[64]"},
        {ENTITYTYPE_SANGUIVARTOAD, 2656, 2964, "53 values, a text[32] and a text[64]"},
        {ENTITYTYPE_ROCK, 2652, 2736, "geDestructible ends at 2652"},
        {ENTITYTYPE_QMENTITY, 0, 72, "the root"},
    };
    // Both numbers are checked for each row. The type's name leads the failure message, so a
    // broken row reads as a class rather than an enum value.
    for (const Case& c : cases) {
        EXPECT_EQ(qmGetDescPartOffset(c.type), c.partOffset) << qmGetEntityTypeName(c.type) << ": " << c.why;
        EXPECT_EQ(qmGetDescSize(c.type), c.size) << qmGetEntityTypeName(c.type) << ": " << c.why;
    }
    // Size 0 is the answer for a type outside the table, whether below it (-1) or at its end
    // (ENTITYTYPE_COUNT).
    EXPECT_EQ(qmGetDescSize(-1), 0u);
    EXPECT_EQ(qmGetDescSize(ENTITYTYPE_COUNT), 0u);

    // Common fields by name, through the chain.
    EXPECT_EQ(qmFindDescFieldOffset(ENTITYTYPE_BEE, "drop_item"), 2592);
    EXPECT_EQ(qmFindDescFieldOffset(ENTITYTYPE_PELLWICK, "speaker_name"), 84);
    EXPECT_EQ(qmFindDescFieldOffset(ENTITYTYPE_PELLWICK, "walk_loops"), 2324);
    EXPECT_EQ(qmFindDescFieldOffset(ENTITYTYPE_ROCK, "health"), 2580);
    // The field search climbs the chain, so Rock finds health at 2580, the first byte after
    // geCombatEntity's 2580-byte description. drop_item at 2592 lies in the span 2580 to 2656 that
    // the Bee's chain adds above geCombatEntity, so frEntity's shorter chain answers -1.
    EXPECT_EQ(qmFindDescFieldOffset(ENTITYTYPE_FRENTITY, "drop_item"), -1);

    EXPECT_STREQ(qmGetEntityTypeName(ENTITYTYPE_GECOMBATENTITY), "geCombatEntity");
    EXPECT_EQ(ENTITYTYPE_GECOMBATENTITY, 70);
    EXPECT_EQ(qmFindEntityType("SanguivarFightVelisandeNpcEntity"), 147);
    EXPECT_EQ(qmFindEntityType("bee"), -1);
    EXPECT_EQ(qmGetEntityTypeName(ENTITYTYPE_INVALID), nullptr);
}

TEST(EntityTypeTable, ThePopulatorCopiesItsPartAndReportsANullDescription)
{
    std::vector<u8> desc(qmGetDescSize(ENTITYTYPE_BEE));
    for (size_t i = 0; i < desc.size(); ++i)
        desc[i] = static_cast<u8>(i * 7 + 3);
    // 96 bytes is the Bee's part: its description size 2752 minus its part offset 2656.
    u8 part[96];
    ASSERT_EQ(qmGetDescPartSize(ENTITYTYPE_BEE), sizeof(part));
    ASSERT_TRUE(qmPopulateDescPart(ENTITYTYPE_BEE, desc.data(), part, sizeof(part)));
    EXPECT_EQ(memcmp(part, desc.data() + 2656, sizeof(part)), 0);

    AssertRecorder asserts;
    // The part is filled with 0xAB first, so any byte written by the refused calls below would
    // show at part[0].
    memset(part, 0xAB, sizeof(part));
    // 76 bytes is EnemyEntity's part, 2656 minus geCombatEntity's 2580. The call is refused only
    // for the null description, not for a size mismatch.
    u8 enemy[76];
    EXPECT_FALSE(qmPopulateDescPart(ENTITYTYPE_ENEMYENTITY, nullptr, enemy, sizeof(enemy)));
    ASSERT_EQ(asserts.Count(), 1u);
    const AssertReport report = asserts.Reports()[0];
    EXPECT_EQ(report.expression, "desc");
    EXPECT_EQ(report.message, "EnemyEntity::PopulateDescMembers() Null description used, you will need to handle "
                              "this in your construtor");
    // A part of the wrong size is refused and nothing is copied.
    EXPECT_FALSE(qmPopulateDescPart(ENTITYTYPE_BEE, desc.data(), part, 95));
    EXPECT_EQ(part[0], 0xAB);
    // BossEntity's part is empty (offset and size both 2656), so a 96-byte buffer is the wrong
    // size and is refused like the 95-byte one.
    EXPECT_FALSE(qmPopulateDescPart(ENTITYTYPE_BOSSENTITY, desc.data(), part, sizeof(part)));
}

// Rows are indexed by type id. A non-null row must hold the creator whose type name is that row's
// own name, which catches a creator placed one row off.
TEST(EntityFactoryTable, RowsHoldTheCreatorsOfTheirTypes)
{
    u32 rows = 0;
    for (s32 id = 0; id < ENTITYTYPE_COUNT; ++id) {
        const qmFactory* creator = EntityFactoryTable[id];
        if (!creator)
            continue;
        ++rows;
        EXPECT_STREQ(creator->GetTypeName(), qmGetEntityTypeName(id)) << "row " << id;
    }
    // The engine's classes (frStaticCollision is made from collision
    // records, but has its row), frPickup, the three reporting ones,
    // geCombatEntity, Player and PlayerManager.
    for (s32 id = 0; id < ENTITYTYPE_ENGINE_COUNT; ++id)
        EXPECT_NE(EntityFactoryTable[id], nullptr) << id;
    EXPECT_NE(EntityFactoryTable[ENTITYTYPE_GECOMBATENTITY], nullptr);
    EXPECT_NE(EntityFactoryTable[ENTITYTYPE_PLAYER], nullptr);
    EXPECT_NE(EntityFactoryTable[ENTITYTYPE_PLAYERMANAGER], nullptr);
    // 26 rows in all: the engine rows checked above plus the handful of game rows named in the
    // comment. Types such as AmbientSfxEntity have none.
    EXPECT_EQ(rows, 26u);
    EXPECT_EQ(EntityFactoryTable[ENTITYTYPE_AMBIENTSFXENTITY], nullptr);

    GameFactoryTableScope scope;
    // Once installed, qmFactory serves the game's rows by id. Ids at or past 148 and the wrapped
    // -1 answer null, and Create on a row with no creator returns null instead of failing.
    EXPECT_EQ(qmFactory::GetTableSize(), 148u);
    EXPECT_EQ(qmFactory::GetCreator(ENTITYTYPE_FRPICKUP), EntityFactoryTable[ENTITYTYPE_FRPICKUP]);
    EXPECT_EQ(qmFactory::GetCreator(148), nullptr);
    EXPECT_EQ(qmFactory::GetCreator(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(qmFactory::Create(ENTITYTYPE_AMBIENTSFXENTITY, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(qmFactory::Create(ENTITYTYPE_INVALID, nullptr, nullptr, nullptr), nullptr);
}

// Each marker type must still yield an entity, with exactly one report whose expression is "false"
// and whose file is the type's header. Only CinematicMarker is an frEntity.
TEST(EntityFactoryTable, TheThreeMarkerTypesAreBuiltBareAndReported)
{
    struct Case {
        s32 type;
        const char* header;
        bool gameplayEntity;
    } cases[] = {
        // The reporter names a file by its base name.
        {ENTITYTYPE_NOSPAWNENTITY, "NoSpawnEntity.h", false},
        {ENTITYTYPE_NAVIGATIONNODE, "NavigationNode.h", false},
        {ENTITYTYPE_CINEMATICMARKER, "CinematicMarker.h", true},
    };
    for (const Case& c : cases) {
        AssertRecorder asserts;
        qmEntityDesc desc = {};
        desc.scale[0] = desc.scale[1] = desc.scale[2] = 1.0f;
        desc.orientation[0] = 1.0f;
        // The buffer is sized for an frEntityDesc and zero-filled, with the smaller qmEntityDesc
        // copied over its front, so a creator reading the larger gameplay description finds zeros
        // past the shared fields.
        std::vector<u8> bytes(sizeof(frEntityDesc), 0);
        memcpy(bytes.data(), &desc, sizeof(desc));
        qmEntity* entity = EntityFactoryTable[c.type]->Create(bytes.data(), nullptr, nullptr);
        ASSERT_NE(entity, nullptr) << c.header;
        EXPECT_EQ(entity->AsFrEntity() != nullptr, c.gameplayEntity) << c.header;
        ASSERT_EQ(asserts.Count(), 1u) << c.header;
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        EXPECT_EQ(asserts.Reports()[0].file, c.header);
        QM_DELETE(entity);
    }
}

// The world table is checked for every state type: each row is filled except the gallery world's.
TEST(WorldFactoryTable, ElevenRowsOnlyTheGalleryMissing)
{
    for (u32 type = 0; type < GAMESTATETYPE_COUNT; ++type)
        EXPECT_EQ(WorldFactoryTable[type] != nullptr, type != GAMESTATETYPE_GALLERYWORLD) << type;

    // The chip emulator world is ready at once and its updates do nothing.
    u8 description[qmWorld::kDescPartSize] = {'c', 'h', 'i', 'p'};
    qmWorld* world = WorldFactoryTable[GAMESTATETYPE_QMCHIPEMULATORWORLD]->Create(description, nullptr, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->IsReady());
    world->UpdateLoading();
    world->Update();
    EXPECT_STREQ(world->GetDescText(), "chip");
    EXPECT_EQ(world->GetEnvironments().GetSize(), 0u);
    QM_DELETE(world);
}
