// qmScript: the Lua state, its sandbox, script threads with their waits, the
// error reports with their call stacks, and the engine's first Lua functions
// (print, setMainUpdateFunction, rand, volume).
//
// Lua reports errors with longjmp: the C functions below that can raise one
// (luaL_check*, luaL_ref, lua_call) keep no C++ objects with destructors on
// their frames.
#include "framework/qmScript.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "framework/qmGameFlow.h"
#include "input/qmMouse.h"
#include "math/qmRandom.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmPerfHud.h"
#include "sound/qmSfxManager.h"

// The main Lua state. It is null before Init and after Shutdown, and every entry point checks it.
lua_State* qmScript::s_instance = nullptr;
// Registry reference of the function set through setMainUpdateFunction; a value of 0 or less means
// there is none, and Update then calls nothing.
int qmScript::s_mainUpdateFunction = 0;
// The wait clock, in ticks of kClockFrequency. Only AdvanceClock moves it, and waits are measured
// against it rather than wall time.
u64 qmScript::s_clock = 0;
lua_State* qmScript::s_currentThread = nullptr;

namespace {

// These run in this order at Init, each only when the file system job reports the file exists.
const char* const kStartupScripts[] = {"_engine:qmscriptthreads.lua", "autoload:common.lua"};

// Text of an error value (which need not be a string): strings and numbers
// as they are, booleans as true or false, anything else by its type name.
const char* LuaErrorText(lua_State* state, int index)
{
    // lua_isstring is also true for numbers, and lua_tostring then converts the number on the
    // stack into a string in place.
    if (lua_isstring(state, index))
        return lua_tostring(state, index);
    if (lua_isboolean(state, index))
        return lua_toboolean(state, index) ? "true" : "false";
    return lua_typename(state, lua_type(state, index));
}

// ---------------------------------------------------------------- allocator

void* LuaAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    // Lua's allocator contract: a new size of 0 frees the block (which may be null) and must
    // return null. Any other request gets a block or null; every grow or shrink copies into a
    // fresh block.
    if (newSize == 0) {
        qmHeap::Free(block);
        return nullptr;
    }
    // Without the Lua heap, every allocation fails.
    if (!g_luaHeap)
        return nullptr;
    void* fresh = QM_ALLOC(g_luaHeap, newSize);
    if (!block)
        return fresh;
    if (!fresh) {
        // A block that shrinks may stay where it is when the heap is full.
        return newSize <= oldSize ? block : nullptr;
    }
    // Only the smaller of the two sizes is copied: shrinking a 64-byte block to 16 keeps its first
    // 16 bytes.
    memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    qmHeap::Free(block);
    return fresh;
}

// Runs for an error raised outside any protected call. It only reports; once it returns, Lua exits
// the program.
int LuaPanic(lua_State* state)
{
    qmSystem::DebugPrint("qmScript(ERROR) Unprotected Lua error: %s\n", LuaErrorText(state, -1));
    return 0;
}

// ---------------------------------------------------------------- per-thread data

struct ThreadRecord {
    // Per-thread wait data is kept outside Lua, in a 64-bucket hash keyed by the lua_State
    // address. Records are chained within each bucket and allocated from the Lua heap.
    lua_State* m_thread;
    ThreadRecord* m_next;
    qmScriptThreadData m_data;
};

const u32 kThreadBuckets = 64;
ThreadRecord* s_threadBuckets[kThreadBuckets];

u32 ThreadBucket(const lua_State* thread)
{
    // The shift drops the low 4 address bits; for example, address 0x1230 gives 0x123 % 64 = 35.
    return static_cast<u32>((reinterpret_cast<uintptr_t>(thread) >> 4) % kThreadBuckets);
}

ThreadRecord* FindThreadRecord(const lua_State* thread)
{
    for (ThreadRecord* record = s_threadBuckets[ThreadBucket(thread)]; record; record = record->m_next)
        if (record->m_thread == thread)
            return record;
    return nullptr;
}

// The thread's record, made (zeroed) when it has none.
ThreadRecord* TakeThreadRecord(lua_State* thread)
{
    if (ThreadRecord* record = FindThreadRecord(thread))
        return record;
    // A new record goes to the head of its bucket. A failed allocation returns null, which
    // GetThreadData passes on.
    ThreadRecord* record = QM_NEW(g_luaHeap) ThreadRecord;
    if (!record)
        return nullptr;
    memset(record, 0, sizeof(*record));
    record->m_thread = thread;
    ThreadRecord*& head = s_threadBuckets[ThreadBucket(thread)];
    record->m_next = head;
    head = record;
    return record;
}

