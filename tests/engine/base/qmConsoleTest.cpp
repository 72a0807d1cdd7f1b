/*
 * Tests qmConsole's printing routes and open hook, then a fully initialised console driven through
 * fake keyboard, clipboard and Lua runner hooks. The console is global state, so the ConsoleLive
 * fixture installs the hooks and calls Init before each test. Afterwards it shuts the console
 * down, removes the hooks and closes it, so no test sees another's commands, lines or open flag.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/qmConsole.h"
#include "base/qmLog.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"

namespace {
// Counts calls to the open hook, so the test can tell whether Open ran it.
int s_openHookCalls = 0;
void CountOpenHook() { ++s_openHookCalls; }
}  // namespace

// Each line goes to the log with a newline added, and "%s" keeps a '%' in the text literal. The
// print colour is back to the default afterwards.
TEST(qmConsole, PrintsLineByLineToTheLogOrElseTheDebugOutput)
{
    LogCapture log;
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"one line", "one line\n"},
        {"first\nsecond\n", "first\nsecond\n"},
        {"gap\n\nafter", "gap\n\nafter\n"},
        {"100% literal", "100% literal\n"},
    };
    for (const auto& c : cases) {
        log.Clear();
        qmConsole::PrintColor(qmConsole::kRed, "%s", c.text.c_str());
        EXPECT_EQ(log.Text(), c.logged) << c.text.substr(0, 40);
    }
    EXPECT_EQ(qmConsole::GetPrintColour(), qmConsole::kDefaultColour);
}

// With no log output, each line reaches the debug output cut to kLineSize - 1 characters, and
// "a\nb" becomes two lines.
TEST(qmConsole, WithoutALogOutputLinesGoToTheDebugOutputCutToTheLineSize)
{
    DebugOutputCapture out;
    const std::string longText(2000, 'x');
    qmConsole::Print("%s", longText.c_str());
    qmConsole::Print("a\nb");
    EXPECT_EQ(out.Text(), std::string(qmConsole::kLineSize - 1, 'x') + "\na\nb\n");
}

// Open sets the flag and runs the hook only while one is set. The flag is cleared between the
// calls and at the end, so later tests start closed.
TEST(qmConsole, OpenSetsTheFlagAndRunsTheHook)
{
    s_openHookCalls = 0;
    qmConsole::SetOpen(false);
    qmConsole::SetOpenHook(&CountOpenHook);
    qmConsole::Open();
    EXPECT_TRUE(qmConsole::IsOpen());
    EXPECT_EQ(s_openHookCalls, 1);
    qmConsole::SetOpen(false);
    qmConsole::SetOpenHook(nullptr);
    qmConsole::Open();
    EXPECT_EQ(s_openHookCalls, 1);
    qmConsole::SetOpen(false);
}

// ---------------------------------------------------------------- the initialised console

namespace {

// Controller 0's keyboard as the console reads it.
u8 s_heldKeys[qmConsole::kKeyCount];
u8 s_pressedKeys[qmConsole::kKeyCount];
// Hands the console the two arrays the tests write directly: held is the key being down, pressed
// is its first frame.
bool ReadFakeKeys(const u8** held, const u8** pressed)
{
    *held = s_heldKeys;
    *pressed = s_pressedKeys;
    return true;
}

std::vector<std::string> s_luaLines;
void RecordLua(const char* text) { s_luaLines.push_back(text); }

std::string s_clipboard;
bool s_clipboardHasText = false;
// Returning false stands for an empty clipboard, after which Ctrl+V types a plain 'v'. snprintf
// cuts the text to the console's buffer size.
bool ReadFakeClipboard(char* buffer, u32 size)
{
    if (!s_clipboardHasText)
        return false;
    snprintf(buffer, size, "%s", s_clipboard.c_str());
    return true;
}

qmConsoleArgs s_lastArgs;
int s_runs = 0;
void RecordArgs(const qmConsoleArgs& args)
{
    s_lastArgs = args;
    ++s_runs;
}
void FlipLua(const qmConsoleArgs&) { qmConsole::SetLuaMode(!qmConsole::IsLuaMode()); }

// Completion candidates for argument 1 only. The console asks for candidates 0, 1, ... until null,
// so kNames ends with nullptr. Any other argument gets no candidates at all.
const char* DumpHeapNames(s32 argIndex, s32 candidate)
{
    static const char* const kNames[] = {"misc", "mcp", "engine", nullptr};
    return argIndex == 1 && candidate >= 0 && candidate < 4 ? kNames[candidate] : nullptr;
}

// An initialised console with four visible lines (height 1.25 at the
// default line height 0.25), fake keyboard, clipboard and Lua runner.
class ConsoleLive : public ::testing::Test {
protected:
    // The hooks are installed before Init so the console reads them from the start.
    void SetUp() override
    {
        memset(s_heldKeys, 0, sizeof(s_heldKeys));
        memset(s_pressedKeys, 0, sizeof(s_pressedKeys));
        s_luaLines.clear();
        s_clipboardHasText = false;
        s_runs = 0;
        qmConsole::SetKeyReader(&ReadFakeKeys);
        qmConsole::SetLuaRunner(&RecordLua);
        qmConsole::SetClipboardReader(&ReadFakeClipboard);
        qmConsole::Init(nullptr, 0.0f, 0.0f, 0.0f, 10.0f, 1.25f);
    }
    void TearDown() override
    {
        qmConsole::Shutdown();
        qmConsole::SetKeyReader(nullptr);
        qmConsole::SetLuaRunner(nullptr);
        qmConsole::SetClipboardReader(nullptr);
        qmConsole::SetOpen(false);
    }
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (s32 i = 0; i < qmConsole::GetOutputCount(); ++i)
            lines.push_back(qmConsole::GetOutputLine(i));
        return lines;
    }
    static std::string Last() { return qmConsole::GetOutputLine(qmConsole::GetOutputCount() - 1); }
    // Letters are sent as their capital key codes, which the console types in small letters unless
    // shift is held; a space is sent as it is.
    static void Type(const std::string& text)
    {
        for (char c : text)
            qmConsole::HandleKey(c == ' ' ? ' ' : static_cast<u32>(toupper(static_cast<unsigned char>(c))));
    }
    // Key 13 submits the typed line.
    static void Enter(const std::string& text)
    {
        Type(text);
        qmConsole::HandleKey(13);
    }
    // One frame with key held (pressed on the first frame only).
    static void HoldFrame(u32 key, bool first, f32 frameTime)
    {
        s_heldKeys[key] = 1;
        s_pressedKeys[key] = first ? 1 : 0;
        qmConsole::Update(frameTime);
        s_pressedKeys[key] = 0;
    }

    // Captures the debug output for the whole test, so console prints stay out of the real debug
    // output.
    DebugOutputCapture m_quiet;
};

}  // namespace

TEST_F(ConsoleLive, GreetsOnceInCyanThenWhite)
{
    // A second Init still leaves three greeting lines, so the greeting is not printed again. The
    // first line is 0xFF00FFFF, the others white.
    qmConsole::Init(nullptr, 0.0f, 0.0f, 0.0f, 10.0f, 1.25f);
    ASSERT_EQ(qmConsole::GetOutputCount(), 3);
    const struct {
        const char* text;
        u32 colour;
    } expected[] = {
        {"Welcome to the Quillmoor Console", 0xFF00FFFFu},
        {"'help' or 'list' will return the valid console commands", 0xFFFFFFFFu},
        {"'lua' will enter or exit lua mode", 0xFFFFFFFFu},
    };
    for (s32 i = 0; i < 3; ++i) {
        u32 colour = 0;
        EXPECT_STREQ(qmConsole::GetOutputLine(i, &colour), expected[i].text);
        EXPECT_EQ(colour, expected[i].colour);
    }
    EXPECT_EQ(qmConsole::GetVisibleLineCount(), 4);
    EXPECT_FALSE(qmConsole::IsOpen());
}

// Each submitted line is echoed as "> " plus the text, then a red error follows. A blank line
// gives "Invalid Command". The first word is looked up as typed, so "Mem" does not find "mem".
TEST_F(ConsoleLive, UnknownCommandsPrintRedErrorsAfterTheEcho)
{
    const struct {
        const char* line;
        const char* echo;
        const char* error;
    } cases[] = {
        {"frobnicate now", "> frobnicate now", "Error: Command frobnicate not supported"},
        {"   ", ">    ", "Error: Invalid Command"},
        {"  Mem", ">   Mem", "Error: Command Mem not supported"},
    };
    qmConsole::AddCommand("mem", &RecordArgs, nullptr);
    for (const auto& c : cases) {
        qmConsole::Clear();
        // Submission only queues the line; the following Update runs it.
        qmConsole::Submit(c.line, false);
        qmConsole::Update(0.016f);
        ASSERT_EQ(qmConsole::GetOutputCount(), 2) << c.line;
        u32 colour = 0;
        EXPECT_STREQ(qmConsole::GetOutputLine(0), c.echo);
        EXPECT_STREQ(qmConsole::GetOutputLine(1, &colour), c.error);
        EXPECT_EQ(colour, qmConsole::kRed);
    }
    EXPECT_EQ(s_runs, 0);
}

TEST_F(ConsoleLive, CommandsKeepRegistrationOrderAndAreReplacedOrRemovedByName)
{
    static const char kMem[] = "mem";
    static char s_memCopy[] = "mem";  // another pointer, same hash
    // Adding a name again, even through another pointer with the same text, drops the old entry
    // and appends the new one at the tail: dump, clear, mem.
    qmConsole::AddCommand(kMem, &RecordArgs, nullptr);
    qmConsole::AddCommand("dump", &RecordArgs, nullptr);
    qmConsole::AddCommand("clear", &RecordArgs, nullptr);
    qmConsole::AddCommand(s_memCopy, &FlipLua, nullptr);
    std::vector<std::string> names;
    for (const qmConsoleEntry* e = qmConsole::GetFirstCommand(); e; e = e->GetNext())
        names.push_back(e->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"dump", "clear", "mem"}));
    // The replacement runs.
    qmConsole::Submit("mem", false);
    qmConsole::Update(0.016f);
    EXPECT_EQ(s_runs, 0);
    EXPECT_TRUE(qmConsole::IsLuaMode());

    // A second RemoveCommand of the same name finds nothing and returns false.
    EXPECT_TRUE(qmConsole::RemoveCommand("clear"));
    EXPECT_FALSE(qmConsole::RemoveCommand("clear"));
    EXPECT_TRUE(qmConsole::RemoveCommand("mem"));
    // The tail moved back: a new command follows the one left.
    qmConsole::AddCommand("list", &RecordArgs, nullptr);
    names.clear();
    for (const qmConsoleEntry* e = qmConsole::GetFirstCommand(); e; e = e->GetNext())
        names.push_back(e->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"dump", "list"}));
}

TEST_F(ConsoleLive, TwelveWordsRunAsTenAndLongWordsAreCut)
{
    qmConsole::AddCommand("w0", &RecordArgs, nullptr);
    // The double blank makes no empty word. Words after the tenth are dropped, and Get past
    // m_count returns "".
    qmConsole::Submit("w0  w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11", false);
    qmConsole::Update(0.016f);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_lastArgs.m_count, 10);
    EXPECT_STREQ(s_lastArgs.m_words[1], "w1");
    EXPECT_STREQ(s_lastArgs.m_words[9], "w9");
    EXPECT_STREQ(s_lastArgs.Get(10), "");

    const std::string longWord(300, 'k');
    qmConsole::Submit(("w0 " + longWord + " x").c_str(), false);
    qmConsole::Update(0.016f);
    EXPECT_EQ(s_lastArgs.m_count, 3);
    // A 300-character word is cut to 255.
    EXPECT_EQ(std::string(s_lastArgs.m_words[1]), std::string(255, 'k'));
    EXPECT_STREQ(s_lastArgs.m_words[2], "x");
}

TEST_F(ConsoleLive, TabCompletesToTheSharedPrefix)
{
    for (const char* name : {"capture", "capturelut", "clear", "mem"})
        qmConsole::AddCommand(name, &RecordArgs, nullptr);
    qmConsole::AddCommand("dump", &RecordArgs, &DumpHeapNames);
    // Tab extends the line to the prefix shared by every match: "c" matches capture, capturelut
    // and clear, so it stays "c". For "dump mi", argument completion gives "misc", and the blanks
    // already typed are kept.
    const struct {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"cap", "capture"},       {"capturel", "capturelut"}, {"capture", "capture"}, {"c", "c"},
        {"me", "mem"},            {"zz", "zz"},               {"dump m", "dump m"},   {"dump mi", "dump misc"},
        {"dump  e", "dump  engine"}, {"dump x", "dump x"},    {"mem m", "mem m"},
    };
    for (const auto& c : cases) {
        // Key 8 deletes before the cursor, so this empties the line; key 9 completes.
        while (qmConsole::GetCursor() > 0)
            qmConsole::HandleKey(8);
        Type(c.typed);
        qmConsole::HandleKey(9);
        EXPECT_STREQ(qmConsole::GetInput(), c.completed) << c.typed;
        EXPECT_EQ(qmConsole::GetCursor(), static_cast<s32>(strlen(c.completed))) << c.typed;
    }
}

TEST_F(ConsoleLive, HistoryBrowsesBackAndStoresTheShownLine)
{
    Enter("one");
    Enter("two");
    Enter("three");
    EXPECT_STREQ(qmConsole::GetInput(), "");
    // Each step first stores the shown line at the write slot (3), so Down
    // into that slot shows the line last shown.
    const struct {
        u32 key;
        const char* shown;
    } steps[] = {{38, "three"}, {38, "two"}, {40, "three"}, {40, "three"}, {38, "three"}, {38, "two"}, {38, "one"},
                 {38, "one"}};
    for (const auto& step : steps) {
        qmConsole::HandleKey(step.key);
        EXPECT_STREQ(qmConsole::GetInput(), step.shown);
    }
    // Edit in the middle of a recalled line.
    qmConsole::HandleKey(37);
    qmConsole::HandleKey(8);
    Type("W");
    EXPECT_STREQ(qmConsole::GetInput(), "owe");
    EXPECT_EQ(qmConsole::GetCursor(), 2);
}

TEST_F(ConsoleLive, TheLineHoldsTwoHundredFiftyFiveCharacters)
{
    // The 256th key is dropped.
    for (int i = 0; i < 256; ++i)
        qmConsole::HandleKey('A');
    EXPECT_EQ(std::string(qmConsole::GetInput()), std::string(255, 'a'));
    // On a full line, inserting before the last character is refused: the cursor stays at 254 and
    // the line is unchanged.
    qmConsole::HandleKey(37);
    qmConsole::HandleKey('B');
    EXPECT_EQ(qmConsole::GetCursor(), 254);
    EXPECT_EQ(strlen(qmConsole::GetInput()), 255u);
    EXPECT_EQ(qmConsole::GetInput()[254], 'a');
}

TEST_F(ConsoleLive, KeysTypeSmallLettersAndShiftedSymbols)
{
    const struct {
        u32 key;
        bool shift;
        char typed;  // 0: ignored
    } cases[] = {
        {'Q', false, 'q'},  {'Q', true, 'Q'},   {'0', true, ')'},  {'2', true, '@'},  {'9', true, '('},
        {'5', false, '5'},  {186, false, ';'},  {186, true, ':'},  {187, true, '+'},  {189, true, '_'},
        {222, true, '"'},   {222, false, '\''}, {220, true, '\\'}, {191, true, '/'},  {' ', true, ' '},
        {0xC0, false, 0},   {112, false, 0},    {16, true, 0},     {46, false, 0},    {91, false, 0},
    };
    for (const auto& c : cases) {
        while (qmConsole::GetCursor() > 0)
            qmConsole::HandleKey(8);
        // Shift is read from held key 16. Codes the console does not map, including shift itself,
        // type nothing.
        s_heldKeys[16] = c.shift ? 1 : 0;
        qmConsole::HandleKey(c.key);
        EXPECT_EQ(std::string(qmConsole::GetInput()), c.typed ? std::string(1, c.typed) : std::string())
            << "key " << c.key << " shift " << c.shift;
    }
}

TEST_F(ConsoleLive, AHeldKeyRepeatsAfterHalfASecond)
{
    qmConsole::SetOpen(true);
    // Frames of 1/8 s: typed when pressed, then at 0.625 s held and once a
    // frame after (the timer drops by 0.04 s per repeat).
    const int typedAfterFrame[] = {1, 1, 1, 1, 2, 3, 4, 5};
    // Frames 1 to 3 (0.25 to 0.5 s) only hold the key. Frame 4 ends at 0.625 s and repeats once,
    // and every frame after that repeats once more.
    for (int frame = 0; frame < 8; ++frame) {
        HoldFrame('A', frame == 0, 0.125f);
        EXPECT_EQ(strlen(qmConsole::GetInput()), static_cast<size_t>(typedAfterFrame[frame])) << frame;
    }
    s_heldKeys['A'] = 0;
    // Releasing the key for a frame resets the repeat, so the next press types exactly one more
    // 'a', the sixth.
    qmConsole::Update(0.125f);
    HoldFrame('A', true, 0.125f);
    EXPECT_STREQ(qmConsole::GetInput(), "aaaaaa");
    // A closed console reads no keys.
    qmConsole::SetOpen(false);
    HoldFrame('A', true, 0.125f);
    EXPECT_STREQ(qmConsole::GetInput(), "aaaaaa");
}

TEST_F(ConsoleLive, PasteInsertsPrintableCharactersAndSubmitsAtCarriageReturn)
{
    qmConsole::AddCommand("run", &RecordArgs, nullptr);
    const struct {
        std::string clip;
        std::string line;
        int runs;
    } cases[] = {
        {"ab\ncd", "abcd", 0},
        {"x\ty\x01z\x7f\xc3\xa9!", "xyz!", 0},
        {"run\r\nnext", "next", 1},
        {"\r", "", 0},
        {std::string(300, 'p'), std::string(255, 'p'), 0},
    };
    qmConsole::SetOpen(true);
    // Ctrl (17) held with V pressed pastes. Only printable ASCII is kept, so newlines, tabs,
    // control bytes, 0x7F and bytes above it are dropped. A carriage return submits the text
    // before it and pasting goes on after it. The line still stops at 255 characters.
    for (const auto& c : cases) {
        while (qmConsole::GetCursor() > 0)
            qmConsole::HandleKey(8);
        s_runs = 0;
        s_clipboard = c.clip;
        s_clipboardHasText = true;
        s_heldKeys[17] = 1;
        s_heldKeys['V'] = 1;
        s_pressedKeys['V'] = 1;
        qmConsole::Update(0.016f);
        EXPECT_EQ(qmConsole::GetInput(), c.line) << c.clip.substr(0, 12);
        EXPECT_EQ(s_runs, c.runs) << c.clip.substr(0, 12);
        s_heldKeys[17] = s_heldKeys['V'] = s_pressedKeys['V'] = 0;
    }
    // An empty clipboard types nothing; V then counts as a key.
    s_clipboardHasText = false;
    while (qmConsole::GetCursor() > 0)
        qmConsole::HandleKey(8);
    // Ctrl is still held here, yet V types an ordinary 'v'.
    s_heldKeys[17] = s_heldKeys['V'] = s_pressedKeys['V'] = 1;
    qmConsole::Update(0.016f);
    EXPECT_STREQ(qmConsole::GetInput(), "v");
}

TEST_F(ConsoleLive, PageKeysScrollWithinTheOutput)
{
    // The newest page starts at 10 - 4 = 6.
    qmConsole::Clear();
    for (int i = 0; i < 10; ++i)
        qmConsole::Print("line %d", i);
    // Ten lines, four shown: the newest page starts at line 6.
    EXPECT_EQ(qmConsole::GetTopLine(), 6);
    const struct {
        u32 key;
        s32 top;
    } steps[] = {{33, 2}, {33, 0}, {33, 0}, {34, 4}, {34, 6}, {34, 6}};
    for (const auto& step : steps) {
        qmConsole::HandleKey(step.key);
        EXPECT_EQ(qmConsole::GetTopLine(), step.top);
    }
    qmConsole::HandleKey(33);
    // A new line moves the view to the newest page: 11 lines minus 4 gives 7, even after scrolling
    // up.
    qmConsole::Print("newest");
    EXPECT_EQ(qmConsole::GetTopLine(), 7);
}

TEST_F(ConsoleLive, LogRoutingAndLogOutputNeverLoop)
{
    LogCapture log;
    qmConsole::Clear();
    // useqmlog alone: lines go to the log instead of the list.
    qmConsole::SetOutputToLog(true);
    qmConsole::Print("to the log");
    EXPECT_EQ(log.Text(), "to the log\n");
    EXPECT_EQ(qmConsole::GetOutputCount(), 0);
    // hijack as well: the log feeds the console, whose output stays in the list.
    qmConsole::SetLogRouted(true);
    EXPECT_TRUE(qmConsole::IsLogRouted());
    qmConsole::Print("once");
    qmLog("from the log %d\n", 7);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"once", "from the log 7"}));
    // hijack off gives the log back to its earlier output.
    qmConsole::SetLogRouted(false);
    // Turning routing off gives the log its earlier output back, so "again" is logged.
    EXPECT_EQ(qmLogGetOutput() != nullptr, true);
    qmConsole::Print("again");
    EXPECT_EQ(log.Text(), "to the log\nagain\n");
    qmConsole::SetOutputToLog(false);
}

TEST_F(ConsoleLive, LuaModeLinesGoToTheRunnerExceptLua)
{
    qmConsole::AddCommand("lua", &FlipLua, nullptr);
    // Lines go to the runner only in Lua mode; "lua" still runs as a command there, so it can
    // switch the mode back off.
    Enter("lua");
    qmConsole::Update(0.016f);
    ASSERT_TRUE(qmConsole::IsLuaMode());
    Enter("x = 1");
    qmConsole::Submit("print(x)", true);
    qmConsole::Update(0.016f);
    EXPECT_EQ(s_luaLines, (std::vector<std::string>{"x = 1", "print(x)"}));
    EXPECT_EQ(Last(), "> print(x)");
    Enter("lua");
    qmConsole::Update(0.016f);
    EXPECT_FALSE(qmConsole::IsLuaMode());
    // Outside Lua mode the same text is looked up as a command and is unknown.
    qmConsole::Submit("print(x)", qmConsole::IsLuaMode());
    qmConsole::Update(0.016f);
    EXPECT_EQ(s_luaLines.size(), 2u);
    EXPECT_EQ(Last(), "Error: Command print(x) not supported");
}

TEST_F(ConsoleLive, ShutdownDropsCommandsAndPrintingFallsBackToTheLog)
{
    qmConsole::AddCommand("mem", &RecordArgs, nullptr);
    qmConsole::SetLogRouted(true);
    // Shutdown drops the commands, the output lines and the log routing, and Print then writes to
    // the log.
    qmConsole::Shutdown();
    EXPECT_EQ(qmConsole::GetFirstCommand(), nullptr);
    EXPECT_EQ(qmConsole::GetOutputCount(), 0);
    EXPECT_FALSE(qmConsole::IsLogRouted());
    LogCapture log;
    qmConsole::Print("after");
    EXPECT_EQ(log.Text(), "after\n");
}

TEST_F(ConsoleLive, CtrlVReadsTheSystemClipboard)
{
    // With no reader installed, Ctrl+V goes to the SDL clipboard.
    qmConsole::SetClipboardReader(nullptr);
    qmConsole::SetOpen(true);
    auto paste = [] {
        s_heldKeys[17] = s_heldKeys['V'] = s_pressedKeys['V'] = 1;
        qmConsole::Update(0.016f);
        s_heldKeys[17] = s_heldKeys['V'] = s_pressedKeys['V'] = 0;
    };
    // No video: the clipboard cannot be opened and V types itself.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    paste();
    EXPECT_STREQ(qmConsole::GetInput(), "v");
    qmConsole::HandleKey(8);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The tab is dropped, "\r" submits "dump all", "\n" is dropped, and "x" is left in the line.
    ASSERT_EQ(SDL_SetClipboardText("du\tmp all\r\nx"), 0);
    qmConsole::AddCommand("dump", &RecordArgs, nullptr);
    paste();
    ASSERT_EQ(s_runs, 1) << "the tab is dropped and the carriage return submits";
    EXPECT_EQ(s_lastArgs.m_count, 2);
    EXPECT_STREQ(s_lastArgs.m_words[1], "all");
    EXPECT_STREQ(qmConsole::GetInput(), "x");
    // The clipboard closes after each paste: a second one reads it again,
    // inserting at the cursor behind the "x" left over.
    paste();
    // The second paste makes "xdump all", which is submitted and is unknown, so the run count
    // stays 1 and "x" is left again.
    EXPECT_EQ(s_runs, 1);
    EXPECT_EQ(Last(), "Error: Command xdump not supported");
    EXPECT_STREQ(qmConsole::GetInput(), "x");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(ConsoleLive, LinesPrintedOnOtherThreadsStayOutOfTheLists)
{
    LogCapture log;
    qmConsole::Clear();
    // Lines printed on another thread reach only the log, never the console's lists.
    std::thread other([] { qmConsole::PrintColor(qmConsole::kRed, "from a worker"); });
    other.join();
    EXPECT_EQ(log.Text(), "from a worker\n");
    EXPECT_EQ(qmConsole::GetOutputCount(), 0);
}
