// The engine's own worlds: the quit screen's wait, the dev boot world's
// steps, the flash world's movie from start to end, the blank world's glow
// and the mesh viewer's cycling under its orbiting light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/qmConsole.h"
#include "flash/qmScaleformManager.h"
#include "flash/qmScaleformMovie.h"
#include "framework/envTestWorld.h"
#include "framework/qmBlankWorld.h"
#include "framework/qmDevBootWorld.h"
#include "framework/qmFlashWorld.h"
#include "framework/qmGameFlow.h"
#include "framework/qmQuitScreen.h"
#include "framework/qmStdWorld.h"
#include "gsb/GsbWriter.h"
#include "input/qmInput.h"
#include "memory/qmMemory.h"
#include "profile/qmProfileManager.h"
#include "render/qmRenderLight.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "win32/Keys.h"

namespace {

// ---------------------------------------------------------------- a state table

struct EngineWorldsState {
    // One row of the state table: the state's name, its world type, the index of its follow-up
    // state (-1 in the rows that name none) and the asset name copied into the state's 64-byte
    // description.
    const char* name;
    u16 type;
    s32 next;
    const char* asset;
};

// The single factory every world type points at, so the flow can build each state without making
// any of the worlds these tests construct themselves.
const qmWorldCreator<qmWorld> s_engineWorldsPlainCreator;

// A game flow over a table of the states, every world type made as a plain
// world (the worlds under test are made by the tests themselves), with the
// first state current.
class EngineWorldsFlow {
public:
    // Builds the binary table with BuildGsb, loads the flow from it and asks for state 0; a failed
    // build or load is an expectation failure, so the test goes on and reports it.
    explicit EngineWorldsFlow(const std::vector<EngineWorldsState>& rows)
    {
        qmMemory::Init();
        std::vector<bvtools::GsbState> states;
        for (const EngineWorldsState& row : rows) {
            bvtools::GsbState state;
            state.name = row.name;
            state.worldType = row.type;
            state.next = row.next;
            // The description is zero-filled to 64 bytes before the asset name is copied in, so
            // the name stays terminated only while it is shorter than 64 characters.
            state.description.assign(64, 0);
            std::memcpy(state.description.data(), row.asset, std::strlen(row.asset));
            states.push_back(state);
        }
        std::string error;
        EXPECT_TRUE(bvtools::BuildGsb(states, &m_table, &error)) << error;
        // One slot per world type, indexed by the row's type, and every slot gets the same plain
        // creator.
        for (auto& entry : m_factories)
            entry = &s_engineWorldsPlainCreator;
        EXPECT_TRUE(m_flow.InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()), m_factories));
        m_flow.InitTransitions(nullptr);
        // ChangeGameState only starts the switch; the loop below counts it down with Update,
        // stopping once the countdown reaches zero or after eight updates.
        m_flow.ChangeGameState(0, nullptr, nullptr, nullptr);
        for (int i = 0; i < 8 && m_flow.GetSwitchCountdown() != 0; ++i)
            m_flow.Update();
    }
    // Shutting the flow down here keeps each test's flow from outliving it.
    ~EngineWorldsFlow() { m_flow.Shutdown(); }

    qmGameFlow m_flow;
    std::vector<u8> m_table;
    const qmWorldFactory* m_factories[GAMESTATETYPE_COUNT];
};

// A description buffer holding an asset name (the world part is 64 bytes).
std::vector<u8> EngineWorldsDesc(const char* asset)
{
    // The same zero-padded 64-byte layout the rows use, so a world constructed directly reads the
    // same description its state carries.
    std::vector<u8> desc(64, 0);
    std::memcpy(desc.data(), asset, std::strlen(asset));
    return desc;
}

// A fixed frame time for the worlds while a test runs.
f32 s_engineWorldsStep = 0.5f;
// The frame-time source the scope below installs: every world update reads the one global step.
f32 EngineWorldsFrameTime() { return s_engineWorldsStep; }

// Scopes do not nest: there is one global step, and the destructor installs nullptr rather than
// any earlier source.
class EngineWorldsFrameTimeScope {
public:
    explicit EngineWorldsFrameTimeScope(f32 step)
    {
        s_engineWorldsStep = step;
        qmWorld::SetFrameTimeSource(&EngineWorldsFrameTime);
    }
    ~EngineWorldsFrameTimeScope() { qmWorld::SetFrameTimeSource(nullptr); }
};

}  // namespace