void DropThreadRecord(const lua_State* thread)
{
    // Walking by a pointer to each link lets a head entry and a middle entry unlink the same way;
    // an unknown thread is ignored.
    for (ThreadRecord** link = &s_threadBuckets[ThreadBucket(thread)]; *link; link = &(*link)->m_next) {
        if ((*link)->m_thread == thread) {
            ThreadRecord* record = *link;
            *link = record->m_next;
            QM_DELETE(record);
            return;
        }
    }
}

void DropAllThreadRecords()
{
    for (ThreadRecord*& head : s_threadBuckets) {
        while (head) {
            ThreadRecord* record = head;
            head = record->m_next;
            QM_DELETE(record);
        }
    }
}

void ZeroWaitFields(qmScriptThreadData* data)
{
    if (!data)
        return;
    // m_waitStart is left alone; it is only read while m_waiting is set.
    data->m_cleared = 0;
    data->m_waiting = 0;
    data->m_waitDuration = 0.0f;
    data->m_blocking = 0;
}

// ---------------------------------------------------------------- call stacks

typedef void (*LineSink)(const char* line);

// The trace lines of one call level.
void FormatLevel(lua_State* state, lua_Debug& info, char* line, size_t size)
{
    // 'S' fills the source fields, 'n' the name and 'l' the current line. A named function shows
    // its line when it is known; unnamed C or tail-call levels show '?'; other Lua functions show
    // where they were defined.
    lua_getinfo(state, "Snl", &info);
    if (info.name) {
        if (info.currentline <= 0)
            snprintf(line, size, "\t%s: in function '%s'", info.short_src, info.name);
        else
            snprintf(line, size, "\t%s: %d: in function '%s'", info.short_src, info.currentline, info.name);
    } else if (strcmp(info.what, "C") == 0 || strcmp(info.what, "tail") == 0) {
        snprintf(line, size, "\t%s: ?", info.short_src);
    } else if (strcmp(info.what, "main") == 0) {
        snprintf(line, size, "\t%s: in main chunk", info.short_src);
    } else {
        snprintf(line, size, "\tin function <%s:%d>", info.short_src, info.linedefined);
    }
}

// Levels 0 to 11 (counted from first), then the last 10 when level 23
// exists, else the rest.
void WalkCallstack(lua_State* state, int first, LineSink sink)
{
    // Example with 30 levels: levels 0 to 11 print, then 20 to 29. With 20 levels every level
    // prints, because level 23 is missing and the walk simply resumes at 12.
    const int kHead = 12;
    const int kTail = 10;
    const int kLongStack = 23;
    sink("Lua callstack traceback:");
    lua_Debug info;
    char line[320];
    int level = 0;
    for (; level < kHead && lua_getstack(state, first + level, &info); ++level) {
        FormatLevel(state, info, line, sizeof(line));
        sink(line);
    }
    if (level < kHead)
        return;
    if (lua_getstack(state, first + kLongStack, &info)) {
        // Counting starts at 24 because level 23 is known to exist; count finishes as the number
        // of levels.
        int count = kLongStack + 1;
        while (lua_getstack(state, first + count, &info))
            ++count;
        level = count - kTail;
    }
    for (; lua_getstack(state, first + level, &info); ++level) {
        FormatLevel(state, info, line, sizeof(line));
        sink(line);
    }
}

void PrintTraceLine(const char* line) { qmConsole::Print("%s", line); }

// The call stack at the error of a protected call, taken by its message
// handler and printed after the error line.
struct CapturedTrace {
    // The longest walk is the header line plus levels 0 to 22, when level 23 is absent: 24 lines.
    // A long stack prints 1 + 12 + 10 = 23 lines, so either case fits.
    static constexpr u32 kMaxLines = 24;
    char m_lines[kMaxLines][320];
    u32 m_count;
};
// One shared buffer: TraceHandler fills it during a failed protected call, and PrintCapturedTrace
// empties it.
CapturedTrace s_trace;

