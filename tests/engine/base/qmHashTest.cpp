/*
 * Checks qmHash against fixed check values and a local word-at-a-time reference over every length
 * 0 to 40, every start offset 0 to 3 and three seeds. It also checks that names hash over their
 * characters only, without the terminator. qmHashNoCase must equal qmHash of the key with only A
 * to Z lowered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/qmHash.h"

namespace {

// Reference: the word-at-a-time path of lookup3's hashlittle for aligned
// keys, which reads whole 32-bit words and masks off the bytes past the end.
// The key is copied into a zero-padded word array first, so the masked words
// are real memory.
u32 RefRot(u32 x, int k) { return (x << k) | (x >> (32 - k)); }

u32 ReferenceHashLittle(const void* key, size_t length, u32 initval)
{
    // length/4 + 4 words always leaves room past the last block: with 12m + r bytes the highest
    // word read is 3m + 2, while the array holds at least 3m + 4.
    std::vector<u32> words(length / 4 + 4, 0);
    std::memcpy(words.data(), key, length);
    const u32* k = words.data();

    u32 a, b, c;
    // The seed only enters here, so an empty key returns 0xdeadbeef + seed unmixed.
    a = b = c = 0xdeadbeef + static_cast<u32>(length) + initval;
    // The loop runs only while more than 12 bytes remain, so a last block of exactly 12 bytes goes
    // through the switch and the final mix.
    while (length > 12) {
        a += k[0];
        b += k[1];
        c += k[2];
        a -= c; a ^= RefRot(c, 4);  c += b;
        b -= a; b ^= RefRot(a, 6);  a += c;
        c -= b; c ^= RefRot(b, 8);  b += a;
        a -= c; a ^= RefRot(c, 16); c += b;
        b -= a; b ^= RefRot(a, 19); a += c;
        c -= b; c ^= RefRot(b, 4);  b += a;
        length -= 12;
        k += 3;
    }
    // On a little-endian word, the masks keep the lowest-addressed bytes, e.g. & 0xffffff keeps
    // the key's first three bytes of that word.
    switch (length) {
    case 12: c += k[2]; b += k[1]; a += k[0]; break;
    case 11: c += k[2] & 0xffffff; b += k[1]; a += k[0]; break;
    case 10: c += k[2] & 0xffff; b += k[1]; a += k[0]; break;
    case 9: c += k[2] & 0xff; b += k[1]; a += k[0]; break;
    case 8: b += k[1]; a += k[0]; break;
    case 7: b += k[1] & 0xffffff; a += k[0]; break;
    case 6: b += k[1] & 0xffff; a += k[0]; break;
    case 5: b += k[1] & 0xff; a += k[0]; break;
    case 4: a += k[0]; break;
    case 3: a += k[0] & 0xffffff; break;
    case 2: a += k[0] & 0xffff; break;
    case 1: a += k[0] & 0xff; break;
    // After the loop length is 1 to 12 unless the key was empty, so only an empty key returns
    // without the final mix.
    case 0: return c;
    }
    c ^= b; c -= RefRot(b, 14);
    a ^= c; a -= RefRot(c, 11);
    b ^= a; b -= RefRot(a, 25);
    c ^= b; c -= RefRot(b, 16);
    a ^= c; a -= RefRot(c, 4);
    b ^= a; b -= RefRot(a, 14);
    c ^= b; c -= RefRot(b, 24);
    return c;
}

}  // namespace

// The empty-key cases show the unmixed start value: 0xdeadbeef + 0 gives 0xdeadbeef, and
// 0xdeadbeef + 0xdeadbeef wraps to 0xbd5b7dde.
TEST(qmHash, MatchesThePublishedCheckValues)
{
    const char* fourScore = "Four score and seven years ago";
    struct Case {
        const char* key;
        size_t length;
        u32 seed;
        u32 expected;
    } cases[] = {
        {"", 0, 0, 0xdeadbeefu},
        {"", 0, 0xdeadbeefu, 0xbd5b7ddeu},
        {fourScore, 30, 0, 0x17770551u},
        {fourScore, 30, 1, 0xcd628161u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmHash(c.key, c.length, c.seed), c.expected) << c.length << " " << c.seed;
    }
}

TEST(qmHash, EmptyNameIsTheUnmixedInitialValue)
{
    // A zero-length key returns the start value 0xdeadbeef + 0 + seed, and a null pointer is
    // accepted when the length is 0.
    EXPECT_EQ(qmHash("", 0, QM_NAME_HASH_SEED), 0xdeadbeefu + 123456789u);
    EXPECT_EQ(qmHash(nullptr, 0, QM_NAME_HASH_SEED), 0xdeadbeefu + 123456789u);
}

// 3 seeds × 41 lengths × 4 offsets cover every tail length and alignment against the same expected
// value.
TEST(qmHash, MatchesReferenceForEveryLengthAndAlignment)
{
    // Bytes with the high bit set catch sign-extension mistakes.
    unsigned char text[64];
    for (size_t i = 0; i < sizeof(text); ++i) {
        // i * 37 + 0x85 taken mod 256 gives each position a different byte, starting at 0x85.
        text[i] = static_cast<unsigned char>(i * 37 + 0x85);
    }
    const u32 seeds[] = {QM_NAME_HASH_SEED, 0u, 0xffffffffu};
    for (u32 seed : seeds) {
        for (size_t length = 0; length <= 40; ++length) {
            const u32 expected = ReferenceHashLittle(text, length, seed);
            for (size_t offset = 0; offset < 4; ++offset) {
                // Exactly length bytes at an odd or even address: the
                // sanitizer flags any read past the end of the key.
                std::vector<unsigned char> key(offset + length);
                std::copy(text, text + length, key.begin() + offset);
                EXPECT_EQ(qmHash(key.data() + offset, length, seed), expected)
                    << "length " << length << " offset " << offset << " seed " << seed;
            }
        }
    }
}

TEST(qmHash, NamesHashOverTheirCharactersOnly)
{
    const std::string name = "autoload:gamestates.gsb";
    // The reference run with seed 123456789 must match the QM_NAME_HASH_SEED result.
    EXPECT_EQ(qmHash(name.c_str(), name.size(), QM_NAME_HASH_SEED),
              ReferenceHashLittle(name.c_str(), name.size(), 123456789u));
    // Hashing one byte more takes in the terminating NUL, which must give a different value.
    EXPECT_NE(qmHash(name.c_str(), name.size(), QM_NAME_HASH_SEED),
              qmHash(name.c_str(), name.size() + 1, QM_NAME_HASH_SEED));
}

TEST(qmHashNoCase, EqualsTheHashOfTheLowerCaseName)
{
    struct Case {
        const char* mixed;
        const char* lower;
    } cases[] = {
        {"HubWorld", "hubworld"},
        {"GAMESTATE_TITLE_MENU_2", "gamestate_title_menu_2"},
        {"already lower", "already lower"},
        {"[A-Z]@`{\xC4\xE4", "[a-z]@`{\xC4\xE4"},  // only A..Z change
        {"", ""},
    };
    for (const Case& c : cases) {
        const size_t n = std::strlen(c.mixed);
        ASSERT_EQ(n, std::strlen(c.lower));
        EXPECT_EQ(qmHashNoCase(c.mixed, n, QM_NAME_HASH_SEED), qmHash(c.lower, n, QM_NAME_HASH_SEED)) << c.mixed;
    }
    // Not the same function as qmHash when capitals are present.
    EXPECT_NE(qmHashNoCase("Hub", 3, QM_NAME_HASH_SEED), qmHash("Hub", 3, QM_NAME_HASH_SEED));
}
