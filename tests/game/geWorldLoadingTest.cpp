// The game world's loading stages: the wait for a save job and the 2.5 s
// after it, the time limit of every loading wait (a clock the test moves)
// with the fall back to "BlankState", and the level packages a re-entered
// state keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/qmFileSystemJob.h"
#include "framework/qmGameFlow.h"
#include "framework/qmTransitionWorld.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/WorldTestSteps.h"

namespace {

using WorldTestSteps::TestClock;

bool g_saving = false;
bool SaveInProgress() { return g_saving; }
bool g_reload = false;
bool LevelReload() { return g_reload; }

// The world's wait hooks for one test: the test's clock, a 100 ms limit and
// a save job the test runs.
struct WaitHooks {
    WaitHooks()
    {
        g_saving = false;
        geWorld::SetClock(&TestClock::Read);
        geWorld::SetWaitLimitMs(100);
        geWorld::SetSaveInProgressCheck(&SaveInProgress);
    }
    ~WaitHooks()
    {
        geWorld::SetClock(nullptr);
        geWorld::SetWaitLimitMs(0);
        geWorld::SetSaveInProgressCheck(nullptr);
        geWorld::SetWaitForSave(false);
    }
};

geWorld* MakeBareWorld(std::vector<u8>& desc)
{
    desc = WorldTestSteps::Description("wait:wait", "wait", "wait");
    return QM_NEW(g_engineHeap) geWorld(desc.data(), nullptr, nullptr);
}

TEST(geWorldLoading, WaitsForTheSaveJobAndThenExactly2_5Seconds)
{
    WaitHooks hooks;
    WorldTestSteps::FixedFrameTime time(0.25f);
    std::vector<u8> desc;
    {
        // Without a save behind it a world loads its environments at once.
        geWorld* world = MakeBareWorld(desc);
        EXPECT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_Environments);
        WorldTestSteps::DeleteWorld(world);
    }
    geWorld::SetWaitForSave(true);
    geWorld* world = MakeBareWorld(desc);
    EXPECT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_WaitForSave);
    g_saving = true;
    for (int i = 0; i < 30; ++i)
        world->UpdateLoading();  // the clock stands: no time limit
    EXPECT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_WaitForSave);

    g_saving = false;
    world->UpdateLoading();
    EXPECT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_SaveGrace);
    EXPECT_EQ(world->GetLoadingTimer(), 0.0f);
    for (int i = 1; i <= 10; ++i) {
        world->UpdateLoading();
        ASSERT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_SaveGrace) << i;
        EXPECT_FLOAT_EQ(world->GetLoadingTimer(), 0.25f * static_cast<f32>(i));
    }
    EXPECT_TRUE(geWorld::IsWaitForSave());
    world->UpdateLoading();  // past 2.5 s
    EXPECT_EQ(world->GetLoadingStage(), geWorld::kLoadingStage_Environments);
    EXPECT_FALSE(geWorld::IsWaitForSave());

    // No environments: stages 2, 3 and 4 take a call each.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(world->IsReady());
        world->UpdateLoading();
    }
    EXPECT_TRUE(world->IsReady());
    EXPECT_FALSE(world->HasLoadFailed());
    WorldTestSteps::DeleteWorld(world);
}