void CaptureTraceLine(const char* line)
{
    if (s_trace.m_count >= CapturedTrace::kMaxLines)
        return;
    snprintf(s_trace.m_lines[s_trace.m_count], sizeof(s_trace.m_lines[0]), "%s", line);
    ++s_trace.m_count;
}

int TraceHandler(lua_State* state)
{
    // Cleared so the buffer holds only this error's trace.
    s_trace.m_count = 0;
    // Level 0 is this handler.
    WalkCallstack(state, 1, &CaptureTraceLine);
    // Returns the error value it was given, unchanged, so the caller still sees the original
    // message.
    return 1;
}

void PrintCapturedTrace()
{
    for (u32 i = 0; i < s_trace.m_count; ++i)
        qmConsole::Print("%s", s_trace.m_lines[i]);
    s_trace.m_count = 0;
}

// A protected call of the function under nargs arguments with the trace
// handler; on failure the error text is left on top.
int TracedCall(lua_State* state, int nargs, int nresults)
{
    // The handler goes under the function and its arguments. With the function at 5 and two
    // arguments at 6 and 7 (top 7), base is 5: the handler moves to 5 and the function to 6.
    // Removing the handler afterwards leaves only the results or the error text.
    const int base = lua_gettop(state) - nargs;
    lua_pushcfunction(state, &TraceHandler);
    lua_insert(state, base);
    s_trace.m_count = 0;
    const int status = lua_pcall(state, nargs, nresults, base);
    lua_remove(state, base);
    return status;
}

// ---------------------------------------------------------------- sandbox

const char kBinaryRefused[] = "binary chunks are refused: scripts are loaded as text";

// loadstring(text [, name]) goes through LoadText, so binary text is refused; the chunk name
// defaults to the text itself.
int TextLoadString(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const char* chunkName = luaL_optstring(state, 2, text);
    if (qmScript::LoadText(state, text, length, chunkName) == 0)
        return 1;
    lua_pushnil(state);
    // Moves nil under the error message, giving the pair nil, message.
    lua_insert(state, -2);
    return 2;
}

// m_first means no non-empty piece has been read yet; m_refused records that the first one was
// binary.
struct PieceReader {
    bool m_first;
    bool m_refused;
};

