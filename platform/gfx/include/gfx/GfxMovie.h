// gfx::Movie: one Flash-style movie of the platform's movie player. A movie
// file is a Lua 5.1 script run in a state of its own: only the base (without
// file, loading and module functions), table, string and math libraries are
// open; no io, os, package or debug, no bytecode. Each call into the script
// runs under an instruction limit and the state under a memory limit, so a
// movie that loops or grows forever is stopped with an error, not the game.
//
// What the script sees:
//   trace(...)             writes a line to the movie's log
//   external(name, ...)    calls the host's external-interface handler with
//                          the method name and the arguments as Values
//   movie.time             seconds the movie has advanced (read only; kept
//                          up to date before every call into the script)
// What the host calls:
//   onEnterFrame(dt)       from Advance, each tick while not paused
//   any global function    through Invoke(name, arguments)
// Script errors (syntax, run time, limits) are reported through the log
// handler as "gfx::Movie::<Operation>(ERROR) <movie>: <message>", counted,
// and the movie goes on; a movie never stops the program.
//
// Not thread safe: one thread drives a movie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

namespace gfx {

enum class ValueType : uint8_t { Undefined, Int, UInt, Bool, Number, String };

// A value crossing between the host and a movie, typed so that the host's
// type checks hold.
struct Value {
    ValueType type = ValueType::Undefined;
    int32_t i = 0;
    uint32_t u = 0;
    bool b = false;
    double n = 0.0;
    std::string s;

    static Value Int(int32_t v);
    static Value UInt(uint32_t v);
    static Value Bool(bool v);
    static Value Number(double v);
    static Value String(const char* v);
};

class Movie;
// (user, text) for every trace line and every error report.
typedef void (*LogHandler)(void* user, const char* text);
// (user, movie, method name, arguments, argument count).
typedef void (*ExternalHandler)(void* user, Movie& movie, const char* method, const Value* args, unsigned count);

class Movie {
public:
    static constexpr size_t kMemoryLimit = 8u * 1024u * 1024u;
    static constexpr uint32_t kInstructionLimit = 20000000u;
    static constexpr unsigned kMaxArguments = 16;

    // Loads and runs the script's main chunk. Null, with the reason in
    // error (when given), for a binary chunk, a syntax error, an error in the
    // main chunk or a state that cannot be made.
    static Movie* Create(const char* name, const void* script, size_t size, std::string* error,
                         LogHandler log = nullptr, void* logUser = nullptr);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Calls the global function with the arguments (at most kMaxArguments).
    // False when the movie has no such function or the call failed
    // (reported); result (when given) receives the first return value.
    bool Invoke(const char* method, const Value* args, unsigned count, Value* result = nullptr);
    // Advances the movie's time and calls onEnterFrame(seconds) when the
    // script has it. Does nothing while paused or for a negative step.
    void Advance(float seconds);
    // True when the script defines a global function of that name.
    bool HasFunction(const char* name) const;

    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool IsPaused() const { return m_paused; }
    double GetTime() const { return m_time; }
    const std::string& GetName() const { return m_name; }

    void SetExternalInterface(ExternalHandler handler, void* user);
    void SetLog(LogHandler handler, void* user);

    // Script errors so far and the text of the last one.
    unsigned GetErrorCount() const { return m_errorCount; }
    const std::string& GetLastError() const { return m_lastError; }
    // Bytes the state holds now.
    size_t GetMemoryUsed() const { return m_memoryUsed; }

private:
    Movie();
    bool Open(const char* name, const void* script, size_t size, std::string* error);
    bool CallProtected(int argumentCount, int resultCount, const char* operation);
    void Report(const char* operation, const char* message);
    void UpdateTime();
    void PushGlobal(const char* name) const;

    static void* Allocate(void* user, void* block, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* state, lua_Debug* debug);
    static int LuaTrace(lua_State* state);
    static int LuaExternal(lua_State* state);
    static Movie* FromState(lua_State* state);

    lua_State* m_state = nullptr;
    std::string m_name;
    std::string m_lastError;
    LogHandler m_log = nullptr;
    void* m_logUser = nullptr;
    ExternalHandler m_external = nullptr;
    void* m_externalUser = nullptr;
    size_t m_memoryUsed = 0;
    uint32_t m_instructions = 0;
    unsigned m_errorCount = 0;
    double m_time = 0.0;
    bool m_visible = false;
    bool m_paused = false;
    bool m_limitActive = false;
};

}  // namespace gfx
