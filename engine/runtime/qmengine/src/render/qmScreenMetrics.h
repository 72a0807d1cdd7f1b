// Screen metrics in world units. 2D art is laid out on a 1920 x 1080 virtual
// screen whose pixel is 0.01038961 world units (0.8 / 77); the metrics give
// the screen, its half, the title-safe area (80 % of the screen) and its
// half, two pixel margins and a 16:9 extent in those units.
#pragma once

#include "base/qmTypes.h"

struct qmScreenMetrics {
    static constexpr f32 kUnitsPerPixel = 0.01038961f;
    static constexpr f32 kSafeAreaFraction = 0.8f;

    f32 m_width;
    f32 m_height;
    f32 m_halfWidth;
    f32 m_halfHeight;
    f32 m_safeAreaFraction;
    f32 m_safeWidth;
    f32 m_safeHeight;
    f32 m_halfSafeWidth;
    f32 m_halfSafeHeight;
    f32 m_margin48;  // 48 pixels
    f32 m_margin24;  // 24 pixels
    f32 m_extentWidth;  // the 16:9 extent 40 x 22.5
    f32 m_extentHeight;

    // The metrics of a screen of the given size in pixels at kUnitsPerPixel.
    static qmScreenMetrics FromPixels(u32 widthPixels, u32 heightPixels);
};

// Stores the metrics of the 1920 x 1080 virtual screen; only the first call
// does anything. Runs once at start-up before anything reads them.
void InitScreenMetrics();
// The stored metrics (all zero before InitScreenMetrics).
const qmScreenMetrics& GetScreenMetrics();