// Each wait past its limit: reported with what it waited for, and the game
// flow is asked for "BlankState" (at once, or after the running transition).
TEST(geWorldLoading, WaitsPastTheirLimitFallBackToBlankState)
{
    struct Case {
        const char* name;
        bool saving;
        const char* package;  // requested and never loaded (no file system)
        bool inTransition;
        const char* waitedFor;
    };
    const Case cases[] = {
        {"save job", true, nullptr, false, "Waited 100 ms for the save job"},
        {"package", false, "late.pak", false, "Waited 100 ms for the package \"late.pak\""},
        {"package during the transition", false, "late.pak", true, "Waited 100 ms for the package \"late.pak\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitHooks hooks;
        WorldTestSteps::GameFlowStates states({"Level", "BlankState"});
        qmGameFlow& flow = qmGameFlow::GetInstance();
        AssertRecorder rec;
        DebugOutputCapture out;
        geWorld::SetWaitForSave(c.saving);
        g_saving = c.saving;
        std::vector<u8> desc;
        geWorld* world = MakeBareWorld(desc);
        if (c.package)
            world->RequestPak(c.package);
        if (c.inTransition)
            world->ChangeGameState("Level");  // the transition that holds the screen while the world loads
        world->UpdateLoading();
        TestClock::Now() += 99;
        world->UpdateLoading();
        EXPECT_FALSE(world->HasLoadFailed());
        EXPECT_FALSE(world->IsReady());
        TestClock::Now() += 1;
        world->UpdateLoading();
        ASSERT_TRUE(world->HasLoadFailed());
        EXPECT_STREQ(world->GetLoadFailure(), c.waitedFor);
        EXPECT_NE(out.Text().find(std::string("geWorld::UpdateLoading(ERROR) \"wait:wait\": ") + c.waitedFor +
                                  "; going to \"BlankState\""),
                  std::string::npos)
            << out.Text();
        // Ready, so that the transition ends, and inert.
        EXPECT_TRUE(world->IsReady());
        world->Update();
        EXPECT_EQ(world->GetPlayTime(), 0.0f);
        ASSERT_TRUE(flow.IsTransitioning());
        if (c.inTransition) {
            EXPECT_EQ(flow.GetNextGameState(), 0);
            EXPECT_EQ(flow.GetTransitionWorld()->GetPendingState(), 1);
        } else {
            EXPECT_EQ(flow.GetNextGameState(), 1);
        }
        // Reported once.
        world->UpdateLoading();
        const std::string text = out.Text();
        EXPECT_EQ(text.find("going to"), text.rfind("going to"));
        WorldTestSteps::DeleteWorld(world);
    }
}

TEST(geWorldLoading, WithoutABlankStateTheFailureIsStillReported)
{
    WaitHooks hooks;
    DebugOutputCapture out;
    geWorld::SetWaitForSave(true);
    g_saving = true;
    std::vector<u8> desc;
    geWorld* world = MakeBareWorld(desc);
    world->UpdateLoading();
    TestClock::Now() += 100;
    world->UpdateLoading();
    EXPECT_TRUE(world->HasLoadFailed());
    EXPECT_NE(out.Text().find("geWorld::UpdateLoading(ERROR) There is no game state \"BlankState\""),
              std::string::npos)
        << out.Text();
    WorldTestSteps::DeleteWorld(world);
}

class geWorldLoadingFilesTest : public FileSystemTest {
protected:
    void TearDown() override
    {
        for (geWorld*& world : m_worlds)
            WorldTestSteps::DeleteWorld(world);
        geWorld::SetLevelReloadQuery(nullptr);
        geEnv::SetClock(nullptr);
        geEnv::SetWaitLimitMs(0);
        g_reload = false;
        FileSystemTest::TearDown();
    }
    geWorld* MakeWorld()
    {
        m_desc = WorldTestSteps::Description("keep:keep", "keep", "keep");
        return QM_NEW(g_engineHeap) geWorld(m_desc.data(), nullptr, nullptr);
    }
    // Polls until the package is (or is no longer) loaded, within a bound.
    static bool WaitLoaded(const char* name, bool loaded)
    {
        for (int i = 0; i < 5000; ++i) {
            if (qmFileSystemJob::IsPackageLoaded(name) == loaded)
                return true;
            Sleep(1);
        }
        return false;
    }

    std::vector<u8> m_desc;
    geWorld* m_worlds[2] = {};
};

TEST_F(geWorldLoadingFilesTest, ReenteringAStateKeepsTheLevelPackages)
{
    WritePak("keep.pak", {{"keep:a.txt", "a"}});
    WritePak("other.pak", {{"other:b.txt", "b"}});
    WorldTestSteps::GameFlowStates states({"Level", "Hub"});

    // A level restart: the package stays for the next world of the state.
    geWorld*& first = m_worlds[0];
    first = MakeWorld();
    ASSERT_TRUE(first->RequestPak("keep.pak"));
    ASSERT_TRUE(first->RequestPak("other.pak"));
    ASSERT_TRUE(WaitLoaded("keep.pak", true) && WaitLoaded("other.pak", true));
    WorldTestSteps::GameFlowStates::SetStates(0, 0);
    WorldTestSteps::DeleteWorld(first);
    EXPECT_EQ(geWorld::GetKeptPakCount(), 2u);
    Sync();
    EXPECT_TRUE(qmFileSystemJob::IsPackageLoaded("keep.pak"));

    // The next world takes over what it asks for; the rest goes with it.
    geWorld*& second = m_worlds[1];
    second = MakeWorld();
    ASSERT_TRUE(second->RequestPak("keep.pak"));
    EXPECT_EQ(geWorld::GetKeptPakCount(), 1u);
    EXPECT_TRUE(second->ArePaksLoaded());
    WorldTestSteps::GameFlowStates::SetStates(0, 1);  // leaving for the hub
    WorldTestSteps::DeleteWorld(second);
    EXPECT_EQ(geWorld::GetKeptPakCount(), 0u);
    EXPECT_TRUE(WaitLoaded("keep.pak", false));
    EXPECT_TRUE(WaitLoaded("other.pak", false));

    // With the level-reload flag a restart unloads too.
    geWorld::SetLevelReloadQuery(&LevelReload);
    g_reload = true;
    first = MakeWorld();
    ASSERT_TRUE(first->RequestPak("keep.pak"));
    ASSERT_TRUE(WaitLoaded("keep.pak", true));
    WorldTestSteps::GameFlowStates::SetStates(0, 0);
    WorldTestSteps::DeleteWorld(first);
    EXPECT_EQ(geWorld::GetKeptPakCount(), 0u);
    EXPECT_TRUE(WaitLoaded("keep.pak", false));
}

// The game environment gives up on its own wait: the world reports what it
// waited for and falls back.
TEST_F(geWorldLoadingFilesTest, AnEnvironmentThatGivesUpSendsTheWorldToBlankState)
{
    WorldTestSteps::GameFlowStates states({"BlankState"});
    geEnv::SetClock(&TestClock::Read);
    geEnv::SetWaitLimitMs(50);
    AssertRecorder rec;
    DebugOutputCapture out;
    geWorld*& world = m_worlds[0];
    m_desc = WorldTestSteps::Description("nolevel:nolevel", "nolevel", "nolevel");
    world = QM_NEW(g_engineHeap) geWorld(m_desc.data(), nullptr, nullptr);
    world->Init();
    for (int frame = 0; frame < 4000 && !world->HasLoadFailed(); ++frame) {
        world->UpdateLoading();
        TestClock::Now() += 1;
        Sleep(1);
    }
    ASSERT_TRUE(world->HasLoadFailed()) << out.Text();
    EXPECT_EQ(std::string(world->GetLoadFailure()).rfind("The game environment gave up: ", 0), 0u)
        << world->GetLoadFailure();
    EXPECT_NE(out.Text().find("; going to \"BlankState\""), std::string::npos);
    EXPECT_EQ(qmGameFlow::GetInstance().GetNextGameState(), 0);
    EXPECT_TRUE(world->IsReady());
}

}  // namespace
