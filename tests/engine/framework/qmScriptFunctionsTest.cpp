// The engine's Lua functions: wrong uses and their reports, the master
// volume, package dofile and loadfile, the main update function's registry
// reference and the post-processing controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/qmConsole.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "render/qmPostProcessUber.h"
#include "sound/qmSfxManager.h"
#include "support/AssertRecorder.h"
#include "support/FileSystemTestFixture.h"
#include "support/LogCapture.h"

namespace {

// How often the console's open hook ran; reset per test and per case.
u32 s_functionsOpenHookCalls = 0;
void CountFunctionsOpenHook() { ++s_functionsOpenHookCalls; }

// The script system as the foundation job starts it (both groups of
// functions), with a file system job in a temporary data folder.
class qmScriptFunctionsTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        qmConsole::SetOpen(false);
        s_functionsOpenHookCalls = 0;
        qmConsole::SetOpenHook(&CountFunctionsOpenHook);
        qmScript::Init();
        ASSERT_NE(qmScript::GetState(), nullptr);
        // Registration needs the state that qmScript::Init created, so it comes after the check.
        qmScriptFunctions::RegisterEngineFunctions();
    }
    void TearDown() override
    {
        // Shuts the script system down, then removes the hook and closes the console, so the next
        // test starts with it closed.
        qmScript::Shutdown();
        qmConsole::SetOpenHook(nullptr);
        qmConsole::SetOpen(false);
        FileSystemTest::TearDown();
    }

    // Runs a chunk in the main state; its first result as a boolean.
    static bool Check(const std::string& text)
    {
        lua_State* state = qmScript::GetState();
        // The top is saved and restored so a chunk's result or error message never stays on the
        // stack.
        const int top = lua_gettop(state);
        bool result = false;
        // LoadText returns 0 once the chunk compiles; lua_pcall runs it for one result, and either
        // failure leaves its message on the stack for the report.
        if (qmScript::LoadText(state, text.c_str(), text.size(), "=check") == 0 && lua_pcall(state, 0, 1, 0) == 0)
            result = lua_toboolean(state, -1) != 0;
        else
            ADD_FAILURE() << text << ": " << lua_tostring(state, -1);
        lua_settop(state, top);
        return result;
    }
    // Appending return true makes Check fail only when the chunk raises or does not compile.
    static void Exec(const std::string& text) { EXPECT_TRUE(Check(text + "\nreturn true")) << text; }

    // Functions held by the registry's integer references.
    static int RegistryFunctions()
    {
        lua_State* state = qmScript::GetState();
        int count = 0;
        // lua_next needs a nil key to start; each step pushes a key and value, and popping only
        // the value keeps the key for the next step.
        lua_pushnil(state);
        while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
            // References taken with integer keys are counted when they hold functions, as
            // setMainUpdateFunction's does.
            if (lua_type(state, -2) == LUA_TNUMBER && lua_isfunction(state, -1))
                ++count;
            lua_pop(state, 1);
        }
        return count;
    }

    LogCapture m_log;
};

}  // namespace

