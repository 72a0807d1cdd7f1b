// qmScript: the process-wide Lua 5.1 state of levels, cinematics and the
// console's Lua mode.
//
// - The state allocates from the Lua heap. Only the base (with coroutines),
//   table, string and math libraries are open: no package library (no
//   require, no loadlib), no io, os or debug, and no file-system dofile or
//   loadfile, no newproxy. Chunks are loaded as text only: a chunk that
//   starts with the bytecode escape byte is refused, here and by the base
//   library's load and loadstring, which are replaced with text-only
//   versions. The string library's pattern functions refuse patterns over
//   1024 characters (the matcher recurses once per pattern item).
// - C functions and constants are registered as globals (RegisterFunction,
//   RegisterInteger, ...). Init registers "print", "setMainUpdateFunction",
//   "rand" and "volume", then runs the start-up scripts
//   "_engine:qmscriptthreads.lua" and "autoload:common.lua" when present; the
//   foundation job then registers the rest of the engine's functions
//   (qmScriptFunctions: package dofile and loadfile, the waits, the
//   post-processing controls).
// - Script threads are coroutines driven from C (NewThread, SetInstanceScript,
//   ResumeThread, ReleaseThread). Each thread and the main state have 1024
//   bytes of per-thread data (ThreadData), kept in a side table keyed by the
//   thread. A thread may wait for game time: "sleep" (not resumed until the
//   time has passed) or "timer" (resumed every frame with true until then).
//   The wait clock is game time: Update advances it by the frame time.
// - Update calls the main update function (setMainUpdateFunction) once a
//   frame. Every Lua error is printed in red on the console with its context
//   and, where there is one, the call stack, and opens the console; the game
//   goes on (an erring main update function is called again next frame).
//
// Game thread only.
#pragma once

#include <lua.hpp>

#include "base/qmTypes.h"

// The per-thread data of a state or thread (1024 bytes; the script system
// uses the first 21).
struct qmScriptThreadData {
    u8 m_cleared;        // cleared with m_waiting, not otherwise used
    u8 m_waiting;        // a sleep or timer is running for this thread
    u8 m_pad0[6];
    u64 m_waitStart;     // wait clock when the wait started
    f32 m_waitDuration;  // seconds
    u8 m_blocking;       // 1: sleep (not resumed until the time has passed); 0: timer
    u8 m_rest[1003];
};
static_assert(sizeof(qmScriptThreadData) == 1024, "1024 bytes of per-thread data");

class qmScript {
public:
    static constexpr u32 kThreadDataSize = 1024;
    // Ticks of the wait clock per second.
    static constexpr u64 kClockFrequency = 1000000u;
    // Status of a chunk refused because it is not text.
    static constexpr int kStatusBinaryRefused = LUA_ERRSYNTAX;

    // Creates the state, registers the first engine functions and runs the
    // start-up scripts. Asserts "s_instance == NULL".
    static void Init();
    // Closes the state; GetState is null afterwards.
    static void Shutdown();
    static lua_State* GetState() { return s_instance; }

    // Globals of the main state (raw sets: a script's metatable on the
    // globals is not consulted).
    static void RegisterFunction(const char* name, lua_CFunction function);
    static void RegisterInteger(const char* name, s32 value);
    static void RegisterNumber(const char* name, f32 value);
    static void RegisterString(const char* name, const char* value);
    // The global as a number (otherwise when it is not one, or there is no
    // state); the stack is left as it was.
    static f32 GetGlobalNumber(const char* name, f32 otherwise = 0.0f);

    // Calls the global function name with no arguments and no results.
    static void CallFunction(lua_State* state, const char* name);
    // Loads a script file of the loaded packages (the chunk, or the error
    // text, is left on the stack); the load status.
    static int LoadFile(lua_State* state, const char* fileName);
    // LoadFile, then a protected call with any number of results.
    static int DoFile(lua_State* state, const char* fileName);
    // Loads text as a chunk named chunkName; a chunk that is not text is
    // refused (kStatusBinaryRefused, with an error text on the stack).
    static int LoadText(lua_State* state, const char* text, size_t length, const char* chunkName);

    // ------------------------------------------------------------ threads
    // A new thread of the main state, kept from the collector by the global
    // "thread%p", with its per-thread data zeroed.
    static lua_State* NewThread();
    // Loads the text (length 0: zero-terminated) as the thread's function,
    // as a chunk named chunkName (null: after the text); the load status.
    static int SetInstanceScript(lua_State* thread, const char* text, size_t length, const char* chunkName = nullptr);
    // 0 finished, 1 (LUA_YIELD) suspended, anything else an error (reported).
    static int ResumeThread(lua_State* thread);
    // Empties the thread's stack, drops its global and its per-thread data.
    static void ReleaseThread(lua_State* thread);
    // Yields with no results (return it from a C function).
    static int Yield(lua_State* thread);
    // The per-thread data of the main state or of a thread, or null before
    // Init / for a null thread.
    static qmScriptThreadData* GetThreadData(lua_State* thread);

    // Waits of a thread by the wait clock (sleep: blocking; timer: not).
    static void BeginWait(lua_State* thread, f32 seconds, bool blocking);
    static void ClearWait(lua_State* thread);
    // The wait clock, and its advance (Update does it with the frame time).
    static u64 GetClock() { return s_clock; }
    static void AdvanceClock(f32 seconds);
    // Seconds of the thread's wait that have passed.
    static f32 GetWaitElapsed(const qmScriptThreadData& data);

    // The thread whose script the frame is resuming (the current coroutine
    // managed in C), or null. sleep, timer and clearTimer act only on it.
    static lua_State* GetCurrentThread() { return s_currentThread; }
    static void SetCurrentThread(lua_State* thread) { s_currentThread = thread; }

    // A full collection.
    static void GarbageCollect();
    // A registry reference (0 or less: none). The previous one is not
    // released here; the Lua function setMainUpdateFunction releases it.
    static void SetMainUpdateFunction(int reference) { s_mainUpdateFunction = reference; }
    static int GetMainUpdateFunction() { return s_mainUpdateFunction; }
    // Advances the wait clock by the frame time, then calls the main update
    // function.
    static void Update(f32 seconds);

    // Prints "Lua callstack traceback:" and the state's call levels: levels
    // 0 to 11, then, when level 23 exists, the last 10 levels, else the rest.
    static void PrintCallstack(lua_State* state);
    // Opens the console for an error just printed.
    static void ReportOpen();
    // The report of a wrong use of an engine function: the message as a red
    // console line, the call stack, the console opened. Returns 0 (no
    // results) for the function to return.
    static int ReportFunctionError(lua_State* state, const char* message);

    // Whether a script file name names a file of a package: "package:file",
    // both parts non-empty, one colon, no path characters ("/", "\", ".."),
    // shorter than a file handle's name.
    static bool IsPackageFileName(const char* fileName);

private:
    static lua_State* s_instance;
    static int s_mainUpdateFunction;
    static u64 s_clock;
    static lua_State* s_currentThread;
};