// Reads the pieces of load(function): slot 3 keeps the last piece alive.
const char* ReadPiece(lua_State* state, void* user, size_t* size)
{
    PieceReader* reader = static_cast<PieceReader*>(user);
    luaL_checkstack(state, 2, "too many nested functions");
    lua_pushvalue(state, 1);
    lua_call(state, 0, 1);
    if (lua_isnil(state, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(state, -1))
        luaL_error(state, "reader function must return a string");
    lua_replace(state, 3);
    const char* piece = lua_tolstring(state, 3, size);
    // Only the first non-empty piece is checked. Empty pieces before it pass through, and a piece
    // starting with the signature byte ends reading as if the input were over.
    if (reader->m_first && *size > 0) {
        reader->m_first = false;
        if (piece[0] == LUA_SIGNATURE[0]) {
            reader->m_refused = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int TextLoad(lua_State* state)
{
    const char* chunkName = luaL_optstring(state, 2, "=(load)");
    luaL_checktype(state, 1, LUA_TFUNCTION);
    // Slot 3 is reserved for ReadPiece; any arguments after the chunk name are dropped.
    lua_settop(state, 3);
    PieceReader reader = {true, false};
    const int status = lua_load(state, &ReadPiece, &reader, chunkName);
    // A refused read can still load an empty chunk with status 0, so the flag, not the status,
    // decides. The function or message on top is then replaced by the refusal text.
    if (status == 0 && !reader.m_refused)
        return 1;
    if (reader.m_refused) {
        lua_pop(state, 1);
        lua_pushstring(state, kBinaryRefused);
    }
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// Lua 5.1's pattern matcher recurses once per pattern item with no limit of
// its own: a long enough pattern would overflow the thread's stack. The
// string functions that match patterns refuse patterns over this length.
const size_t kMaxPatternLength = 1024;

// Argument 2 is the pattern in all four functions. Numbers count too, since Lua turns them into
// strings, and lua_tolstring converts such a number in place.
int GuardedPatternFunction(lua_State* state)
{
    size_t length = 0;
    if (lua_type(state, 2) == LUA_TSTRING || lua_type(state, 2) == LUA_TNUMBER)
        lua_tolstring(state, 2, &length);
    if (length > kMaxPatternLength)
        return luaL_error(state, "pattern too long (%d characters, at most %d)", static_cast<int>(length),
                          static_cast<int>(kMaxPatternLength));
    // The original function, held as the closure's upvalue, goes under the arguments and is called
    // with all of them; everything it returns is passed on.
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// Wraps string.find, match, gmatch and gsub in the length check.
void GuardPatternFunctions(lua_State* state)
{
    static const char* const kPatternFunctions[] = {"find", "match", "gmatch", "gsub"};
    // Each entry is replaced by a closure over the original. Raw get and set bypass any
    // metamethods on the string table.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    for (const char* name : kPatternFunctions) {
        lua_pushstring(state, name);
        lua_pushstring(state, name);
        lua_rawget(state, -3);
        lua_pushcclosure(state, &GuardedPatternFunction, 1);
        lua_rawset(state, -3);
    }
    lua_pop(state, 1);
}

// ---------------------------------------------------------------- engine functions

bool HasOneStringOrNumber(lua_State* state) { return lua_gettop(state) == 1 && lua_isstring(state, 1); }

int LuaPrint(lua_State* state)
{
    // A wrong argument count, or a table or nil, prints the error and its call stack and returns
    // no values; no Lua error is raised.
    if (!HasOneStringOrNumber(state))
        return qmScript::ReportFunctionError(state, "Lua Error: print() expected one argument.");
    qmConsole::Print("%s", lua_tostring(state, 1));
    return 0;
}

int LuaSetMainUpdateFunction(lua_State* state)
{
    // Leaves exactly one value for luaL_ref. With no argument that value is nil, which luaL_ref
    // turns into LUA_REFNIL (-1), clearing the update function; extra arguments are dropped.
    lua_settop(state, 1);
    const int previous = qmScript::GetMainUpdateFunction();
    qmScript::SetMainUpdateFunction(luaL_ref(state, LUA_REGISTRYINDEX));
    // The old reference is released only after the new one is taken, so passing the same function
    // again keeps it referenced.
    if (previous > 0)
        luaL_unref(state, LUA_REGISTRYINDEX, previous);
    return 0;
}

// rand() gives qmRandom::Next divided by 2147483647, rand(a) gives qmRandomFloat(a), and rand(a,
// b) gives qmRandomRange(a, b). Numeric strings pass lua_isnumber.
int LuaRand(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 2) {
        char message[64];
        snprintf(message, sizeof(message), "Lua Error: luaRand() invalid argument count %i.", count);
        return qmScript::ReportFunctionError(state, message);
    }
    if (count >= 1 && !lua_isnumber(state, 1))
        return qmScript::ReportFunctionError(state, "Lua Error: luaRand() invalid argument 1.");
    if (count == 2 && !lua_isnumber(state, 2))
        return qmScript::ReportFunctionError(state, "Lua Error: luaRand() invalid argument 2.");
    f32 value;
    if (count == 0)
        value = static_cast<f32>(qmRandom::Next()) / 2147483647.0f;
    else if (count == 1)
        value = qmRandomFloat(static_cast<f32>(lua_tonumber(state, 1)));
    else
        value = qmRandomRange(static_cast<f32>(lua_tonumber(state, 1)), static_cast<f32>(lua_tonumber(state, 2)));
    lua_pushnumber(state, value);
    return 1;
}

// volume(): prints the master volume; volume(v): sets it (clamped to [0, 1])
// first. Further arguments are ignored.
int LuaVolume(lua_State* state)
{
    if (lua_gettop(state) == 1) {
        if (!lua_isnumber(state, 1))
            return qmScript::ReportFunctionError(state, "Lua Error: volume() expected a number argument.");
        qmSfxManager::GetInstance().SetMasterVolume(static_cast<f32>(lua_tonumber(state, 1)));
    }
    qmConsole::Print("Volume: %.2f\n", static_cast<f64>(qmSfxManager::GetInstance().GetMasterVolume()));
    return 0;
}

// Opens the libraries, closes the sandbox and registers the engine's first
// functions (run protected).
int OpenState(lua_State* state)
{
    // Each library opener is called through Lua with its name. The base library's empty name puts
    // its functions straight into the globals.
    static const luaL_Reg kLibraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    for (const luaL_Reg& library : kLibraries) {
        lua_pushcfunction(state, library.func);
        lua_pushstring(state, library.name);
        lua_call(state, 1, 0);
    }
    // Must follow the string library's opening, which creates the table it patches.
    GuardPatternFunctions(state);
    // Nothing reads the file system: the library's dofile and loadfile go
    // (the engine's read package files only), and chunks are text only. No
    // userdata with collection hooks (newproxy).
    static const char* const kRemoved[] = {"dofile", "loadfile", "newproxy"};
    for (const char* name : kRemoved) {
        lua_pushstring(state, name);
        lua_pushnil(state);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    // The load and loadstring entries replace the base library's versions with the text-only ones
    // above.
    static const luaL_Reg kFunctions[] = {
        {"loadstring", TextLoadString},
        {"load", TextLoad},
        {"print", LuaPrint},
        {"setMainUpdateFunction", LuaSetMainUpdateFunction},
        {"rand", LuaRand},
        {"volume", LuaVolume},
    };
    for (const luaL_Reg& function : kFunctions) {
        lua_pushstring(state, function.name);
        lua_pushcclosure(state, function.func, 0);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    return 0;
}

// Pops the value on top of the main state and stores it as the global name: the key is pushed,
// then moved under the value for the raw set. Callers push the value first, and it always targets
// the main state.
void SetScriptGlobal(const char* name)
{
    lua_State* state = qmScript::GetState();
    lua_pushstring(state, name);
    lua_insert(state, -2);
    lua_rawset(state, LUA_GLOBALSINDEX);
}

}  // namespace

// ---------------------------------------------------------------- life

namespace {

// The mouse reads "sensitivity" from the main state's globals; a value that
// is not a number (a script cleared or misspelt it) keeps the motion as it is.
f32 MouseNumber(const char* name)
{
    return qmScript::GetGlobalNumber(name, 1.0f);
}

// Function pointers the mouse uses to register and read its numbers as script globals; Init
// installs them and Shutdown removes them.
const qmMouse::ScriptNumbers s_mouseNumbers = {&qmScript::RegisterNumber, &MouseNumber};

}  // namespace

void qmScript::Init()
{
    // A second Init asserts and keeps the first state.
    QM_ASSERT_TEXT(s_instance == nullptr, "s_instance == NULL");
    if (s_instance)
        return;
    QM_ASSERT_TEXT(g_luaHeap, "g_luaHeap", "%s", "qmScript::Init(ERROR) The Lua heap has not been created.");
    if (!g_luaHeap)
        return;
    lua_State* state = lua_newstate(&LuaAlloc, nullptr);
    if (!state) {
        qmSystem::DebugPrint("qmScript::Init(ERROR) The Lua state could not be created.\n");
        return;
    }
    s_instance = state;
    // The main state gets a zeroed wait record, just like each thread made by NewThread.
    ZeroWaitFields(GetThreadData(state));
    lua_setallocf(state, &LuaAlloc, nullptr);
    lua_atpanic(state, &LuaPanic);
    // Opening under lua_cpcall means an error there is caught and reported rather than reaching
    // the panic handler; the state is kept even then.
    if (lua_cpcall(state, &OpenState, nullptr) != 0) {
        qmSystem::DebugPrint("qmScript::Init(ERROR) The Lua libraries could not be opened: %s\n", LuaErrorText(state, -1));
        lua_pop(state, 1);
    }
    // The game flow runs a full collection at every switch through this hook.
    qmGameFlow::SetGarbageCollectHook(&qmScript::GarbageCollect);
    // The mouse's "sensitivity", which the start-up scripts may change.
    RegisterNumber(qmMouse::kSensitivityName, 1.0f);
    qmMouse::SetScriptNumbers(&s_mouseNumbers);

    // A missing start-up script is skipped silently. A failing one is reported by DoFile, and the
    // next script still runs.
    for (const char* script : kStartupScripts) {
        if (qmFileSystemJob::PeekSingleton() && qmFileSystemJob::FileExists(script))
            DoFile(state, script);
    }
}

void qmScript::Shutdown()
{
    if (!s_instance)
        return;
    qmGameFlow::SetGarbageCollectHook(nullptr);
    qmMouse::SetScriptNumbers(nullptr);
    // The hooks are removed before lua_close, so neither the game flow nor the mouse reaches a
    // closed state. The thread records are dropped after it.
    lua_close(s_instance);
    s_instance = nullptr;
    DropAllThreadRecords();
    // The registry reference dies with the state, so it is reset to none.
    s_mainUpdateFunction = 0;
    s_currentThread = nullptr;
    s_clock = 0;
}

// ---------------------------------------------------------------- globals

void qmScript::RegisterFunction(const char* name, lua_CFunction function)
{
    // Each Register call pushes its value on the main state, and SetScriptGlobal pops it into the
    // globals; all of them do nothing before Init.
    if (!s_instance || !name || !function)
        return;
    lua_pushcclosure(s_instance, function, 0);
    SetScriptGlobal(name);
}

void qmScript::RegisterInteger(const char* name, s32 value)
{
    if (!s_instance || !name)
        return;
    lua_pushinteger(s_instance, value);
    SetScriptGlobal(name);
}

void qmScript::RegisterNumber(const char* name, f32 value)
{
    if (!s_instance || !name)
        return;
    lua_pushnumber(s_instance, value);
    SetScriptGlobal(name);
}

void qmScript::RegisterString(const char* name, const char* value)
{
    if (!s_instance || !name || !value)
        return;
    lua_pushstring(s_instance, value);
    SetScriptGlobal(name);
}

f32 qmScript::GetGlobalNumber(const char* name, f32 otherwise)
{
    if (!s_instance || !name)
        return otherwise;
    lua_pushstring(s_instance, name);
    lua_rawget(s_instance, LUA_GLOBALSINDEX);
    // lua_isnumber also accepts numeric strings, so a global "2.5" reads as 2.5; anything else
    // gives otherwise.
    const f32 value = lua_isnumber(s_instance, -1) ? static_cast<f32>(lua_tonumber(s_instance, -1)) : otherwise;
    lua_pop(s_instance, 1);
    return value;
}

// ---------------------------------------------------------------- calls and files

void qmScript::CallFunction(lua_State* state, const char* name)
{
    if (!state || !name)
        return;
    // The stack goes back to its height at entry whatever happens, dropping any error text.
    const int top = lua_gettop(state);
    lua_pushstring(state, name);
    lua_rawget(state, LUA_GLOBALSINDEX);
    // A global that is not a function is reported by its value: a missing function prints "nil".
    // No message handler is used, so no call stack is printed.
    if (!lua_isfunction(state, -1) || lua_pcall(state, 0, 0, 0) != 0) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::CallFunction( LUA ERROR ) (%s): %s", name,
                              LuaErrorText(state, -1));
        ReportOpen();
    }
    lua_settop(state, top);
}

int qmScript::LoadText(lua_State* state, const char* text, size_t length, const char* chunkName)
{
    if (!state)
        return LUA_ERRRUN;
    if (!text) {
        lua_pushstring(state, "no script text");
        return LUA_ERRSYNTAX;
    }
    // A text starting with the first byte of LUA_SIGNATURE is refused before the parser sees it.
    // An empty text loads as an empty chunk.
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushstring(state, kBinaryRefused);
        return kStatusBinaryRefused;
    }
    // A "=" chunk name is shown as written in Lua messages.
    return luaL_loadbuffer(state, text, length, chunkName ? chunkName : "=script");
}

int qmScript::LoadFile(lua_State* state, const char* fileName)
{
    QM_ASSERT_TEXT(fileName != nullptr, "kpcFilename != NULL", "%s", "Lua Error: LoadFile() -- file name not given.");
    if (!state)
        return LUA_ERRRUN;
    if (!fileName) {
        lua_pushstring(state, "file name not given");
        return LUA_ERRFILE;
    }
    // The existence check comes first, so a missing file is never requested from the file manager.
    const bool exists = qmFileSystemJob::PeekSingleton() && qmFileSystemJob::FileExists(fileName);
    qmFileRef fileRef;
    if (exists)
        qmFileManager::GetFile(&fileRef, fileName);
    QM_ASSERT_TEXT(fileRef.IsLoaded(), "fileRef != NULL", "Lua Error: LoadFile() -- file \"%s\" not found.", fileName);
    if (!fileRef.IsLoaded()) {
        fileRef.Release();
        lua_pushfstring(state, "file \"%s\" not found", fileName);
        return LUA_ERRFILE;
    }
    char chunkName[160];
    // The "@" prefix makes Lua name the chunk by its file in messages, as in
    // "@autoload:common.lua".
    snprintf(chunkName, sizeof(chunkName), "@%s", fileName);
    const int status = LoadText(state, reinterpret_cast<const char*>(fileRef.GetData()), fileRef.GetSize(), chunkName);
    // The chunk is already compiled, so the file's text is no longer needed.
    fileRef.Release();
    if (status != 0) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::LoadFile( LUA ERROR ) (%s) : %s", fileName,
                              LuaErrorText(state, -1));
        PrintCallstack(state);
        ReportOpen();
    }
    return status;
}