// ---------------------------------------------------------------- qmQuitScreen

TEST(QuitScreen, QuitsAtOnceOrWhenTheSaveEndsOrAfterFiveSeconds)
{
    struct Case {
        bool profileBusy;
        f32 seconds;
        bool quits;
    };
    // While the profile is idle, quitting is immediate at any time; while it is busy the screen
    // waits until five seconds, so 4.99 s stays and 5.0 s quits.
    const Case cases[] = {
        {false, 0.0f, true},  {false, 100.0f, true}, {true, 0.0f, false},
        {true, 4.99f, false}, {true, 5.0f, true},    {true, 12.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qmQuitScreen::ShouldQuit(c.profileBusy, c.seconds), c.quits) << c.profileBusy << " " << c.seconds;
}

namespace {
int s_quitRequests = 0;
// Counts each call of the quit handler and always returns true.
bool RecordQuit()
{
    ++s_quitRequests;
    return true;
}
}  // namespace

TEST(QuitScreen, WithNothingToSaveItQuitsOnItsFirstUpdateAndOnlyOnce)
{
    qmMemory::Init();
    // The first-update quit is only expected while no save is running, so a busy profile would
    // make the rest meaningless.
    ASSERT_FALSE(qmProfileManager::IsBusy());
    s_quitRequests = 0;
    qmQuitScreen::SetQuitHandler(&RecordQuit);
    {
        qmQuitScreen screen(nullptr, nullptr, nullptr);
        EXPECT_FALSE(screen.HasQuit());
        screen.Update();
        EXPECT_TRUE(screen.HasQuit());
        EXPECT_EQ(s_quitRequests, 1);
        // Further updates must not ask to quit again: the count stays at one.
        screen.Update();
        screen.Update();
        EXPECT_EQ(s_quitRequests, 1);
    }
    qmQuitScreen::SetQuitHandler(nullptr);
    // Without a job pool the default handler reports instead.
    DebugOutputCapture output;
    // Made after the capture starts, so its report lands in the captured text.
    qmQuitScreen screen(nullptr, nullptr, nullptr);
    screen.Update();
    EXPECT_NE(output.Text().find("qmQuitScreen::Update(ERROR)"), std::string::npos) << output.Text();
}

// ---------------------------------------------------------------- qmDevBootWorld

namespace {

// Each boot call's startLoading argument, in order.
std::vector<bool> s_bootCalls;
// How many calls after the start one are still reported as not loaded.
int s_bootUntilLoaded = 0;

// A start call returns false; each later call decrements the counter and returns true once it
// reaches zero. With 3, the third call after the start is the loaded one.
bool RecordBoot(bool startLoading)
{
    s_bootCalls.push_back(startLoading);
    if (startLoading)
        return false;
    return --s_bootUntilLoaded <= 0;
}

class DevBootWorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        // The boot world reports a missing profile, and the expected steps below assume that
        // report, so a process that already holds a profile skips the test.
        if (qmProfileManager::GetProfile())
            GTEST_SKIP() << "a profile exists in this process";
        // The controllers' button file is in no package here: their reports
        // are recorded, not printed.
        m_inputAsserts = std::make_unique<AssertRecorder>();
        // Made after the recorder, so the controllers' reports are caught from the start.
        m_input = std::make_unique<qmInput>();
        s_bootCalls.clear();
    }
    void TearDown() override
    {
        // The callback and target are static; clearing them keeps them out of the next test. The
        // input then goes before the recorder that catches its reports.
        qmDevBootWorld::SetBootCallback(nullptr);
        qmDevBootWorld::SetBootTargetState(nullptr);
        m_input.reset();
        m_inputAsserts.reset();
    }
    std::unique_ptr<AssertRecorder> m_inputAsserts;
    std::unique_ptr<qmInput> m_input;
};

}  // namespace