TEST_F(qmScriptFunctionsTest, WrongUsesPrintTheirTextWithTheCallStackAndOpenTheConsole)
{
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"dofile()", "Lua Error: doScript() expected one argument."},
        {"dofile('a:b.lua', 'c:d.lua')", "Lua Error: doScript() expected one argument."},
        {"dofile({})", "Lua Error: doScript() expected one argument."},
        {"loadfile()", "Lua Error: loadScript() expected one argument."},
        {"loadfile(true)", "Lua Error: loadScript() expected one argument."},
        {"setDoF()", "Lua Error: setDoF() expects either one (bool enable) or three (f32 near, f32 focus, f32 far) "
                     "arguments."},
        {"setDoF(1, 2)", "Lua Error: setDoF() expects either one (bool enable) or three (f32 near, f32 focus, f32 "
                         "far) arguments."},
        {"setDoF(1)", "Lua Error: setDoF(bool enable) expects bool param."},
        {"setDoF(1, 'x', 3)", "Lua Error: setDoF(f32 near, f32 focus, f32 far) expects three number params."},
        {"setBloom()", "Lua Error: setBloom() expects one (f32 intensity) argument."},
        {"setBloom(1, 2)", "Lua Error: setBloom() expects one (f32 intensity) argument."},
        {"setNewLUT()", "Lua Error: setNewLUT() expects one (char * image name) argument."},
        {"setLUTPerc(0.5, 1)", "Lua Error: setLUTPerc() expects one (f32 intensity) argument."},
        {"setDepthFog(1, 2, 3, 4)", "Lua Error: setDepthFog() expects five arguments: startDepth, endDepth, red, "
                                    "green, blue."},
        {"volume('loud')", "Lua Error: volume() expected a number argument."},
        // The main state is not a thread the frame resumes.
        {"timer(2)", "Lua error: timer() can only be used from the current coroutine managed in C."},
    };
    for (const auto& c : cases) {
        m_log.Clear();
        qmConsole::SetOpen(false);
        s_functionsOpenHookCalls = 0;
        // Nothing is returned and the script goes on.
        EXPECT_TRUE(Check(std::string("return select('#', ") + c.call + ") == 0")) << c.call;
        // Position 0: the message starts the log and the traceback header follows at once.
        EXPECT_EQ(m_log.Text().find(std::string(c.message) + "\nLua callstack traceback:\n"), 0u)
            << c.call << "\n"
            << m_log.Text();
        EXPECT_TRUE(qmConsole::IsOpen()) << c.call;
        // (The hook clears controller 0's keyboard in the game.)
        EXPECT_EQ(s_functionsOpenHookCalls, 1u) << c.call;
    }
}

TEST_F(qmScriptFunctionsTest, SleepInTheMainUpdateFunctionIsRefusedAndTheFunctionGoesOn)
{
    // The main update function is not run as a managed coroutine, so sleep is refused each tick
    // yet the rest runs: two updates give ticks 2.
    Exec("ticks = 0 setMainUpdateFunction(function() sleep(1) ticks = ticks + 1 end)");
    qmScript::Update(1.0f / 60.0f);
    qmScript::Update(1.0f / 60.0f);
    EXPECT_EQ(qmScript::GetGlobalNumber("ticks"), 2.0f);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("Lua error: sleep() can only be used from the current coroutine managed in C.\nLua callstack "
                       "traceback:\n"),
              std::string::npos)
        << log;
    // The refusal is logged, not raised as a Lua error.
    EXPECT_EQ(log.find("LUA ERROR"), std::string::npos) << log;
    EXPECT_TRUE(qmConsole::IsOpen());
}

TEST_F(qmScriptFunctionsTest, VolumeClampsToTheUnitRangeAndPrints)
{
    qmSfxManager& sound = qmSfxManager::GetInstance();
    // Starts at 1 so the clamp of volume(2) and each later change can be seen.
    sound.SetMasterVolume(1.0f);
    const struct {
        const char* call;
        const char* line;
        f32 volume;
    } cases[] = {
        {"volume(2)", "Volume: 1.00\n", 1.0f},      {"volume(-1)", "Volume: 0.00\n", 0.0f},
        {"volume('0.25')", "Volume: 0.25\n", 0.25f}, {"volume()", "Volume: 0.25\n", 0.25f},
        {"volume(0.5, 7)", "Volume: 0.25\n", 0.25f}, {"volume(0/0)", "Volume: 0.00\n", 0.0f},
    };
    // volume() and volume(0.5, 7) leave 0.25 and only print it; a numeric string converts; 0/0
    // gives 0.
    for (const auto& c : cases) {
        m_log.Clear();
        Exec(c.call);
        EXPECT_EQ(m_log.Text(), c.line) << c.call;
        EXPECT_EQ(sound.GetMasterVolume(), c.volume) << c.call;
    }
    // Unlike volume('loud'), none of these opens the console.
    EXPECT_FALSE(qmConsole::IsOpen());
    // The sound manager outlives the test, so its default volume is restored.
    sound.SetMasterVolume(qmSfxManager::kDefaultMasterVolume);
}

