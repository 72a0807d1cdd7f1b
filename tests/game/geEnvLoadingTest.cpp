// The level environment's loading: the stages in order with their log
// lines, the level's particle files (none of its own for a test level), the
// animation cache budget it sets, and the time limit of every wait, which
// stops loading and names what it waited for. The per-level tables are
// checked against rows worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qmWaitLimits.h"
#include "game/geEnv.h"
#include "render/qmAnim.h"
#include "render/qmMeshManager.h"
#include "support/DebugOutputCapture.h"
#include "support/EnvTestLevel.h"

namespace {

// Fixture for the loading tests, which change global state: loading a level sets the animation
// cache budget, and the wait test installs a fake clock and a wait limit.
class geEnvLoadingTest : public EnvTestLevel {
protected:
    void SetUp() override
    {
        EnvTestLevel::SetUp();
        // Taken after the base setup and before any level loads, so this is the budget as it stood
        // before the test.
        m_savedBudget = qmAnim::GetCacheBudget();
    }
    void TearDown() override
    {
        // Puts back the budget, the clock and the wait limit, so a value one test sets does not
        // carry into the next.
        EnvTestLevel::TearDown();
        qmAnim::SetCacheBudget(m_savedBudget);
        geEnv::SetClock(nullptr);
        geEnv::SetWaitLimitMs(0);
    }

    // Polls until ready or failed, noting every stage the environment moves to.
    std::vector<s32> PollStages()
    {
        // The first entry is the stage before any poll, so a complete run starts the list at 0.
        std::vector<s32> stages{m_env->GetLoadingStage()};
        // Stops after 2000 frames of about 1 ms each, so a level that never finishes ends the loop
        // instead of hanging the test. The caller checks IsReady itself.
        for (int frame = 0; frame < 2000 && !m_env->IsReady() && !m_env->HasLoadFailed(); ++frame) {
            m_env->Poll();
            // Only changes are recorded, so a stage that lasts several polls appears once. A stage
            // entered and left within one Poll is not seen.
            if (m_env->GetLoadingStage() != stages.back())
                stages.push_back(m_env->GetLoadingStage());
            Sleep(1);
        }
        return stages;
    }

    u32 m_savedBudget = 0;
};

// Copies a list of C strings that must end with a null entry.
std::vector<std::string> Strings(const char* const* list)
{
    std::vector<std::string> out;
    for (; *list; ++list)
        out.push_back(*list);
    return out;
}

std::vector<std::string> ParticleFiles(const std::string& level)
{
    // Each name is read up to its terminator, so each must end within kNameSize. The long-name
    // case below shows that names are cut to fit.
    char names[geEnv::kMaxParticleFiles][geEnv::kNameSize];
    const u32 count = geEnv::GetParticleFiles(level.c_str(), names, geEnv::kMaxParticleFiles);
    return std::vector<std::string>(names, names + count);
}

std::vector<std::string> PreloadModels(const std::string& level)
{
    // Static, so the buffer of up to kMaxPreloadModels names sits outside the stack and is reused
    // by each call. The names are copied out before the next call overwrites it.
    static char names[geEnv::kMaxPreloadModels][geEnv::kNameSize];
    const u32 count = geEnv::GetPreloadModels(level.c_str(), names, geEnv::kMaxPreloadModels);
    return std::vector<std::string>(names, names + count);
}

// Stands in for the environment's clock once SetClock installs it. The wait test moves it by hand.
u32 s_fakeMs = 0;
u32 FakeClock() { return s_fakeMs; }

}  // namespace

TEST_F(geEnvLoadingTest, ALevelLoadsThroughEveryStageLoggingInOrder)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel("lvl", nullptr));
    DebugOutputCapture output;
    MakeEnvironment("lvl");
    const std::vector<s32> stages = PollStages();
    ASSERT_TRUE(m_env->IsReady()) << output.Text();
    EXPECT_FALSE(m_env->HasLoadFailed());
    EXPECT_STREQ(m_env->GetLoadFailure(), "");
    EXPECT_EQ(stages, (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

    const std::string text = output.Text();
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. The first missing or misplaced line fails and is named.
    size_t at = 0;
    for (const char* line :
         {"LoadUpdate, env pak load - Elapsed: ", "LoadUpdate, env pak mesh setup - Elapsed: ",
          "LoadUpdate, main pak load - Elapsed: ", "LoadUpdate, level specific pak load - Elapsed: ",
          "There is no particle file global:fx_player.pfb", "loading lvl:fx_lvl.pfb\n",
          "LoadUpdate, vfx load - Elapsed: ", "There is no model global:chest_small.gr2 to preload",
          "SpawnPersistantTimed - longest timed spawn: 0.000000, total frames: 0 - finished!",
          "LoadUpdate, preload vo - Elapsed: "}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    // The default budget of 20 MiB (20 × 1048576), the same as the "hubworld" row in the budget
    // table.
    EXPECT_EQ(qmAnim::GetCacheBudget(), 20971520u);
}

TEST_F(geEnvLoadingTest, ATestLevelLoadsNoParticleFileOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel("testgym", nullptr));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment("testgym"));
    const std::string text = output.Text();
    // The shared enemies file is still looked for, but no "fx_testgym" file is named and nothing
    // is loaded.
    EXPECT_NE(text.find("There is no particle file global:fx_enemies_global.pfb"), std::string::npos) << text;
    EXPECT_EQ(text.find("fx_testgym"), std::string::npos) << text;
    EXPECT_EQ(text.find("loading "), std::string::npos) << text;
}