TEST_F(DevBootWorldTest, StepsThroughLoadingAndChangesToItsTargetWithFades)
{
    // The target "level" matches the third row "Level" regardless of case, so the change goes to
    // index 2 rather than the follow-up.
    EngineWorldsFlow flow({{"Dev Init", GAMESTATETYPE_QMDEVBOOTWORLD, 2, ""},
                           {"BlankState", GAMESTATETYPE_QMBLANKWORLD, -1, ""},
                           {"Level", GAMESTATETYPE_GEWORLD, -1, ""}});
    qmDevBootWorld::SetBootCallback(&RecordBoot);
    qmDevBootWorld::SetBootTargetState("level");  // letter case ignored
    // With 3 the callback reports loaded on update 4, after one start call and three checks.
    s_bootUntilLoaded = 3;
    DebugOutputCapture output;
    // Constructed after the capture starts, so the missing-profile report on update 1 is caught.
    qmDevBootWorld world(nullptr, nullptr, &flow.m_flow);
    // Update by update: (step after it, boot calls so far).
    struct Expected {
        s32 step;
        std::vector<bool> calls;
    };
    const Expected expected[] = {
        {1, {true}},                      // no profile: reported, loading starts
        {1, {true, false}},               // not loaded yet
        {1, {true, false, false}},
        {2, {true, false, false, false}},  // loaded
        {3, {true, false, false, false}},  // changes state
        {3, {true, false, false, false}},  // and rests
    };
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        world.Update();
        EXPECT_EQ(world.GetBootStep(), expected[i].step) << "update " << i + 1;
        EXPECT_EQ(s_bootCalls, expected[i].calls) << "update " << i + 1;
    }
    EXPECT_NE(output.Text().find("qmDevBootWorld::Update(ERROR) There is no profile"), std::string::npos);
    // Index 2 is the target row, and the change is made with fades, so the flow is still
    // transitioning after the last update.
    EXPECT_EQ(flow.m_flow.GetNextGameState(), 2);
    EXPECT_TRUE(flow.m_flow.IsTransitioning());
}

TEST_F(DevBootWorldTest, WaitsForAPendingSwitchAndGoesToTheBlankStateDirectly)
{
    // No target is set, so the row's follow-up, state 1, is where the world goes.
    EngineWorldsFlow flow({{"Dev Init", GAMESTATETYPE_QMDEVBOOTWORLD, 1, ""},
                           {"BlankState", GAMESTATETYPE_QMBLANKWORLD, -1, ""},
                           {"Other", GAMESTATETYPE_QMBLANKWORLD, -1, ""}});
    // No callback and no target: nothing is called and the follow-up state is
    // the target.
    qmDevBootWorld world(nullptr, nullptr, &flow.m_flow);
    world.Update();
    world.Update();
    // Two updates reach step 2 without any boot callback, since none is installed.
    EXPECT_EQ(world.GetBootStep(), 2);
    // A pending next state makes the world wait: two more updates leave it at step 2.
    flow.m_flow.SetNextGameState(2);
    world.Update();
    world.Update();
    EXPECT_EQ(world.GetBootStep(), 2);
    // Clearing the pending state lets the next update make the change.
    flow.m_flow.SetNextGameState(QM_GAMESTATE_END);
    world.Update();
    EXPECT_EQ(world.GetBootStep(), 3);
    EXPECT_TRUE(s_bootCalls.empty());
    // Without fades the state is applied at once.
    EXPECT_EQ(flow.m_flow.GetCurrentGameState(), 1);
    EXPECT_FALSE(flow.m_flow.IsTransitioning());
}

TEST_F(DevBootWorldTest, AMissingTargetIsReportedOnceAndTheWorldStays)
{
    // A single row with no follow-up, so only the named target could be chosen, and it names no
    // row.
    EngineWorldsFlow flow({{"Dev Init", GAMESTATETYPE_QMDEVBOOTWORLD, -1, ""}});
    qmDevBootWorld::SetBootTargetState("Nowhere");
    DebugOutputCapture output;
    qmDevBootWorld world(nullptr, nullptr, &flow.m_flow);
    for (int i = 0; i < 6; ++i)
        world.Update();
    // Six updates leave the world at step 2: it neither moves on nor changes state.
    EXPECT_EQ(world.GetBootStep(), 2);
    const std::string text = output.Text();
    const std::string report = "qmDevBootWorld::Update(ERROR) There is no boot target state (\"Nowhere\")";
    ASSERT_NE(text.find(report), std::string::npos) << text;
    // The second search starts one past the first match, so any later repeat of the report fails.
    EXPECT_EQ(text.find(report, text.find(report) + 1), std::string::npos) << "reported more than once";
    // The flow stays on state 0, the boot state itself.
    EXPECT_EQ(flow.m_flow.GetCurrentGameState(), 0);
}

