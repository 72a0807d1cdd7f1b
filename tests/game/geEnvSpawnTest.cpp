// The level environment hands its layout to the spawn controller: a level
// whose package holds "<env>:<env>.lvb" gets its spawn points at the origin
// once loaded, the entities near its camera appear on its first update and
// every spawn is logged; type ids the game's entity table cannot make are
// reported and spawn nothing; a level without a layout loads without a
// controller. The spawn filter keeps chests and rocks out of enemy patrol
// regions and enemies out while enemy spawning is stopped, and takes the
// level's ambient colour from its light manager; the always-spawned entities
// come out while loading, a time budget's worth per frame; enemies and
// destructibles are listed by kind while they live.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/frEntity.h"
#include "framework/frSpawnController.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityFactory.h"
#include "game/EntityFactoryTable.h"
#include "framework/frSpawnPoint.h"
#include "game/PatrolRegionComponent.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "support/DebugOutputCapture.h"
#include "support/EnvTestLevel.h"

namespace {

// A "Global" environment takes its level files at once and starts at stage 3.
class geEnvSpawnTest : public EnvTestLevel {
protected:
    void WriteLevel(const char* layoutText, void (*damage)(std::vector<u8>&) = nullptr)
    {
        EnvTestLevel::WriteLevel("Global", layoutText, damage);
    }

    static frSpawnPoint* Point(u32 index) { return frSpawnController::Get()->FindSpawnPoint(index); }
    // Marked removed: taken as spawned and never to come back.
    static bool IsRemoved(u32 index) { return Point(index)->IsSpawned() && !Point(index)->IsRespawnable(); }
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A spawn timer that moves on by a fixed step at every reading, so each
// spawn takes exactly one step.
f64 s_fakeSeconds = 0.0;
f64 s_fakeStep = 0.0;
f64 FakeTimer() { return s_fakeSeconds += s_fakeStep; }

}  // namespace

TEST_F(geEnvSpawnTest, TheLayoutsEntitiesNearTheCameraSpawnAndAreLogged)
{
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity frEntity\nname near\nposition 3 0 0\n"
                                       "entity frEntity\nname far\nposition 500 0 0\n"));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    frSpawnController* controller = frSpawnController::Get();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetEnvironment(), m_env);
    EXPECT_EQ(controller->GetSpawnPoints().GetSize(), 2u);
    m_env->Update(1.0f / 60.0f);
    qmEntity* root = m_env->GetRootEntity();
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_STREQ(root->GetFirstChild()->GetName(), "near");
    EXPECT_NE(output.Text().find("geEnv: spawned \"near\" (type 4) at (3.00, 0.00, 0.00)"), std::string::npos)
        << output.Text();
    EXPECT_EQ(output.Text().find("\"far\""), std::string::npos);
}

TEST_F(geEnvSpawnTest, ARefusedLayoutIsReportedAndTheLevelGoesOnWithoutEntities)
{
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    // The extra record table lies past the end of the file.
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity frEntity\nname near\n", [](std::vector<u8>& layout) {
        layout[frSpawnController::kLayout_ExtraCount] = 1;
        layout[frSpawnController::kLayout_ExtraTable + 2] = 0x7F;
    }));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    ASSERT_NE(frSpawnController::Get(), nullptr);
    EXPECT_TRUE(frSpawnController::Get()->IsLayoutRefused());
    EXPECT_NE(output.Text().find("geEnv::Poll(ERROR) The layout Global:Global.lvb is unusable, the level \"Global\" "
                                 "goes on without its entities"),
              std::string::npos)
        << output.Text();
    m_env->Update(1.0f / 60.0f);
    EXPECT_EQ(m_env->GetRootEntity()->GetChildCount(), 0u);
}

