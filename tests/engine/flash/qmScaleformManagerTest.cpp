// The engine's movies: made from package files, their calls queued until the
// manager's tick, pause and resume, and movie files that fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash/qmScaleformManager.h"
#include "flash/qmScaleformMovie.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"

namespace {

// A movie that reports every call and every tick to the game.
const char* const kRecordingMovie = R"(
function startCinematic(speed) external("start", speed) end
function skipCurrentFrame() external("skip") end
function onEnterFrame(dt) external("tick", dt) end
)";

// This points at the running test's vector only between SetUp and TearDown. Outside that window
// RecordMovieCall drops entries.
std::vector<std::string>* g_movieCalls = nullptr;

// Each call becomes "method arg…", with every argument formatted by %g. An Int is first converted
// to double and any other value is read from n, so Int 3 gives "start 3" and a tick of 0.5 gives
// "tick 0.5".
void RecordMovieCall(void*, qmScaleformMovie*, const char* method, const gfx::Value* args, u32 count)
{
    std::string entry = method;
    for (u32 i = 0; i < count; ++i) {
        char number[32];
        std::snprintf(number, sizeof(number), " %g",
                      args[i].type == gfx::ValueType::Int ? static_cast<double>(args[i].i) : args[i].n);
        entry += number;
    }
    if (g_movieCalls)
        g_movieCalls->push_back(entry);
}

// Before each test the fixture loads clip.pak. It holds a movie that reports its calls and one
// whose text ("function (") does not parse.
class ScaleformManagerTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        WritePak("clip.pak", {{"clip:clip.gfx", kRecordingMovie}, {"clip:broken.gfx", "function ("}});
        ASSERT_EQ(Load("clip.pak"), qmFileSystemJob::ePackageState_Loaded);
        // The recorder is attached only after the package has loaded. TearDown detaches it before
        // the base fixture shuts down.
        g_movieCalls = &m_calls;
    }
    void TearDown() override
    {
        g_movieCalls = nullptr;
        FileSystemTest::TearDown();
    }
    std::vector<std::string> m_calls;
};

}  // namespace

TEST_F(ScaleformManagerTest, CallsWaitForTheTickAndRunInOrderBeforeTheMovieAdvances)
{
    qmScaleformMovie* movie = qmScaleformManager::CreateMovie("clip:clip.gfx", nullptr);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(qmScaleformManager::GetMovieCount(), 1u);
    movie->SetExternalListener(&RecordMovieCall, nullptr);
    const gfx::Value speed = gfx::Value::Int(3);
    // Invoke only queues the call, so nothing is recorded and two calls are pending until the next
    // Tick.
    movie->Invoke("startCinematic", &speed, 1);
    movie->Invoke("skipCurrentFrame", nullptr, 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(movie->GetPendingInvokeCount(), 2u);

    // The tick first runs the queued calls in posting order and then advances the movie. That is
    // why onEnterFrame's "tick 0.5" comes last.
    qmScaleformManager::Tick(0.5f);
    const std::vector<std::string> first = {"start 3", "skip", "tick 0.5"};
    EXPECT_EQ(m_calls, first);
    EXPECT_EQ(movie->GetPendingInvokeCount(), 0u);

    // Paused: queued calls still run, the timeline holds.
    m_calls.clear();
    // While paused, queued calls still run at the tick but onEnterFrame is not called, so "skip"
    // appears with no tick entry.
    qmScaleformManager::PauseAll();
    EXPECT_TRUE(movie->IsPaused());
    movie->Invoke("skipCurrentFrame", nullptr, 0);
    qmScaleformManager::Tick(0.25f);
    EXPECT_EQ(m_calls, std::vector<std::string>{"skip"});
    qmScaleformManager::ResumeAll();
    qmScaleformManager::Tick(0.25f);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"skip", "tick 0.25"}));

    movie->SetVisible(true);
    EXPECT_TRUE(movie->IsVisible());
    EXPECT_NE(movie->GetVisibleChangeTicks(), 0u);
    // Deleting the movie removes it from the manager, so the following Tick has no movie to call.
    QM_DELETE(movie);
    EXPECT_EQ(qmScaleformManager::GetMovieCount(), 0u);
    qmScaleformManager::Tick(0.5f);  // nothing left to tick
}

TEST_F(ScaleformManagerTest, MovieFilesThatFailGiveNoMovieAndAReport)
{
    struct Case {
        const char* file;
        bool resetting;
        const char* report;
    };
    const Case cases[] = {
        {"clip:missing.gfx", false, "Loading movie failed: clip:missing.gfx\n"},
        {"clip:broken.gfx", false, "Loading movie failed: clip:broken.gfx\n"},
        {"clip:clip.gfx", true, "[SCALEFORM] Attempted to create scaleform movie while resetting the manager.\n"},
    };
    for (const Case& c : cases) {
        DebugOutputCapture output;
        // Resetting is cleared right after each attempt, so a failing case cannot leave the
        // manager resetting for the cases after it.
        qmScaleformManager::SetResetting(c.resetting);
        EXPECT_EQ(qmScaleformManager::CreateMovie(c.file, nullptr), nullptr) << c.file;
        qmScaleformManager::SetResetting(false);
        EXPECT_NE(output.Text().find(c.report), std::string::npos) << c.file << ": " << output.Text();
        EXPECT_EQ(qmScaleformManager::GetMovieCount(), 0u) << c.file;
    }
}
