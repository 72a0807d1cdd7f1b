/*
 * Tests the sound debug output helpers. One part checks how a list of scene sound ids is grouped
 * into one line per distinct id and passed to a callback. The other checks the memory report
 * printed to debug output once a project is loaded. Formatted lines are gathered into a vector
 * through the callback's user pointer. The report is captured as text, and its nesting is checked
 * by counting lines at each tab depth.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sound/qmSfxDebugUtil.h"
#include "support/DebugOutputCapture.h"
#include "support/SfxTestProject.h"

namespace {

// Adapter for the formatter's callback. The user pointer must be a std::vector<std::string>, and
// each line is appended as a new string.
void CollectLine(const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); }

// Lines of text that start with exactly `tabs` tab characters and then `prefix`.
int CountLines(const std::string& text, int tabs, const std::string& prefix)
{
    std::istringstream in(text);
    std::string line;
    int count = 0;
    // A line counts only at exactly that depth: the character after the tabs must exist and must
    // not be another tab. With tabs = 2, "\t\tGroup X" counts but "\t\t\tGroup X" does not. An
    // empty prefix counts every line at that depth.
    while (std::getline(in, line))
        if (line.compare(0, tabs, std::string(tabs, '\t')) == 0 && line.size() > static_cast<size_t>(tabs) &&
            line[tabs] != '\t' && line.compare(tabs, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

// The active-sound display names ids through the game's own table
// (data/sound/sound.fev.txt: 0 MUSIC_DemoLoop, 1 EFFECTS_DemoChime,
// 4 EFFECTS_MenuSelect).
TEST(qmSfxDebugUtil, SceneSoundsAreSortedAndEachRunPrintedOnce)
{
    struct Case {
        std::vector<s32> ids;
        std::vector<std::string> lines;
    };
    // The ids are sorted, then equal runs are merged: {4, 1, 1, 0, 4, 1, 99} becomes 0 x 1, 1 x 3,
    // 4 x 2, 99 x 1. Ids the table lacks, such as 99 and -1, print as "?". Empty input yields no
    // lines and a count of 0.
    const Case cases[] = {
        {{}, {}},
        {{1}, {"[1] EFFECTS_DemoChime x 1"}},
        {{4, 1, 1, 0, 4, 1, 99},
         {"[0] MUSIC_DemoLoop x 1", "[1] EFFECTS_DemoChime x 3", "[4] EFFECTS_MenuSelect x 2", "[99] ? x 1"}},
        {{-1, 4, -1}, {"[-1] ? x 2", "[4] EFFECTS_MenuSelect x 1"}},
    };
    for (const Case& c : cases) {
        // Copied because the formatter takes a mutable pointer, which the const table cannot
        // supply.
        std::vector<s32> ids = c.ids;
        std::vector<std::string> lines;
        const u32 count =
            qmSfxDebugUtil::FormatSceneSounds(ids.data(), static_cast<u32>(ids.size()), &CollectLine, &lines);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(count, c.lines.size());
    }
}

TEST(qmSfxDebugUtil, TheMemoryReportWalksEveryGroupAndEventOnlyOnceAProjectIsLoaded)
{
    {
        DebugOutputCapture out;
        // With no project loaded, the report writes nothing at all.
        qmSfxDebugUtil::PrintMemoryUsage();
        EXPECT_EQ(out.Text(), "");
    }
    SfxTestProject project;
    ASSERT_TRUE(project.Ok()) << project.Error();
    DebugOutputCapture out;
    qmSfxDebugUtil::PrintMemoryUsage();
    const std::string text = out.Text();
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the header.
    EXPECT_EQ(text.rfind("\n------\nSFX mem usage\n------\nHeap alloc: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nEx system: "), std::string::npos);
    EXPECT_NE(text.find("\nProject: "), std::string::npos);
    const std::string footer = "\n------\nEND SFX mem usage\n------\n\n";
    ASSERT_GE(text.size(), footer.size());
    EXPECT_EQ(text.substr(text.size() - footer.size()), footer);
    // FX and MUS at the top, FX/Sub one deeper; FX holds three events, MUS
    // three and FX/Sub two.
    EXPECT_EQ(CountLines(text, 1, "Group "), 2) << text;
    EXPECT_EQ(CountLines(text, 2, "Group "), 1) << text;
    // Depth 2 holds the one subgroup header plus the six events directly under FX and MUS. Depth 3
    // holds FX/Sub's two events.
    EXPECT_EQ(CountLines(text, 2, ""), 1 + 6) << text;
    EXPECT_EQ(CountLines(text, 3, ""), 2) << text;
}

}  // namespace
