// The movie stand-in: a sandboxed Lua 5.1 state per movie (see GfxMovie.h).
#include "gfx/GfxMovie.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

namespace gfx {

namespace {

// Registry key of the owning movie (the address is the key).
const char s_movieKey = 0;

// Functions of the base library a movie may not have: files, loading of
// chunks (text or bytecode) and modules.
const char* const s_removedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "require", "module", "print"};

}  // namespace

Value Value::Int(int32_t v)
{
    Value value;
    value.type = ValueType::Int;
    value.i = v;
    return value;
}

Value Value::UInt(uint32_t v)
{
    Value value;
    value.type = ValueType::UInt;
    value.u = v;
    return value;
}

Value Value::Bool(bool v)
{
    Value value;
    value.type = ValueType::Bool;
    value.b = v;
    return value;
}

Value Value::Number(double v)
{
    Value value;
    value.type = ValueType::Number;
    value.n = v;
    return value;
}

Value Value::String(const char* v)
{
    Value value;
    value.type = ValueType::String;
    value.s = v ? v : "";
    return value;
}

Movie::Movie() = default;

Movie::~Movie()
{
    if (m_state)
        lua_close(m_state);
}

Movie* Movie::Create(const char* name, const void* script, size_t size, std::string* error, LogHandler log,
                     void* logUser)
{
    Movie* movie = new Movie();
    movie->m_log = log;
    movie->m_logUser = logUser;
    if (!movie->Open(name ? name : "(movie)", script, size, error)) {
        delete movie;
        return nullptr;
    }
    return movie;
}

// Lua's allocator for this movie: a new size of 0 frees, anything else reallocates, and
// m_memoryUsed follows each success. Only growth is refused, so shrinking never fails. For
// example, with 100 bytes left under the limit, growing a 200-byte block to 400 gives used - 200 +
// 400, which is over the limit, so the result is null.
void* Movie::Allocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    Movie* movie = static_cast<Movie*>(user);
    if (newSize == 0) {
        std::free(block);
        movie->m_memoryUsed -= (block ? oldSize : 0);
        return nullptr;
    }
    // A null block holds nothing yet, so its oldSize is not counted.
    const size_t held = block ? oldSize : 0;
    // The limit holds inside calls into the script only, where Lua turns a
    // refusal into an error; the host's own pushes between calls never fail.
    if (movie->m_limitActive && newSize > held && movie->m_memoryUsed - held + newSize > kMemoryLimit)
        return nullptr;
    // A failed realloc leaves the block and the count as they were.
    void* grown = std::realloc(block, newSize);
    if (grown)
        movie->m_memoryUsed = movie->m_memoryUsed - held + newSize;
    return grown;
}

// Finds the owning movie under the address of s_movieKey in the registry. It yields null when no
// movie is stored there.
Movie* Movie::FromState(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&s_movieKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    Movie* movie = static_cast<Movie*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return movie;
}

// Open installs this hook every 1000 instructions, so each call adds 1000. After 20,000 calls the
// count is exactly 20,000,000, which is not over the limit; the next call makes 20,001,000 and
// raises a Lua error that the enclosing lua_pcall catches.
void Movie::CountHook(lua_State* state, lua_Debug*)
{
    Movie* movie = FromState(state);
    if (!movie)
        return;
    movie->m_instructions += 1000;
    if (movie->m_instructions > kInstructionLimit)
        luaL_error(state, "instruction limit (%u) reached", static_cast<unsigned>(kInstructionLimit));
}

// Joins the arguments with tabs. Strings and numbers are converted on a pushed copy, because
// lua_tolstring would turn a number on the stack into a string in place. Booleans print as true or
// false, and other values by their type name.
int Movie::LuaTrace(lua_State* state)
{
    Movie* movie = FromState(state);
    std::string line;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            line += '\t';
        size_t length = 0;
        const char* text = nullptr;
        if (lua_isstring(state, i) || lua_isnumber(state, i)) {
            lua_pushvalue(state, i);
            text = lua_tolstring(state, -1, &length);
            line.append(text, length);
            lua_pop(state, 1);
        } else if (lua_isboolean(state, i)) {
            line += lua_toboolean(state, i) ? "true" : "false";
        } else {
            line += luaL_typename(state, i);
        }
    }
    // The line gets its newline only when a handler will receive it.
    if (movie && movie->m_log) {
        line += '\n';
        movie->m_log(movie->m_logUser, line.c_str());
    }
    return 0;
}