TEST_F(qmScriptFunctionsTest, DofileAndLoadfileReadPackageFilesOnly)
{
    // One file counts its runs and returns 5, one does not compile and one raises.
    WritePak("level.pak", {{"level:lib.lua", "runs = (runs or 0) + 1 return 5"},
                           {"level:broken.lua", "this is not Lua"},
                           {"level:fails.lua", "error('lib failed', 0)"}});
    ASSERT_EQ(Load("level.pak"), qmFileSystemJob::ePackageState_Loaded);
    // A loose file in the data folder that a file-system dofile would find.
    WriteFile("loose.lua", Bytes("loose = 1"));

    // dofile runs the chunk but returns none of its results.
    EXPECT_TRUE(Check("return select('#', dofile('level:lib.lua')) == 0 and runs == 1"));
    // loadfile compiles without running: runs stays 1 until f() is called, which returns 5.
    EXPECT_TRUE(Check("local f = loadfile('level:lib.lua') return type(f) == 'function' and runs == 1 "
                      "and f() == 5 and runs == 2"));
    EXPECT_TRUE(Check("return select('#', loadfile('level:lib.lua')) == 1"));
    EXPECT_EQ(m_log.Text(), "");

    // A chunk that does not compile, or fails, is reported; the script goes on.
    EXPECT_TRUE(Check("return select('#', loadfile('level:broken.lua')) == 0"));
    EXPECT_NE(m_log.Text().find("qmScript::LoadFile( LUA ERROR ) (level:broken.lua) : "), std::string::npos);
    EXPECT_TRUE(Check("return select('#', dofile('level:fails.lua')) == 0"));
    EXPECT_NE(m_log.Text().find("qmScript::DoFile( LUA ERROR ) (level:fails.lua): lib failed"), std::string::npos);

    // Refused: no package, relative paths, parent folders, subfolders with either slash, empty
    // parts, a second colon and a leading slash.
    const char* const refused[] = {
        "loose.lua", "./loose.lua", "level:../loose.lua", "level:sub/lib.lua", "level:sub\\lib.lua",
        ":lib.lua",  "level:",      "level:lib.lua:x",    "/level:lib.lua",
    };
    for (const char* name : refused) {
        for (const char* function : {"dofile", "loadfile"}) {
            m_log.Clear();
            qmConsole::SetOpen(false);
            // The long brackets pass the backslash in a name to Lua unchanged.
            EXPECT_TRUE(Check(std::string("return select('#', ") + function + "([[" + name + "]])) == 0"))
                << function << " " << name;
            const std::string line = std::string("Lua Error: ") + function + "() -- \"" + name;
            EXPECT_EQ(m_log.Text().find(line), 0u) << m_log.Text();
            EXPECT_NE(m_log.Text().find("is not a package file name (\"package:file\").\nLua callstack traceback:\n"),
                      std::string::npos)
                << m_log.Text();
            EXPECT_TRUE(qmConsole::IsOpen());
        }
    }
    // Names as long as a file handle's name are refused too.
    m_log.Clear();
    // 'level:' plus 130 characters is 136 characters, past the length a file handle's name holds.
    EXPECT_TRUE(Check("return select('#', loadfile('level:' .. string.rep('a', 130))) == 0"));
    EXPECT_NE(m_log.Text().find("is not a package file name"), std::string::npos);
    // The loose file never ran, and no refused call ran the library.
    EXPECT_TRUE(Check("return loose == nil and runs == 2"));
}

TEST_F(qmScriptFunctionsTest, LoadfileOfAMissingPackageFileAssertsAndReturnsNothing)
{
    AssertRecorder recorder;
    // A missing package file asserts instead of being refused as a bad name.
    EXPECT_TRUE(Check("return select('#', loadfile('level:missing.lua')) == 0"));
    EXPECT_TRUE(recorder.Saw("Lua Error: LoadFile() -- file \"level:missing.lua\" not found."));
    EXPECT_TRUE(Check("return select('#', dofile('level:missing.lua')) == 0"));
    // Two asserts in all: one from loadfile, one from dofile.
    EXPECT_EQ(recorder.Count(), 2u);
}

TEST_F(qmScriptFunctionsTest, SettingTheMainUpdateFunctionAgainReleasesTheOldReference)
{
    // Taken first, since other references may already sit in the registry.
    const int before = RegistryFunctions();
    Exec("count = 0 setMainUpdateFunction(function() count = count + 1 end)");
    Exec("setMainUpdateFunction(function() count = count + 10 end)");
    Exec("setMainUpdateFunction(function() count = count + 100 end)");
    // Three sets leave one reference: each replaces the one before.
    EXPECT_EQ(RegistryFunctions(), before + 1);
    qmScript::Update(1.0f / 60.0f);
    // Only the latest function runs: 0 + 100.
    EXPECT_EQ(qmScript::GetGlobalNumber("count"), 100.0f);
    // A value that is not a function: the reference goes too.
    Exec("setMainUpdateFunction(nil)");
    EXPECT_EQ(RegistryFunctions(), before);
}