// ---------------------------------------------------------------- qmFlashWorld

namespace {

// The movie ends itself after two skips or after one second of its time.
const char* const kFlashWorldMovie = R"(
skips = 0
elapsed = 0
function startCinematic(speed) trace("start " .. speed) end
function skipCurrentFrame()
    skips = skips + 1
    if skips == 2 then external("onMovieEnd") end
end
function onEnterFrame(dt)
    elapsed = elapsed + dt
    if elapsed >= 1.0 then external("onMovieEnd") end
end
)";

class FlashWorldTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // One package with two movies: the script above, and one whose script fails to load.
        WritePak("clip.pak", {{"clip:clip.gfx", kFlashWorldMovie}, {"clip:broken.gfx", "function ("}});
    }
    // Updates until the movie has started (the package mounts on the file
    // thread); false after the limit.
    static bool UpdateUntilStarted(qmFlashWorld& world)
    {
        // Up to 20000 updates, yielding each time so the file thread can mount the package; a
        // world that ended, because its movie failed, stops the wait early.
        for (int i = 0; i < 20000 && !world.IsStarted() && !world.IsEnded(); ++i) {
            world.Update();
            std::this_thread::yield();
        }
        return world.IsStarted();
    }
};

}  // namespace

TEST_F(FlashWorldTest, TheMovieStartsOnceItsPackageIsMountedAndEndsIntoTheFollowUpState)
{
    EngineWorldsFlow flow({{"Clip", GAMESTATETYPE_QMFLASHWORLD, 1, "clip:clip"},
                           {"After", GAMESTATETYPE_QMBLANKWORLD, -1, ""}});
    // Steps of 0.25 s: the movie's clock reaches 1.0 s after four advances, the first of them in
    // the update that starts it.
    EngineWorldsFrameTimeScope frameTime(0.25f);
    const std::vector<u8> desc = EngineWorldsDesc("clip:clip");
    DebugOutputCapture output;
    qmFlashWorld world(desc.data(), nullptr, &flow.m_flow);
    world.Init();
    // The package name is the asset's part before the colon plus ".pak", as "nopak:clip" giving
    // "nopak.pak" below also shows.
    EXPECT_STREQ(world.GetPackageName(), "clip.pak");
    ASSERT_TRUE(UpdateUntilStarted(world));
    ASSERT_NE(world.GetMovie(), nullptr);
    EXPECT_TRUE(world.GetMovie()->IsVisible());
    // The world calls startCinematic, and the movie's trace shows the speed it was given.
    EXPECT_NE(output.Text().find("start 3"), std::string::npos) << output.Text();
    // The update that started it advanced it by 0.25 s; three more reach
    // one second and end it.
    world.Update();
    world.Update();
    EXPECT_FALSE(world.IsEnded());
    // No next state is set until the movie itself ends.
    EXPECT_FALSE(flow.m_flow.HasNextState());
    world.Update();
    EXPECT_TRUE(world.IsEnded());
    // The end goes to the row's follow-up, state 1, with a transition under way.
    EXPECT_EQ(flow.m_flow.GetNextGameState(), 1);
    EXPECT_TRUE(flow.m_flow.IsTransitioning());
}

