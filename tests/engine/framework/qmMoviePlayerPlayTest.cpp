// The movie player over a loaded package and a render device: the demo clip
// plays into Y, U and V textures, its soundtrack on a channel; stalls show
// only the last due frame; a second Play replaces the first through the
// release list; missing or damaged files are reported.
#include <gtest/gtest.h>

#include <fmod/fmod.hpp>

#include <memory>
#include <string>
#include <vector>

#include "framework/qmMoviePlayer.h"
#include "render/qmRenderObjectMovie.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "support/AssertRecorder.h"
#include "support/DemoMoviePackage.h"
#include "support/FileSystemTestFixture.h"
#include "support/RenderTestWindow.h"

namespace {

class MoviePlayTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(m_window, m_device));
        // demo: the clip and its soundtrack; silent: the clip alone; bad: a
        // clip whose signature is damaged.
        std::vector<std::pair<std::string, std::string>> files = DemoMovieFiles("movies", "demo");
        const std::string ivf = files[0].second, mp3 = files[1].second;
        std::string badIvf = ivf;
        badIvf[0] = 'X';
        files.push_back({"movies:silent.ivf", ivf});
        files.push_back({"movies:bad.ivf", badIvf});
        files.push_back({"movies:bad.mp3", mp3});
        WritePak("movies.pak", files);
        ASSERT_EQ(Load("movies.pak"), qmFileSystemJob::ePackageState_Loaded);
        m_player = std::make_unique<qmMoviePlayer>();
    }
    void TearDown() override
    {
        qmRenderObjectMovie* last = m_player ? m_player->GetRenderObject() : nullptr;
        m_player.reset();
        if (last)
            ExpectReleased(last);
        RunReleaseList();
        m_device.reset();
        FileSystemTest::TearDown();
    }
    // A picture the player let go: flagged, out of its pass and on the
    // release list at once (no later pack of the pass is needed), deleted by
    // the next RunReleaseList.
    void ExpectReleased(qmRenderObjectMovie* object)
    {
        EXPECT_TRUE(object->m_release);
        EXPECT_FALSE(m_pass.IsMember(object));
    }

    RenderTestWindow m_window;
    std::unique_ptr<qmRenderDevice> m_device;
    qmRenderPass m_pass;
    std::unique_ptr<qmMoviePlayer> m_player;
};

