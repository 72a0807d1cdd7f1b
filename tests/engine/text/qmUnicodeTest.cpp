#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GuardedBuffer.h"
#include "text/qmUnicode.h"

namespace {

constexpr u32 kBad = qmUnicode::kReplacementCharacter;

std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char b : bytes) {
        snprintf(digits, sizeof(digits), "%02X ", b);
        text += digits;
    }
    return text;
}

// Decodes a terminated text that ends where a guard page begins, up to its
// 0; a read past the terminator faults. The cursor must stay on the 0.
std::vector<u32> DecodeTerminated(const std::string& bytes)
{
    GuardedBuffer buffer(bytes + std::string(1, '\0'));
    std::vector<u32> out;
    const char* cursor = buffer.Data();
    for (size_t i = 0; i <= bytes.size(); ++i) {
        const u32 codePoint = qmUnicode::DecodeUtf8(cursor);
        if (codePoint == 0)
            break;
        out.push_back(codePoint);
    }
    EXPECT_EQ(cursor, buffer.Data() + bytes.size()) << Hex(bytes);
    EXPECT_EQ(qmUnicode::DecodeUtf8(cursor), 0u);
    EXPECT_EQ(cursor, buffer.Data() + bytes.size()) << Hex(bytes);
    return out;
}

}  // namespace

TEST(qmUnicode, DecodesWellFormedAndReplacesEveryMalformedSubpart)
{
    const struct {
        std::string bytes;
        std::vector<u32> expected;
    } cases[] = {
        {"A", {0x41}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        // The edges of each length and of the surrogate gap.
        {"\x7F\xC2\x80\xDF\xBF", {0x7F, 0x80, 0x7FF}},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", {0x800, 0xD7FF, 0xE000, 0xFFFF}},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
        // Overlong forms: the lead alone is the subpart, then each stray
        // continuation byte is one.
        {"\xC0\xAF", {kBad, kBad}},
        {"\xC1\xBF", {kBad, kBad}},
        {"\xE0\x80\xAF", {kBad, kBad, kBad}},
        {"\xE0\x9F\xBF", {kBad, kBad, kBad}},
        {"\xF0\x80\x80\xAF", {kBad, kBad, kBad, kBad}},
        // Surrogates and values past U+10FFFF.
        {"\xED\xA0\x80", {kBad, kBad, kBad}},
        {"\xED\xBF\xBF", {kBad, kBad, kBad}},
        {"\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
        {"\xF5\x80\x80\x80", {kBad, kBad, kBad, kBad}},
        {"\xFF" "A", {kBad, 0x41}},
        // Stray continuation bytes.
        {"\x80" "A\xBF", {kBad, 0x41, kBad}},
        // A bad continuation byte is not swallowed: it decodes on its own.
        {"\xE2" "A\xAC", {kBad, 0x41, kBad}},
        {"\xE2\x82\xE2\x82\xAC", {kBad, 0x20AC}},
        {"\xF0\x9F\x98" "A", {kBad, 0x41}},
        {"\xC3\xC3\xA9", {kBad, 0xE9}},
        // Cut by the terminator: one replacement, and the 0 still ends it.
        {"A\xC3", {0x41, kBad}},
        {"\xE2\x82", {kBad}},
        {"\xF0\x9F\x98", {kBad}},
        {"\xF0", {kBad}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTerminated(c.bytes), c.expected) << Hex(c.bytes);
}

TEST(qmUnicode, TheByteBudgetIsNeverReadPast)
{
    // Each text ends at the guard page with no terminator, so only the
    // budget stops the decoder.
    const struct {
        std::string bytes;
        s32 budget;
        std::vector<u32> expected;
        s32 consumed;
    } cases[] = {
        {"\xE2\x82\xAC", 3, {0x20AC}, 3},
        {"\xE2\x82", 2, {kBad}, 2},          // a 3-byte sequence cut by the budget
        {"\xF0\x9F\x98", 3, {kBad}, 3},
        {"\xC3", 1, {kBad}, 1},
        {"AB", 1, {0x41}, 1},
        {"AB", 0, {}, 0},
        {"\xC3\xA9" "A", 3, {0xE9, 0x41}, 3},
        {"\xE2" "A", 2, {kBad, 0x41}, 2},
    };
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.bytes.substr(0, static_cast<size_t>(c.budget)));
        const char* cursor = buffer.Data();
        s32 bytesLeft = c.budget;
        std::vector<u32> out;
        for (size_t i = 0; i <= c.bytes.size(); ++i) {
            const u32 codePoint = qmUnicode::DecodeUtf8(cursor, bytesLeft);
            if (codePoint == 0)
                break;
            out.push_back(codePoint);
        }
        EXPECT_EQ(out, c.expected) << Hex(c.bytes) << "budget " << c.budget;
        EXPECT_EQ(cursor - buffer.Data(), c.consumed) << Hex(c.bytes);
        EXPECT_EQ(bytesLeft, c.budget - c.consumed) << Hex(c.bytes);
    }

    // A 0 inside the budget ends the text there too.
    GuardedBuffer zero(std::string("A\0B", 3));
    const char* cursor = zero.Data();
    s32 bytesLeft = 3;
    EXPECT_EQ(qmUnicode::DecodeUtf8(cursor, bytesLeft), 0x41u);
    EXPECT_EQ(qmUnicode::DecodeUtf8(cursor, bytesLeft), 0u);
    EXPECT_EQ(qmUnicode::DecodeUtf8(cursor, bytesLeft), 0u);
    EXPECT_EQ(cursor, zero.Data() + 1);
    EXPECT_EQ(bytesLeft, 2);
}
