/*
 * Checks the virtual screen metrics derived from a pixel size at 0.8/77 units per pixel, with a
 * 0.8 safe-area fraction. It also checks that InitScreenMetrics sets the global metrics once and
 * leaves them unchanged on a second call.
 */
#include <gtest/gtest.h>

#include "render/qmScreenMetrics.h"

namespace {

struct Expected {
    f32 width, height, halfWidth, halfHeight, safeWidth, safeHeight, halfSafeWidth, halfSafeHeight;
};

// Tolerance 0 demands exact values. The checks without a tolerance stay exact in every call.
void ExpectMetrics(const qmScreenMetrics& m, const Expected& e, f32 tolerance)
{
    EXPECT_NEAR(m.m_width, e.width, tolerance);
    EXPECT_NEAR(m.m_height, e.height, tolerance);
    EXPECT_NEAR(m.m_halfWidth, e.halfWidth, tolerance);
    EXPECT_NEAR(m.m_halfHeight, e.halfHeight, tolerance);
    EXPECT_EQ(m.m_safeAreaFraction, 0.8f);
    EXPECT_NEAR(m.m_safeWidth, e.safeWidth, tolerance);
    EXPECT_NEAR(m.m_safeHeight, e.safeHeight, tolerance);
    EXPECT_NEAR(m.m_halfSafeWidth, e.halfSafeWidth, tolerance);
    EXPECT_NEAR(m.m_halfSafeHeight, e.halfSafeHeight, tolerance);
    // Pixel margins and the 16:9 extent do not depend on the screen size.
    EXPECT_NEAR(m.m_margin48, 0.49870127f, tolerance);
    EXPECT_NEAR(m.m_margin24, 0.24935064f, tolerance);
    EXPECT_EQ(m.m_extentWidth, 40.0f);
    EXPECT_EQ(m.m_extentHeight, 22.5f);
}

// 1920 x 1080 pixels at 0.8 / 77 units a pixel.
const Expected k1080 = {19.948051f, 11.220778f, 9.974026f, 5.6103892f,
                        15.958442f, 8.9766226f, 7.979221f, 4.4883113f};
// 1280 x 720 pixels.
const Expected k720 = {13.298701f, 7.4805192f, 6.6493506f, 3.7402596f,
                       10.638961f, 5.9844156f, 5.3194805f, 2.9922078f};

}  // namespace

TEST(qmScreenMetrics, InitStoresTheVirtualScreenOnce)
{
    InitScreenMetrics();
    const qmScreenMetrics first = GetScreenMetrics();
    // Worked k1080: 1920*0.8/77 = 19.948 wide, and the safe width is 0.8 of that, 15.958.
    ExpectMetrics(first, k1080, 0.0f);
    InitScreenMetrics();
    // The second Init leaves the first values in place.
    EXPECT_EQ(GetScreenMetrics().m_width, first.m_width);
    EXPECT_EQ(GetScreenMetrics().m_halfSafeHeight, first.m_halfSafeHeight);
}

TEST(qmScreenMetrics, FromPixelsAtTheCommonResolutions)
{
    // 2e-6 allows for float rounding in FromPixels.
    ExpectMetrics(qmScreenMetrics::FromPixels(1920, 1080), k1080, 2e-6f);
    ExpectMetrics(qmScreenMetrics::FromPixels(1280, 720), k720, 2e-6f);
}
