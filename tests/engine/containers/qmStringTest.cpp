/*
 * Tests a string type that keeps no buffer when empty and takes buffers from an installed string
 * heap, or from the miscellaneous heap when none is installed. A buffer returns to the heap it
 * came from. The fixture installs a heap of its own and checks that it ends empty. Later tests
 * cover comparison, splitting into a `SplitArray` capped at 32 entries, and the free function
 * `StrContainsNoCase`.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers/qmString.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// Every test runs with its own string heap installed, and checks that all
// buffers went back to it.
class qmStringTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_heap.IsInitialised());
        qmString::SetStringHeap(&m_heap);
    }
    void TearDown() override
    {
        qmString::SetStringHeap(nullptr);
        EXPECT_EQ(m_heap.GetAllocatedBytes(), 0u) << "string buffers leaked";
    }
    // False for an empty string, which has no buffer at all.
    bool InHeap(const qmString& s) const { return s.CStr() != nullptr && m_heap.Contains(s.CStr()); }

    qmHeap m_heap{64 * 1024, "String test heap", 1024};
};

// Maps a null entry to `"<null>"`, so an empty token would show in a failure instead of crashing.
std::vector<std::string> Entries(const qmString::SplitArray& out)
{
    std::vector<std::string> values;
    for (s32 i = 0; i < out.GetSize(); ++i)
        values.push_back(out.Get(i).CStr() ? out.Get(i).CStr() : "<null>");
    return values;
}

}  // namespace

TEST_F(qmStringTest, EmptyStringsOwnNoBuffer)
{
    const char* empties[] = {nullptr, ""};
    for (const char* text : empties) {
        qmString s(text);
        EXPECT_EQ(s.CStr(), nullptr);
        EXPECT_EQ(s.GetLength(), 0);
        // Holding no buffer, an empty string compares unequal even to `""`.
        EXPECT_FALSE(s == "");
        s.Append("");
        s.Append(nullptr);
        EXPECT_EQ(s.CStr(), nullptr);
        qmString copy(s);
        EXPECT_EQ(copy.CStr(), nullptr);
    }
    EXPECT_EQ(m_heap.GetAllocatedBytes(), 0u);
}

TEST_F(qmStringTest, CopiesOwnSeparateBuffers)
{
    qmString original("hubworld");
    ASSERT_TRUE(InHeap(original));
    EXPECT_EQ(original.GetLength(), 8);

    qmString copied(original);
    qmString assigned;
    assigned = original;
    qmString initCopied("old text");
    // `InitCopy` replaces the existing text with its own copy of the source.
    initCopied.InitCopy(original);
    for (const qmString* s : {&copied, &assigned, &initCopied}) {
        EXPECT_TRUE(*s == "hubworld");
        EXPECT_NE(s->CStr(), original.CStr());
    }
    original.Set("changed");
    EXPECT_TRUE(copied == "hubworld");

    // Copying an empty string empties the target and frees its buffer.
    qmString empty;
    // The text inside the comment above explains the effect; here, assigning from `empty` leaves
    // `copied` with no buffer and length 0.
    copied = empty;
    EXPECT_EQ(copied.CStr(), nullptr);
    EXPECT_EQ(copied.GetLength(), 0);

    // Moving hands the buffer over.
    const char* buffer = assigned.CStr();
    // The moved-from string is left empty, with no buffer.
    qmString moved(static_cast<qmString&&>(assigned));
    EXPECT_EQ(moved.CStr(), buffer);
    EXPECT_EQ(assigned.CStr(), nullptr);
}

TEST_F(qmStringTest, SetAndAppend)
{
    qmString s("mines");
    s.Set(s.CStr() + 2);  // text inside its own buffer
    EXPECT_TRUE(s == "nes");
    s.Append("_01");
    s.AppendChar('b');
    EXPECT_TRUE(s == "nes_01b");
    EXPECT_EQ(s.GetLength(), 7);
    // Appending its own text must read the source before the buffer is replaced, or the second
    // half would be garbage.
    s.Append(s.CStr());
    EXPECT_TRUE(s == "nes_01bnes_01b");
    const char* before = s.CStr();
    // An empty append keeps the same buffer.
    s.Append("");
    EXPECT_EQ(s.CStr(), before);

    qmString fromEmpty;
    fromEmpty.AppendChar('x');
    EXPECT_TRUE(fromEmpty == "x");
    fromEmpty.Clear();
    EXPECT_EQ(fromEmpty.CStr(), nullptr);
    EXPECT_EQ(fromEmpty.GetLength(), 0);
    s.Set(nullptr);
    EXPECT_EQ(s.CStr(), nullptr);
}

TEST_F(qmStringTest, ComparesWithCStrings)
{
    qmString s("Gravemoor");
    struct Case {
        const char* text;
        bool equal;
    } cases[] = {{"Gravemoor", true}, {"gravemoor", false}, {"Gravemoo", false}, {"Gravemoor2", false},
                 {"", false},         {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(s == c.text, c.equal) << (c.text ? c.text : "null");

    EXPECT_TRUE(qmString::EqualsNoCase("-Window", "-window"));
    EXPECT_TRUE(qmString::EqualsNoCase("", ""));
    EXPECT_FALSE(qmString::EqualsNoCase("-window", "-windowed"));
    EXPECT_FALSE(qmString::EqualsNoCase("abc", nullptr));
}

TEST_F(qmStringTest, BuffersComeFromTheInstalledHeapElseMiscellaneous)
{
    // Sets up `s_miscHeap`, the fallback heap used below.
    qmMemory::Init();
    ASSERT_NE(s_miscHeap, nullptr);
    qmString fromStringHeap("a");
    EXPECT_TRUE(InHeap(fromStringHeap));

    qmString::SetStringHeap(nullptr);
    const u32 miscBefore = s_miscHeap->GetAllocatedBytes();
    {
        qmString fromMisc("b");
        EXPECT_TRUE(s_miscHeap->Contains(fromMisc.CStr()));
        EXPECT_GT(s_miscHeap->GetAllocatedBytes(), miscBefore);
        // The buffer goes back to the heap it came from.
        qmString::SetStringHeap(&m_heap);
    }
    // The misc heap is back at its earlier total, even though a different string heap was
    // installed when the string died.
    EXPECT_EQ(s_miscHeap->GetAllocatedBytes(), miscBefore);
}

// Runs of delimiters yield no empty tokens, and each character of the delimiter text splits on its
// own.
TEST_F(qmStringTest, SplitCutsAtDelimiterRuns)
{
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a||b", "|", {"a", "b"}},
        {",idle, walk,,talk,", ", ", {"idle", "walk", "talk"}},
        {"single", ",", {"single"}},
        {",,,", ",", {}},
        {"", ",", {}},
    };
    for (const Case& c : cases) {
        qmString s(c.text);
        qmString::SplitArray out;
        s.Split(c.delimiters, out);
        EXPECT_EQ(Entries(out), c.tokens) << c.text;
    }
}

// 33 numbers, 0 to 32, are split into an array that already holds "kept", so only 0 to 30 fit in
// the 32 slots.
TEST_F(qmStringTest, SplitDropsTokensBeyondThe32nd)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    std::string text;
    for (int i = 0; i < 33; ++i)
        text += std::to_string(i) + ",";
    qmString s(text.c_str());
    qmString::SplitArray out;
    out.PushBack(qmString("kept"));
    s.Split(",", out);
    ASSERT_EQ(out.GetSize(), 32);
    EXPECT_TRUE(out.Get(0) == "kept");
    EXPECT_TRUE(out.Get(1) == "0");
    EXPECT_TRUE(out.Get(31) == "30");
    EXPECT_EQ(rec.Count(), 2u);  // tokens 31 and 32
    EXPECT_TRUE(rec.Saw("GetSize() < GetMaxItems()"));
}

TEST(StrContainsNoCase, FindsWordsIgnoringCase)
{
    struct Case {
        const char* text;
        const char* word;
        bool found;
    } cases[] = {
        {"level_hubworld_01", "HUBWORLD", true},
        {"GRAVEMOOR", "gravemoor", true},
        {"mines", "Mines", true},
        {"min", "mines", false},       // text ends inside the word
        {"minesweeper", "sweepers", false},
        {"aab", "ab", true},           // a restart after a partial match
        {"abc", "", true},
        {"", "", false},
        {"", "a", false},
        {nullptr, "a", false},
        {"a", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrContainsNoCase(c.text, c.word), c.found)
            << (c.text ? c.text : "null") << " / " << (c.word ? c.word : "null");
}
