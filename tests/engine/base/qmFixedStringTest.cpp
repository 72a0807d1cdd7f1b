/*
 * Checks qmFixedString, a builder over a caller-supplied buffer: it keeps room for the terminator,
 * refuses whole appends that would not fit, appends from another builder or itself, and refuses a
 * missing buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/qmFixedString.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

TEST(qmFixedString, FourByteBufferTakesThreeCharacters)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    // Four bytes are handed to the builder; the four extra bytes are guard bytes that must stay
    // 'x'.
    char buffer[4 + 4];
    std::memset(buffer, 'x', sizeof(buffer));  // bytes past the 4 given must stay untouched

    qmFixedString text(buffer, 4);
    EXPECT_STREQ(text.CStr(), "");
    text.AppendChar('a');
    text.AppendChar('b');
    text.AppendChar('c');
    EXPECT_EQ(rec.Count(), 0u);
    // Three characters plus the terminator fill all 4 bytes: 3 + 1 < 4 fails, so 'd' is reported
    // and dropped.
    text.AppendChar('d');
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "m_nStringLength + 1 < m_nBufferSize");
    EXPECT_STREQ(text.CStr(), "abc");
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_EQ(std::memcmp(buffer + 4, "xxxx", 4), 0);
}

TEST(qmFixedString, AppendRefusesTextThatDoesNotFit)
{
    DebugOutputCapture output;
    // accepted says whether the second Append should add the first n characters of text; if not,
    // the text must stay as start.
    struct Case {
        const char* start;
        const char* text;
        s32 n;
        bool accepted;
    } cases[] = {
        {"", "ab", 2, true},          // 0 + 2 + 1 < 8
        {"abc", "defg", 4, false},    // 3 + 4 + 1 == 8: refused
        {"abc", "defg", 3, true},     // only the first n characters
        {"", "abcdefgh", 8, false},
        {"abcdef", "", 0, true},
        {"", "abc", -1, false},
        {"", "abc", 0x7FFFFFFF, false},  // no wrap-around in the check
    };
    // Each case gets a fresh 8-byte buffer with 4 guard bytes and its own recorder, so reports are
    // counted per case.
    for (const Case& c : cases) {
        AssertRecorder rec;
        char buffer[8 + 4];
        std::memset(buffer, 'x', sizeof(buffer));
        qmFixedString text(buffer, 8);
        text.Append(c.start, static_cast<s32>(std::strlen(c.start)));
        ASSERT_EQ(rec.Count(), 0u);
        text.Append(c.text, c.n);
        std::string expected = c.start;
        if (c.accepted)
            expected.append(c.text, static_cast<size_t>(c.n));
        // A refused Append reports exactly once and leaves the text and length unchanged.
        EXPECT_EQ(rec.Count(), c.accepted ? 0u : 1u) << c.start << "+" << c.text;
        EXPECT_EQ(text.CStr(), expected);
        EXPECT_EQ(text.GetLength(), static_cast<s32>(expected.size()));
        EXPECT_EQ(std::memcmp(buffer + 8, "xxxx", 4), 0);
    }
}

TEST(qmFixedString, AppendsAnotherBuilderAndClears)
{
    char a[32], b[32];
    qmFixedString first(a, sizeof(a));
    qmFixedString second(b, sizeof(b));
    first.Append("level", 5);
    second.Append("_01", 3);
    first.Append(second);
    EXPECT_STREQ(first.CStr(), "level_01");
    // Source and destination are the same buffer: 8 characters become 16, and 16 + 1 still fits in
    // 32.
    first.Append(first);  // its own characters
    EXPECT_STREQ(first.CStr(), "level_01level_01");
    first.Clear();
    EXPECT_STREQ(first.CStr(), "");
    EXPECT_EQ(first.GetLength(), 0);
}

TEST(qmFixedString, InitRefusesMissingBuffer)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    char buffer[4];
    qmFixedString text;
    // Both bad Init calls are reported, leaving the builder with nothing to write into.
    text.Init(nullptr, 4);
    EXPECT_TRUE(rec.Saw("pBuffer"));
    text.Init(buffer, 0);
    EXPECT_TRUE(rec.Saw("nBufferSize > 0"));
    rec.Clear();
    text.AppendChar('a');  // nothing to write into: refused, no crash
    text.Append("a", 1);
    // Each of the two appends into the missing buffer is reported once, and the length stays 0.
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(text.GetLength(), 0);
}
