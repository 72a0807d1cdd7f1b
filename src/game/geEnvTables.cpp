// The per-level tables of geEnv: the character packages requested at stage
// 7, the particle files of stage 8, the models preloaded at stages 9 and 10,
// the sound groups of each game state, the packages entity types need and
// the animation cache budget. Level rows match substrings of the level name,
// ignoring case; sound group rows match the game state's name.
#include <cstdio>
#include <cstring>

#include "containers/qmString.h"
#include "framework/qmEntityDesc.h"
#include "game/geEnv.h"

namespace {

// Ties a level-name key to the character packages that level requests at stage 7. Keys are found
// as substrings of the level name, ignoring case, so "Mines_Boss" matches "mines".
struct PakRow {
    const char* level;
    // Holds no count: callers walk it until the nullptr entry, so every list must end with
    // nullptr.
    const char* const* paks;
};

// Some packages, such as "npc_tavi.pak", sit in several lists. Each list is read on its own, so no
// list affects another.
const char* const kHubworldPaks[] = {
    "obj_helicopter.pak", "obj_biplane.pak", "obj_spaceship.pak", "npc_tavi.pak",  "npc_pemmo.pak",
    "npc_nello.pak",      "npc_pipsa.pak",   "npc_quorrell.pak",  "npc_oggar.pak", "npc_skellan.pak",
    "npc_tobiah.pak",     "npc_vantor.pak",  "npc_vexmoor.pak",   "ai_velisande.pak", "npc_baggy.pak",
    "npc_bouncer.pak",    "npc_thudd.pak",   "npc_burger.pak",    nullptr};
const char* const kVaultholmPaks[] = {
    "npc_baggy.pak",   "npc_bouncer.pak",  "npc_burger.pak",         "npc_tavi.pak",  "npc_quorrell.pak",
    "npc_pemmo.pak",   "npc_nello.pak",    "npc_skellan.pak",        "obj_helicopter.pak",
    "obj_override_button.pak", "npc_thudd.pak", "npc_vexmoor.pak", "npc_pipsa.pak", "npc_boltro.pak",
    "npc_oggar.pak",   "npc_mrstunstall.pak", nullptr};
const char* const kGravemoorPaks[] = {"npc_bouncer.pak", "npc_thudd.pak",  "npc_burger.pak", "npc_tavi.pak",
                                      "npc_pemmo.pak",   "npc_nello.pak",  "npc_pipsa.pak",  "npc_mrstunstall.pak",
                                      nullptr};
const char* const kMinesPaks[] = {"npc_vantor.pak", "npc_tavi.pak", "npc_pemmo.pak", "npc_nello.pak",
                                  "npc_mrstunstall.pak", nullptr};
const char* const kVerdwoodPaks[] = {"obj_helicopter.pak", "npc_skellan.pak", "npc_nativechief.pak",
                                     "npc_mrstunstall.pak", nullptr};
const char* const kFrostpeaksPaks[] = {"npc_vexmoor.pak", "obj_biplane.pak", "npc_skellan.pak",
                                       "npc_oggar.pak",   "npc_pipsa.pak",   "npc_mrstunstall.pak", nullptr};
const char* const kMoonPaks[] = {"obj_spaceship.pak", "obj_override_button.pak", "npc_vexmoor.pak", "npc_tobiah.pak",
                                 "npc_boltro.pak",    "npc_vantor.pak",          "npc_mrstunstall.pak", nullptr};
const char* const kCindermountPaks[] = {"npc_vexmoor.pak", "obj_helicopter.pak", "npc_skellan.pak", "ai_velisande.pak",
                                        "npc_tavi.pak",    "npc_pemmo.pak",      "npc_nello.pak",   nullptr};
// The fallback of both GetCharacterPaks and GetStateSfxGroups. It is an empty list whose first
// entry is already the terminator, so callers always get a non-null pointer they can loop over.
const char* const kNoPaks[] = {nullptr};

// GetCharacterPaks returns the first row whose key is in the level name, so row order decides
// ties. A name holding both "moon" and "hubworld" gets only kHubworldPaks.
const PakRow kCharacterPaks[] = {
    {"hubworld", kHubworldPaks},     {"vaultholm", kVaultholmPaks}, {"gravemoor", kGravemoorPaks},
    {"mines", kMinesPaks},           {"verdwood", kVerdwoodPaks},   {"frostpeaks", kFrostpeaksPaks},
    {"moon", kMoonPaks},             {"cindermount", kCindermountPaks},
};

// Model names use a "package:file" form. The key is a level substring, or "global" for rows every
// level loads.
struct ModelRow {
    const char* key;
    const char* model;
};

// The table is read top to bottom and can be cut short by the caller's limit. The global rows come
// first, so they are kept even then. A level name holding two keys gets both blocks, and shared
// models such as "obj_helicopter:am_helicopter.gr2" are then listed twice, because nothing filters
// duplicates. For example, a plain "hubworld" level gets the 4 global rows plus its 14, so 18
// models.
const ModelRow kPreloadModels[] = {
    {"global", "global:chest_small.gr2"},
    {"global", "global:chest_lid.gr2"},
    {"global", "global:chest_large.gr2"},
    {"global", "global:chest_large_lid.gr2"},

    {"hubworld", "hubworld:hw_vault_door.gr2"},
    {"hubworld", "hubworld:hw_desk.gr2"},
    {"hubworld", "hubworld:hw_computer.gr2"},
    {"hubworld", "hubworld:vantor_heli.gr2"},
    {"hubworld", "hubworld:hw_safe.gr2"},
    {"hubworld", "hubworld:hw_vault_cash_03.gr2"},
    {"hubworld", "hubworld:hw_vault_cash_02.gr2"},
    {"hubworld", "hubworld:hw_vault_cash_01.gr2"},
    {"hubworld", "hubworld:hw_globe_thrown.gr2"},
    {"hubworld", "hubworld:hw_bust_thrown.gr2"},
    {"hubworld", "obj_spaceship:spaceship.gr2"},
    {"hubworld", "obj_spaceship:spaceship_glass.gr2"},
    {"hubworld", "collectible:diamond_mines.gr2"},
    {"hubworld", "obj_helicopter:am_helicopter.gr2"},

    {"vaultholm", "vaultholm:food_burger.gr2"},
    {"vaultholm", "vaultholm:vh_button_press.gr2"},
    {"vaultholm", "vaultholm:vh_cage.gr2"},
    {"vaultholm", "vaultholm:vh_door.gr2"},
    {"vaultholm", "obj_helicopter:am_helicopter.gr2"},
    {"vaultholm", "vaultholm:vh_limo_glass.gr2"},
    {"vaultholm", "obj_override_button:on_state_security_override_button.gr2"},
    {"vaultholm", "obj_override_button:off_state_security_override_button.gr2"},
    {"vaultholm", "global:vh_wire.gr2"},

    {"verdwood", "obj_helicopter:am_helicopter.gr2"},
    {"verdwood", "verdwood:am_boss_eyes.gr2"},
    {"verdwood", "verdwood:am_boss_head.gr2"},
    {"verdwood", "verdwood:am_boss_pillar_01.gr2"},
    {"verdwood", "verdwood:am_butterflies.gr2"},
    {"verdwood", "verdwood:am_breakable_statue.gr2"},
    {"verdwood", "verdwood:am_broken_statue.gr2"},
    {"verdwood", "global:am_rope.gr2"},
    {"verdwood", "global:spider_web.gr2"},
    {"verdwood", "verdwood:am_rock_fall_square.gr2"},

    {"gravemoor", "gravemoor:armor_head.gr2"},
    {"gravemoor", "gravemoor:suit_of_armor.gr2"},
    {"gravemoor", "gravemoor:mirror.gr2"},
    {"gravemoor", "gravemoor:mirror_large.gr2"},
    {"gravemoor", "gravemoor:mummy_ball.gr2"},
    {"gravemoor", "gravemoor:spikes.gr2"},
    {"gravemoor", "gravemoor:tr_dungeon_cage.gr2"},
    {"gravemoor", "gravemoor:tr_dungeon_coffin_lid.gr2"},
    {"gravemoor", "gravemoor:tr_outside_bridge_chain.gr2"},
    {"gravemoor", "gravemoor:tr_outside_draw_bridge.gr2"},
    {"gravemoor", "global:cage_chain_link.gr2"},
    {"gravemoor", "global:mummy_chain.gr2"},
    {"gravemoor", "global:tr_outside_chain_link.gr2"},
    {"gravemoor", "global:rock_square.gr2"},
    {"gravemoor", "global:mine_cart.gr2"},
    {"gravemoor", "global:tr_cage.gr2"},

    {"mines", "mines:af_boss_rock_break.gr2"},
    {"mines", "mines:af_boulder.gr2"},
    {"mines", "mines:af_boulder_break_01.gr2"},
    {"mines", "mines:af_boulder_break_02.gr2"},
    {"mines", "mines:af_lift.gr2"},
    {"mines", "mines:af_rock_break_round.gr2"},
    {"mines", "mines:af_rock_break_square.gr2"},
    {"mines", "global:mine_cart.gr2"},

    {"frostpeaks", "frostpeaks:hi_biplane_cannon.gr2"},
    {"frostpeaks", "frostpeaks:hi_biplane_wreck.gr2"},
    {"frostpeaks", "frostpeaks:hi_oggar_ice_block_broken.gr2"},
    {"frostpeaks", "frostpeaks:hi_oggar_ice_block_cracked_02.gr2"},
    {"frostpeaks", "frostpeaks:hi_falling_icicle.gr2"},
    {"frostpeaks", "frostpeaks:hi_ice_block_destructable_by_oggar.gr2"},
    {"frostpeaks", "frostpeaks:rabbit_ball.gr2"},
    {"frostpeaks", "frostpeaks:vines.gr2"},
    {"frostpeaks", "global:am_helicopter_rope.gr2"},
    {"frostpeaks", "obj_biplane:biplane.gr2"},
    {"frostpeaks", "global:bomb.gr2"},
    {"frostpeaks", "global:spider_web.gr2"},
    {"frostpeaks", "frostpeaks:snow_pile_beast.gr2"},
    {"frostpeaks", "frostpeaks:snow_pile_pellwick.gr2"},
    {"frostpeaks", "frostpeaks:hi_freg.gr2"},
    {"frostpeaks", "frostpeaks:hi_freg_part_01.gr2"},
    {"frostpeaks", "frostpeaks:hi_freg_part_02.gr2"},
    {"frostpeaks", "frostpeaks:hi_freg_part_03.gr2"},

    {"moon", "moon:mo_glass.gr2"},
    {"moon", "moon:mo_gravity_computer.gr2"},
    {"moon", "moon:mo_gravity_computer_broken.gr2"},
    {"moon", "moon:mo_lever.gr2"},
    {"moon", "moon:mo_rock_break_round.gr2"},
    {"moon", "moon:mo_rock_break_square.gr2"},
    {"moon", "moon:mo_ship_leg.gr2"},
    {"moon", "obj_override_button:on_state_security_override_button.gr2"},
    {"moon", "obj_override_button:off_state_security_override_button.gr2"},
    {"moon", "obj_spaceship:spaceship.gr2"},
    {"moon", "obj_spaceship:spaceship_glass.gr2"},
    {"moon", "global:mo_chain.gr2"},
    {"moon", "moon:mo_lever_light.gr2"},

    {"cindermount", "obj_helicopter:am_helicopter.gr2"},
    {"cindermount", "cindermount:mv_boss_curtain_large.gr2"},
    {"cindermount", "cindermount:mv_boss_mobile.gr2"},
    {"cindermount", "cindermount:mv_boss_mobile_spin.gr2"},
    {"cindermount", "cindermount:mv_boss_potion.gr2"},
    {"cindermount", "cindermount:mv_chain_brittle.gr2"},
    {"cindermount", "cindermount:mv_dungeon_cage.gr2"},
    {"cindermount", "cindermount:mv_vexmoor_block.gr2"},
    {"cindermount", "cindermount:mv_lava_boulder.gr2"},
    {"cindermount", "cindermount:mv_rock_break_round.gr2"},
    {"cindermount", "cindermount:mv_rock_break_square.gr2"},
    {"cindermount", "global:mine_cart.gr2"},
    {"cindermount", "global:spider_web.gr2"},
    {"cindermount", "global:tr_cage.gr2"},
    {"cindermount", "global:rock_square.gr2"},
};

// The table has 107 rows, so kMaxPreloadModels must equal 107 or the build fails. Adding or
// removing a row means changing that constant too.
static_assert(sizeof(kPreloadModels) / sizeof(kPreloadModels[0]) == geEnv::kMaxPreloadModels,
              "the preload list holds every row");

// Ties a game state's name to the sound groups it loads. Unlike level rows, the state name must
// match exactly.
struct SfxRow {
    const char* state;
    const char* const* groups;
};

// Like the package lists, each group list ends with nullptr, because callers get no count.
const char* const kVaultholmGroups[] = {"VO_VH", "EFFECTS_ENEMY_MUGSBYBOYS", "AMBIENT_VAULTHOLM", nullptr};
const char* const kHubWorldGroups[] = {"VO_HW", "EFFECTS_BOSS_THUDDMUGSBY", "EFFECTS_OBJECT_HUBWORLD",
                                       "EFFECTS_OBJECT_VAULTHOLM", "AMBIENT_HUBWORLD", nullptr};
const char* const kVerdwoodGroups[] = {"VO_AZ",
                                       "EFFECTS_ENEMY_GORILLA",
                                       "EFFECTS_ENEMY_BEE",
                                       "EFFECTS_ENEMY_SNAKE",
                                       "EFFECTS_ENEMY_VERDWOODIAN",
                                       "EFFECTS_ENEMY_SPIDER",
                                       "EFFECTS_ENEMY_PLANT",
                                       "EFFECTS_BOSS_VERDWOODSTATUE",
                                       "AMBIENT_VERDWOOD",
                                       nullptr};
const char* const kFrostpeaksGroups[] = {"VO_HI",
                                         "EFFECTS_ENEMY_SNOWBUNNY",
                                         "EFFECTS_ENEMY_MOUNTAINGOAT",
                                         "EFFECTS_ENEMY_HOCKEYTOAD",
                                         "EFFECTS_ENEMY_SPIDER",
                                         "EFFECTS_ENEMY_MUGSBYBOYS",
                                         "EFFECTS_BOSS_YETI",
                                         "EFFECTS_BOSS_SNOWMONSTER",
                                         "EFFECTS_NPC_OGGARDUCK",
                                         "EFFECTS_OBJECT_PLANEBATTLE",
                                         "EFFECTS_OBJECT_PLANES",
                                         "AMBIENT_FROSTPEAKS",
                                         nullptr};
const char* const kMinesGroups[] = {"VO_DM",
                                    "EFFECTS_ENEMY_GREENTOAD",
                                    "EFFECTS_ENEMY_SLUG",
                                    "EFFECTS_ENEMY_BAT",
                                    "EFFECTS_ENEMY_PLANT",
                                    "EFFECTS_ENEMY_MUGSBYBOYS",
                                    "EFFECTS_BOSS_TERRAKING",
                                    "EFFECTS_OBJECT_ELEVATOR",
                                    "EFFECTS_OBJECT_MINECART",
                                    "AMBIENT_MINES",
                                    nullptr};
const char* const kGravemoorGroups[] = {"VO_TR",
                                        "EFFECTS_ENEMY_SKELETONTOAD",
                                        "EFFECTS_ENEMY_MUMMYTOAD",
                                        "EFFECTS_ENEMY_GHOST",
                                        "EFFECTS_BOSS_VELISANDE",
                                        "EFFECTS_OBJECT_MINECART",
                                        "EFFECTS_OBJECT_MIRROR",
                                        "AMBIENT_CASTLE",
                                        nullptr};
const char* const kMoonGroups[] = {"VO_MN",
                                   "EFFECTS_ENEMY_SPACEOCTOPUS",
                                   "EFFECTS_ENEMY_SPACETOAD",
                                   "EFFECTS_ENEMY_PINKALIEN",
                                   "EFFECTS_ENEMY_MUGSBYBOYS",
                                   "EFFECTS_BOSS_MOONRAT",
                                   "EFFECTS_NPC_MOUSE",
                                   "EFFECTS_OBJECT_MOON",
                                   "EFFECTS_BOLTROOK",
                                   "AMBIENT_MOON",
                                   nullptr};
const char* const kCindermountGroups[] = {"VO_MV",
                                          "EFFECTS_ENEMY_GREENTOAD",
                                          "EFFECTS_ENEMY_BAT",
                                          "EFFECTS_ENEMY_SKELETONTOAD",
                                          "EFFECTS_ENEMY_GHOST",
                                          "EFFECTS_BOSS_SANGUIVARTOAD",
                                          "EFFECTS_OBJECT_MINECART",
                                          "AMBIENT_CINDERMOUNT",
                                          nullptr};

// Matched with strcmp, so case and spaces count: "Hub World" and "The Moon" must be spelled
// exactly as written here. "the moon" would get the empty kNoPaks list.
const SfxRow kStateSfxGroups[] = {
    {"Vaultholm", kVaultholmGroups},   {"Hub World", kHubWorldGroups},       {"Verdwood", kVerdwoodGroups},
    {"Frostpeaks", kFrostpeaksGroups}, {"Deepland Mines", kMinesGroups},     {"Gravemoor", kGravemoorGroups},
    {"The Moon", kMoonGroups},         {"Cindermount", kCindermountGroups},
};

// A null level name matches no key, so callers can pass null safely. The table keys themselves are
// never null.
bool LevelHas(const char* levelName, const char* key) { return levelName && StrContainsNoCase(levelName, key); }

}  // namespace

