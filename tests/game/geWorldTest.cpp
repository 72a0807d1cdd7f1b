// The game world and its level environment: a world made from a state's
// description loads the demo groove level from the built data (package,
// level files, grooves) and, panned by the demo camera, streams the level's
// tiles into the groove manager; descriptions, packages and camera framing
// edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/qmFileSystemJob.h"
#include "framework/qmScript.h"
#include "game/DemoCameraDriver.h"
#include "game/DemoCaption.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "jobs/qmDecompressJob.h"
#include "memory/qmMemory.h"
#include "render/qmGrooveManager.h"
#include "render/qmLightManager.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTransferList.h"
#include "render/qmVirtualTexture.h"
#include "text/qmEngineText.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"
#include "support/WorldTestSteps.h"

namespace {

using WorldTestSteps::Description;

// The built demo level (groovedemo.pak and its tile stream) in the test's
// data folder with the start-up package (the entity templates and start-up
// scripts its layout needs) loaded and the script system running, a render
// device for the groove pages and a decompress job.
class geWorldTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        for (const char* name : {"autoload.pak", "groovedemo.pak", "groovedemo.ltb"})
            std::filesystem::copy_file(std::filesystem::path(BV_BUILT_DATA_DIR) / name, m_dir / name);
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
        qmScript::Init();
        // As at start-up: the level's key light writes the light manager's
        // directional record.
        qmLightManager::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), 0);
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        m_transfers.reset(new qmRenderTransferList(qmRenderTransferList::kDefaultSize));
        m_decompress = qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob(2));
        m_pool.Get()->QueueJob(m_decompress);
        geWorld::SetCameraDriverFactory(&DemoCameraDriver::CreateForLevel);
    }
    void TearDown() override
    {
        DeleteWorld();
        qmLightManager::Shutdown();
        qmScript::Shutdown();
        geWorld::SetCameraDriverFactory(nullptr);
        RunReleaseList();
        qmDecompressJob::StopAll();
        m_decompress.Reset();
        m_transfers.reset();
        m_device.reset();
        FileSystemTest::TearDown();
    }

    geWorld* MakeWorld(const std::vector<u8>& desc)
    {
        m_desc = desc;
        m_world = QM_NEW(g_engineHeap) geWorld(m_desc.data(), nullptr, nullptr);
        m_world->Init();
        return m_world;
    }
    void DeleteWorld() { WorldTestSteps::DeleteWorld(m_world); }
    // Loading updates until the world is ready (or a generous bound).
    bool LoadUntilReady(int maxFrames = 20000) { return WorldTestSteps::LoadUntilReady(m_world, maxFrames); }

    static u32 TileCount(const qmGrooveManager& grooves)
    {
        u32 tiles = 0;
        for (u32 t = 0; t < grooves.GetTreeCount(); ++t)
            tiles += grooves.GetTrees()[t].tileCount;
        return tiles;
    }
    static u32 TilesWith(const qmGrooveManager& grooves, u32 flags)
    {
        u32 count = 0;
        for (u32 t = 0; t < grooves.GetTreeCount(); ++t)
            for (u32 i = 0; i < grooves.GetTrees()[t].tileCount; ++i)
                if (grooves.GetTrees()[t].tiles[i].flags & flags)
                    ++count;
        return count;
    }

    JobTestPool m_pool{2};
    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    std::unique_ptr<qmRenderTransferList> m_transfers;
    qmJobRef<qmJob> m_decompress;
    std::vector<u8> m_desc;
    geWorld* m_world = nullptr;
};