TEST_F(FlashWorldTest, EachSkipPressSkipsOneFrameAndEscapeEndsTheMovie)
{
    struct Case {
        const char* name;
        std::vector<u32> keys;  // one press an update
        std::vector<bool> endedAfter;
    };
    // The test movie ends itself on its second skipped frame.
    const Case cases[] = {
        {"two skips", {VK_SPACE, VK_SPACE}, {false, true}},
        {"escape", {VK_ESCAPE}, {true}},
        {"return", {VK_RETURN}, {true}},
    };
    AssertRecorder inputReports;  // the controllers' button file is in no package
    qmInput input;
    // Keys are pressed only after the input has given up on its primary config; the assert
    // requires that state.
    for (int i = 0; i < 100 && !input.HasPrimaryConfigFailed(); ++i)
        input.Update(0.0f, 0);
    ASSERT_TRUE(input.HasPrimaryConfigFailed());
    EngineWorldsFrameTimeScope frameTime(0.0f);  // the movie's own clock stands still
    // Each case gets its own flow and world but shares the one input.
    for (const Case& c : cases) {
        EngineWorldsFlow flow({{"Clip", GAMESTATETYPE_QMFLASHWORLD, 1, "clip:clip"},
                               {"After", GAMESTATETYPE_QMBLANKWORLD, -1, ""}});
        const std::vector<u8> desc = EngineWorldsDesc("clip:clip");
        qmFlashWorld world(desc.data(), nullptr, &flow.m_flow);
        world.Init();
        ASSERT_TRUE(UpdateUntilStarted(world)) << c.name;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // Down, input update, world update, up, input update: each press is seen by one world
            // update and is released before the next.
            input.OnKeyDown(c.keys[i]);
            input.Update(0.0f, 0);
            world.Update();
            input.OnKeyUp(c.keys[i]);
            input.Update(0.0f, 0);
            EXPECT_EQ(world.IsEnded(), c.endedAfter[i]) << c.name << ", press " << i + 1;
        }
        // However it ended, the world moves the flow to the follow-up state.
        EXPECT_EQ(flow.m_flow.GetNextGameState(), 1) << c.name;
    }
}

TEST_F(FlashWorldTest, MoviesThatCannotPlayAreReportedAndSkipped)
{
    struct Case {
        const char* asset;
        const char* report;
    };
    const Case cases[] = {
        {"nopak:clip", "qmFlashWorld::Update(ERROR) The package \"nopak.pak\" did not load"},
        {"clip:broken", "Loading movie failed: clip:broken.gfx"},
        {"", "qmFlashWorld::Init(ERROR) The asset name \"\" names no package."},
    };
    for (const Case& c : cases) {
        EngineWorldsFlow flow({{"Clip", GAMESTATETYPE_QMFLASHWORLD, 1, c.asset},
                               {"After", GAMESTATETYPE_QMBLANKWORLD, -1, ""}});
        const std::vector<u8> desc = EngineWorldsDesc(c.asset);
        DebugOutputCapture output;
        AssertRecorder asserts;
        {
            qmFlashWorld world(desc.data(), nullptr, &flow.m_flow);
            world.Init();
            // The same bounded wait as above, here until the world gives up.
            for (int i = 0; i < 20000 && !world.IsEnded(); ++i) {
                world.Update();
                std::this_thread::yield();
            }
            EXPECT_TRUE(world.IsEnded()) << c.asset;
            // One update after the end, and by then the world must hold no movie.
            world.Update();
            EXPECT_EQ(world.GetMovie(), nullptr) << c.asset;
        }
        EXPECT_NE(output.Text().find(c.report), std::string::npos) << c.asset << ": " << output.Text();
        EXPECT_EQ(flow.m_flow.GetNextGameState(), 1) << c.asset;
        // Once the world's scope has closed, the Scaleform manager holds no movies.
        EXPECT_EQ(qmScaleformManager::GetMovieCount(), 0u) << c.asset;
    }
}

// ---------------------------------------------------------------- qmBlankWorld, qmStdWorld

TEST(BlankWorld, TheLogoFadesInOverPiAndTheGlowPulsesAfterIt)
{
    const f32 pi = 3.14159265f;
    struct Case {
        f32 time;
        f32 logo;
        f32 glow;
    };
    // glow = logo x max(0, sin((t - pi) / 2)), worked by hand.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},        {pi / 2, 0.5f, 0.0f},         {pi, 1.0f, 0.0f},
        {1.5f * pi, 1.0f, 0.70711f}, {2 * pi, 1.0f, 1.0f},          {2.5f * pi, 1.0f, 0.70711f},
        {3 * pi, 1.0f, 0.0f},      {4 * pi, 1.0f, 0.0f},         {5 * pi, 1.0f, 0.0f},
        {6 * pi, 1.0f, 1.0f},      {-1.0f, 0.0f, 0.0f},
    };
    // At 1.5 pi the glow is sin(pi/4) = 0.70711; at 6 pi it is sin(2.5 pi) = 1, so the pulse comes
    // round every 4 pi. At 4 pi the sine is -1 and is clamped to 0.
    for (const Case& c : cases) {
        EXPECT_NEAR(qmBlankWorld::LogoAlpha(c.time), c.logo, 1e-4f) << c.time;
        EXPECT_NEAR(qmBlankWorld::GlowAlpha(c.time), c.glow, 1e-4f) << c.time;
    }
}

