// The demo's movie state: its world loads the movie's package, puts a movie
// player on an entity of its environment and plays the clip with its
// soundtrack in the "Menu" pass, again when it ends; a package that never
// arrives is reported after the load limit instead of waiting for ever.
#include <gtest/gtest.h>

#include <fmod/fmod.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/qmEntity.h"
#include "framework/qmEnvironment.h"
#include "framework/qmMoviePlayer.h"
#include "game/DemoMovieWorld.h"
#include "memory/qmMemory.h"
#include "render/qmRenderObjectMovie.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "support/AssertRecorder.h"
#include "support/DemoMoviePackage.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

namespace {

class DemoMovieWorldTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        WritePak("movies.pak", DemoMovieFiles("movies", "demo"));
    }
    void TearDown() override
    {
        DeleteWorld();
        RunReleaseList();
        m_device.reset();
        FileSystemTest::TearDown();
    }
    DemoMovieWorld* MakeWorld(const char* movie)
    {
        std::memset(m_desc, 0, sizeof(m_desc));
        std::strncpy(m_desc, movie, sizeof(m_desc) - 1);
        m_world = QM_NEW(g_engineHeap) DemoMovieWorld(m_desc, nullptr, nullptr);
        m_world->Init();
        return m_world;
    }
    void DeleteWorld()
    {
        if (!m_world)
            return;
        qmRenderObjectMovie* object = m_world->GetPlayer() ? m_world->GetPlayer()->GetRenderObject() : nullptr;
        QM_DELETE(m_world);
        m_world = nullptr;
        // The player's picture left its pass with it (no pack follows), for
        // the release list to delete.
        if (object) {
            EXPECT_FALSE(qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu)->IsMember(object));
        }
    }
    bool LoadUntilReady(int maxFrames)
    {
        for (int frame = 0; frame < maxFrames && !m_world->IsReady(); ++frame) {
            m_world->UpdateLoading();
            Sleep(1);
        }
        return m_world->IsReady();
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    char m_desc[qmWorld::kDescPartSize] = {};
    DemoMovieWorld* m_world = nullptr;
};

TEST_F(DemoMovieWorldTest, PlaysTheClipWithItsSoundtrackOnAnEntityAndAgainAtItsEnd)
{
    DemoMovieWorld* world = MakeWorld("movies:demo");
    qmMoviePlayer* player = world->GetPlayer();
    ASSERT_NE(player, nullptr);
    // The player is a component of an entity of the world's environment.
    qmEnvironment* environment = world->GetFirstEnvironment();
    ASSERT_NE(environment, nullptr);
    qmEntity* owner = static_cast<qmEntity*>(player->GetOwner());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(qmComponent::FindSiblingComponent<qmMoviePlayer>(player), player);
    EXPECT_EQ(owner->GetEnvironment(), environment);

    ASSERT_TRUE(LoadUntilReady(20000));
    world->Update();
    EXPECT_EQ(world->GetTimesStarted(), 1u);
    ASSERT_NE(player->GetRenderObject(), nullptr);
    EXPECT_TRUE(qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu)->IsMember(player->GetRenderObject()));
    bool playing = false;
    ASSERT_NE(player->GetChannel(), nullptr);
    EXPECT_EQ(player->GetChannel()->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    EXPECT_GT(player->GetFramesShown(), 0u);

    // 2.5 s of world frames at 1/60 s: the clip ends and starts over.
    qmRenderObjectMovie* first = player->GetRenderObject();
    for (int frame = 0; frame < 200 && world->GetTimesStarted() < 2; ++frame) {
        world->Update();
        RunReleaseList();
    }
    EXPECT_EQ(world->GetTimesStarted(), 2u);
    ASSERT_NE(player->GetRenderObject(), first);
    // The first picture left its pass at the restart (and the release list
    // deleted it); the second took its place.
    EXPECT_TRUE(qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu)->IsMember(player->GetRenderObject()));
    EXPECT_EQ(qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu)->GetNumRenderObjects(), 1u);
}

TEST_F(DemoMovieWorldTest, AMissingPackageEndsTheWaitWithoutTheMovie)
{
    AssertRecorder reports;
    DemoMovieWorld* world = MakeWorld("nowhere:demo");
    ASSERT_TRUE(LoadUntilReady(20000));
    world->Update();
    EXPECT_EQ(world->GetTimesStarted(), 0u);
    EXPECT_EQ(world->GetPlayer()->GetRenderObject(), nullptr);
}

TEST_F(DemoMovieWorldTest, APackageThatNeverArrivesIsReportedAfterTheLoadLimit)
{
    // Without the file system job the request is never answered.
    StopJob();
    AssertRecorder reports;
    DemoMovieWorld* world = MakeWorld("movies:demo");
    // One loading update a default frame (1/60 s): ready only once the limit
    // has passed, and then the movie is not tried.
    const int limitFrames = static_cast<int>(DemoMovieWorld::kLoadLimitSeconds * 60.0f);
    for (int frame = 0; frame < limitFrames - 5; ++frame)
        world->UpdateLoading();
    EXPECT_FALSE(world->IsReady());
    for (int frame = 0; frame < 10; ++frame)
        world->UpdateLoading();
    EXPECT_TRUE(world->IsReady());
    EXPECT_TRUE(reports.Saw("DemoMovieWorld::UpdateLoading(ERROR) movies.pak did not load within 10 s"));
    world->Update();
    EXPECT_EQ(world->GetTimesStarted(), 0u);
}

}  // namespace