// The method name must be a string, or luaL_checkstring raises an error in the script. Whole
// numbers within int32 range cross as Int and all other numbers as Number, so 3.0 becomes Int 3
// while 3.5 or 2147483648 stays Number. Nil, tables and functions stay Undefined.
int Movie::LuaExternal(lua_State* state)
{
    Movie* movie = FromState(state);
    const char* method = luaL_checkstring(state, 1);
    const int count = lua_gettop(state) - 1;
    if (count > static_cast<int>(kMaxArguments))
        return luaL_error(state, "external: at most %d arguments", static_cast<int>(kMaxArguments));
    // Every slot starts Undefined, so default-case arguments need no assignment.
    Value args[kMaxArguments];
    for (int i = 0; i < count; ++i) {
        const int index = i + 2;
        switch (lua_type(state, index)) {
        case LUA_TNUMBER: {
            const double number = lua_tonumber(state, index);
            if (number == std::floor(number) && number >= -2147483648.0 && number <= 2147483647.0)
                args[i] = Value::Int(static_cast<int32_t>(number));
            else
                args[i] = Value::Number(number);
            break;
        }
        case LUA_TBOOLEAN:
            args[i] = Value::Bool(lua_toboolean(state, index) != 0);
            break;
        case LUA_TSTRING:
            args[i] = Value::String(lua_tostring(state, index));
            break;
        default:
            break;  // undefined
        }
    }
    if (movie && movie->m_external) {
        std::string name(method);
        movie->m_external(movie->m_externalUser, *movie, name.c_str(), args, static_cast<unsigned>(count));
    }
    return 0;
}

// Steps run in this order: refuse bytecode, make the state, store the owner in the registry, open
// the four libraries, strip the removed globals and string.dump, add trace, external and movie,
// install the instruction hook, and only then load and run the chunk.
bool Movie::Open(const char* name, const void* script, size_t size, std::string* error)
{
    m_name = name;
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    // A null script of size 0 loads as an empty chunk that does nothing.
    if (!script && size != 0)
        return fail("no script");
    const char* bytes = static_cast<const char*>(script);
    // Binary Lua chunks begin with the first byte of LUA_SIGNATURE, so any script starting with
    // that byte is refused.
    if (size > 0 && bytes[0] == LUA_SIGNATURE[0])
        return fail("precompiled chunks are not accepted");
    m_state = lua_newstate(&Movie::Allocate, this);
    if (!m_state)
        return fail("cannot create the script state");

    lua_pushlightuserdata(m_state, const_cast<char*>(&s_movieKey));
    lua_pushlightuserdata(m_state, this);
    lua_rawset(m_state, LUA_REGISTRYINDEX);

    const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math};
    for (lua_CFunction open : libraries) {
        lua_pushcfunction(m_state, open);
        // Each opener runs in a protected call, so a failure inside it becomes a status code
        // instead of a panic.
        if (lua_pcall(m_state, 0, 0, 0) != 0)
            return fail("cannot open the script libraries");
    }
    for (const char* removed : s_removedGlobals) {
        lua_pushnil(m_state);
        lua_setglobal(m_state, removed);
    }
    // No bytecode out either.
    lua_getglobal(m_state, "string");
    lua_pushnil(m_state);
    lua_setfield(m_state, -2, "dump");
    lua_pop(m_state, 1);

    lua_register(m_state, "trace", &Movie::LuaTrace);
    lua_register(m_state, "external", &Movie::LuaExternal);
    lua_newtable(m_state);
    lua_setglobal(m_state, "movie");
    lua_sethook(m_state, &Movie::CountHook, LUA_MASKCOUNT, 1000);

    // The "=" prefix makes Lua use the name as given in messages: a movie named intro reports
    // errors as "intro:3: ...".
    const std::string chunkName = "=" + m_name;
    if (luaL_loadbuffer(m_state, bytes ? bytes : "", size, chunkName.c_str()) != 0) {
        const char* message = lua_tostring(m_state, -1);
        return fail(message ? message : "cannot load the script");
    }
    // The main chunk already runs under both limits. Its error is reported as "Create", and
    // m_lastError carries it out through error.
    if (!CallProtected(0, 0, "Create"))
        return fail(m_lastError);
    return true;
}

// Raw accesses only: the host never runs a metamethod the script installed
// outside a protected call.
void Movie::PushGlobal(const char* name) const
{
    lua_pushstring(m_state, name);
    lua_rawget(m_state, LUA_GLOBALSINDEX);
}

// Writes movie.time with a raw set. If the script has replaced movie with something that is not a
// table, nothing is written. The pop removes whatever PushGlobal left.
void Movie::UpdateTime()
{
    PushGlobal("movie");
    if (lua_istable(m_state, -1)) {
        lua_pushstring(m_state, "time");
        lua_pushnumber(m_state, m_time);
        lua_rawset(m_state, -3);
    }
    lua_pop(m_state, 1);
}