TEST(BlankWorld, TimeAdvancesByTheFrameTime)
{
    qmMemory::Init();
    EngineWorldsFrameTimeScope frameTime(0.25f);
    qmBlankWorld world(nullptr, nullptr, nullptr);
    for (int i = 0; i < 6; ++i)
        world.Update();
    // Six updates of 0.25 s.
    EXPECT_FLOAT_EQ(world.GetTime(), 1.5f);
}

TEST(StdWorld, InitOpensTheConsoleAndTimeAdvances)
{
    qmMemory::Init();
    EngineWorldsFrameTimeScope frameTime(0.5f);
    // The console is closed first so that its open state can only come from Init, and it is closed
    // again afterwards.
    qmConsole::SetOpen(false);
    {
        qmStdWorld world(nullptr, nullptr, nullptr);
        world.Init();
        EXPECT_TRUE(qmConsole::IsOpen());
        for (int i = 0; i < 3; ++i)
            world.Update();
        // Three updates of 0.5 s.
        EXPECT_FLOAT_EQ(world.GetTime(), 1.5f);
        EXPECT_FALSE(world.WasCirclePressed());
    }
    qmConsole::SetOpen(false);
}

// ---------------------------------------------------------------- envTestWorld

TEST(EnvTestWorld, MeshIndicesWrapAtBothEnds)
{
    struct Case {
        s32 index;
        s32 step;
        s32 expected;
    };
    // Indices run from 0 to 13 and wrap both ways: 13 + 1 gives 0 and 0 - 1 gives 13.
    const Case cases[] = {{0, 1, 1}, {12, 1, 13}, {13, 1, 0}, {0, -1, 13}, {5, -1, 4}, {13, -1, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(envTestWorld::StepIndex(c.index, c.step), c.expected) << c.index << " " << c.step;
    EXPECT_STREQ(envTestWorld::GetMeshName(0), "boss_level_3:gumball_machine");
    EXPECT_STREQ(envTestWorld::GetMeshName(13), "boss_level_3:candy_shop_bg_walls");
    // Index 14 is past the end and gives an empty name.
    EXPECT_STREQ(envTestWorld::GetMeshName(14), "");
}

TEST(EnvTestWorld, CyclesEveryThreeSecondsUnderTheOrbitingLight)
{
    qmMemory::Init();
    EngineWorldsFrameTimeScope frameTime(0.5f);
    // No file system: the packages cannot be asked for and the meshes do not
    // load; each is reported and the viewer goes on.
    AssertRecorder reports;
    DebugOutputCapture output;
    envTestWorld world(nullptr, nullptr, nullptr);
    world.Init();
    EXPECT_EQ(envTestWorld::GetMeshIndex(), 0);
    ASSERT_NE(world.GetLight(), nullptr);
    EXPECT_TRUE(world.GetLight()->IsEnabled());
    // Six steps of 0.5 s make the three seconds of one mesh.
    const s32 expected[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        world.Update();
        EXPECT_EQ(envTestWorld::GetMeshIndex(), expected[i]) << "update " << i + 1;
    }
    // Selecting by hand restarts the wait.
    world.SelectMesh(13);
    for (int i = 0; i < 5; ++i)
        world.Update();
    EXPECT_EQ(envTestWorld::GetMeshIndex(), 13);
    world.Update();
    EXPECT_EQ(envTestWorld::GetMeshIndex(), 0);
    // 18 updates of 0.5 s: a1 = 0.1 x 9 = 0.9, a2 = 0.314 x 9 = 2.826.
    EXPECT_NEAR(world.GetA1(), 0.9f, 1e-5f);
    EXPECT_NEAR(world.GetA2(), 2.826f, 1e-4f);
    // At a1 = 0.5, a2 = 1.57 the light is at (0.0038, 4.7943, 8.7758).
    const qmVec at = envTestWorld::OrbitPosition(0.5f, 1.57f, 10.0f);
    EXPECT_NEAR(at.x, 0.0038f, 1e-3f);
    EXPECT_NEAR(at.y, 4.7943f, 1e-3f);
    EXPECT_NEAR(at.z, 8.7758f, 1e-3f);
}