int qmScript::DoFile(lua_State* state, const char* fileName)
{
    // On success the chunk's results stay on the stack (LUA_MULTRET); on failure the error text
    // does.
    int status = LoadFile(state, fileName);
    if (status != 0)
        return status;
    status = TracedCall(state, 0, LUA_MULTRET);
    if (status != 0) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::DoFile( LUA ERROR ) (%s): %s", fileName, LuaErrorText(state, -1));
        PrintCapturedTrace();
        ReportOpen();
    }
    return status;
}

// ---------------------------------------------------------------- threads

lua_State* qmScript::NewThread()
{
    QM_ASSERT_TEXT(s_instance, "s_instance");
    if (!s_instance)
        return nullptr;
    // The new thread sits on the main stack until SetScriptGlobal moves it into a global named
    // after its address. That global keeps it from being collected until ReleaseThread clears it.
    lua_State* thread = lua_newthread(s_instance);
    char name[40];
    snprintf(name, sizeof(name), "thread%p", static_cast<void*>(thread));
    SetScriptGlobal(name);
    ZeroWaitFields(GetThreadData(thread));
    return thread;
}

int qmScript::SetInstanceScript(lua_State* thread, const char* text, size_t length, const char* chunkName)
{
    if (!thread)
        return LUA_ERRRUN;
    // A length of 0 with a text means a zero-terminated string; a null text reaches LoadText and
    // is reported there. The chunk name defaults to the text.
    if (text && length == 0)
        length = strlen(text);
    const int status = LoadText(thread, text, length, chunkName ? chunkName : text);
    if (status != 0) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::SetInstanceScript( LUA ERROR ) : %s", LuaErrorText(thread, -1));
        PrintCallstack(thread);
        ReportOpen();
    }
    return status;
}