// m_limitActive both turns on the memory limit in Allocate and marks that a call is under way.
// Restoring the saved value keeps an outer call limited when a nested one returns. For example,
// Invoke calls the script, the script calls external, and the handler calls Invoke: the inner call
// does not reset m_instructions.
bool Movie::CallProtected(int argumentCount, int resultCount, const char* operation)
{
    // A call made from inside another (a host handler invoking the movie)
    // shares the outer call's instruction budget.
    const bool nested = m_limitActive;
    if (!nested)
        m_instructions = 0;
    m_limitActive = true;
    const int status = lua_pcall(m_state, argumentCount, resultCount, 0);
    m_limitActive = nested;
    // On failure lua_pcall leaves one error value on the stack, and it is popped after reporting.
    if (status != 0) {
        const char* message = lua_tostring(m_state, -1);
        Report(operation, message ? message : "(error without a message)");
        lua_pop(m_state, 1);
        return false;
    }
    return true;
}

// Every error is counted and kept. The logged line is cut at 1023 characters by snprintf.
void Movie::Report(const char* operation, const char* message)
{
    ++m_errorCount;
    m_lastError = message;
    if (m_log) {
        char line[1024];
        std::snprintf(line, sizeof(line), "gfx::Movie::%s(ERROR) %s: %s\n", operation, m_name.c_str(), message);
        m_log(m_logUser, line);
    }
}

// The lookup is raw, so an __index the script set on the globals is not consulted.
bool Movie::HasFunction(const char* name) const
{
    if (!name)
        return false;
    PushGlobal(name);
    const bool found = lua_isfunction(m_state, -1);
    lua_pop(m_state, 1);
    return found;
}

// The result is cleared first, so every failure leaves it Undefined.
bool Movie::Invoke(const char* method, const Value* args, unsigned count, Value* result)
{
    if (result)
        *result = Value();
    if (!method || !*method)
        return false;
    // A nonzero count with null args is reported with this same text.
    if (count > kMaxArguments || (count > 0 && !args)) {
        Report("Invoke", "too many arguments");
        return false;
    }
    // Room for the arguments plus the function, the movie table, and the key and value UpdateTime
    // pushes.
    if (!lua_checkstack(m_state, static_cast<int>(count) + 4)) {
        Report("Invoke", "stack overflow");
        return false;
    }
    UpdateTime();
    PushGlobal(method);
    if (!lua_isfunction(m_state, -1)) {
        lua_pop(m_state, 1);
        std::string text = "no function \"" + std::string(method) + "\"";
        Report("Invoke", text.c_str());
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const Value& value = args[i];
        switch (value.type) {
        case ValueType::Int:
            // A double holds every int32 and uint32 exactly.
            lua_pushnumber(m_state, value.i);
            break;
        case ValueType::UInt:
            lua_pushnumber(m_state, value.u);
            break;
        case ValueType::Bool:
            lua_pushboolean(m_state, value.b ? 1 : 0);
            break;
        case ValueType::Number:
            lua_pushnumber(m_state, value.n);
            break;
        case ValueType::String:
            lua_pushlstring(m_state, value.s.data(), value.s.size());
            break;
        default:
            lua_pushnil(m_state);
            break;
        }
    }
    // Asking for one result makes lua_pcall pad a missing return with nil.
    if (!CallProtected(static_cast<int>(count), 1, "Invoke"))
        return false;
    if (result) {
        switch (lua_type(m_state, -1)) {
        case LUA_TNUMBER:
            *result = Value::Number(lua_tonumber(m_state, -1));
            break;
        case LUA_TBOOLEAN:
            *result = Value::Bool(lua_toboolean(m_state, -1) != 0);
            break;
        case LUA_TSTRING:
            *result = Value::String(lua_tostring(m_state, -1));
            break;
        default:
            break;
        }
    }
    // Pops the single result, which is there whether or not the caller read it.
    lua_pop(m_state, 1);
    return true;
}

void Movie::Advance(float seconds)
{
    // The negated test also rejects NaN, which fails every comparison.
    if (m_paused || !(seconds >= 0.0f))
        return;
    // Time advances even when the script has no onEnterFrame.
    m_time += seconds;
    UpdateTime();
    PushGlobal("onEnterFrame");
    if (!lua_isfunction(m_state, -1)) {
        lua_pop(m_state, 1);
        return;
    }
    lua_pushnumber(m_state, seconds);
    // An error is reported and counted by CallProtected, and the movie goes on.
    CallProtected(1, 0, "Advance");
}

void Movie::SetExternalInterface(ExternalHandler handler, void* user)
{
    m_external = handler;
    m_externalUser = user;
}

// Replaces the handler given to Create. A null handler silences logging, but Report still counts
// errors and keeps the last one.
void Movie::SetLog(LogHandler handler, void* user)
{
    m_log = handler;
    m_logUser = user;
}

}  // namespace gfx
