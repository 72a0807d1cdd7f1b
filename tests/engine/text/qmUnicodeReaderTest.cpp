#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AssertRecorder.h"
#include "support/GuardedBuffer.h"
#include "text/qmUnicodeReader.h"

namespace {

// Mutation callbacks are plain functions: they count their calls here, one
// per code point decoded.
u32 s_mutationCalls = 0;

const u32* CountOnly(u32)
{
    ++s_mutationCalls;
    return nullptr;
}

// 'a' becomes "bc".
const u32* ReplaceA(u32 codePoint)
{
    static const u32 kBC[] = {0x62, 0x63, 0};
    ++s_mutationCalls;
    return codePoint == 0x61 ? kBC : nullptr;
}

const u32* EmptyForA(u32 codePoint)
{
    static const u32 kEmpty[] = {0};
    return codePoint == 0x61 ? kEmpty : nullptr;
}

std::vector<u32> ReadAll(qmUnicodeReader& reader, size_t limit)
{
    std::vector<u32> out;
    for (size_t i = 0; i < limit; ++i) {
        const u32 codePoint = reader.Advance();
        if (codePoint == 0)
            break;
        out.push_back(codePoint);
    }
    return out;
}

}  // namespace

TEST(qmUnicodeReader, PeekFillsTheQueueAndAdvanceDrainsItWithoutDecodingAgain)
{
    GuardedBuffer text(std::string("a\xC3\xA9" "cde", 7));
    s_mutationCalls = 0;
    qmUnicodeReader reader(text.Data(), -1, qmUnicodeReader::kUnlimitedCodePoints, CountOnly);

    EXPECT_EQ(reader.Peek(0), 0x61u);
    EXPECT_EQ(reader.GetQueuedCount(), 1u);
    EXPECT_EQ(reader.Peek(3), 0x64u);
    EXPECT_EQ(reader.GetQueuedCount(), 4u);
    EXPECT_EQ(reader.Peek(1), 0xE9u);
    EXPECT_EQ(s_mutationCalls, 4u);
    EXPECT_EQ(reader.GetCursor(), text.Data() + 5);

    // Positions are those just past each code point's bytes.
    const struct {
        u32 codePoint;
        int position;
    } expected[] = {{0x61, 1}, {0xE9, 3}, {0x63, 4}, {0x64, 5}};
    u32 previous = 0;
    for (const auto& e : expected) {
        EXPECT_EQ(reader.Advance(), e.codePoint);
        EXPECT_EQ(reader.GetCurrent(), e.codePoint);
        EXPECT_EQ(reader.GetPrevious(), previous);
        EXPECT_EQ(reader.GetCurrentPosition(), text.Data() + e.position);
        previous = e.codePoint;
    }
    EXPECT_EQ(s_mutationCalls, 4u);
    EXPECT_EQ(reader.GetQueuedCount(), 0u);

    EXPECT_EQ(reader.Advance(), 0x65u);  // decoded directly
    EXPECT_EQ(reader.GetCurrentPosition(), text.Data() + 6);
    EXPECT_EQ(s_mutationCalls, 5u);
}

TEST(qmUnicodeReader, TheEndIsNeverReadPast)
{
    // The terminator sits on the last byte before the guard page: peeking
    // and advancing beyond it keep yielding 0.
    GuardedBuffer text(std::string("ab\0", 3));
    qmUnicodeReader reader(text.Data());
    EXPECT_EQ(reader.Peek(3), 0u);
    EXPECT_EQ(reader.Peek(2), 0u);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0x61, 0x62}));
    EXPECT_EQ(reader.Advance(), 0u);
    EXPECT_EQ(reader.GetCursor(), text.Data() + 2);

    // A byte budget without a terminator, cutting a 3-byte sequence: one
    // replacement for the two bytes inside it, then the end.
    GuardedBuffer cut(std::string("\xE2\x82", 2));
    reader.Init(cut.Data(), 2);
    EXPECT_EQ(reader.Peek(3), 0u);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0xFFFD}));
    EXPECT_EQ(reader.GetBytesLeft(), 0);

    // The code point count ends the text as well.
    reader.Init("abc", -1, 2);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0x61, 0x62}));

    AssertRecorder recorder;
    EXPECT_EQ(reader.Peek(4), 0u);
    EXPECT_TRUE(recorder.Saw("index < kLookAheadQueueSize"));
}

TEST(qmUnicodeReader, AMutationReplacesACodePointBySequence)
{
    s_mutationCalls = 0;
    qmUnicodeReader reader("xay", -1, qmUnicodeReader::kUnlimitedCodePoints, ReplaceA);
    EXPECT_EQ(reader.Peek(2), 0x63u);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0x78, 0x62, 0x63, 0x79}));
    EXPECT_EQ(s_mutationCalls, 3u);  // the replacement itself is not mutated

    // Both code points of the replacement sit at the position past the 'a'.
    const char* text = "ab";
    reader.Init(text, -1, qmUnicodeReader::kUnlimitedCodePoints, ReplaceA);
    reader.Advance();
    EXPECT_EQ(reader.GetCurrentPosition(), text + 1);
    reader.Advance();
    EXPECT_EQ(reader.GetCurrentPosition(), text + 1);

    // The count is of source code points: "aa" limited to one gives "bc".
    reader.Init("aa", -1, 1, ReplaceA);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0x62, 0x63}));

    // An empty sequence is reported and the code point kept.
    AssertRecorder recorder;
    reader.Init("ab", -1, qmUnicodeReader::kUnlimitedCodePoints, EmptyForA);
    EXPECT_EQ(ReadAll(reader, 10), (std::vector<u32>{0x61, 0x62}));
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Reports()[0].expression, "*rep");
    EXPECT_EQ(recorder.Reports()[0].message, "Invalid text mutation.");
}