int qmScript::ResumeThread(lua_State* thread)
{
    if (!thread)
        return LUA_ERRRUN;
    int status;
    qmScriptThreadData* data = GetThreadData(thread);
    // While a wait runs, a blocking wait leaves the thread suspended without resuming it, and a
    // non-blocking one resumes it with true. Otherwise the wait is cleared and the thread resumes
    // with no values. Example: a 2 s wait started at clock 10 s is still running at 11 s and ends
    // at 12 s.
    if (data && data->m_waiting && GetWaitElapsed(*data) < data->m_waitDuration) {
        if (data->m_blocking)
            return LUA_YIELD;
        lua_pushboolean(thread, 1);
        status = lua_resume(thread, 1);
    } else {
        if (data)
            data->m_waiting = 0;
        status = lua_resume(thread, 0);
    }
    // LUA_YIELD is the normal suspended result, not an error.
    if (status != 0 && status != LUA_YIELD) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::ResumeThread( LUA ERROR ) : %s", LuaErrorText(thread, -1));
        PrintCallstack(thread);
        ReportOpen();
    }
    return status;
}

void qmScript::ReleaseThread(lua_State* thread)
{
    if (!thread || !s_instance)
        return;
    // The thread's stack is cleared, then its global is set to nil so the main state no longer
    // references it.
    lua_settop(thread, 0);
    char name[40];
    snprintf(name, sizeof(name), "thread%p", static_cast<void*>(thread));
    lua_pushnil(s_instance);
    SetScriptGlobal(name);
    // The main state's record stays; DropAllThreadRecords frees it at Shutdown.
    if (thread != s_instance)
        DropThreadRecord(thread);
}