TEST_F(geWorldTest, DemoLevelLoadsAndStreamsItsTilesAsTheCameraPans)
{
    AssertRecorder rec;
    geWorld* world = MakeWorld(Description("groovedemo:groovedemo", "groovedemo", "groovedemo"));
    EXPECT_EQ(geWorld::GetSingleton(), world);
    EXPECT_STREQ(world->GetWorldName(), "groovedemo:groovedemo");
    EXPECT_STREQ(world->GetLevelName(), "groovedemo");
    ASSERT_NE(world->GetGameEnv(), nullptr);
    EXPECT_EQ(world->GetEnv(geWorld::kEnv_Game), world->GetGameEnv());
    ASSERT_NE(world->GetCameraDriver(), nullptr);  // the demo level's camera

    ASSERT_TRUE(LoadUntilReady());
    geEnv* env = world->GetGameEnv();
    EXPECT_EQ(env->GetLoadingStage(), geEnv::kStage_Ready);
    EXPECT_STREQ(env->GetEnvPakName(), "groovedemo");
    EXPECT_TRUE(qmFileSystemJob::IsPackageLoaded("groovedemo.pak"));
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    ASSERT_NE(grooves, nullptr);
    EXPECT_TRUE(grooves->NameExist("sky") && grooves->NameExist("hills") && grooves->NameExist("main"));
    const u32 tiles = TileCount(*grooves);
    ASSERT_GT(tiles, 0u);
    EXPECT_EQ(TilesWith(*grooves, qmGrooveTile::kFlag_Requested | qmGrooveTile::kFlag_Resident), 0u);

    // Frames of the panning camera: the camera moves, the grooves see it
    // and the tiles in the load window around it are read, unpacked and
    // made resident; the hills reach beyond the window, so not all of them.
    const f32 startX = world->GetActiveCamera()->GetPosition().x;
    f32 farthest = 0.0f;
    u32 mostRequested = 0;
    auto settled = [&] { return grooves->GetResidentTileCount() > 0 && grooves->GetPendingReadCount() == 0; };
    for (int frame = 0; frame < 20000 && !(frame >= 60 && settled()); ++frame) {
        world->Update();
        farthest = std::max(farthest, std::fabs(world->GetActiveCamera()->GetPosition().x - startX));
        mostRequested = std::max(mostRequested, TilesWith(*grooves, qmGrooveTile::kFlag_Requested));
        EXPECT_NEAR(grooves->GetView().x, world->GetActiveCamera()->GetPosition().x, 1e-4f);
        Sleep(1);
    }
    ASSERT_TRUE(settled());
    EXPECT_GT(farthest, 0.0f);
    EXPECT_GT(mostRequested, 0u);
    const u32 first = grooves->GetArrivedTileCount();
    EXPECT_LT(grooves->GetResidentTileCount(), tiles);
    EXPECT_EQ(TilesWith(*grooves, qmGrooveTile::kFlag_Resident), grooves->GetResidentTileCount());

    // The camera jumps to the far end of its pan, on the other side of the
    // centre: the window takes in hills it did not hold and they arrive.
    DemoCameraDriver* driver = static_cast<DemoCameraDriver*>(world->GetCameraDriver());
    const f32 settledX = world->GetActiveCamera()->GetPosition().x;
    const f32 quarter = 0.25f * driver->GetFraming().period;
    const f32 target = settledX < driver->GetFraming().centreX ? quarter : 3.0f * quarter;
    driver->Update(*world->GetCamera(), std::fmod(target - driver->GetTime() + 4.0f * quarter, 4.0f * quarter));
    EXPECT_GT(std::fabs(world->GetActiveCamera()->GetPosition().x - settledX), 100.0f);
    for (int frame = 0; frame < 20000 && !(grooves->GetArrivedTileCount() > first && settled()); ++frame) {
        world->Update();
        Sleep(1);
    }
    EXPECT_GT(grooves->GetArrivedTileCount(), first);
    EXPECT_TRUE(settled());
    EXPECT_NEAR(grooves->GetView().x, world->GetActiveCamera()->GetPosition().x, 1e-4f);
    world->Update();  // the frame after the last arrival draws every resident tile
    EXPECT_EQ(grooves->GetInstanceCount(), grooves->GetResidentTileCount());
    EXPECT_GT(env->GetElapsedTime(), 0.0f);
    for (const AssertReport& report : rec.Reports())
        ADD_FAILURE() << report.expression << " " << report.message;

    DeleteWorld();
    EXPECT_EQ(geWorld::GetSingleton(), nullptr);
    EXPECT_EQ(frEnvironment::GetGrooveManager(), nullptr);
}

TEST_F(geWorldTest, MissingLevelIsReportedAndNeverReady)
{
    DebugOutputCapture out;
    AssertRecorder rec;
    geWorld* world = MakeWorld(Description("nolevel:nolevel", "nolevel", "nolevel"));
    EXPECT_EQ(world->GetCameraDriver(), nullptr);  // not a demo level
    EXPECT_FALSE(LoadUntilReady(400));
    EXPECT_NE(out.Text().find("geWorld::ArePaksLoaded(ERROR) The package \"nolevel.pak\" could not be loaded"),
              std::string::npos)
        << out.Text();
    EXPECT_NE(out.Text().find("geEnv::LoadLevelDataFiles(ERROR) The level has no file nolevel:nolevel.lgb"),
              std::string::npos);
    // Reported once, not every frame.
    const std::string text = out.Text();
    EXPECT_EQ(text.find("could not be loaded"), text.rfind("could not be loaded"));
    // The file system reports the missing package and tile stream itself.
    EXPECT_TRUE(rec.Saw("Could not open file \"nolevel.pak\""));
    EXPECT_EQ(rec.Count(), 2u);
}

