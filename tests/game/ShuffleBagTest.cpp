// The shuffle bag: draws without repeats in fillings of m_numOfChoices
// copies of every choice, shuffled with the engine's random generator. The
// exact orders below were worked by hand from the generator's first values
// after qmRandom::Seed (listed with each case); the bag's limits are
// reported and nothing is read outside the choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/ShuffleBag.h"
#include "math/qmRandom.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/GuardedBuffer.h"

namespace {

class ShuffleBagTest : public testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }
};

std::string DrawFromBag(ShuffleBag<u8>& bag, const u8* choices, u32 count, int draws)
{
    std::string out;
    for (int i = 0; i < draws; ++i)
        out += static_cast<char>(bag.GetNext(choices, count));
    return out;
}

TEST_F(ShuffleBagTest, DrawsFollowTheHandWorkedShuffles)
{
    // Filling: round by round, every choice in order; then, for i from the
    // last index down to 1, item i swaps with item Next() mod (i + 1); draws
    // take the last item.
    //
    // Seed 12345, "AB" x 3, filled ABABAB. Next(): 1649829781 % 6 = 1,
    // 2111546174 % 5 = 4, 1905498564 % 4 = 0, 1905930519 % 3 = 0,
    // 1685657942 % 2 = 0 -> ABABAB, ABABAB, BBAAAB, ABBAAB, BABAAB: drawn
    // from the back BAABAB. The seventh draw refills with 812137924 % 6 = 4,
    // 1922295653 % 5 = 3, 158168852 % 4 = 0, 782320879 % 3 = 1,
    // 1317889463 % 2 = 1 -> ABABBA, ABABBA, BBAABA, BABABA, BABABA: ABABAB.
    //
    // Seed 7, "ABC" x 2, filled ABCABC: 1526985835 % 6 = 1,
    // 1184243655 % 5 = 0, 1846260471 % 4 = 3, 1416171003 % 3 = 0,
    // 16527992 % 2 = 0 -> ACCABB, BCCAAB, BCCAAB, CCBAAB, CCBAAB: BAABCC.
    struct Case {
        u32 seed;
        std::string choices;
        u32 copies;
        std::string draws;
    };
    const Case cases[] = {
        {12345, "AB", 3, "BAABAB" "ABABAB"},
        {7, "ABC", 2, "BAABCC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choices);
        qmRandom::Seed(c.seed);
        ShuffleBag<u8> bag;
        bag.SetNumOfChoices(c.copies);
        const u8* choices = reinterpret_cast<const u8*>(c.choices.data());
        const u32 count = static_cast<u32>(c.choices.size());
        const u32 filling = count * c.copies;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            EXPECT_EQ(static_cast<char>(bag.GetNext(choices, count)), c.draws[i]) << "draw " << i;
            EXPECT_EQ(bag.GetSize(), static_cast<s32>(filling - 1 - i % filling));
        }
        ASSERT_NE(bag.GetChoices(), nullptr);  // the copy of the last filling's choices
        EXPECT_EQ(std::string(bag.GetChoices(), bag.GetChoices() + bag.GetChoiceCount()), c.choices);
    }
}

TEST_F(ShuffleBagTest, EveryFillingHandsOutEachChoiceItsNumberOfTimes)
{
    // Over many seeds: each block of 2 x 3 draws holds each choice three
    // times (no repeats beyond that), and the seventh draw starts a new
    // filling of six.
    const u8 choices[] = {'p', 'q'};
    for (u32 seed = 1; seed <= 64; ++seed) {
        qmRandom::Seed(seed);
        ShuffleBag<u8> bag;
        bag.SetNumOfChoices(3);
        for (int filling = 0; filling < 3; ++filling) {
            std::map<char, int> counts;
            for (char ch : DrawFromBag(bag, choices, 2, 6))
                ++counts[ch];
            EXPECT_EQ(counts['p'], 3) << "seed " << seed;
            EXPECT_EQ(counts['q'], 3) << "seed " << seed;
            EXPECT_EQ(bag.GetSize(), 0);
        }
    }
}

TEST_F(ShuffleBagTest, PointerChoicesAreDrawnLikeBytes)
{
    static const char* const names[] = {"coin", "gem", "heart"};
    qmRandom::Seed(99);
    ShuffleBag<const char*> bag;
    bag.SetNumOfChoices(1);
    std::map<const char*, int> counts;
    for (int i = 0; i < 3; ++i)
        ++counts[bag.GetNext(names, 3)];
    EXPECT_EQ(counts.size(), 3u);
    for (const char* name : names)
        EXPECT_EQ(counts[name], 1) << name;
}

TEST_F(ShuffleBagTest, AThirtyThirdItemIsReportedAndRefused)
{
    // 11 choices x 3 = 33 items: the 33rd (the last choice's third copy)
    // does not fit; the bag goes on with 32: ten choices three times, the
    // last twice. The choices end at a guard page, so a read past them
    // faults.
    AssertRecorder rec;
    const std::string letters = "ABCDEFGHIJK";
    GuardedBuffer guarded(letters);
    ASSERT_NE(guarded.Data(), nullptr);
    const u8* choices = reinterpret_cast<const u8*>(guarded.Data());
    qmRandom::Seed(3);
    ShuffleBag<u8> bag;
    bag.SetNumOfChoices(3);
    const std::string first = DrawFromBag(bag, choices, 11, 1);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "GetSize() < GetMaxItems()");
    EXPECT_EQ(bag.GetSize(), 31);
    std::map<char, int> counts;
    for (char ch : first + DrawFromBag(bag, choices, 11, 31))
        ++counts[ch];
    for (char ch : letters)
        EXPECT_EQ(counts[ch], ch == 'K' ? 2 : 3) << ch;
    EXPECT_EQ(rec.Count(), 1u);
    DrawFromBag(bag, choices, 11, 1);  // the next filling is refused its 33rd item again
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(bag.GetSize(), 31);

    // A huge number of copies stops at the first item that does not fit.
    rec.Clear();
    ShuffleBag<u8> big;
    big.SetNumOfChoices(0x7FFFFFFFu);
    big.GetNext(choices, 11);
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(big.GetSize(), 31);
}

TEST_F(ShuffleBagTest, AnUnsetCountOrNoChoicesIsReportedAndDrawsNothing)
{
    AssertRecorder rec;
    const u8 choices[] = {'x', 'y'};
    ShuffleBag<u8> bag;
    EXPECT_EQ(bag.GetNext(choices, 2), 0);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "m_numOfChoices > 0");
    EXPECT_EQ(rec.Reports()[0].message, "You need to set the number of choices in a ShuffleBag before you use it.");
    EXPECT_EQ(bag.GetSize(), 0);
    EXPECT_EQ(bag.GetChoices(), nullptr);  // the choices were not read

    // Set, but nothing to fill the bag with: reported, T() given.
    rec.Clear();
    bag.SetNumOfChoices(2);
    EXPECT_EQ(bag.GetNext(nullptr, 2), 0);
    EXPECT_EQ(bag.GetNext(choices, 0), 0);
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(rec.Saw("GetSize() > 0"));

    // And it works once given its choices.
    rec.Clear();
    const std::string drawn = DrawFromBag(bag, choices, 2, 4);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 'x'), 2);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 'y'), 2);
}

}  // namespace
