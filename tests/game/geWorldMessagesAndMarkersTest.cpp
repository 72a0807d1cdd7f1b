// The world's game message queue and the level's cinematic markers, over
// the smallest loadable level (support/GlobalLevelPackage.h): markers from
// the layout are found once the world is loaded and gone when it ends, and
// the built demo level's layout places its two markers; a message posted
// through the world stands until the root entity's next component update;
// handlers that outlive the world find its queue gone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "framework/frSpawnController.h"

#include "framework/qmEntity.h"
#include "framework/qmEnvironment.h"
#include "game/CinematicMarkerManager.h"
#include "game/GameMessageHandler.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/GlobalLevelPackage.h"
#include "support/LogCapture.h"
#include "support/WorldTestSteps.h"

namespace {

const char* const kMarkerLayout = "entity frEntity\nname near\nposition 3 0 0\n"
                                  "entity 142\nno_spawn_point\nname \"intro mark\"\nposition 1 2 3\n"
                                  "entity 142\nno_spawn_point\nname \"exit mark\"\nposition 10 0 -4\n";

class geWorldMessagesAndMarkersTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        GlobalLevelPackage::Files files;
        ASSERT_NO_FATAL_FAILURE(GlobalLevelPackage::TemplateFiles(files));
        WritePak("autoload.pak", files);
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
        CinematicMarkerManager::GetInstance().Clear();
    }
    void TearDown() override
    {
        DeleteWorld();
        FileSystemTest::TearDown();
    }

    void WriteLevel(const char* layoutText)
    {
        GlobalLevelPackage::Files files;
        ASSERT_NO_FATAL_FAILURE(GlobalLevelPackage::LevelFiles(layoutText, files));
        WritePak("Global.pak", files);
        WriteFile("Global.ltb", {});
        ASSERT_EQ(Load("Global.pak"), qmFileSystemJob::ePackageState_Loaded);
    }

    // A world of the "Global" level, loaded (or a bound of frames passed).
    bool LoadWorld()
    {
        std::vector<u8>& desc = m_desc;
        desc.assign(geWorld::kDescSize, 0);
        std::strcpy(reinterpret_cast<char*>(desc.data()), "Global:Global");
        std::strcpy(reinterpret_cast<char*>(desc.data() + geWorld::kDescEnvNameOffset), "Global");
        std::strcpy(reinterpret_cast<char*>(desc.data() + geWorld::kDescLevelNameOffset), "Global");
        m_world = QM_NEW(g_engineHeap) geWorld(desc.data(), nullptr, nullptr);
        if (!m_world)
            return false;
        m_world->Init();
        return WorldTestSteps::LoadUntilReady(m_world, 2000);
    }
    void DeleteWorld() { WorldTestSteps::DeleteWorld(m_world); }

    std::vector<u8> m_desc;
    geWorld* m_world = nullptr;
};

TEST_F(geWorldMessagesAndMarkersTest, TheLevelsMarkersAreFoundOnceLoadedAndGoWithTheWorld)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(kMarkerLayout));
    CinematicMarkerManager& markers = CinematicMarkerManager::GetInstance();
    LogCapture log;
    DebugOutputCapture output;
    ASSERT_TRUE(LoadWorld()) << output.Text();
    EXPECT_EQ(LogCapture::Count("AddCinematicMarker intro mark\n"), 1u) << LogCapture::Text();
    EXPECT_EQ(LogCapture::Count("AddCinematicMarker exit mark\n"), 1u);
    EXPECT_EQ(markers.GetCount(), 2u);
    const CinematicMarker* exit = markers.FindMarker("exit mark");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->position.x, 10.0f);
    EXPECT_EQ(exit->position.z, -4.0f);
    EXPECT_EQ(markers.FindMarker("near"), nullptr);  // an entity, not a marker

    // The markers are never spawned: only the entity gets a spawn point.
    m_world->GetGameEnv()->Update(1.0f / 60.0f);
    EXPECT_EQ(m_world->GetGameEnv()->GetRootEntity()->GetChildCount(), 1u);

    DeleteWorld();
    EXPECT_EQ(markers.FindMarker("intro mark"), nullptr);
    EXPECT_EQ(markers.GetCount(), 0u);
}

