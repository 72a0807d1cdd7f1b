#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/qmHalfVector3.h"

namespace {

float FloatOfBits(unsigned bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace

TEST(qmHalfVector3, PackingTable)
{
    struct Case {
        const char* what;
        float value;
        u16 half;
        float readBack;
    } cases[] = {
        {"one", 1.0f, 0x3C00, 1.0f},
        {"minus two", -2.0f, 0xC000, -2.0f},
        {"zero", 0.0f, 0x0000, 0.0f},
        {"signed zero", -0.0f, 0x8000, -0.0f},
        {"largest below exponent 31", 65504.0f, 0x7BFF, 65504.0f},
        {"rounds up into exponent 31", 65520.0f, 0x7C00, 65536.0f},
        {"exponent 31 is ordinary", 70000.0f, 0x7C46, 70016.0f},
        {"largest half", 131008.0f, 0x7FFF, 131008.0f},
        {"rounds down to the largest", 131039.0f, 0x7FFF, 131008.0f},
        {"would round past the largest", 131040.0f, 0x7FFF, 131008.0f},
        {"saturates", 200000.0f, 0x7FFF, 131008.0f},
        {"saturates negative", -1e30f, 0xFFFF, -131008.0f},
        {"infinity", INFINITY, 0x7FFF, 131008.0f},
        {"negative infinity", -INFINITY, 0xFFFF, -131008.0f},
        {"NaN", NAN, 0x7FFF, 131008.0f},
        {"smallest normal", std::ldexp(1.0f, -14), 0x0400, std::ldexp(1.0f, -14)},
        {"largest subnormal", std::ldexp(1023.0f, -24), 0x03FF, std::ldexp(1023.0f, -24)},
        {"smallest subnormal", std::ldexp(1.0f, -24), 0x0001, std::ldexp(1.0f, -24)},
        {"negative subnormal", -std::ldexp(5.0f, -24), 0x8005, -std::ldexp(5.0f, -24)},
        {"subnormal rounds up into normal", std::ldexp(2047.0f, -25), 0x0400, std::ldexp(1.0f, -14)},
        {"half the smallest: tie to even zero", std::ldexp(1.0f, -25), 0x0000, 0.0f},
        {"tie between 1 and 2 subnormal steps", std::ldexp(3.0f, -25), 0x0002, std::ldexp(2.0f, -24)},
        {"far below the smallest", 1e-30f, 0x0000, 0.0f},
        {"float subnormal", FloatOfBits(0x80000001u), 0x8000, -0.0f},
        {"tie rounds to even (down)", 1.0f + std::ldexp(1.0f, -11), 0x3C00, 1.0f},
        {"tie rounds to even (up)", 1.0f + std::ldexp(3.0f, -11), 0x3C02, 1.0f + std::ldexp(2.0f, -10)},
        {"above a tie rounds up", 1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3C01,
         1.0f + std::ldexp(1.0f, -10)},
    };
    for (const Case& c : cases) {
        const u16 half = qmHalfVector3::FloatToHalf(c.value);
        EXPECT_EQ(half, c.half) << c.what;
        const float back = qmHalfVector3::HalfToFloat(half);
        EXPECT_EQ(back, c.readBack) << c.what;
        EXPECT_EQ(std::signbit(back), std::signbit(c.readBack)) << c.what;
    }
}

// Results below 2^-14: the float's mantissa with its implicit bit is shifted
// right by 113 - exponent, then the 13 low bits of what is left are rounded
// to nearest, ties to even. Bits lost in the shift do not break a tie.
TEST(qmHalfVector3, SubnormalResultsRoundTheShiftedMantissa)
{
    struct Case {
        const char* what;
        unsigned floatBits;
        u16 half;
    } cases[] = {
        // Exponent 112, shift 1: 0x802000 >> 1 = 0x401000 is a tie.
        {"smallest normal takes the normal path", 0x38800000u, 0x0400},
        {"largest float below 2^-14 rounds up to it", 0x387FFFFFu, 0x0400},  // 0x7FFFFF: low 0x1FFF
        {"largest subnormal is exact", 0x387FC000u, 0x03FF},                  // 0x7FE000
        {"just below the tie under the boundary", 0x387FDFFFu, 0x03FF},       // 0x7FEFFF
        {"tie under the boundary rounds up to normal", 0x387FE000u, 0x0400},  // 0x7FF000, 0x3FF odd
        {"below a tie rounds down", 0x38001FFEu, 0x0200},                     // 0x400FFF
        {"tie to even stays", 0x38002000u, 0x0200},                           // 0x401000, 0x200 even
        {"tie to even with a shifted-out bit", 0x38002001u, 0x0200},          // 0x401000 again
        {"above a tie rounds up", 0x38002002u, 0x0201},                       // 0x401001
        {"tie to even goes up", 0x38006000u, 0x0202},                         // 0x403000, 0x201 odd
        {"negative keeps its sign", 0xB8002002u, 0x8201},
        // Exponent 110, shift 3: 0x808005 >> 3 = 0x101000, a tie on 0x80.
        {"three bits shifted out, then a tie", 0x37008005u, 0x0080},
        {"three bits shifted out, above a tie", 0x37008008u, 0x0081},  // 0x101001
        // Exponent 103 (2^-24), shift 10.
        {"smallest subnormal", 0x33800000u, 0x0001},
        {"a quarter step above it rounds down", 0x33A00000u, 0x0001},  // 0x2800
        {"tie between 1 and 2 steps goes to 2", 0x33C00000u, 0x0002},  // 0x3000
        // Exponent 102 (2^-25), shift 11.
        {"half the smallest is a tie to zero", 0x33000000u, 0x0000},  // 0x1000
        {"bits below the tie are lost in the shift", 0x330007FFu, 0x0000},
        {"one step above the tie after the shift", 0x33000800u, 0x0001},  // 0x1001
        // Exponent 101, shift 12: at most 0xFFF is left.
        {"largest of exponent 101", 0x32FFFFFFu, 0x0000},
        {"shift of 31", 0x297FFFFFu, 0x0000},
        {"shift of 32", 0x28800000u, 0x0000},
        {"negative shift of 32", 0xA8800000u, 0x8000},
        {"float subnormal", 0x00000001u, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmHalfVector3::FloatToHalf(FloatOfBits(c.floatBits)), c.half) << c.what << std::hex << " 0x" << c.floatBits;
    }
}

// Against a reference worked in doubles: below 2^-14 the result is the value
// truncated to a multiple of 2^-37, then rounded to the nearest multiple of
// 2^-24 (ties to even, the default rounding of nearbyint).
TEST(qmHalfVector3, SubnormalResultsMatchTruncateThenRound)
{
    for (unsigned exponent = 0; exponent <= 112; ++exponent) {
        for (unsigned mantissa = 0; mantissa < 0x800000u; mantissa += 97) {
            const unsigned bits = (exponent << 23) | mantissa;
            const double value = static_cast<double>(FloatOfBits(bits));
            const double truncated = std::floor(std::ldexp(value, 37));
            const auto expected = static_cast<u16>(std::nearbyint(truncated / 8192.0));
            ASSERT_EQ(qmHalfVector3::FloatToHalf(FloatOfBits(bits)), expected) << std::hex << bits;
            ASSERT_EQ(qmHalfVector3::FloatToHalf(-FloatOfBits(bits)), expected | 0x8000) << std::hex << bits;
        }
    }
}

TEST(qmHalfVector3, EveryHalfSurvivesARoundTrip)
{
    for (unsigned bits = 0; bits <= 0xFFFF; ++bits) {
        const u16 half = static_cast<u16>(bits);
        ASSERT_EQ(qmHalfVector3::FloatToHalf(qmHalfVector3::HalfToFloat(half)), half) << std::hex << bits;
    }
}

TEST(qmHalfVector3, PacksThreeComponentsInOrder)
{
    qmHalfVector3 h;
    h.Set(qmVec(1.0f, -2.0f, 200000.0f));
    EXPECT_EQ(h.x, 0x3C00);
    EXPECT_EQ(h.y, 0xC000);
    EXPECT_EQ(h.z, 0x7FFF);
    qmVec v;
    h.Get(v);
    EXPECT_EQ(v, qmVec(1.0f, -2.0f, 131008.0f));
}
