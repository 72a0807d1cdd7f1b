/*
 * Tests the lookups between sound names and ids in the demo project's table. Names match
 * case-insensitively but must match in full, so names that are cut short, extended, padded, empty
 * or null give -1. Ids outside 0 to count - 1 give a null name. Every id must also map to a name
 * that leads back to the same id.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sound/qmSoundNames.h"

namespace {

// The demo project's list (data/sound/sound.fev.txt): event n has id n.
TEST(qmSoundNames, FindsEveryNameInAnyCaseAndEveryIdBack)
{
    struct Case {
        const char* name;
        s32 id;
    };
    // "MUSIC_DemoLoo", "MUSIC_DemoLoopX" and a trailing space all fail, so a prefix or near-match
    // is not accepted.
    const Case cases[] = {
        {"MUSIC_DemoLoop", 0},       {"music_demoloop", 0},         {"MUSIC_DEMOLOOP", 0},
        {"EFFECTS_DemoChime", 1},    {"effects_democHIME", 1},      {"EFFECTS_FootstepStone", 3},
        {"vo_demohello", 6},         {"MUSIC_DemoLoo", -1},         {"MUSIC_DemoLoopX", -1},
        {"", -1},                    {"MUSIC_DemoLoop ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSoundIdByName(c.name), c.id) << c.name;
    EXPECT_EQ(GetSoundIdByName(nullptr), -1);
    ASSERT_GE(GetSoundNameCount(), 7u);
    for (u32 id = 0; id < GetSoundNameCount(); ++id) {
        const char* name = GetSoundNameById(static_cast<s32>(id));
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(GetSoundIdByName(name), static_cast<s32>(id)) << name;
    }
    EXPECT_STREQ(GetSoundNameById(0), "MUSIC_DemoLoop");
    EXPECT_EQ(GetSoundNameById(-1), nullptr);
    // Count itself is one past the last id, so it returns null like -1.
    EXPECT_EQ(GetSoundNameById(static_cast<s32>(GetSoundNameCount())), nullptr);
}

}  // namespace
