// Button configuration sources and the .acts layout.
#include <gtest/gtest.h>

#include <cstring>

#include "acts/ActsWriter.h"
#include "pak/PakWriter.h"

namespace {

using bvtools::ActsConfig;

// Copies four bytes at offset into a word in host byte order; the offset need not be aligned.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(ActsWriterTest, SourceCompilesToTheDocumentedLayoutAndReadsBack)
{
    const char* source =
        "# a comment line\n"
        "words 7 0x11223344   # trailing comment\n"
        "0 = Cross\n"
        "2 = dpadleft 9\n"
        "1 = 12\n"
        "4 = None\n"
        "5 = Button17 255\n";
    ActsConfig config;
    std::string error;
    // Buttons come by name or by number, and "None" and an unlisted action both give 18, the
    // unbound value. Cross gives 6, dpadleft 3 and Button17 17. A third field sets the action's
    // byte, which is 0 when absent.
    ASSERT_TRUE(bvtools::ParseActsSource(source, &config, &error)) << error;
    // Action 3 is not listed: unbound.
    EXPECT_EQ(config.buttons, (std::vector<uint32_t>{6, 12, 3, 18, 18, 17}));
    EXPECT_EQ(config.bytes, (std::vector<uint8_t>{0, 0, 9, 0, 0, 255}));

    const std::vector<uint8_t> bytes = bvtools::BuildActs(config);
    // The layout is a count word, then a four-byte button per action from byte 4, then one byte
    // per action from 4 + 4n, then the two configuration words. For 6 actions that is 12 + 5 x 6 =
    // 42 bytes, so the words start at 34 and are not aligned.
    ASSERT_EQ(bytes.size(), 12u + 5u * 6u);
    EXPECT_EQ(U32At(bytes, 0), 6u);
    EXPECT_EQ(U32At(bytes, 4 + 4 * 2), 3u);
    EXPECT_EQ(bytes[4 + 4 * 6 + 2], 9);
    EXPECT_EQ(U32At(bytes, 4 + 5 * 6), 7u);  // unaligned: 6 actions
    EXPECT_EQ(U32At(bytes, 8 + 5 * 6), 0x11223344u);

    ActsConfig back;
    // Reading the built image back restores every field of the configuration.
    ASSERT_TRUE(bvtools::ReadActs(bytes.data(), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.buttons, config.buttons);
    EXPECT_EQ(back.bytes, config.bytes);
    EXPECT_EQ(back.wordA, 7u);
    EXPECT_EQ(back.wordB, 0x11223344u);

    // The listing is itself a source of the same configuration.
    ActsConfig listed;
    // FormatActsSource produces a listing that, parsed again, builds the identical bytes.
    ASSERT_TRUE(bvtools::ParseActsSource(bvtools::FormatActsSource(config), &listed, &error)) << error;
    EXPECT_EQ(bvtools::BuildActs(listed), bytes);

    // A declared count pads with unbound actions; an empty source is no action.
    ASSERT_TRUE(bvtools::ParseActsSource("actions 3\n0 = Start\n", &config, &error)) << error;
    // Start gives 14, and the two actions up to the declared count are unbound.
    EXPECT_EQ(config.buttons, (std::vector<uint32_t>{14, 18, 18}));
    ASSERT_TRUE(bvtools::ParseActsSource("", &config, &error));
    // With no actions only the count and the two words remain: 12 bytes.
    EXPECT_EQ(bvtools::BuildActs(config).size(), 12u);
}

TEST(ActsWriterTest, SourceErrorsNameTheLine)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"0 = Cross\n0 = Circle\n", "line 2: action 0 is given twice"},
        {"0 = Crosss\n", "line 1: unknown button \"Crosss\""},
        {"0 = 19\n", "unknown button \"19\""},
        {"x = Cross\n", "bad action number \"x\""},
        {"-1 = Cross\n", "bad action number"},
        {"4096 = Cross\n", "bad action number"},
        {"0 = Cross 256\n", "bad action byte \"256\""},
        {"0 = Cross 1 2\n", "line 1: expected a button name"},
        {"0 =\n", "expected a button name"},
        {"actions 2\n\n5 = Cross\n", "line 3: action 5 is past the declared count of 2"},
        {"actions 1\nactions 2\n", "line 2: the action count is given twice"},
        {"actions 5000\n", "\"actions\" takes one count"},
        {"words 1\n", "\"words\" takes two 32-bit numbers"},
        {"words 1 0x100000000\n", "\"words\" takes two 32-bit numbers"},
        {"words 1 2\nwords 1 2\n", "the configuration words are given twice"},
        {"jump Cross\n", "line 1: expected \"ACTION = BUTTON"},
    };
    for (const auto& c : cases) {
        ActsConfig config;
        std::string error;
        EXPECT_FALSE(bvtools::ParseActsSource(c.source, &config, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
    }
}

TEST(ActsWriterTest, ReadRefusesImagesOfTheWrongShape)
{
    ActsConfig two;
    two.buttons = {1, 2};
    two.bytes = {0, 0};
    // Two actions take 12 + 5 x 2 = 22 bytes, so one byte short or long reports both sizes. Byte 8
    // is action 1's button word (4 + 4 x 1), which is set to 19, one past the unbound value.
    const std::vector<uint8_t> good = bvtools::BuildActs(two);
    std::vector<uint8_t> badButton = good;
    badButton[8] = 19;
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {std::vector<uint8_t>(good.begin(), good.end() - 1), "2 actions need 22 bytes, the file has 21"},
        {[&] { auto v = good; v.push_back(0); return v; }(), "the file has 23"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 8), "at least 12 bytes"},
        {badButton, "action 1 has button 19"},
    };
    for (const auto& c : cases) {
        ActsConfig config;
        std::string error;
        EXPECT_FALSE(bvtools::ReadActs(c.bytes.data(), c.bytes.size(), &config, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace

namespace {

// The game's settings check the six assignable actions at start-up and the
// player reads movement, jump and cane actions: the shipped defaults must
// satisfy both.
TEST(DefaultControlsTest, ShippedConfigurationServesTheGame)
{
    std::vector<uint8_t> source;
    std::string error;
    ASSERT_TRUE(bvtools::ReadWholeFile(BV_DATA_DIR "/autoload/default_controls.acts.txt", &source, &error)) << error;
    ActsConfig config;
    ASSERT_TRUE(bvtools::ParseActsSource(std::string(source.begin(), source.end()), &config, &error)) << error;
    // At least 27 actions are required, since action 26 is read below.
    ASSERT_GE(config.buttons.size(), 27u);

    // Each assignable action must use a button from 4 to 13, and no two may share one. Used
    // buttons are tracked as bits in used.
    const uint32_t assignable[] = {1, 0, 7, 10, 11, 13};
    uint32_t used = 0;
    for (uint32_t action : assignable) {
        const uint32_t button = config.buttons[action];
        EXPECT_TRUE(button >= 4 && button <= 13) << "action " << action;
        EXPECT_EQ(used & (1u << button), 0u) << "action " << action << " shares its button";
        used |= 1u << button;
    }
    // The direction actions sit on buttons 0 to 3.
    EXPECT_EQ(config.buttons[6], 2u);   // down
    EXPECT_EQ(config.buttons[12], 3u);  // left
    EXPECT_EQ(config.buttons[24], 1u);  // right
    EXPECT_EQ(config.buttons[26], 0u);  // up
    // These actions must be bound: their button must lie below the unbound value.
    for (uint32_t action : {3u, 11u, 15u, 17u})
        EXPECT_LT(config.buttons[action], bvtools::kActsUnbound) << "action " << action;
}

}  // namespace