// lua_yield must be the return expression of a C function, so callers return this value.
int qmScript::Yield(lua_State* thread) { return lua_yield(thread, 0); }

qmScriptThreadData* qmScript::GetThreadData(lua_State* thread)
{
    if (!thread || !s_instance)
        return nullptr;
    // A thread seen for the first time gets a zeroed record. The answer is null only before Init
    // or when memory runs out.
    ThreadRecord* record = TakeThreadRecord(thread);
    return record ? &record->m_data : nullptr;
}

// ---------------------------------------------------------------- waits

void qmScript::BeginWait(lua_State* thread, f32 seconds, bool blocking)
{
    qmScriptThreadData* data = GetThreadData(thread);
    if (!data)
        return;
    data->m_waiting = 1;
    // The start is stamped from the script clock, so a wait only runs down as Update advances that
    // clock.
    data->m_waitStart = s_clock;
    data->m_waitDuration = seconds;
    data->m_blocking = blocking ? 1 : 0;
}

void qmScript::ClearWait(lua_State* thread)
{
    if (qmScriptThreadData* data = GetThreadData(thread))
        data->m_waiting = 0;
}

void qmScript::AdvanceClock(f32 seconds)
{
    // Zero, negative, NaN and infinite steps are ignored, so the clock never goes back; seconds
    // are rounded to the nearest tick.
    if (seconds > 0.0f && std::isfinite(seconds))
        s_clock += static_cast<u64>(std::llround(static_cast<f64>(seconds) * static_cast<f64>(kClockFrequency)));
}

