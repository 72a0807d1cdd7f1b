// The movie player's script sandbox: what a movie may reach, typed values
// both ways, and errors and limits that stop a call but never the movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/GfxMovie.h"

namespace {

// Collects what a movie sends out: text lines from its log callback, and each external call with
// its method name and arguments.
struct MovieLog {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::vector<gfx::Value>>> calls;
};

// Log callback given to Movie::Create, where user is the MovieLog.
void RecordLine(void* user, const char* text) { static_cast<MovieLog*>(user)->lines.emplace_back(text); }

// Copies the count arguments into the log so the test can still check them after Invoke returns.
void RecordCall(void* user, gfx::Movie&, const char* method, const gfx::Value* args, unsigned count)
{
    static_cast<MovieLog*>(user)->calls.emplace_back(method, std::vector<gfx::Value>(args, args + count));
}

// Creates a movie named "test", the name that prefixes its error messages such as "test:2:", then
// routes external calls to RecordCall. It returns null on failure, with the reason in *error when
// error is given.
gfx::Movie* Load(const std::string& script, MovieLog& log, std::string* error = nullptr)
{
    gfx::Movie* movie = gfx::Movie::Create("test", script.data(), script.size(), error, &RecordLine, &log);
    if (movie)
        movie->SetExternalInterface(&RecordCall, &log);
    return movie;
}

// The type name of a dotted global path as the script sees it ("nil" when
// any part is missing).
const char* const kTypeOfScript = R"(
function typeOf(path)
    local value = _G
    for part in string.gmatch(path, "[^.]+") do
        if type(value) ~= "table" then return "nil" end
        value = value[part]
    end
    return type(value)
end
)";

}  // namespace

// Loads only the typeOf helper and asks for the type of each global path. Removed libraries and
// loaders must read as nil, while the kept ones read as function or table.
TEST(GfxMovie, ScriptsReachNoFilesProcessesModulesOrBytecode)
{
    MovieLog log;
    gfx::Movie* movie = Load(kTypeOfScript, log);
    ASSERT_NE(movie, nullptr);
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"io", "nil"},           {"os", "nil"},          {"package", "nil"},      {"debug", "nil"},
        {"require", "nil"},      {"module", "nil"},      {"dofile", "nil"},       {"loadfile", "nil"},
        {"load", "nil"},         {"loadstring", "nil"},  {"string.dump", "nil"},  {"print", "nil"},
        // What a movie does have.
        {"string.format", "function"}, {"math.sin", "function"}, {"table.insert", "function"},
        {"pairs", "function"},   {"pcall", "function"},  {"trace", "function"},   {"external", "function"},
        {"movie", "table"},
    };
    for (const Case& c : cases) {
        const gfx::Value path = gfx::Value::String(c.path);
        gfx::Value result;
        // typeOf takes one string argument and always returns a type name as a string.
        ASSERT_TRUE(movie->Invoke("typeOf", &path, 1, &result)) << c.path;
        EXPECT_EQ(result.type, gfx::ValueType::String) << c.path;
        EXPECT_EQ(result.s, c.type) << c.path;
    }
    // Reading a missing global yields nil without raising, so no lookup counts as an error.
    EXPECT_EQ(movie->GetErrorCount(), 0u);
    delete movie;
}

// Each script must fail inside Create, so no movie is returned, and the error text must contain
// the row's reason.
TEST(GfxMovie, ScriptsThatCannotLoadAreRefusedWithTheReason)
{
    struct Case {
        const char* name;
        std::string script;
        const char* reason;
    };
    const Case cases[] = {
        {"precompiled chunk", std::string("\033Lua\x51\x00\x01\x04", 8), "precompiled"},
        {"syntax error", "function broken(\n", "test:"},
        {"error in the main chunk", "local x = nil\nx.field = 1\n", "test:2:"},
        {"main chunk that never ends", "while true do end", "instruction limit"},
    };
    for (const Case& c : cases) {
        MovieLog log;
        std::string error;
        gfx::Movie* movie = Load(c.script, log, &error);
        EXPECT_EQ(movie, nullptr) << c.name;
        // The reason is matched as a substring. "test:2:" places the failure on the second line,
        // where the nil value is indexed.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        delete movie;
    }
}