// With the game's entity table installed, a record whose type id lies past
// the table or names a class without a creator yet is reported and spawns
// nothing; so does a Player record cut after 96 bytes at the end of the
// layout (its class reads 2584); the records around them spawn.
TEST_F(geEnvSpawnTest, TypeIdsPastTheTableOrWithoutACreatorSpawnNothing)
{
    struct TableScope {
        TableScope() { InstallEntityFactoryTable(); }
        ~TableScope() { qmFactory::SetTable(nullptr, 0); }
    } table;
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity 148\nname wild\nposition 1 0 0\n"
                                       "entity 51\nname ambience\nposition 2 0 0\n"
                                       "entity frEntity\nname near\nposition 3 0 0\n"
                                       "entity 144\nsize 96\nname short\nposition 3.5 0 0\n"));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    ASSERT_NE(frSpawnController::Get(), nullptr);
    EXPECT_EQ(frSpawnController::Get()->GetSpawnPoints().GetSize(), 4u);
    m_env->Update(1.0f / 60.0f);
    qmEntity* root = m_env->GetRootEntity();
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_STREQ(root->GetFirstChild()->GetName(), "near");
    EXPECT_NE(output.Text().find("frSpawnController::CreateEntity(ERROR) Entity type 148 is outside 0..147"),
              std::string::npos)
        << output.Text();
    EXPECT_NE(output.Text().find("frSpawnController::CreateEntity(ERROR) Entity type 51 (AmbientSfxEntity) has no "
                                 "creator"),
              std::string::npos)
        << output.Text();
    EXPECT_NE(output.Text().find("frSpawnController::CreateEntity(ERROR) Entity type 144 (Player) needs a description "
                                 "of 2584 bytes, its record holds 96;"),
              std::string::npos)
        << output.Text();
    // The template's class has its row: made through the game's table.
    qmEntity* marker = frSpawnController::Get()->SpawnEntityFromTemplate("Marker", nullptr);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetTypeId(), ENTITYTYPE_FRENTITY);
}

TEST_F(geEnvSpawnTest, ALevelWithoutALayoutLoadsWithoutASpawnController)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    ASSERT_TRUE(LoadEnvironment());
    EXPECT_EQ(frSpawnController::Get(), nullptr);
}

// A chest whose unit box touches a patrol region is reported and never
// spawns; so is a rock (without the report). Boxes clear of every region
// are spawned.
TEST_F(geEnvSpawnTest, ChestsAndRocksOnAPatrolPathAreRemoved)
{
    PatrolRegionComponent patrol(qmVec(2.0f, -1.0f, -1.0f), qmVec(4.0f, 1.0f, 1.0f));
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    // The rock at x 4.5 reaches back to x 4: it touches the region's face.
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity Chest\nname onpath\nposition 3 0 0\nradius 2.5\n"
                                       "entity Chest\nname clear\nposition -3 0 0\nradius 2.5\n"
                                       "entity Rock\nname rockpath\nposition 4.5 0 0\n"
                                       "entity Rock\nname rockclear\nposition 5.6 0 0\n"));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadEnvironment());
    for (int frame = 0; frame < 3; ++frame)
        m_env->Update(1.0f / 60.0f);

    EXPECT_TRUE(IsRemoved(0));
    EXPECT_FALSE(IsRemoved(1));
    EXPECT_TRUE(IsRemoved(2));
    EXPECT_FALSE(IsRemoved(3));
    const std::string text = output.Text();
    EXPECT_EQ(Count(text, "Warning: chest destroyed because it was in the path of an enemy.\n"), 1u) << text;
    EXPECT_EQ(Count(text, "Try increasing the chest's spawn radius.  Current radius is 2.500000.\n"), 1u) << text;
}

TEST_F(geEnvSpawnTest, WithEnemySpawningStoppedEnemiesAreRemovedAndChestsStillSpawn)
{
    struct StoppedScope {
        StoppedScope() { geEnv::SetEnemySpawningStopped(true); }
        ~StoppedScope() { geEnv::SetEnemySpawningStopped(false); }
    } stopped;
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity MugsbyBoyRoamer\nname roamer\nposition 1 0 0\n"
                                       "entity Chest\nname chest\nposition 2 0 0\n"
                                       "entity frEntity\nname near\nposition 3 0 0\n"));
    ASSERT_TRUE(LoadEnvironment());
    m_env->Update(1.0f / 60.0f);
    EXPECT_TRUE(IsRemoved(0));
    EXPECT_FALSE(IsRemoved(1));
    EXPECT_TRUE(Point(1)->IsSpawned());  // let through (its class has no creator yet)
    ASSERT_EQ(m_env->GetRootEntity()->GetChildCount(), 1u);
    EXPECT_STREQ(m_env->GetRootEntity()->GetFirstChild()->GetName(), "near");

    // Starting enemy spawning again does not bring a removed enemy back.
    geEnv::SetEnemySpawningStopped(false);
    for (int frame = 0; frame < 3; ++frame)
        m_env->Update(1.0f / 60.0f);
    EXPECT_TRUE(IsRemoved(0));
}

