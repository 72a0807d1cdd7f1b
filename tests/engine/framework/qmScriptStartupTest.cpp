/*
 * Tests the startup of the script system against the real data scripts and against small packages
 * written by the file system fixture. Each test writes and loads a package, then calls
 * qmScript::Init and RegisterEngineFunctions in that order before it runs any script. The tests
 * cover the autoload helpers driving threads through the main update function, a level script
 * changing post-processing over timed frames, the refusal of binary chunks, and entity scripts
 * whose enter and exit scripts follow the player's position. TearDown shuts the script state down
 * and closes the console, so the next test starts with a new state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/qmConsole.h"
#include "framework/frEnvironment.h"
#include "framework/frScript.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "render/qmPostProcessUber.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"
#include "support/LogCapture.h"

namespace {

// The demo data's script sources (data/ of the source tree).
std::string DataScript(const char* relative)
{
    // The path is built from this source file's own location, three directories up, so the data is
    // found whatever directory the test binary runs from.
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "../../../data" / relative;
    std::ifstream in(path, std::ios::binary);
    // A missing file only fails this expectation and yields an empty string, so the test goes on
    // and fails later at its package or script check.
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class qmScriptStartupTest : public FileSystemTest {
protected:
    void TearDown() override
    {
        // The console is closed as well because reported script errors open it, and later tests
        // check that it opens.
        qmScript::Shutdown();
        qmConsole::SetOpen(false);
        FileSystemTest::TearDown();
    }

    // Succeeds only when the chunk compiles and runs without error and its top result is truthy;
    // restoring the saved top drops the results or error message so the stack does not grow
    // between calls.
    static bool RunTrue(const char* text)
    {
        lua_State* state = qmScript::GetState();
        const int top = lua_gettop(state);
        const bool ok = luaL_dostring(state, text) == 0 && lua_toboolean(state, -1);
        lua_settop(state, top);
        return ok;
    }

    LogCapture m_log;
};

}  // namespace

TEST_F(qmScriptStartupTest, StartUpRunsTheThreadHelpersAndTheCommonScript)
{
    // The real data scripts are packed under the package-prefixed names that the engine looks up.
    WritePak("autoload.pak", {{"_engine:qmscriptthreads.lua", DataScript("_engine/qmscriptthreads.lua")},
                              {"autoload:common.lua", DataScript("autoload/common.lua")}});
    ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    qmScript::Init();
    qmScriptFunctions::RegisterEngineFunctions();
    // The line from common.lua shows that autoload scripts have run by the time Init and
    // RegisterEngineFunctions return.
    EXPECT_NE(m_log.Text().find("autoload:common.lua: script helpers ready\n"), std::string::npos) << m_log.Text();
    // round rounds halves away from zero (2.5 gives 3, -2.5 gives -3), and clamp(5, 0, 1) gives
    // the upper bound 1.
    EXPECT_TRUE(RunTrue("return round(2.5) == 3 and round(-2.5) == -3 and clamp(5, 0, 1) == 1"));

    // Threads started from Lua run once a frame through the main update
    // function until they end, or until clearCoroutines drops them.
    ASSERT_TRUE(RunTrue("steps = 0\n"
                        "startThread(function(n) for i = 1, n do steps = steps + 1 waitFrames(1) end end, 3)\n"
                        "startThread(function() while true do waitFrames(1) end end)\n"
                        "return threadCount() == 2"));
    // Five updates are more than the three waits of the counted thread, so it ends with steps at
    // 3, while the endless one is still counted.
    for (int frame = 0; frame < 5; ++frame)
        qmScript::Update(1.0f / 60.0f);
    EXPECT_EQ(qmScript::GetGlobalNumber("steps"), 3.0f);
    EXPECT_TRUE(RunTrue("return threadCount() == 1"));
    // clearCoroutines is a Lua global called by name, and it drops the endless thread that would
    // otherwise run forever.
    qmScript::CallFunction(qmScript::GetState(), "clearCoroutines");
    EXPECT_TRUE(RunTrue("return threadCount() == 0"));

    // A failing thread is reported through the main update function and
    // dropped; the frame after is quiet.
    ASSERT_TRUE(RunTrue("startThread(function() error('thread broke', 0) end) return true"));
    qmScript::Update(1.0f / 60.0f);
    EXPECT_NE(m_log.Text().find("qmScript::Update( LUA ERROR ): script thread failed: thread broke"),
              std::string::npos);
    // Clearing the log and updating once more shows the failed thread was dropped rather than run
    // again.
    m_log.Clear();
    qmScript::Update(1.0f / 60.0f);
    EXPECT_EQ(m_log.Text().find("ERROR"), std::string::npos);
}

TEST_F(qmScriptStartupTest, TheDemoLevelScriptRunsOnceAFrameThenSleeps)
{
    WritePak("groovedemo.pak", {{"groovedemo:groovedemo.lua", DataScript("groovedemo/groovedemo.lua")}});
    ASSERT_EQ(Load("groovedemo.pak"), qmFileSystemJob::ePackageState_Loaded);
    qmScript::Init();
    qmScriptFunctions::RegisterEngineFunctions();
    // The script comes from a file name alone, with no description or environment; HasScript
    // confirms the file was found in the package.
    frScript* script = QM_NEW(s_miscHeap) frScript("groovedemo:groovedemo.lua", 0, nullptr, nullptr, -1);
    ASSERT_TRUE(script->HasScript());
    qmPostProcessUber* post = qmPostProcessUber::GetInstance();
    // The post-processing object is shared by the whole program, so its effects are saved here and
    // restored at the end for later tests.
    const u32 effects = post->GetEffects();
    // (The colour tables are not in this package: each is reported once.)
    AssertRecorder recorder;
    // Five seconds of 0.1 s frames: three seconds of frames, then two asleep.
    // The colour-grading blend rises through the frames and ends on the
    // second table.
    f32 blendAt[2] = {};
    for (int frame = 0; frame < 50; ++frame) {
        // Advancing the clock before each update lets the script's waits see the frame's time: 50
        // frames of 0.1 s give the five seconds.
        qmScript::AdvanceClock(0.1f);
        script->Update(0.1f);
        // frame / 20 maps frame 10 to slot 0 and frame 20 to slot 1, so the blend is sampled at
        // about 1.1 s and 2.1 s of game time.
        if (frame == 10 || frame == 20)
            blendAt[frame / 20] = post->GetLUTPercent();
    }
    EXPECT_GT(blendAt[0], 0.0f);
    EXPECT_GT(blendAt[1], blendAt[0]);
    // After the rise the blend settles at 1.0, fully on the second table.
    EXPECT_EQ(post->GetLUTPercent(), 1.0f);
    EXPECT_EQ(post->GetBloomLevel(), 1.5f);
    EXPECT_TRUE(post->IsDepthOfFieldEnabled());
    EXPECT_EQ(post->GetDepthOfFieldFocus(), 35.0f);
    EXPECT_NE(post->GetNextLUT(), nullptr);
    EXPECT_TRUE(recorder.Saw("groovedemo:lut_warm.tex"));
    // These calls restore the shared post-processing state that the level script changed.
    post->Shutdown();
    post->SetEffects(effects);
    post->SetDepthOfField(5.0f, 10.0f, 20.0f);
    post->SetBloomLevel(1.0f);
    post->SetLUTPercent(0.0f);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("groovedemo.lua: the level script starts\ngroovedemo.lua: frame 1\ngroovedemo.lua: frame 2\n"
                       "groovedemo.lua: frame 3\ngroovedemo.lua: round 1 ran 29 frames in three seconds\n"),
              std::string::npos)
        << log;
    // The absence of a second round shows the script sleeps through the last two seconds; IsDead
    // being false shows it sleeps rather than ends.
    EXPECT_EQ(log.find("round 2"), std::string::npos) << log;
    EXPECT_FALSE(script->IsDead());
    QM_DELETE(script);
}

TEST_F(qmScriptStartupTest, ScriptFilesAreLoadedAsTextOnly)
{
    // The length 8 is passed explicitly because the bytes contain a zero, which would otherwise
    // end the string early.
    WritePak("autoload.pak", {{"autoload:common.lua", std::string("\x1bLua\x51\x00\x01\x04", 8)},
                              {"autoload:ok.lua", "loaded = 1"}});
    ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    qmScript::Init();
    qmScriptFunctions::RegisterEngineFunctions();
    // The refused chunk is reported during startup and opens the console; the text file in the
    // same package still loads.
    EXPECT_NE(m_log.Text().find("qmScript::LoadFile( LUA ERROR ) (autoload:common.lua) : binary chunks are refused"),
              std::string::npos)
        << m_log.Text();
    EXPECT_TRUE(qmConsole::IsOpen());
    lua_State* state = qmScript::GetState();
    EXPECT_EQ(qmScript::DoFile(state, "autoload:ok.lua"), 0);
    EXPECT_EQ(qmScript::GetGlobalNumber("loaded"), 1.0f);

    AssertRecorder recorder;
    // A missing file returns LUA_ERRFILE and raises an assertion, which the recorder catches
    // instead of stopping the test.
    EXPECT_EQ(qmScript::LoadFile(state, "autoload:missing.lua"), LUA_ERRFILE);
    EXPECT_TRUE(recorder.Saw("Lua Error: LoadFile() -- file \"autoload:missing.lua\" not found."));
    // Clears whatever LoadFile left on the stack.
    lua_settop(state, 0);
}

TEST_F(qmScriptStartupTest, ScriptFilesOfADescriptionAndTheOnExitScript)
{
    // enter.lua counts entries and then sleeps for 100 s; leave.lua counts exits; stuck.lua counts
    // and then yields before it could set left to 100.
    WritePak("level.pak", {{"level:enter.lua", "inside = (inside or 0) + 1 sleep(100)"},
                           {"level:leave.lua", "left = (left or 0) + 1"},
                           {"level:stuck.lua", "left = (left or 0) + 1 sleep(1) left = 100"}});
    ASSERT_EQ(Load("level.pak"), qmFileSystemJob::ePackageState_Loaded);
    qmScript::Init();
    qmScriptFunctions::RegisterEngineFunctions();
    // Full teardown is set and the player is placed in slot 0 with its flag, so the script's
    // trigger has a player whose position it can test.
    frEnvironment env(nullptr, nullptr, nullptr, nullptr);
    env.SetFullTeardown(true);
    qmEntity* player = QM_NEW(s_miscHeap) qmEntity(nullptr, nullptr);
    env.SetPlayerEntity(0, player);
    env.SetPlayerFlag(0, true);

    // Names are lower-cased before they are looked up.
    frScriptDesc desc = {};
    desc.base.entity.scale[0] = desc.base.entity.scale[1] = desc.base.entity.scale[2] = 1.0f;
    // With radius 2 around the zeroed position, x = 1 is inside and x = 10 outside.
    desc.base.radius = 2.0f;
    desc.base.grooveIndex = -1;
    desc.triggerKind = 2;
    // The mixed-case name checks the lower-casing, which GetScriptName shows.
    strcpy(desc.scriptName, "LEVEL:Enter.lua");
    strcpy(desc.exitScriptName, "level:leave.lua");
    frScript* script = QM_NEW(s_miscHeap) frScript(&desc, nullptr, &env);
    EXPECT_STREQ(script->GetScriptName(), "level:enter.lua");
    ASSERT_TRUE(script->HasScript());

    // In: the script starts and sleeps. Out: the on-exit script replaces
    // the sleeping thread and runs to its end. In again: a fresh start.
    const f32 path[] = {10.0f, 1.0f, 10.0f, 1.0f};
    // Positions 10, 1, 10, 1 give outside, enter, exit, enter: two entries make inside 2, and one
    // exit makes left 1.
    for (f32 x : path) {
        player->SetPosition(qmVec(x, 0.0f, 0.0f));
        script->Update(0.1f);
    }
    EXPECT_EQ(qmScript::GetGlobalNumber("inside"), 2.0f);
    EXPECT_EQ(qmScript::GetGlobalNumber("left"), 1.0f);
    // The second entry started a fresh thread, which is still asleep in slot 0.
    EXPECT_NE(script->GetSlot(0).m_thread, nullptr);
    QM_DELETE(script);

    // An on-exit script that yields is reported and never resumed.
    strcpy(desc.exitScriptName, "level:stuck.lua");
    script = QM_NEW(s_miscHeap) frScript(&desc, nullptr, &env);
    AssertRecorder recorder;
    // AdvanceClock(5) after each update would end stuck.lua's sleep(1), yet left only goes from 1
    // to 2 and never reaches 100, because the yielded exit script is not resumed.
    for (f32 x : path) {
        player->SetPosition(qmVec(x, 0.0f, 0.0f));
        script->Update(0.1f);
        qmScript::AdvanceClock(5.0f);
    }
    EXPECT_TRUE(recorder.Saw("the onExitScript yielded, but it will not get resumed!"));
    EXPECT_EQ(qmScript::GetGlobalNumber("left"), 2.0f);
    QM_DELETE(script);

    // A missing script file is an assertion; the entity has no script.
    strcpy(desc.scriptName, "level:none.lua");
    desc.exitScriptName[0] = '\0';
    // The recorder from above is still in scope and catches the assertion raised for the missing
    // file.
    script = QM_NEW(s_miscHeap) frScript(&desc, nullptr, &env);
    EXPECT_TRUE(recorder.Saw("m_fileRef != NULL"));
    EXPECT_FALSE(script->HasScript());
    QM_DELETE(script);

    // The player is detached from the environment before it is deleted.
    env.SetPlayerEntity(0, nullptr);
    QM_DELETE(player);
}
