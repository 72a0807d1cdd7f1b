/*
 * Checks qmCommandLine: splitting one line of text into name and value entries, looking names up,
 * reading integers, and joining program arguments back into a line. The table is global and each
 * Parse replaces it, so every test parses first and keeps its Parsed alive while it reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/qmCommandLine.h"

namespace {

typedef std::vector<std::pair<std::string, const char*>> Entries;  // value null: no value

// Parses a copy of the text (the table points into it) and lists the table.
struct Parsed {
    std::string text;
    // The whole line is handed over as a single argument. The entries point into text, so the
    // Parsed must outlive the lookups.
    explicit Parsed(const std::string& line) : text(line)
    {
        char* list[1] = {text.data()};
        qmCommandLine::Parse(1, list);
    }
    Entries Table() const
    {
        Entries out;
        for (u32 i = 0; i < qmCommandLine::GetCount(); ++i)
            out.push_back({qmCommandLine::GetEntry(i)->name, qmCommandLine::GetEntry(i)->value});
        return out;
    }
};

// Shows [name=value], or [name] when the value is null; an empty value still shows '='.
std::string Show(const Entries& entries)
{
    std::string out;
    for (const auto& e : entries)
        out += "[" + e.first + (e.second ? "=" + std::string(e.second) : std::string()) + "]";
    return out;
}

}  // namespace

// A word starting with '-' is a name, and the next word without '-' is its value. Quotes group
// blanks into one value. The first word without '-' where a name is due ends the table.
TEST(qmCommandLine, ParsesTheTextIntoNameValueEntries)
{
    struct Case {
        const char* line;
        const char* table;  // entries as [name=value] or [name]
    } cases[] = {
        {"-level \"two words\" -w", "[level=two words][w]"},
        {"-a -b", "[a][b]"},
        {"-solo", "[solo]"},
        {"-solo   ", "[solo]"},
        {"-v a\\ b -x", "[v=a\\ b][x]"},                 // an escaped blank stays in the value
        {"-q \"say \\\"hi\\\" now\" -z", "[q=say \\\"hi\\\" now][z]"},  // escaped quotes stay, backslashes too
        {"first -a 1", ""},                               // a first word without '-' ends parsing
        {"-a 1 junk -b 2", "[a=1]"},                      // so does any later such word
        {"   -a    b   ", "[a=b]"},
        {"- x", "[=x]"},                                  // a lone '-' gives an empty name
        {"-a \"unterminated value", "[a=unterminated value]"},
        {"-e \"\" -f", "[e=][f]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.line);
        EXPECT_EQ(Show(parsed.Table()), c.table) << "line: " << c.line;
    }
}

// Names match without regard to case and the first entry wins, so -n 1 is found before -N 2.
TEST(qmCommandLine, LooksUpNamesWithoutRegardToCaseFirstMatchWinning)
{
    Parsed parsed("-WINDOWED -n 1 -N 2 -fakeFullScreen 2 -bad abc -huge 99999999999 -flag");
    EXPECT_TRUE(qmCommandLine::HasOption("windowed"));
    EXPECT_FALSE(qmCommandLine::HasOption("window"));
    EXPECT_FALSE(qmCommandLine::HasOption(nullptr));
    EXPECT_STREQ(qmCommandLine::GetOption("n"), "1");
    EXPECT_EQ(qmCommandLine::GetOption("windowed"), nullptr);
    EXPECT_EQ(qmCommandLine::GetOption("absent"), nullptr);

    struct Case {
        const char* name;
        int fallback;
        int expected;
    } ints[] = {
        {"fakefullscreen", 0, 2}, {"flag", 7, 7}, {"absent", -3, -3}, {"bad", 5, 0}, {"huge", 0, 2147483647},
    };
    // GetOptionInt gives the fallback when the option or its value is missing, 0 for text that is
    // not a number, and 2147483647 for 99999999999.
    for (const Case& c : ints)
        EXPECT_EQ(qmCommandLine::GetOptionInt(c.name, c.fallback), c.expected) << c.name;
}

TEST(qmCommandLine, IgnoresOptionsPastThirtyTwoWithoutOverflowing)
{
    std::string line;
    // Forty options, of which the table keeps the first kMaxOptions (o0 .. o31).
    for (int i = 0; i < 40; ++i)
        line += "-o" + std::to_string(i) + " " + std::to_string(i) + " ";
    Parsed parsed(line);
    EXPECT_EQ(qmCommandLine::GetCount(), qmCommandLine::kMaxOptions);
    EXPECT_STREQ(qmCommandLine::GetOption("o31"), "31");
    EXPECT_FALSE(qmCommandLine::HasOption("o32"));
    EXPECT_EQ(qmCommandLine::GetEntry(32), nullptr);

    Parsed again("-fresh");  // a new parse starts from an empty table
    EXPECT_EQ(qmCommandLine::GetCount(), 1u);
}

TEST(qmCommandLine, JoinedProgramArgumentsParseBackToTheSameValues)
{
    char program[] = "Brassvale", level[] = "-level", words[] = "two words", flag[] = "-w";
    char* argv[] = {program, level, words, flag};
    // The program name is left out, and the value containing a blank parses back as one value.
    std::string line = qmCommandLine::JoinArguments(4, argv);
    Parsed parsed(line);
    EXPECT_EQ(Show(parsed.Table()), "[level=two words][w]");
}
