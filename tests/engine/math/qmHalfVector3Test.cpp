#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/qmHalfVector3.h"

namespace {

float FromBits(unsigned bits)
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
        {"just above half the smallest", FromBits(0x33000001u), 0x0001, std::ldexp(1.0f, -24)},
        {"tie between 1 and 2 subnormal steps", std::ldexp(3.0f, -25), 0x0002, std::ldexp(2.0f, -24)},
        {"far below the smallest", 1e-30f, 0x0000, 0.0f},
        {"float subnormal", FromBits(0x80000001u), 0x8000, -0.0f},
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