TEST_F(qmScriptFunctionsTest, PostProcessingControlsReachThePostProcess)
{
    // The post-process object is shared, so its effects are saved and restored at the end.
    qmPostProcessUber* post = qmPostProcessUber::GetInstance();
    ASSERT_NE(post, nullptr);
    const u32 effects = post->GetEffects();

    Exec("setDoF(true)");
    EXPECT_TRUE(post->IsDepthOfFieldEnabled());
    // The string '75' is accepted as a number.
    Exec("setDoF(20, 35, '75')");
    EXPECT_EQ(post->GetDepthOfFieldNear(), 20.0f);
    EXPECT_EQ(post->GetDepthOfFieldFocus(), 35.0f);
    EXPECT_EQ(post->GetDepthOfFieldFar(), 75.0f);
    // Out of order: pushed apart rather than refused.
    Exec("setDoF(0, 0, 0)");
    // 0, 0, 0 becomes 0.01, 0.02, 0.03, keeping near below focus below far.
    EXPECT_FLOAT_EQ(post->GetDepthOfFieldNear(), 0.01f);
    EXPECT_FLOAT_EQ(post->GetDepthOfFieldFocus(), 0.02f);
    EXPECT_FLOAT_EQ(post->GetDepthOfFieldFar(), 0.03f);
    Exec("setDoF(false)");
    EXPECT_FALSE(post->IsDepthOfFieldEnabled());

    // setBloom and setLUTPerc check only their count: a non-number is 0.
    Exec("setBloom(0.5)");
    EXPECT_EQ(post->GetBloomLevel(), 0.5f);
    Exec("setBloom('bright')");
    EXPECT_EQ(post->GetBloomLevel(), 0.0f);
    Exec("setLUTPerc(0.75)");
    EXPECT_EQ(post->GetLUTPercent(), 0.75f);
    Exec("setLUTPerc({})");
    EXPECT_EQ(post->GetLUTPercent(), 0.0f);

    // Five arguments: depths and colour; alpha is set to 1.
    Exec("setDepthFog(10, 80, 0.25, 0.5, 0.75)");
    EXPECT_TRUE(qmPostProcessUber::IsDepthFogEnabled());
    EXPECT_EQ(qmPostProcessUber::GetDepthFogNear(), 10.0f);
    EXPECT_EQ(qmPostProcessUber::GetDepthFogFar(), 80.0f);
    const f32* colour = qmPostProcessUber::GetDepthFogColor();
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 0.75f);
    EXPECT_EQ(colour[3], 1.0f);

    // The named tables become current, then next (these files are not in a
    // package: the objects stand without textures, reported once each).
    {
        AssertRecorder recorder;
        // Clearing the tables and running the release list leaves none current before the first
        // set.
        post->ClearLUTs(true);
        post->ProcessReleaseList();
        // The first table becomes current and none is next.
        Exec("setNewLUT('level:plain.tex')");
        EXPECT_NE(post->GetCurrentLUT(), nullptr);
        EXPECT_EQ(post->GetNextLUT(), nullptr);
        // A table argument leaves the next table unset.
        Exec("setNewLUT({})");
        EXPECT_EQ(post->GetNextLUT(), nullptr);
        Exec("setNewLUT('level:warm.tex')");
        EXPECT_NE(post->GetNextLUT(), nullptr);
        EXPECT_TRUE(recorder.Saw("level:warm.tex"));
        // Shutdown releases the tables, so no pooled texture is still in use.
        post->Shutdown();
    }
    EXPECT_EQ(post->GetTexturePoolUsed(), 0u);

    // Puts back the effects and sets fixed settings for depth of field, bloom and fog.
    post->SetEffects(effects);
    post->SetDepthOfField(5.0f, 10.0f, 20.0f);
    post->SetBloomLevel(1.0f);
    qmPostProcessUber::SetDepthFogEnabled(false);
    qmPostProcessUber::SetDepthFog(0.0f, 100.0f, 0.75f, 0.75f, 0.75f, 0.0f);
}