// A substring test, so any name holding "gym" or "test" anywhere counts as a test level,
// "Contest_Arena" included, whatever other keys it also holds.
bool geEnv::IsTestLevel(const char* levelName) { return LevelHas(levelName, "gym") || LevelHas(levelName, "test"); }

// Hands back a list that lives in this file's static tables; the caller must not free it.
const char* const* geEnv::GetCharacterPaks(const char* levelName)
{
    // Stops at the first matching row in kCharacterPaks order.
    for (const PakRow& row : kCharacterPaks)
        if (LevelHas(levelName, row.level))
            return row.paks;
    // Reached for a null name or a name matching no row.
    return kNoPaks;
}

// Fills out[0..count) with names of up to kNameSize bytes each and returns the count. It writes at
// most maxFiles names, and entries past that limit are dropped without notice.
u32 geEnv::GetParticleFiles(const char* levelName, char (*out)[kNameSize], u32 maxFiles)
{
    // count only ever grows, so the names keep their order: the shared files first, then the level
    // variants, then the level's own file.
    u32 count = 0;
    // Skips the name once the buffer is full, and snprintf cuts a name longer than kNameSize - 1.
    auto add = [&](const char* name) {
        if (count < maxFiles)
            std::snprintf(out[count++], kNameSize, "%s", name);
    };
    // The two shared effect files are added first for every level, even a null name.
    add("global:fx_player.pfb");
    add("global:fx_enemies_global.pfb");
    // Test levels stop here and do not get their own per-level file.
    if (IsTestLevel(levelName))
        return count;
    // The else makes the moon file apply only when none of these three keys match. A name holding
    // both "moon" and "hubworld" gets the velisande file alone.
    if (LevelHas(levelName, "gravemoor") || LevelHas(levelName, "cindermount") || LevelHas(levelName, "hubworld"))
        add("ai_velisande:fx_velisande.pfb");
    else if (LevelHas(levelName, "moon"))
        add("moon:fx_moon_2.pfb");
    // For example, "cindermount" gives 6 files: the two shared ones, the velisande file, this one,
    // the helicopter file and "cindermount:fx_cindermount.pfb".
    if (LevelHas(levelName, "cindermount"))
        add("cindermount:fx_cindermount_2.pfb");
    // Uses an independent if, so it can add to whatever the branches above added.
    if (LevelHas(levelName, "verdwood") || LevelHas(levelName, "cindermount") || LevelHas(levelName, "vaultholm") ||
        LevelHas(levelName, "hubworld"))
        add("obj_helicopter:fx_helicopter.pfb");
    // The level's own file; a name past 63 characters is cut.
    const char* level = levelName ? levelName : "";
    // Checks the limit itself instead of using add, because the name is built with a format
    // string.
    if (count < maxFiles)
        std::snprintf(out[count++], kNameSize, "%s:fx_%s.pfb", level, level);
    // Equals the number of rows actually written, which is never more than maxFiles.
    return count;
}

