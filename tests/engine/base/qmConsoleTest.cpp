#include <gtest/gtest.h>

#include <string>

#include "base/qmConsole.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"

namespace {
int s_openHookCalls = 0;
void CountOpenHook() { ++s_openHookCalls; }
}  // namespace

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

TEST(qmConsole, WithoutALogOutputLinesGoToTheDebugOutputCutToTheLineSize)
{
    DebugOutputCapture out;
    const std::string longText(2000, 'x');
    qmConsole::Print("%s", longText.c_str());
    qmConsole::Print("a\nb");
    EXPECT_EQ(out.Text(), std::string(qmConsole::kLineSize - 1, 'x') + "\na\nb\n");
}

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