// A level whose groove files fail their checks: the groove manager reports
// them, and the level goes on without grooves instead of loading forever.
TEST_F(geWorldTest, DamagedGrooveFilesAreReportedAndTheLevelGoesOn)
{
    // One sound groove ("main", DXT1 tiles on 2048-pixel pages) and a tile
    // tree file that claims a tree it does not hold.
    std::vector<u8> set(28 + 52, 0);
    const u32 words[7] = {1, 0, 2048, 32, 64, 64, 2};
    std::memcpy(set.data(), words, sizeof(words));
    std::memcpy(&set[28], "main", 4);
    const u32 dxt1 = 4;
    std::memcpy(&set[28 + 44], &dxt1, 4);
    const std::string tree = std::string("\x01\0\0\0", 4);
    WritePak("badgroove.pak", {{"badgroove:badgroove.lgb", std::string(set.begin(), set.end())},
                               {"badgroove:badgroove.lqb", tree}});
    WriteFile("badgroove.ltb", {});

    DebugOutputCapture out;
    geWorld* world = MakeWorld(Description("badgroove:badgroove", "badgroove", "badgroove"));
    ASSERT_TRUE(LoadUntilReady());
    EXPECT_EQ(world->GetGameEnv()->GetLoadingStage(), geEnv::kStage_Ready);
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    ASSERT_NE(grooves, nullptr);
    EXPECT_TRUE(grooves->HasFailed());
    const std::string text = out.Text();
    EXPECT_NE(text.find("qmGrooveManager::IsReady(ERROR) Tile tree file of 4 bytes cannot hold 1 trees"),
              std::string::npos)
        << text;
    EXPECT_EQ(grooves->GetFailedFile(), qmGrooveManager::kFailed_TileTree);
    const char* goesOn = "geEnv::Poll(ERROR) The groove file badgroove:badgroove.lqb is unusable, the level "
                         "\"badgroove\" goes on without grooves";
    EXPECT_NE(text.find(goesOn), std::string::npos) << text;
    // Reported once; the level updates without its grooves.
    for (int frame = 0; frame < 5; ++frame)
        world->Update();
    EXPECT_EQ(out.Text().find(goesOn), out.Text().rfind(goesOn));
    EXPECT_EQ(out.Text().find("cannot hold"), out.Text().rfind("cannot hold"));
}

TEST_F(geWorldTest, EnvironmentSlotsPackagesAndSingletonAreChecked)
{
    geWorld* world = MakeWorld(Description("groovedemo:groovedemo", "groovedemo", "groovedemo"));
    {
        AssertRecorder rec;
        EXPECT_EQ(world->GetEnv(geWorld::kEnv_Count), nullptr);
        EXPECT_TRUE(rec.Saw("type < kEnv_Count"));
    }
    {
        // A second world is reported and leaves the first the singleton.
        AssertRecorder rec;
        std::vector<u8> desc = Description("other:other", "other", "other");
        geWorld* second = QM_NEW(g_engineHeap) geWorld(desc.data(), nullptr, nullptr);
        EXPECT_TRUE(rec.Saw("s_singleton == NULL"));
        EXPECT_EQ(geWorld::GetSingleton(), world);
        QM_DELETE(second);
        EXPECT_EQ(geWorld::GetSingleton(), world);
    }
    // Package requests: names that do not fit are refused; a repeated
    // request keeps the package through one unload.
    DebugOutputCapture out;
    EXPECT_FALSE(world->RequestPak(std::string(40, 'p').c_str()));
    EXPECT_FALSE(world->RequestPak(""));
    EXPECT_NE(out.Text().find("geWorld::RequestPak(ERROR)"), std::string::npos);
    ASSERT_TRUE(LoadUntilReady());
    EXPECT_TRUE(world->RequestPak("groovedemo.pak"));
    world->UnloadPak("groovedemo.pak");
    EXPECT_TRUE(world->ArePaksLoaded());
    EXPECT_TRUE(qmFileSystemJob::IsPackageLoaded("groovedemo.pak"));
}