f32 qmScript::GetWaitElapsed(const qmScriptThreadData& data)
{
    // A start later than the clock reads as 0 elapsed rather than a wrapped, huge value.
    const u64 ticks = s_clock >= data.m_waitStart ? s_clock - data.m_waitStart : 0;
    return static_cast<f32>(static_cast<f64>(ticks) / static_cast<f64>(kClockFrequency));
}

// ---------------------------------------------------------------- frame

void qmScript::GarbageCollect()
{
    if (s_instance)
        lua_gc(s_instance, LUA_GCCOLLECT, 0);
}

void qmScript::Update(f32 seconds)
{
    // The clock advances even with no state or update function, so waits keep time.
    AdvanceClock(seconds);
    if (!s_instance || s_mainUpdateFunction <= 0)
        return;
    qmPerfHudScopedMarker marker("lua");
    // Restoring this height drops the update function's results or its error text.
    const int top = lua_gettop(s_instance);
    lua_rawgeti(s_instance, LUA_REGISTRYINDEX, s_mainUpdateFunction);
    if (TracedCall(s_instance, 0, LUA_MULTRET) != 0) {
        qmConsole::PrintColor(qmConsole::kRed, "qmScript::Update( LUA ERROR ): %s", LuaErrorText(s_instance, -1));
        PrintCapturedTrace();
        ReportOpen();
    }
    lua_settop(s_instance, top);
}

void qmScript::PrintCallstack(lua_State* state)
{
    // Level 0 here is the running function of state; TraceHandler starts at 1 to skip itself.
    if (state)
        WalkCallstack(state, 0, &PrintTraceLine);
}

void qmScript::ReportOpen() { qmConsole::Open(); }

// Returns 0 so a C function can return it directly, giving Lua no results. The error is reported,
// not raised, so the script carries on.
int qmScript::ReportFunctionError(lua_State* state, const char* message)
{
    qmConsole::PrintColor(qmConsole::kRed, "%s", message ? message : "");
    PrintCallstack(state);
    ReportOpen();
    return 0;
}

// The name needs exactly one colon with text on both sides, a length below kSmallStringSize, and
// no slash, backslash or "..". For example, "autoload:common.lua" passes, while "a:b:c",
// "pkg:../x" and "pkg:dir/x" fail.
bool qmScript::IsPackageFileName(const char* fileName)
{
    if (!fileName)
        return false;
    const size_t length = strlen(fileName);
    if (length == 0 || length >= qmEngineHeaps::kSmallStringSize)
        return false;
    const char* colon = strchr(fileName, ':');
    if (!colon || colon == fileName || colon[1] == '\0' || strchr(colon + 1, ':'))
        return false;
    return !strchr(fileName, '/') && !strchr(fileName, '\\') && !strstr(fileName, "..");
}