// echo forwards its six arguments plus a table, 2.5 and -7 to external, then returns its first
// argument.
TEST(GfxMovie, ValuesCrossTypedBothWays)
{
    MovieLog log;
    gfx::Movie* movie = Load(R"(
function echo(a, b, c, d, e, f)
    external("echo", a, b, c, d, e, f, {}, 2.5, -7)
    return a
end
)",
                             log);
    ASSERT_NE(movie, nullptr);
    // One argument of each kind. The default-constructed Value reaches the script as nil and comes
    // back Undefined.
    const gfx::Value args[] = {gfx::Value::Int(-3), gfx::Value::UInt(4000000000u), gfx::Value::Bool(true),
                               gfx::Value::Number(0.25), gfx::Value::String("caption"), gfx::Value()};
    gfx::Value result;
    ASSERT_TRUE(movie->Invoke("echo", args, 6, &result));
    EXPECT_EQ(result.type, gfx::ValueType::Number);
    // The returned -3 is checked as a Number, while the same value passed to external comes back
    // as an Int.
    EXPECT_EQ(result.n, -3.0);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, "echo");
    const std::vector<gfx::Value>& back = log.calls[0].second;
    // Nine values: the six arguments, then the table, 2.5 and -7.
    ASSERT_EQ(back.size(), 9u);
    // Whole numbers that fit come back as int, others as number.
    EXPECT_EQ(back[0].type, gfx::ValueType::Int);
    EXPECT_EQ(back[0].i, -3);
    // 4000000000 is above 2^31-1, so although whole it comes back as Number.
    EXPECT_EQ(back[1].type, gfx::ValueType::Number);
    EXPECT_EQ(back[1].n, 4000000000.0);
    EXPECT_EQ(back[2].type, gfx::ValueType::Bool);
    EXPECT_TRUE(back[2].b);
    EXPECT_EQ(back[3].type, gfx::ValueType::Number);
    EXPECT_EQ(back[3].n, 0.25);
    EXPECT_EQ(back[4].type, gfx::ValueType::String);
    EXPECT_EQ(back[4].s, "caption");
    EXPECT_EQ(back[5].type, gfx::ValueType::Undefined);
    EXPECT_EQ(back[6].type, gfx::ValueType::Undefined);  // a table does not cross
    EXPECT_EQ(back[7].type, gfx::ValueType::Number);
    EXPECT_EQ(back[8].type, gfx::ValueType::Int);
    EXPECT_EQ(back[8].i, -7);
    delete movie;
}

// Defines a counter and four ways for a call to fail. Each failure must be counted, logged exactly
// once and reported in GetLastError, and bump must still run afterwards.
TEST(GfxMovie, AFailedCallIsReportedAndTheMovieGoesOn)
{
    MovieLog log;
    gfx::Movie* movie = Load(R"(
count = 0
function bump() count = count + 1 return count end
function boom() error("bang") end
function spin() while true do end end
function hoard()
    local kept = {}
    for i = 1, 100000000 do kept[i] = string.rep("x", 1024) .. i end
end
function trap() setmetatable(_G, { __index = function() error("trapped") end }) end
)",
                             log);
    ASSERT_NE(movie, nullptr);
    struct Case {
        const char* method;
        const char* message;
    };
    // The failures are a raised error, a loop that never ends, unbounded memory growth and a
    // function that does not exist.
    const Case cases[] = {
        {"boom", "bang"},
        {"spin", "instruction limit"},
        {"hoard", "not enough memory"},
        {"missing", "no function \"missing\""},
    };
    // errors counts the failures so far. Since bump also runs once per row, its counter equals
    // errors after each row.
    unsigned errors = 0;
    for (const Case& c : cases) {
        // Cleared so that exactly one log line is seen per failed call.
        log.lines.clear();
        EXPECT_FALSE(movie->Invoke(c.method, nullptr, 0)) << c.method;
        EXPECT_EQ(movie->GetErrorCount(), ++errors) << c.method;
        EXPECT_NE(movie->GetLastError().find(c.message), std::string::npos) << c.method << ": " << movie->GetLastError();
        ASSERT_EQ(log.lines.size(), 1u) << c.method;
        // rfind with a start of 0 is a prefix test on the log line.
        EXPECT_EQ(log.lines[0].rfind("gfx::Movie::Invoke(ERROR) test: ", 0), 0u) << log.lines[0];
        // The movie still answers.
        gfx::Value result;
        EXPECT_TRUE(movie->Invoke("bump", nullptr, 0, &result)) << c.method;
        // After the k-th failing row, bump has run k times, so it returns k.
        EXPECT_EQ(result.n, static_cast<double>(errors)) << c.method;
    }
    // Even after hoard, the memory in use stays within the movie's limit.
    EXPECT_LE(movie->GetMemoryUsed(), gfx::Movie::kMemoryLimit);
    // A metamethod on the globals never runs outside a protected call.
    EXPECT_TRUE(movie->Invoke("trap", nullptr, 0));
    // After trap, reading any missing global raises "trapped". HasFunction, Invoke and Advance
    // must still return normally, and bump must still succeed.
    EXPECT_FALSE(movie->HasFunction("nothing"));
    EXPECT_FALSE(movie->Invoke("nothing", nullptr, 0));
    movie->Advance(0.1f);
    EXPECT_TRUE(movie->Invoke("bump", nullptr, 0));
    delete movie;
}

// onEnterFrame traces its call count, dt and movie.time. The expected lines show that a paused
// advance and a negative advance run no frame and add no time.
TEST(GfxMovie, AdvanceRunsTheTimelineUnlessPaused)
{
    MovieLog log;
    gfx::Movie* movie = Load(R"(
ticks = 0
function onEnterFrame(dt)
    ticks = ticks + 1
    trace("tick", ticks, dt, movie.time)
end
)",
                             log);
    ASSERT_NE(movie, nullptr);
    movie->Advance(0.5f);
    movie->Advance(0.25f);
    movie->SetPaused(true);
    movie->Advance(1.0f);
    movie->SetPaused(false);
    movie->Advance(-1.0f);  // ignored
    movie->Advance(0.25f);
    // 0.5 + 0.25 + 0.25 = 1.0. The paused 1.0 and the negative -1.0 are not added.
    EXPECT_DOUBLE_EQ(movie->GetTime(), 1.0);
    // trace joins its arguments with tabs and ends with a newline, and the time 1.0 prints as "1".
    const std::vector<std::string> expected = {"tick\t1\t0.5\t0.5\n", "tick\t2\t0.25\t0.75\n", "tick\t3\t0.25\t1\n"};
    EXPECT_EQ(log.lines, expected);
    delete movie;
}