TEST(DemoCameraDriver, SweepsATargetThatTheFollowCameraTrailsInsideTheBounds)
{
    EXPECT_EQ(DemoCameraDriver::FindFraming("GrooveDemo"), DemoCameraDriver::FindFraming("groovedemo"));
    EXPECT_EQ(DemoCameraDriver::FindFraming("hubworld"), nullptr);
    EXPECT_EQ(DemoCameraDriver::FindFraming(nullptr), nullptr);

    const DemoCameraDriver::Framing* framing = DemoCameraDriver::FindFraming("groovedemo");
    ASSERT_NE(framing, nullptr);
    frCamera camera;
    camera.Reset();
    camera.SetPitch(0.0f);  // the demo grooves' view angle, as the world sets it
    {
        DemoCameraDriver driver(*framing, camera);
        // The demo's view: its narrow lens, the distance in front of the
        // lane, snapped onto the target at the sweep's middle.
        EXPECT_NEAR(camera.GetFovY(), framing->fovY, 1e-4f);
        EXPECT_NEAR(camera.GetPosition().x, framing->centreX, 1e-4f);
        EXPECT_NEAR(camera.GetPosition().y, framing->centreY, 1e-4f);
        EXPECT_NEAR(camera.GetPosition().z, -framing->distance, 1e-4f);

        // Moving (rightwards first), the camera trails the target; after
        // moveSeconds the target stops and the camera catches up.
        const f32 frame = 1.0f / 60.0f;
        f32 lag = 0.0f;
        for (int i = 0; i < 60 * 4; ++i) {
            driver.Update(camera, frame);
            lag = std::max(lag, driver.GetTargetPosition().x - camera.GetFollowPoint().x);
        }
        EXPECT_GT(lag, 0.2f);
        EXPECT_GT(camera.GetFollowPoint().x, framing->centreX);
        int frames = 0;
        while (!driver.IsStopped() && frames++ < 60 * 10)
            driver.Update(camera, frame);
        ASSERT_TRUE(driver.IsStopped());
        const f32 stoppedAt = driver.GetTargetPosition().x;
        EXPECT_GT(stoppedAt - camera.GetFollowPoint().x, 0.2f);
        for (int i = 0; i < static_cast<int>(framing->stopSeconds * 60.0f) - 1; ++i)
            driver.Update(camera, frame);
        EXPECT_EQ(driver.GetTargetPosition().x, stoppedAt);
        EXPECT_NEAR(camera.GetFollowPoint().x, stoppedAt, 0.05f);
        EXPECT_NEAR(camera.GetFollowPoint().y, framing->centreY, 1e-4f);

        // A jump in time snaps; at the sweep's right end the target is past
        // the bounds, which hold the view half its width at the clamping
        // zoom 0.926 inside (view 1920 pixels wide without a device).
        driver.Update(camera, framing->period * 0.25f - driver.GetTime());
        EXPECT_NEAR(driver.GetTargetPosition().x, framing->centreX + framing->amplitude, 1e-2f);
        EXPECT_NEAR(camera.GetFollowPoint().x, framing->boundsMaxX - 0.926f * 1920.0f * qmCameraBase::kPixelSize / 2.0f,
                    1e-3f);
        EXPECT_LT(driver.GetTime(), framing->period);  // wraps instead of growing
        driver.Update(camera, framing->period);
        EXPECT_LT(driver.GetTime(), framing->period);
    }
    // The bounds are every camera's: the driver takes them with it.
    EXPECT_FALSE(qmCameraBase::AreBoundsEnabled());
}

// The caption from the built global.pak's string table, in the current
// region; a region the table lacks and a table not loaded are reported and
// give nothing.
class DemoCaptionTest : public FileSystemTest {};

TEST_F(DemoCaptionTest, TheCaptionComesFromTheStringTableInTheCurrentRegion)
{
    char text[256];
    {
        DebugOutputCapture out;
        EXPECT_FALSE(DemoCaption::ReadCaption(text, sizeof(text)));
        EXPECT_STREQ(text, "");
        EXPECT_NE(out.Text().find("DemoCaption::ReadCaption(ERROR) The string table \"global:localization.ltb\" is not "
                                  "loaded"),
                  std::string::npos);
    }
    std::filesystem::copy_file(std::filesystem::path(BV_BUILT_DATA_DIR) / "global.pak", m_dir / "global.pak");
    ASSERT_EQ(Load("global.pak"), qmFileSystemJob::ePackageState_Loaded);
    struct Case {
        const char* region;
        const char* starts;  // null: reported, nothing read
    };
    const Case cases[] = {
        {"English", "<font color=FFC040>Brassvale</font> - <wave"},
        {"German", "<font color=FFC040>Brassvale</font> - <wave"},
        {"Klingon", nullptr},
    };
    for (const Case& c : cases) {
        qmEngineText::SetRegion(c.region);
        DebugOutputCapture out;
        EXPECT_EQ(DemoCaption::ReadCaption(text, sizeof(text)), c.starts != nullptr) << c.region;
        if (c.starts) {
            EXPECT_EQ(std::string(text).rfind(c.starts, 0), 0u) << c.region << ": " << text;
            EXPECT_NE(std::string(text).find("</shake>"), std::string::npos) << c.region;
        } else {
            EXPECT_STREQ(text, "") << c.region;
            EXPECT_NE(out.Text().find("(region \"Klingon\")"), std::string::npos) << out.Text();
        }
    }
    // Cut to the buffer.
    qmEngineText::SetRegion("English");
    char small[8];
    EXPECT_TRUE(DemoCaption::ReadCaption(small, sizeof(small)));
    EXPECT_STREQ(small, "<font c");
    qmEngineText::SetRegion(nullptr);
}

}  // namespace