TEST_F(MoviePlayTest, TheDemoClipPlaysIntoPlaneTexturesWithItsSoundtrack)
{
    m_player->SetDepth(3.0f);
    m_player->Play("movies:demo", &m_pass);
    qmRenderObjectMovie* object = m_player->GetRenderObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(m_pass.IsMember(object));
    EXPECT_EQ(object->GetPosition().z, 3.0f);
    EXPECT_FALSE(m_player->IsFinished());
    bool playing = false;
    ASSERT_NE(m_player->GetChannel(), nullptr);
    EXPECT_EQ(m_player->GetChannel()->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    // t = 0: frame 0 (stamp 0) and frame 1 (due 1/30 s) are both shown.
    m_player->Update(1.0f / 60.0f);
    EXPECT_EQ(m_player->GetFramesShown(), 2u);
    // The planes are as wide as the decoder's buffer (its rows, borders
    // included) and as high as the picture; the shader shows the picture's
    // part of each row: 320 / buffer width.
    const char* names[3] = {"qmMoviePlayer Y", "qmMoviePlayer U", "qmMoviePlayer V"};
    ASSERT_NE(object->m_textures[0], nullptr);
    const u32 bufferWidth = object->m_textures[0]->GetWidth();
    EXPECT_GE(bufferWidth, 320u);
    const u32 sizes[3][2] = {{bufferWidth, 180}, {(bufferWidth + 1) / 2, 90}, {(bufferWidth + 1) / 2, 90}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(object->m_textures[i], nullptr);
        EXPECT_STREQ(object->m_textures[i]->GetDebugName(), names[i]);
        EXPECT_EQ(object->m_textures[i]->GetWidth(), sizes[i][0]);
        EXPECT_EQ(object->m_textures[i]->GetHeight(), sizes[i][1]);
        EXPECT_EQ(object->m_textures[i]->GetPixelFormat(), static_cast<u32>(QM_BYTE));
    }
    EXPECT_EQ(object->m_textureScaleX, 320.0f / static_cast<f32>(bufferWidth));
    RunReleaseList();

    // A stall of a second: some thirty frames are due, only the last shows.
    m_player->Update(1.0f);
    m_player->Update(0.0f);
    EXPECT_EQ(m_player->GetFramesShown(), 3u);
    EXPECT_EQ(m_player->GetTimeline().clock, 1.0f + 1.0f / 60.0f);
    RunReleaseList();

    // To the end (75 frames, 2.5 s): finished, and the picture stays.
    for (int i = 0; i < 40 && !m_player->IsFinished(); ++i)
        m_player->Update(0.05f);
    EXPECT_TRUE(m_player->IsFinished());
    EXPECT_EQ(m_player->GetRenderObject(), object);
    EXPECT_TRUE(m_pass.IsMember(object));
    RunReleaseList();
}

TEST_F(MoviePlayTest, PlayingAgainReplacesTheMovieThroughTheReleaseList)
{
    m_player->Play("movies:demo", &m_pass);
    m_player->Update(0.1f);
    qmRenderObjectMovie* first = m_player->GetRenderObject();
    FMOD::Channel* firstChannel = m_player->GetChannel();
    ASSERT_TRUE(first && firstChannel);

    m_player->Play("movies:demo", &m_pass);
    qmRenderObjectMovie* second = m_player->GetRenderObject();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    ExpectReleased(first);
    EXPECT_FALSE(second->m_release);
    EXPECT_EQ(m_pass.GetNumRenderObjects(), 1u);
    // The old soundtrack was stopped and released: its handle is dead.
    bool playing = true;
    EXPECT_EQ(firstChannel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    EXPECT_FALSE(m_player->IsFinished());
    EXPECT_EQ(m_player->GetTimeline().clock, 0.0f);

    RunReleaseList();  // deletes the old object and its textures

    // Stopped with no pack of the pass to follow (as in the last frames of
    // the program): the picture still leaves and is deleted.
    m_player->Stop();
    EXPECT_TRUE(m_player->IsFinished());
    EXPECT_EQ(m_player->GetRenderObject(), nullptr);
    ExpectReleased(second);
    EXPECT_EQ(m_pass.GetNumRenderObjects(), 0u);
    RunReleaseList();
}

TEST_F(MoviePlayTest, MissingAndDamagedFilesAreReported)
{
    {
        // No soundtrack: reported, the picture plays on.
        AssertRecorder reports;
        m_player->Play("movies:silent", &m_pass);
        EXPECT_TRUE(reports.Saw("movies:silent.mp3 is not loaded"));
        EXPECT_EQ(m_player->GetChannel(), nullptr);
        EXPECT_FALSE(m_player->IsFinished());
        m_player->Update(0.0f);
        EXPECT_EQ(m_player->GetFramesShown(), 2u);
    }
    struct Case {
        const char* path;
        const char* report;
    };
    const Case cases[] = {
        {"movies:bad", "Data does not appear to be a valid IVF file."},
        {"movies:absent", "movies:absent.ivf is not loaded"},
    };
    for (const Case& c : cases) {
        qmRenderObjectMovie* previous = m_player->GetRenderObject();
        AssertRecorder reports;
        m_player->Play(c.path, &m_pass);
        EXPECT_TRUE(reports.Saw(c.report)) << c.path;
        EXPECT_TRUE(m_player->IsFinished()) << c.path;
        EXPECT_EQ(m_player->GetChannel(), nullptr) << c.path;
        m_player->Update(1.0f);
        EXPECT_EQ(m_player->GetFramesShown(), 0u) << c.path;
        if (previous)
            ExpectReleased(previous);
    }
    RunReleaseList();
}

}  // namespace
