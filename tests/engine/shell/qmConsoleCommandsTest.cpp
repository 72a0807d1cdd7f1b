#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/qmConsole.h"
#include "base/qmLog.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "shell/qmConsoleCommands.h"
#include "support/DebugOutputCapture.h"
#include "support/TempDirectory.h"

namespace {

// The console with its default commands and no view; lines are submitted
// and run by one update.
class ConsoleCommands : public testing::Test {
protected:
    void SetUp() override
    {
        qmConsoleCommands::InstallHooks();
        qmConsole::SetView(nullptr);
        qmConsole::Init(nullptr, 0.0f, 0.0f, 0.0f, 10.0f, 5.25f);
        qmConsole::Clear();
    }
    void TearDown() override
    {
        qmConsole::Shutdown();
        qmConsoleCommands::RemoveHooks();
        qmConsole::SetOpen(false);
    }
    // The lines that running line printed in the console, after its echo
    // (the echo is not there while output goes to the log).
    static std::vector<std::string> Run(const char* line, bool lua = false)
    {
        qmConsole::Clear();
        qmConsole::Submit(line, lua);
        qmConsole::Update(0.016f);
        std::vector<std::string> lines;
        for (s32 i = 0; i < qmConsole::GetOutputCount(); ++i)
            lines.push_back(qmConsole::GetOutputLine(i));
        if (!lines.empty() && lines[0] == std::string("> ") + line)
            lines.erase(lines.begin());
        return lines;
    }
    static u32 ColourOf(s32 index)
    {
        u32 colour = 0;
        qmConsole::GetOutputLine(index, &colour);
        return colour;
    }

    DebugOutputCapture m_quiet;
};

}  // namespace

TEST_F(ConsoleCommands, ListAndHelpNameEveryCommandInRegistrationOrder)
{
    const std::vector<std::string> expected = {
        "----- Functions -----", "mem",   "dump", "hijack", "useqmlog", "process",    "list",
        "help",                  "reloadshaders", "clear", "lua", "net", "capture", "capturelut",
        "----- Values -----",    "--------------------",
    };
    EXPECT_EQ(Run("list"), expected);
    EXPECT_EQ(Run("help"), expected);
    // Tab on "cap" stops where capture and capturelut part.
    for (char c : std::string("CAP"))
        qmConsole::HandleKey(static_cast<u32>(c));
    qmConsole::HandleKey(9);
    EXPECT_STREQ(qmConsole::GetInput(), "capture");
}

TEST_F(ConsoleCommands, ProcessRunsNothingAndSaysSo)
{
    TempDirectory dir("console");
    const std::string marker = (std::filesystem::path(dir.Path()) / "made").string();
    const std::string line = "process touch " + marker;
    const std::vector<std::string> printed = Run(line.c_str());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("was not run"), std::string::npos) << printed[0];
    EXPECT_EQ(ColourOf(1), qmConsole::kRed);
    EXPECT_FALSE(std::filesystem::exists(marker));

    EXPECT_EQ(Run("process"), (std::vector<std::string>{"Error in process: Must provide at least 2 arguments"}));
    // reloadshaders only tells what to run.
    const std::vector<std::string> reload = Run("reloadshaders");
    ASSERT_FALSE(reload.empty());
    EXPECT_NE(reload[1].find("bvshaders update"), std::string::npos);
}

TEST_F(ConsoleCommands, SwitchesAndHeapArgumentsAnswerAsTyped)
{
    const struct {
        const char* line;
        std::vector<std::string> printed;
    } cases[] = {
        {"dump bogus", {"Error in dump: Second Arg bogus is not supported"}},
        {"mem MISC", {"Error in mem: Second Arg MISC is not supported"}},
        {"mem misc", {}},
        {"hijack on", {"qmLog will be overridden by console"}},
        {"hijack sideways", {}},
        {"hijack", {"qmLog will no longer be overridden by console"}},
        {"useqmlog", {"Console output will be sent to qmLog"}},
        {"useqmlog off", {"Console output will no longer be sent to qmLog"}},
        {"lua", {"Lua Mode Turned ON!"}},
        {"lua", {"Lua Mode Turned OFF!"}},
        {"net", {"Net Mode Turned ON!"}},
        {"net", {"Net Mode Turned OFF!"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << c.line;
    EXPECT_FALSE(qmConsole::IsLogRouted());
    EXPECT_FALSE(qmConsole::IsOutputToLog());
}

TEST_F(ConsoleCommands, HijackAndUseqmlogTogetherDoNotLoop)
{
    Run("hijack on");
    Run("useqmlog on");
    // The log now feeds the console and console output goes nowhere else.
    EXPECT_EQ(Run("net"), (std::vector<std::string>{"Net Mode Turned ON!"}));
    qmLog("routed %s\n", "line");
    EXPECT_STREQ(qmConsole::GetOutputLine(qmConsole::GetOutputCount() - 1), "routed line");
    Run("hijack off");
    Run("useqmlog off");
}

TEST_F(ConsoleCommands, LuaModeRunsLinesInTheScriptSandbox)
{
    qmScript::Init();
    ASSERT_NE(qmScript::GetState(), nullptr);
    qmScriptFunctions::RegisterEngineFunctions();
    Run("lua");
    EXPECT_TRUE(Run("answer = 6 * 7", true).empty());
    EXPECT_EQ(Run("print(answer)", true), (std::vector<std::string>{"42"}));
    // No file access in the sandbox: the error is printed in red.
    const std::vector<std::string> refused = Run("io.open('x', 'w')", true);
    ASSERT_FALSE(refused.empty());
    EXPECT_NE(refused[0].find("LUA ERROR"), std::string::npos) << refused[0];
    EXPECT_EQ(ColourOf(1), qmConsole::kRed);
    // "lua" in Lua mode is the command again.
    EXPECT_EQ(Run("lua", true), (std::vector<std::string>{"Lua Mode Turned OFF!"}));
    qmScript::Shutdown();
    // Without a script system a Lua line says it was not run.
    const std::vector<std::string> none = Run("x = 1", true);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NE(none[0].find("not run"), std::string::npos);
}