// Copies the matching model names into out, stopping once maxModels are written, and returns the
// number copied.
u32 geEnv::GetPreloadModels(const char* levelName, char (*out)[kNameSize], u32 maxModels)
{
    // Counts the rows written so far, which is also the next free slot in out.
    u32 count = 0;
    // Goes through the rows in table order, so the global block at the top is taken first.
    for (const ModelRow& row : kPreloadModels) {
        // Leaves as soon as the buffer is full, so later rows of the level are dropped.
        if (count >= maxModels)
            break;
        // The second test looks at the row's key, not the level name, so global rows pass for
        // every level, even a null one.
        if (LevelHas(levelName, row.key) || StrContainsNoCase(row.key, "global"))
            std::snprintf(out[count++], kNameSize, "%s", row.model);
    }
    return count;
}

// Returns the sound groups of one game state, or the empty list.
const char* const* geEnv::GetStateSfxGroups(const char* stateName)
{
    // A null state name skips every row.
    for (const SfxRow& row : kStateSfxGroups)
        if (stateName && std::strcmp(stateName, row.state) == 0)
            return row.groups;
    // Shares the empty list with GetCharacterPaks, so callers need not check for null.
    return kNoPaks;
}

// Returns the package one entity type needs, or nullptr when it needs none.
const char* geEnv::GetPakForType(s32 typeId, s32 spawnedKind)
{
    // For spawner types only spawnedKind decides the package; the typeId plays no further part.
    if (typeId == ENTITYTYPE_ENEMYSPAWNER || typeId == ENTITYTYPE_ZONESPAWNER) {
        // The listed kinds reach the same paks as some type ids below. For example, kind 4 and
        // type 43 both give "ai_ghost.pak".
        switch (spawnedKind) {
        case 4:
            return "ai_ghost.pak";
        case 13:
            return "ai_skeleton_toad.pak";
        case 14:
            return "ai_sleeping_bat.pak";
        default:
            // Any other spawned kind falls here and needs no package.
            return nullptr;
        }
    }
    // All other types are matched by their raw type id.
    switch (typeId) {
    // Both of these ids need the same package.
    case 28:
    case 65:
        return "ai_mugsby_boys.pak";
    case 43:
        return "ai_ghost.pak";
    case 62:
        return "ai_velisande.pak";
    case 94:
        return "ai_sleeping_bat.pak";
    case 120:
        return "ai_skeleton_toad.pak";
    case 143:
        return "obj_helicopter.pak";
    // Any other type id needs no package.
    default:
        return nullptr;
    }
}

// Returns the animation cache budget for the level.
u32 geEnv::GetAnimCacheBudget(const char* levelName)
{
    // Checked before "mines", so a name holding both keys gets the Cindermount budget.
    if (LevelHas(levelName, "cindermount"))
        return kAnimCacheBudget_Cindermount;
    if (LevelHas(levelName, "mines"))
        return kAnimCacheBudget_Mines;
    // Used for a null name, for test levels and for every level not matched above.
    return kAnimCacheBudget_Default;
}
