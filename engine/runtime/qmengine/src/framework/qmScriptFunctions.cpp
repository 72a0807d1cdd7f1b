// The engine's second group of Lua functions. Lua reports errors with
// longjmp: these functions keep no C++ objects with destructors on their
// frames.
#include "framework/qmScriptFunctions.h"

#include <lua.hpp>

#include <cstdio>

#include "framework/qmScript.h"
#include "render/qmPostProcessUber.h"

namespace {

// True only for a non-null state that is the exact thread qmScript reports as the one being
// resumed. sleep, timer and clearTimer refuse every other caller.
bool IsResumedThread(lua_State* state) { return state && state == qmScript::GetCurrentThread(); }

// lua_isstring is also true for numbers, so sleep(2) and timer(2) pass this check. So does a
// non-numeric string, which NumberArgument then reads as 0.
bool HasSingleText(lua_State* state) { return lua_gettop(state) == 1 && lua_isstring(state, 1); }

// lua_tonumber yields 0 for a value that is neither a number nor a numeric string. The double is
// narrowed to f32.
f32 NumberArgument(lua_State* state, int index) { return static_cast<f32>(lua_tonumber(state, index)); }

// Reports a name that is not "package:file"; true when the name is usable.
bool CheckScriptFileName(lua_State* state, const char* function, const char* fileName)
{
    if (qmScript::IsPackageFileName(fileName))
        return true;
    // The %.127s bound keeps the quoted name inside the 256-byte buffer next to the fixed text. A
    // null name prints as empty.
    char message[256];
    snprintf(message, sizeof(message),
             "Lua Error: %s() -- \"%.127s\" is not a package file name (\"package:file\").", function,
             fileName ? fileName : "");
    qmScript::ReportFunctionError(state, message);
    return false;
}

// dofile("package:file"): runs the file's chunk in the calling thread.
int LuaDoFile(lua_State* state)
{
    if (!HasSingleText(state))
        return qmScript::ReportFunctionError(state, "Lua Error: doScript() expected one argument.");
    const char* fileName = lua_tostring(state, 1);
    if (!CheckScriptFileName(state, "dofile", fileName))
        return 0;
    // The stack height is saved and restored around the run, so whatever DoFile leaves on the
    // stack is dropped and dofile returns nothing to Lua.
    const int top = lua_gettop(state);
    qmScript::DoFile(state, fileName);
    lua_settop(state, top);
    return 0;
}

// loadfile("package:file"): the file's chunk, or nothing.
int LuaLoadFile(lua_State* state)
{
    if (!HasSingleText(state))
        return qmScript::ReportFunctionError(state, "Lua Error: loadScript() expected one argument.");
    const char* fileName = lua_tostring(state, 1);
    if (!CheckScriptFileName(state, "loadfile", fileName))
        return 0;
    const int top = lua_gettop(state);
    // A non-zero result from LoadFile is failure: the stack is cut back and nothing is returned.
    // On zero, the value LoadFile left on top is the single result.
    if (qmScript::LoadFile(state, fileName) != 0) {
        lua_settop(state, top);
        return 0;
    }
    return 1;
}

int LuaSleep(lua_State* state)
{
    if (!IsResumedThread(state))
        return qmScript::ReportFunctionError(
            state, "Lua error: sleep() can only be used from the current coroutine managed in C.");
    if (!HasSingleText(state))
        return qmScript::ReportFunctionError(state, "Lua Error: sleep() expected one argument.");
    // The wait starts with the argument's seconds and the true flag. Yield's value is returned
    // directly, as Lua requires of a C function that yields.
    qmScript::BeginWait(state, NumberArgument(state, 1), true);
    return qmScript::Yield(state);
}

// timer(s) in a loop runs the loop's body once a frame for s seconds: true
// while the time runs, then nothing; false when called with its time passed.
int LuaTimer(lua_State* state)
{
    if (!IsResumedThread(state))
        return qmScript::ReportFunctionError(
            state, "Lua error: timer() can only be used from the current coroutine managed in C.");
    if (!HasSingleText(state))
        return qmScript::ReportFunctionError(state, "Lua Error: timer() expected one argument.");
    qmScriptThreadData* data = qmScript::GetThreadData(state);
    // Without thread data for this state the call returns nothing and reports no error.
    if (!data)
        return 0;
    // A new wait starts only while m_waiting is clear. While one is recorded, later calls ignore
    // their argument, so every pass of the loop measures from the same start. E.g. timer(2) begins
    // a 2-second wait and yields; calls before 2 s have elapsed yield again; the first call at or
    // past 2 s clears the wait and returns false, ending a while loop.
    if (!data->m_waiting)
        qmScript::BeginWait(state, NumberArgument(state, 1), false);
    if (qmScript::GetWaitElapsed(*data) < data->m_waitDuration)
        return qmScript::Yield(state);
    qmScript::ClearWait(state);
    lua_pushboolean(state, 0);
    return 1;
}

int LuaClearTimer(lua_State* state)
{
    if (!IsResumedThread(state))
        return qmScript::ReportFunctionError(
            state, "Lua error: clearTimer() can only be used from the current coroutine managed in C.");
    // Drops the thread's wait the same way timer does once its time is up.
    qmScript::ClearWait(state);
    return 0;
}

// setDoF(enable) or setDoF(near, focus, far).
int LuaSetDoF(lua_State* state)
{
    qmPostProcessUber* post = qmPostProcessUber::GetInstance();
    // The argument count picks the form. Arguments are checked before the instance is used, so
    // with no post-process instance correct calls do nothing and wrong ones are still reported.
    const int count = lua_gettop(state);
    if (count == 1) {
        if (!lua_isboolean(state, 1))
            return qmScript::ReportFunctionError(state, "Lua Error: setDoF(bool enable) expects bool param.");
        if (post)
            post->SetDepthOfFieldEnabled(lua_toboolean(state, 1) != 0);
        return 0;
    }
    if (count == 3) {
        if (!lua_isnumber(state, 1) || !lua_isnumber(state, 2) || !lua_isnumber(state, 3))
            return qmScript::ReportFunctionError(
                state, "Lua Error: setDoF(f32 near, f32 focus, f32 far) expects three number params.");
        if (post)
            post->SetDepthOfField(NumberArgument(state, 1), NumberArgument(state, 2), NumberArgument(state, 3));
        return 0;
    }
    return qmScript::ReportFunctionError(state, "Lua Error: setDoF() expects either one (bool enable) or three (f32 "
                                                "near, f32 focus, f32 far) arguments.");
}

int LuaSetBloom(lua_State* state)
{
    // Only the count is checked: a non-numeric argument becomes an intensity of 0, and with no
    // instance the call does nothing.
    if (lua_gettop(state) != 1)
        return qmScript::ReportFunctionError(state, "Lua Error: setBloom() expects one (f32 intensity) argument.");
    if (qmPostProcessUber* post = qmPostProcessUber::GetInstance())
        post->SetBloomLevel(NumberArgument(state, 1));
    return 0;
}

// setNewLUT(name): the colour-grading table of that image file comes next.
// An argument that is neither a string nor a number names nothing.
int LuaSetNewLUT(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return qmScript::ReportFunctionError(state,
                                             "Lua Error: setNewLUT() expects one (char * image name) argument.");
    // lua_tostring turns a number argument into its string form and gives null for other
    // non-string types; null sets no table.
    const char* imageName = lua_tostring(state, 1);
    qmPostProcessUber* post = qmPostProcessUber::GetInstance();
    if (post && imageName)
        post->SetNewLUT(imageName);
    return 0;
}

int LuaSetLUTPerc(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return qmScript::ReportFunctionError(state, "Lua Error: setLUTPerc() expects one (f32 intensity) argument.");
    if (qmPostProcessUber* post = qmPostProcessUber::GetInstance())
        post->SetLUTPercent(NumberArgument(state, 1));
    return 0;
}

// setDepthFog(start, end, r, g, b): depth fog on, opaque.
int LuaSetDepthFog(lua_State* state)
{
    if (lua_gettop(state) != 5)
        return qmScript::ReportFunctionError(
            state, "Lua Error: setDepthFog() expects five arguments: startDepth, endDepth, red, green, blue.");
    // Both calls are static and need no instance. The fog's last value is fixed at 1, and any
    // non-numeric argument reads as 0.
    qmPostProcessUber::SetDepthFogEnabled(true);
    qmPostProcessUber::SetDepthFog(NumberArgument(state, 1), NumberArgument(state, 2), NumberArgument(state, 3),
                                   NumberArgument(state, 4), NumberArgument(state, 5), 1.0f);
    return 0;
}

}  // namespace

void qmScriptFunctions::RegisterEngineFunctions()
{
    // Static and const, so the table is built once; each name is registered through
    // qmScript::RegisterFunction in table order.
    static const struct {
        const char* name;
        lua_CFunction function;
    } kFunctions[] = {
        {"dofile", LuaDoFile},         {"loadfile", LuaLoadFile},   {"sleep", LuaSleep},
        {"timer", LuaTimer},           {"clearTimer", LuaClearTimer}, {"setDoF", LuaSetDoF},
        {"setBloom", LuaSetBloom},     {"setNewLUT", LuaSetNewLUT}, {"setLUTPerc", LuaSetLUTPerc},
        {"setDepthFog", LuaSetDepthFog},
    };
    for (const auto& entry : kFunctions)
        qmScript::RegisterFunction(entry.name, entry.function);
}