// The always-spawned entities come out at stage 11, wherever the camera
// is: each frame spawns until its summed spawn time passes 0.25 s. With
// the fake timer every spawn takes one step (hand-worked frames below).
TEST_F(geEnvSpawnTest, PersistentEntitiesSpawnUnderTheBudgetPerFrame)
{
    struct Case {
        f64 step;
        int points;
        std::vector<std::string> lines;  // the timed spawn's lines, in order
    };
    const Case cases[] = {
        // A first spawn over the budget still happens; the next waits.
        {0.3, 3,
         {"SpawnPersistantTimed - spawned 1, took 0.300000, waiting for next frame!",
          "SpawnPersistantTimed - spawned 1, took 0.300000, waiting for next frame!",
          "SpawnPersistantTimed - longest timed spawn: 0.300000, total frames: 2 - finished!"}},
        // 0.1 + 0.1 + 0.1 passes 0.25 after the third spawn.
        {0.1, 4,
         {"SpawnPersistantTimed - spawned 3, took 0.300000, waiting for next frame!",
          "SpawnPersistantTimed - longest timed spawn: 0.300000, total frames: 1 - finished!"}},
        {0.0, 3, {"SpawnPersistantTimed - longest timed spawn: 0.000000, total frames: 0 - finished!"}},
    };
    struct TimerScope {
        ~TimerScope() { geEnv::SetSpawnTimer(nullptr); }
    } timer;
    geEnv::SetSpawnTimer(&FakeTimer);
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    int level = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // A level of its own each ("Global" in its name: loaded at once).
        const std::string name = "Global" + std::to_string(level++);
        s_fakeStep = c.step;
        std::string layout;
        for (int i = 0; i < c.points; ++i)
            layout += "entity frEntity\nname far" + std::to_string(i) + "\nposition 500 0 0\nradius -1\n";
        layout += "entity frEntity\nname placed\nposition 600 0 0\n";  // not always spawned
        ASSERT_NO_FATAL_FAILURE(EnvTestLevel::WriteLevel(name.c_str(), layout.c_str()));
        DebugOutputCapture output;
        ASSERT_TRUE(LoadEnvironment(name.c_str()));
        EXPECT_EQ(m_env->GetPersistentSpawnCount(), static_cast<u32>(c.points));
        EXPECT_EQ(m_env->GetRootEntity()->GetChildCount(), static_cast<u32>(c.points));
        const std::string text = output.Text();
        size_t at = 0;
        for (const std::string& line : c.lines) {
            at = text.find(line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        }
        EXPECT_EQ(Count(text, "SpawnPersistantTimed - "), c.lines.size()) << text;
        EXPECT_NE(text.find("far0, 4\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("placed, 4"), std::string::npos) << text;
        DeleteEnvironment();
    }
}

// Enemies and destructibles list themselves by kind; an entity leaves its
// list when destroyed, kinds past the five lists are ignored, and the
// lists' entries go with the environment (leak-checked).
TEST_F(geEnvSpawnTest, EntityListsFollowTheirEntities)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    ASSERT_TRUE(LoadEnvironment());
    qmEntity* root = m_env->GetRootEntity();
    frEntity* enemy = QM_NEW(g_engineHeap) frEntity(nullptr, root, m_env);
    frEntity* crate = QM_NEW(g_engineHeap) frEntity(nullptr, root, m_env);
    m_env->AddEntityHandle(1, enemy);
    m_env->AddEntityHandle(3, crate);
    m_env->AddEntityHandle(1, crate);
    m_env->AddEntityHandle(geEnv::kEntityListCount, crate);
    EXPECT_EQ(m_env->GetEntityHandles(1).GetSize(), 2u);
    EXPECT_EQ(m_env->GetEntityHandles(3).GetSize(), 1u);
    EXPECT_EQ(m_env->GetEntityHandles(geEnv::kEntityListCount).GetSize(), 0u);

    QM_DELETE(crate);
    ASSERT_EQ(m_env->GetEntityHandles(1).GetSize(), 1u);
    EXPECT_EQ(m_env->GetEntityHandles(1).GetHead()->GetData()->GetTarget(), enemy);
    EXPECT_EQ(m_env->GetEntityHandles(3).GetSize(), 0u);
}

TEST_F(geEnvSpawnTest, TheLevelsLightManagerSetsTheDefaultAmbientColour)
{
    struct AmbientScope {
        ~AmbientScope() { geWorld::SetDefaultAmbientColor(0.75f, 0.75f, 0.75f, 0.0f); }
    } ambient;
    geWorld::SetDefaultAmbientColor(0.75f, 0.75f, 0.75f, 0.5f);
    ASSERT_NO_FATAL_FAILURE(WriteTemplates());
    ASSERT_NO_FATAL_FAILURE(WriteLevel("entity frLightManager\nname lights\nposition 1 0 0\nambient 0.2 0.3 0.4\n"));
    ASSERT_TRUE(LoadEnvironment());
    m_env->Update(1.0f / 60.0f);
    const f32* colour = geWorld::GetDefaultAmbientColor();
    EXPECT_EQ(std::vector<f32>(colour, colour + 4), (std::vector<f32>{0.2f, 0.3f, 0.4f, 0.0f}));
}