TEST_F(geWorldMessagesAndMarkersTest, TheDemoLevelsLayoutPlacesItsTwoMarkers)
{
    // The built demo level's layout, as its world hands it over.
    std::filesystem::copy_file(std::filesystem::path(BV_BUILT_DATA_DIR) / "groovedemo.pak", m_dir / "groovedemo.pak");
    ASSERT_EQ(Load("groovedemo.pak"), qmFileSystemJob::ePackageState_Loaded);
    std::vector<u8> layout;
    qmFileRef file;
    qmFileManager::GetFile(&file, "groovedemo:groovedemo.lvb");
    if (file.IsLoaded())
        layout.assign(file.GetData(), file.GetData() + file.GetSize());
    file.Release();
    ASSERT_FALSE(layout.empty());
    frSpawnController controller;
    ASSERT_TRUE(controller.SetLevelData(layout.data(), static_cast<u32>(layout.size())));
    CinematicMarkerManager markers;
    LogCapture log;
    markers.AddMarkersFromLevel(&controller);
    EXPECT_EQ(LogCapture::Text(), "AddCinematicMarker robot mark\nAddCinematicMarker camera mark\n");
    EXPECT_EQ(markers.GetCount(), 2u);
    const CinematicMarker* camera = markers.FindMarker("camera mark");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->position.z, -20.0f);
    EXPECT_NEAR(camera->orientation.w, 0.7071068f, 1e-6f);
    EXPECT_NEAR(camera->orientation.y, 0.7071068f, 1e-6f);
    EXPECT_EQ(camera->scale.x, 2.0f);
    ASSERT_NE(markers.FindMarker("robot mark"), nullptr);
    EXPECT_EQ(markers.FindMarker("Robot mark"), nullptr);
}

TEST_F(geWorldMessagesAndMarkersTest, ALevelWithoutALayoutHasNoMarkers)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    DebugOutputCapture output;
    ASSERT_TRUE(LoadWorld()) << output.Text();
    EXPECT_EQ(CinematicMarkerManager::GetInstance().GetCount(), 0u);
}

TEST_F(geWorldMessagesAndMarkersTest, APostedMessageGoesAtTheRootsNextComponentUpdate)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    ASSERT_TRUE(LoadWorld());
    GameMessageQueue& queue = m_world->GetGameMessageQueue();
    qmEntity* root = m_world->GetGameEnv()->GetRootEntity();
    const u32 componentsBefore = root->GetNumComponents();

    // Posted and polled in the same frame: seen, twice over for two posts.
    m_world->PostGameMessage(MSG_ENEMY_DEATH);
    m_world->PostGameMessage(MSG_ENEMY_DEATH);
    EXPECT_TRUE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_FALSE(queue.HasMessage(MSG_ENEMY_POGO_DEATH));
    EXPECT_EQ(queue.GetMessageCount(), 2u);
    EXPECT_EQ(root->GetNumComponents(), componentsBefore + 2);

    // The root entity updates its components: both are gone.
    m_world->GetGameEnv()->Update(1.0f / 60.0f);
    EXPECT_FALSE(queue.HasMessage(MSG_ENEMY_DEATH));
    EXPECT_EQ(queue.GetMessageCount(), 0u);
    EXPECT_EQ(root->GetNumComponents(), componentsBefore);

    // The handler of the first kind posts to the current world's queue.
    GameMessageHandler* handler = QM_NEW(g_engineHeap) GameMessageHandler(MSG_GOT_ART);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetQueue(), &queue);
    EXPECT_TRUE(handler->IsRemovedAtFirstUpdate());
    EXPECT_TRUE(queue.HasMessage(MSG_GOT_ART));
    QM_DELETE(handler);
    EXPECT_FALSE(queue.HasMessage(MSG_GOT_ART));
}

TEST_F(geWorldMessagesAndMarkersTest, HandlersThatOutliveTheWorldFindItsQueueGone)
{
    ASSERT_NO_FATAL_FAILURE(WriteLevel(nullptr));
    ASSERT_TRUE(LoadWorld());
    // A handler on the world's own root goes with the world; one on an
    // entity the world does not own lives on.
    m_world->PostGameMessage(RESET_LEVEL);
    qmEnvironment elsewhere;
    GameMessageHandler* survivor =
        QM_NEW(g_engineHeap) GameMessageHandler(MSG_BEAT_GAME, &m_world->GetGameMessageQueue(), 0.5f, false);
    ASSERT_NE(survivor, nullptr);
    ASSERT_TRUE(elsewhere.GetRootEntity()->AddComponent(survivor, true));
    EXPECT_TRUE(m_world->GetGameMessageQueue().HasMessage(MSG_BEAT_GAME));

    DeleteWorld();
    EXPECT_EQ(survivor->GetQueue(), nullptr);
    ASSERT_NE(survivor->GetMessage(), nullptr);
    EXPECT_EQ(survivor->GetMessage()->GetType(), MSG_BEAT_GAME);
    // It ends in its own time without touching the freed queue.
    elsewhere.Update(0.25f);
    elsewhere.Update(0.25f);
    EXPECT_EQ(elsewhere.GetRootEntity()->GetNumComponents(), 0u);
}

}  // namespace