TEST_F(geEnvLoadingTest, ParticleFilesByLevel)
{
    const std::string player = "global:fx_player.pfb", enemies = "global:fx_enemies_global.pfb";
    const std::string velisande = "ai_velisande:fx_velisande.pfb", heli = "obj_helicopter:fx_helicopter.pfb";
    const struct {
        const char* level;
        std::vector<std::string> files;
    } cases[] = {
        {"gym_jumps", {player, enemies}},
        {"MoonTest", {player, enemies}},
        {"mines", {player, enemies, "mines:fx_mines.pfb"}},
        {"moon", {player, enemies, "moon:fx_moon_2.pfb", "moon:fx_moon.pfb"}},
        {"verdwood", {player, enemies, heli, "verdwood:fx_verdwood.pfb"}},
        {"gravemoor", {player, enemies, velisande, "gravemoor:fx_gravemoor.pfb"}},
        {"hubworld", {player, enemies, velisande, heli, "hubworld:fx_hubworld.pfb"}},
        {"cindermount",
         {player, enemies, velisande, "cindermount:fx_cindermount_2.pfb", heli, "cindermount:fx_cindermount.pfb"}},
        // Cut to 63 characters.
        {"abcdefghijklmnopqrstuvwxyz0123456789",
         {player, enemies, "abcdefghijklmnopqrstuvwxyz0123456789:fx_abcdefghijklmnopqrstuvw"}},
    };
    // The last case shows a name cut to 63 characters.
    for (const auto& c : cases)
        EXPECT_EQ(ParticleFiles(c.level), c.files) << c.level;
}

TEST_F(geEnvLoadingTest, PackageModelAndSoundGroupTables)
{
    // The first matching row wins: "mines" comes before "moon".
    const std::vector<std::string> mines = {"npc_vantor.pak", "npc_tavi.pak", "npc_pemmo.pak", "npc_nello.pak",
                                            "npc_mrstunstall.pak"};
    // "MoonMines" holds both "mines" and "moon" and gets the mines list, because the earlier row
    // wins.
    EXPECT_EQ(Strings(geEnv::GetCharacterPaks("MoonMines")), mines);
    const std::vector<std::string> hub = Strings(geEnv::GetCharacterPaks("HubWorld_intro"));
    ASSERT_EQ(hub.size(), 18u);
    EXPECT_EQ(hub.front(), "obj_helicopter.pak");
    EXPECT_EQ(hub[13], "ai_velisande.pak");
    EXPECT_EQ(hub.back(), "npc_burger.pak");
    EXPECT_EQ(Strings(geEnv::GetCharacterPaks("groovedemo")).size(), 0u);
    EXPECT_EQ(Strings(geEnv::GetCharacterPaks(nullptr)).size(), 0u);

    const struct {
        s32 type;
        s32 kind;
        const char* pak;
    } types[] = {{28, -1, "ai_mugsby_boys.pak"}, {65, -1, "ai_mugsby_boys.pak"},  {43, -1, "ai_ghost.pak"},
                 {62, -1, "ai_velisande.pak"},   {94, -1, "ai_sleeping_bat.pak"}, {120, -1, "ai_skeleton_toad.pak"},
                 {143, -1, "obj_helicopter.pak"}, {55, 13, "ai_skeleton_toad.pak"}, {138, 4, "ai_ghost.pak"},
                 {138, 14, "ai_sleeping_bat.pak"}, {55, 5, nullptr},             {64, -1, nullptr},
                 {-1, -1, nullptr}};
    // A missing pak is printed as "(none)", so a mismatch shows which side lacks one. The kind
    // changes the result only for some types: type 138 gives a different pak for kinds 4 and 14,
    // while type 55 with kind 5 gives none.
    for (const auto& t : types) {
        const char* pak = geEnv::GetPakForType(t.type, t.kind);
        EXPECT_EQ(pak ? std::string(pak) : "(none)", t.pak ? std::string(t.pak) : "(none)") << t.type;
    }

    // The four chest models come first for every level.
    const std::vector<std::string> demo = PreloadModels("groovedemo");
    EXPECT_EQ(demo, (std::vector<std::string>{"global:chest_small.gr2", "global:chest_lid.gr2",
                                              "global:chest_large.gr2", "global:chest_large_lid.gr2"}));
    const std::vector<std::string> frost = PreloadModels("FROSTPEAKS");
    // The 4 chest models, then 18 frostpeaks rows. The upper-case name still matches, unlike the
    // state names in the sound-group checks below.
    ASSERT_EQ(frost.size(), 4u + 18u);
    EXPECT_EQ(frost[4], "frostpeaks:hi_biplane_cannon.gr2");
    EXPECT_EQ(frost.back(), "frostpeaks:hi_freg_part_03.gr2");
    // A name holding every level key takes every row.
    EXPECT_EQ(PreloadModels("hubworld vaultholm verdwood gravemoor mines frostpeaks moon cindermount").size(), 107u);

    // Sound groups go by the game state's own name.
    EXPECT_EQ(Strings(geEnv::GetStateSfxGroups("Vaultholm")),
              (std::vector<std::string>{"VO_VH", "EFFECTS_ENEMY_MUGSBYBOYS", "AMBIENT_VAULTHOLM"}));
    EXPECT_EQ(Strings(geEnv::GetStateSfxGroups("Deepland Mines")).size(), 10u);
    // Sound-group names are matched exactly: the lower-case "vaultholm" gets nothing.
    EXPECT_EQ(Strings(geEnv::GetStateSfxGroups("vaultholm")).size(), 0u);
    EXPECT_EQ(Strings(geEnv::GetStateSfxGroups("The Moon")).back(), "AMBIENT_MOON");
}

