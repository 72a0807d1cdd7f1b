/*
 * Tests the script layer on a new Lua state for each test: SetUp closes the console, calls Init
 * and registers the engine functions, and TearDown shuts the state down. Helpers run chunks on the
 * main state through LoadText and lua_pcall, or start threads with NewThread and SetInstanceScript
 * and resume them. Resume marks the thread as the current one only for the length of the call,
 * which is what the wait functions check. The tests cover the sandbox, error reports and trimmed
 * tracebacks, sleep and timer against AdvanceClock, argument checks, CallFunction failures,
 * registered globals, rand and print, and the mouse's use of the sensitivity global.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qmConsole.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "input/qmMouse.h"
#include "math/qmVec.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

namespace {

// A fresh script state for each test with both groups of engine functions;
// console lines land in the log capture.
class qmScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The console is closed first because several tests check that a report opens it.
        qmConsole::SetOpen(false);
        qmScript::Init();
        // An ASSERT in SetUp stops the test before its body runs if Init left no state.
        ASSERT_NE(qmScript::GetState(), nullptr);
        qmScriptFunctions::RegisterEngineFunctions();
    }
    void TearDown() override
    {
        qmScript::Shutdown();
        qmConsole::SetOpen(false);
    }

    // Runs a chunk in the main state; its first result as a boolean.
    static bool RunTrue(const char* text)
    {
        lua_State* state = qmScript::GetState();
        const int top = lua_gettop(state);
        bool result = false;
        // The '=' prefix makes Lua use "test" as the chunk name exactly, so errors read "test:4:"
        // as checked below; on failure the error message on the stack is added to the report.
        if (qmScript::LoadText(state, text, strlen(text), "=test") == 0 && lua_pcall(state, 0, 1, 0) == 0)
            result = lua_toboolean(state, -1) != 0;
        else
            ADD_FAILURE() << text << ": " << lua_tostring(state, -1);
        // Drops the result or error so each call leaves the stack as it found it.
        lua_settop(state, top);
        return result;
    }

    // Appending "return true" lets a chunk with no result pass, provided it compiles and runs
    // without error.
    static void Run(const char* text) { EXPECT_TRUE(RunTrue((std::string(text) + "\nreturn true").c_str())); }

    // A thread of the script that is the current coroutine managed in C
    // while it is resumed.
    static lua_State* StartThread(const char* text)
    {
        // Length 0 is passed for these null-terminated texts; the bytecode case below passes an
        // explicit length.
        lua_State* thread = qmScript::NewThread();
        EXPECT_EQ(qmScript::SetInstanceScript(thread, text, 0), 0);
        return thread;
    }
    static int Resume(lua_State* thread)
    {
        // Clearing the current thread after the resume means a later plain ResumeThread is treated
        // as outside the managed coroutine, which the refusal cases depend on.
        qmScript::SetCurrentThread(thread);
        const int status = qmScript::ResumeThread(thread);
        qmScript::SetCurrentThread(nullptr);
        return status;
    }

    // The traceback lines (those that start with a tab) of the log.
    static std::vector<std::string> TraceLines(const std::string& log)
    {
        std::vector<std::string> lines;
        size_t at = 0;
        // Each pass takes one line; a last line without '\n' ends at the log's size, and an empty
        // line starts with '\n', so it is skipped. For example, "x\n\tA\n\tB" gives {"A", "B"}.
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos)
                end = log.size();
            if (log[at] == '\t')
                lines.push_back(log.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        return lines;
    }

    LogCapture m_log;
};

// A chunk of functions f0 .. f(n-1), each calling the one before it (no tail
// calls), f0 raising an error, and a main chunk that calls f(n-1): n + 2 call
// levels at the error (error, f0 .. f(n-1), the main chunk).
std::string NestedCalls(int n)
{
    std::string text = "function f0() error('deep') end\n";
    for (int i = 1; i < n; ++i)
        text += "function f" + std::to_string(i) + "() local r = f" + std::to_string(i - 1) + "() return r end\n";
    text += "f" + std::to_string(n - 1) + "()\n";
    return text;
}

}  // namespace

TEST_F(qmScriptTest, TheSandboxHasNoFileSystemNativeCodeOrBytecode)
{
    const char* const cases[] = {
        "return package == nil and require == nil and module == nil",
        // dofile and loadfile are the engine's: package files only.
        "return newproxy == nil and select('#', loadfile('/etc/hostname')) == 0 "
        "and select('#', dofile('/etc/hostname')) == 0",
        // Patterns long enough to exhaust the stack are refused; others match.
        "local ok, e = pcall(string.find, 'a', string.rep('a?', 600)) return not ok and e:find('pattern too long') ~= nil",
        "local ok = pcall(function() return ('a'):gsub(string.rep('.', 1025), '') end) return not ok",
        "local n = 0 for w in ('a b c'):gmatch('%a') do n = n + 1 end "
        "return ('abc'):find('b') == 2 and select(2, ('aXbX'):gsub('X', '')) == 2 and n == 3 "
        "and string.match('key=val', '(%w+)=(%w+)') == 'key'",
        "return io == nil and os == nil and debug == nil",
        // Bytecode is refused by every loader; text still loads.
        "return loadstring(string.dump(function() return 1 end)) == nil",
        "local f, e = loadstring(string.dump(function() end)) return f == nil and e:find('binary') ~= nil",
        "local done = false "
        "return load(function() if done then return nil end done = true "
        "return string.dump(function() return 1 end) end) == nil",
        "return loadstring('return 6 * 7')() == 42",
        "local parts = {'return ', '5'} local i = 0 "
        "return load(function() i = i + 1 return parts[i] end)() == 5",
        // The libraries that are open.
        "return type(coroutine.create) == 'function' and type(table.insert) == 'function' "
        "and type(string.format) == 'function' and math.floor(2.5) == 2",
    };
    // Each case must return true; the failing text is printed with the failure.
    for (const char* text : cases)
        EXPECT_TRUE(RunTrue(text)) << text;

    const char bytecode[] = "\x1bLua\x51\x00";
    lua_State* state = qmScript::GetState();
    // Passing sizeof - 1 leaves out the terminating zero, so exactly the given bytes are loaded
    // and refused with the engine's own status.
    EXPECT_EQ(qmScript::LoadText(state, bytecode, sizeof(bytecode) - 1, "=bytes"), qmScript::kStatusBinaryRefused);
    // Removes the refusal message that LoadText left on the stack.
    lua_settop(state, 0);
    lua_State* thread = qmScript::NewThread();
    EXPECT_NE(qmScript::SetInstanceScript(thread, bytecode, sizeof(bytecode) - 1), 0);
    EXPECT_NE(m_log.Text().find("qmScript::SetInstanceScript( LUA ERROR ) : binary chunks are refused"),
              std::string::npos);
    qmScript::ReleaseThread(thread);
}

TEST_F(qmScriptTest, AFailingMainUpdateFunctionIsReportedAndCalledAgainNextFrame)
{
    Run("calls = 0\n"
        "local function tick()\n"
        "  calls = calls + 1\n"
        "  error('boom ' .. calls)\n"
        "end\n"
        "setMainUpdateFunction(tick)");
    // The first failing update opens the console; closing it before the second update shows the
    // second failure reports again, and calls reaching 2 shows the function was kept after
    // failing.
    qmScript::Update(1.0f / 60.0f);
    EXPECT_TRUE(qmConsole::IsOpen());
    qmConsole::SetOpen(false);
    qmScript::Update(1.0f / 60.0f);

    EXPECT_EQ(qmScript::GetGlobalNumber("calls"), 2.0f);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("qmScript::Update( LUA ERROR ): test:4: boom 1\nLua callstack traceback:\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("qmScript::Update( LUA ERROR ): test:4: boom 2\n"), std::string::npos) << log;
    // The stack at the error: the error function, then the update function.
    const std::vector<std::string> trace = TraceLines(log);
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "[C]: in function 'error'");
    EXPECT_EQ(trace[1], "in function <test:2>");
    EXPECT_TRUE(qmConsole::IsOpen());

    // A working function replaces it; no further report.
    m_log.Clear();
    Run("setMainUpdateFunction(function() calls = calls + 10 end)");
    qmScript::Update(1.0f / 60.0f);
    // The replacement adds 10 to the 2 earlier calls: 12.
    EXPECT_EQ(qmScript::GetGlobalNumber("calls"), 12.0f);
    EXPECT_EQ(m_log.Text().find("LUA ERROR"), std::string::npos);
}

TEST_F(qmScriptTest, TracebacksPrintTheFirstTwelveAndTheLastTenOfLongStacks)
{
    // Each case gives the count of functions, names that must or must not appear in the log, and
    // the expected number of traceback lines.
    const struct {
        int functions;  // call levels: functions + 2
        std::vector<std::string> present;
        std::vector<std::string> absent;
        size_t lines;
    } cases[] = {
        // 23 levels: printed whole.
        {21, {"'f10'", "'f11'", "'f20'"}, {}, 23},
        // 30 levels: 0 to 11 (error, f0 .. f10) and 20 to 29 (f19 .. f27, main chunk).
        {28, {"'f10'", "'f19'", "'f27'"}, {"'f11'", "'f18'"}, 22},
        // 24 levels: 0 to 11, then 14 to 23.
        {22, {"'f10'", "'f13'", "'f21'"}, {"'f11'", "'f12'"}, 22},
    };
    // 23 levels are printed whole; above that, 12 + 10 = 22 lines remain. With 24 levels, levels
    // 12 and 13 (f11, f12) are dropped.
    for (const auto& c : cases) {
        m_log.Clear();
        const std::string text = NestedCalls(c.functions);
        lua_State* thread = qmScript::NewThread();
        ASSERT_EQ(qmScript::SetInstanceScript(thread, text.c_str(), 0, "=nested"), 0);
        // No wait is called, so resuming without making the thread current is enough; the runtime
        // error comes back as LUA_ERRRUN.
        EXPECT_EQ(qmScript::ResumeThread(thread), LUA_ERRRUN);
        const std::string log = m_log.Text();
        EXPECT_NE(log.find("qmScript::ResumeThread( LUA ERROR ) : nested:1: deep\nLua callstack traceback:\n"),
                  std::string::npos)
            << log;
        const std::vector<std::string> trace = TraceLines(log);
        ASSERT_EQ(trace.size(), c.lines) << log;
        EXPECT_EQ(trace.front(), "[C]: in function 'error'");
        EXPECT_EQ(trace.back(), "nested: in main chunk");
        EXPECT_EQ(trace[1], "nested: 1: in function 'f0'");
        for (const std::string& name : c.present)
            EXPECT_NE(log.find(name), std::string::npos) << c.functions << " " << name;
        for (const std::string& name : c.absent)
            EXPECT_EQ(log.find(name), std::string::npos) << c.functions << " " << name;
        qmScript::ReleaseThread(thread);
    }
}

TEST_F(qmScriptTest, ASleepingThreadIsNotResumedUntilItsGameTimeHasPassed)
{
    lua_State* thread = StartThread("step = 1 sleep(0.5) step = 2 sleep(0) step = 3");
    // The first resume runs up to sleep(0.5) and yields.
    EXPECT_EQ(Resume(thread), LUA_YIELD);
    // After 0.1 to 0.4 s the sleep has not ended, so each resume yields again at once and step
    // stays 1.
    for (int frame = 0; frame < 4; ++frame) {
        qmScript::AdvanceClock(0.1f);
        EXPECT_EQ(Resume(thread), LUA_YIELD);
        EXPECT_EQ(qmScript::GetGlobalNumber("step"), 1.0f) << "frame " << frame;
    }
    qmScript::AdvanceClock(0.1f);  // 0.5 s
    // At 0.5 s the sleep ends: the script sets step 2 and yields again at sleep(0).
    EXPECT_EQ(Resume(thread), LUA_YIELD);
    EXPECT_EQ(qmScript::GetGlobalNumber("step"), 2.0f);
    // sleep(0) gives up this frame only.
    EXPECT_EQ(Resume(thread), 0);
    EXPECT_EQ(qmScript::GetGlobalNumber("step"), 3.0f);
    EXPECT_EQ(m_log.Text().find("ERROR"), std::string::npos) << m_log.Text();
    qmScript::ReleaseThread(thread);
}

TEST_F(qmScriptTest, ATimerThreadIsResumedEveryFrameWithTrueThenOnceWithNothing)
{
    // timer(0.5) yields and is resumed with true on each frame until its time passes, then returns
    // nothing; tostring of that is 'nil', which ends the loop.
    lua_State* thread = StartThread("n = 0 last = 'none'\n"
                                    "while true do\n"
                                    "  local running = timer(0.5)\n"
                                    "  last = tostring(running)\n"
                                    "  if not running then break end\n"
                                    "  n = n + 1\n"
                                    "end\n"
                                    "immediate = tostring(timer(0))");
    // The first resume yields inside the first timer call before n is counted.
    EXPECT_EQ(Resume(thread), LUA_YIELD);
    EXPECT_EQ(qmScript::GetGlobalNumber("n"), 0.0f);
    // Frames of 0.1 s: true at 0.1 .. 0.4 s, then at 0.5 s the call returns nothing.
    for (int frame = 1; frame <= 4; ++frame) {
        qmScript::AdvanceClock(0.1f);
        EXPECT_EQ(Resume(thread), LUA_YIELD);
        EXPECT_EQ(qmScript::GetGlobalNumber("n"), static_cast<f32>(frame));
    }
    qmScript::AdvanceClock(0.1f);
    // At 0.5 s the loop breaks and timer(0) returns false without yielding, so the thread runs to
    // its end in this same resume and returns 0.
    EXPECT_EQ(Resume(thread), 0);
    EXPECT_TRUE(RunTrue("return n == 4 and last == 'nil'"));
    // A timer whose time has passed already returns false at once.
    EXPECT_TRUE(RunTrue("return immediate == 'false'"));
    qmScript::ReleaseThread(thread);
}

TEST_F(qmScriptTest, WaitsAreRefusedOutsideTheCurrentCoroutineAndWithWrongArguments)
{
    // current says whether the thread is resumed as the current coroutine; the first three cases
    // are not, and the rest fail on their arguments instead.
    const struct {
        const char* text;
        bool current;
        const char* message;
    } cases[] = {
        {"sleep(1) after = true", false,
         "Lua error: sleep() can only be used from the current coroutine managed in C."},
        {"timer(1) after = true", false,
         "Lua error: timer() can only be used from the current coroutine managed in C."},
        {"clearTimer() after = true", false,
         "Lua error: clearTimer() can only be used from the current coroutine managed in C."},
        {"sleep() after = true", true, "Lua Error: sleep() expected one argument."},
        {"timer(1, 2) after = true", true, "Lua Error: timer() expected one argument."},
        {"sleep({}) after = true", true, "Lua Error: sleep() expected one argument."},
        {"print('a', 'b') after = true", true, "Lua Error: print() expected one argument."},
    };
    for (const auto& c : cases) {
        m_log.Clear();
        qmConsole::SetOpen(false);
        Run("after = false");
        lua_State* thread = StartThread(c.text);
        // Status 0 means the thread ran to its end: the refused call returned without yielding, so
        // "after = true" still ran.
        const int status = c.current ? Resume(thread) : qmScript::ResumeThread(thread);
        // Reported, no wait begun: the script goes on.
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_TRUE(RunTrue("return after")) << c.text;
        EXPECT_NE(m_log.Text().find(std::string(c.message) + "\nLua callstack traceback:\n"), std::string::npos)
            << m_log.Text();
        EXPECT_TRUE(qmConsole::IsOpen()) << c.text;
        qmScript::ReleaseThread(thread);
    }
}

TEST_F(qmScriptTest, CallFunctionReportsAMissingOrFailingFunction)
{
    lua_State* state = qmScript::GetState();
    // bad raises "no" at level 0, so its message carries no position.
    Run("called = 0 function ok() called = called + 1 end function bad() error('no', 0) end notAFunction = 5");
    qmScript::CallFunction(state, "ok");
    EXPECT_EQ(qmScript::GetGlobalNumber("called"), 1.0f);
    // A successful call leaves the console closed.
    EXPECT_FALSE(qmConsole::IsOpen());
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"bad", "qmScript::CallFunction( LUA ERROR ) (bad): no\n"},
        {"missing", "qmScript::CallFunction( LUA ERROR ) (missing): nil\n"},
        {"notAFunction", "qmScript::CallFunction( LUA ERROR ) (notAFunction): 5\n"},
    };
    for (const auto& c : cases) {
        m_log.Clear();
        qmConsole::SetOpen(false);
        qmScript::CallFunction(state, c.name);
        // The log holds exactly one line: the message of the failed call, or for a missing or
        // non-function name the looked-up value as text (nil, 5).
        EXPECT_EQ(m_log.Text(), c.line);
        EXPECT_TRUE(qmConsole::IsOpen());
        // Each failed call leaves the main stack empty.
        EXPECT_EQ(lua_gettop(state), 0);
    }
}

TEST_F(qmScriptTest, ThreadDataAndRegisteredGlobals)
{
    qmScript::RegisterInteger("INT", -7);
    qmScript::RegisterNumber("NUM", 2.5f);
    qmScript::RegisterString("STR", "text");
    qmScript::RegisterFunction("twice", [](lua_State* state) {
        lua_pushnumber(state, 2 * lua_tonumber(state, 1));
        return 1;
    });
    EXPECT_TRUE(RunTrue("return INT == -7 and NUM == 2.5 and STR == 'text' and twice(21) == 42"));
    // The string "text" is not a number, so GetGlobalNumber gives 0; the stack is left empty.
    EXPECT_EQ(qmScript::GetGlobalNumber("STR"), 0.0f);
    EXPECT_EQ(lua_gettop(qmScript::GetState()), 0);

    // A new thread's wait fields start cleared; its global keeps it alive
    // until it is released.
    lua_State* thread = qmScript::NewThread();
    qmScriptThreadData* data = qmScript::GetThreadData(thread);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_waiting, 0);
    EXPECT_EQ(data->m_blocking, 0);
    // BeginWait sets the wait flag and stores the duration in the thread's data.
    qmScript::BeginWait(thread, 1.5f, true);
    EXPECT_EQ(data->m_waiting, 1);
    EXPECT_EQ(data->m_waitDuration, 1.5f);
    char name[80];
    // The test expects the global to be named "thread" followed by the pointer as %p prints it;
    // releasing the thread sets that global to nil.
    snprintf(name, sizeof(name), "return type(thread%p) == 'thread'", static_cast<void*>(thread));
    EXPECT_TRUE(RunTrue(name));
    qmScript::ReleaseThread(thread);
    snprintf(name, sizeof(name), "return thread%p == nil", static_cast<void*>(thread));
    EXPECT_TRUE(RunTrue(name));
}

TEST_F(qmScriptTest, RandAndPrint)
{
    // rand(0) gives 0, and rand(5, 5) gives 5. With no arguments rand stays within [0, 1] and with
    // two within [2, 3] over 100 draws each.
    const char* const cases[] = {
        "return rand(0) == 0",
        "return rand(5, 5) == 5",
        "for i = 1, 100 do local r = rand() if r < 0 or r > 1 then return false end end return true",
        "for i = 1, 100 do local r = rand(2, 3) if r < 2 or r > 3 then return false end end return true",
    };
    for (const char* text : cases)
        EXPECT_TRUE(RunTrue(text)) << text;

    const struct {
        const char* text;
        const char* line;
    } errors[] = {
        {"rand(1, 2, 3)", "Lua Error: luaRand() invalid argument count 3.\n"},
        {"rand('x')", "Lua Error: luaRand() invalid argument 1.\n"},
        {"rand(1, {})", "Lua Error: luaRand() invalid argument 2.\n"},
        {"print()", "Lua Error: print() expected one argument.\n"},
        // A percent sign is printed as it stands; numbers print as text.
        {"print('100% sure')", "100% sure\n"},
        {"print(12)", "12\n"},
    };
    for (const auto& e : errors) {
        m_log.Clear();
        Run(e.text);
        // Only the start of the log is compared, because a traceback may follow the error line.
        EXPECT_EQ(m_log.Text().substr(0, strlen(e.line)), e.line) << e.text;
    }
}

namespace {

// The mouse's motion of one frame after a move of (1, -2).
qmVec MotionOfOneFrame(qmMouse& mouse)
{
    // AddMotion collects the move; Update turns it into the frame's motion, scaled by sensitivity,
    // which GetMotion returns.
    mouse.AddMotion(qmVec(1.0f, -2.0f, 0.0f));
    mouse.Update();
    return mouse.GetMotion();
}

}  // namespace

TEST_F(qmScriptTest, TheMouseScalesItsMotionByTheScriptsSensitivity)
{
    qmMouse mouse;
    // The registered engine functions start sensitivity at 1.
    EXPECT_TRUE(RunTrue("return sensitivity == 1"));
    struct Case {
        const char* script;
        f32 x;  // the motion's x for a move of 1
    };
    const Case cases[] = {
        {"sensitivity = 2.5", 2.5f},
        {"sensitivity = 0.5", 0.5f},
        {"sensitivity = 'fast'", 1.0f},  // not a number: motion as it is
        {"sensitivity = nil", 1.0f},
    };
    // Both axes scale alike: sensitivity 2.5 turns the move (1, -2) into (2.5, -5).
    for (const Case& c : cases) {
        Run(c.script);
        const qmVec motion = MotionOfOneFrame(mouse);
        EXPECT_FLOAT_EQ(motion.x, c.x) << c.script;
        EXPECT_FLOAT_EQ(motion.y, -2.0f * c.x) << c.script;
    }
    // Without the script system the mouse keeps the last value it read.
    Run("sensitivity = 3");
    MotionOfOneFrame(mouse);
    // MotionOfOneFrame runs first so the mouse reads 3 while the state exists; after Shutdown it
    // still scales by 3.
    qmScript::Shutdown();
    EXPECT_FLOAT_EQ(MotionOfOneFrame(mouse).x, 3.0f);
    // Init makes a state again for TearDown's Shutdown to close.
    qmScript::Init();
}