TEST_F(geEnvLoadingTest, AnimationCacheBudgetByLevel)
{
    const struct {
        const char* level;
        u32 bytes;
    } cases[] = {{"cindermount", 62914560u}, {"Cindermount_Boss", 62914560u}, {"cindermount_mines", 62914560u},
                 {"mines", 41943040u},       {"DeepMines", 41943040u},        {"hubworld", 20971520u},
                 {"", 20971520u},            {nullptr, 20971520u}};
    // Names containing "cindermount" get 60 MiB, even "cindermount_mines", so that key is checked
    // before "mines". Names containing "mines", in any case, get 40 MiB. Every other name gets 20
    // MiB, including an empty name and a null one.
    for (const auto& c : cases)
        EXPECT_EQ(geEnv::GetAnimCacheBudget(c.level), c.bytes) << (c.level ? c.level : "(null)");

    // Loading a real level applies the table: "mines_b" sets the 40 MiB budget.
    ASSERT_NO_FATAL_FAILURE(WriteLevel("mines_b", nullptr));
    ASSERT_TRUE(LoadEnvironment("mines_b"));
    EXPECT_EQ(qmAnim::GetCacheBudget(), 41943040u);
}

// Each stage's wait is measured from the stage's start: a mesh of the
// environment package that never gets ready stops loading once its stage
// has waited the limit, and the report names it.
TEST_F(geEnvLoadingTest, AWaitPastItsLimitStopsLoadingAndNamesWhatItWaitedFor)
{
    // Without a setting, the limit is the startup wait limit.
    EXPECT_EQ(geEnv::GetWaitLimitMs(), qmWaitLimits::GetStartupMs());
    geEnv::SetClock(&FakeClock);
    geEnv::SetWaitLimitMs(5000);
    ASSERT_NO_FATAL_FAILURE(WriteLevel("hang", nullptr));
    // Releases the preload when the test ends, even after a failed assertion, so the unresolved
    // mesh does not stay in the mesh manager for later tests.
    struct PreloadScope {
        // Never resolved: it never has a resource, so it never gets ready.
        PreloadScope() { qmMeshManager::PreloadStaticMesh("hang:never.gr2", true); }
        ~PreloadScope() { Drop(); }
        static void Drop() { qmMeshManager::Release(qmMeshManager::FindStaticPreload("hang:never.gr2")); }
    } preload;
    DebugOutputCapture output;
    // Starts 4096 ms below the wrap. The stage starts 4000 ms later, at 0xFFFFFFA0, and the next
    // 4999 ms cross zero. The unsigned difference still comes to 4999.
    s_fakeMs = 0xFFFFF000u;  // the clock wraps while waiting
    MakeEnvironment("hang");
    s_fakeMs += 4000;
    m_env->Poll();
    // Stage 1 began at this poll, so its wait is measured from here, not from MakeEnvironment 4000
    // ms earlier.
    ASSERT_EQ(m_env->GetLoadingStage(), 1);
    s_fakeMs += 4999;
    m_env->Poll();
    EXPECT_FALSE(m_env->HasLoadFailed());
    EXPECT_EQ(m_env->GetLoadingStage(), 1);

    // This brings the elapsed time to exactly 5000 ms, and reaching the limit is enough to stop
    // loading.
    s_fakeMs += 1;
    m_env->Poll();
    ASSERT_TRUE(m_env->HasLoadFailed());
    EXPECT_STREQ(m_env->GetLoadFailure(), "the meshes of the package hang.pak");
    EXPECT_NE(output.Text().find("geEnv::Poll(ERROR) Waited 5000 ms for the meshes of the package hang.pak; the level "
                                 "\"hang\" stops loading at stage 1\n"),
              std::string::npos)
        << output.Text();
    // Nothing more happens, even once the mesh would be there.
    PreloadScope::Drop();
    // After the failure, further polls leave the stage and readiness unchanged.
    for (int frame = 0; frame < 3; ++frame)
        m_env->Poll();
    EXPECT_EQ(m_env->GetLoadingStage(), 1);
    EXPECT_FALSE(m_env->IsReady());
}
