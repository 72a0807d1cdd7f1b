/*
 * Holds one process-wide set of screen metrics in world units, filled once by InitScreenMetrics
 * and read by reference through GetScreenMetrics. FromPixels derives the same fields for any pixel
 * size; for 1920 x 1080 it gives width 1920 * 0.01038961 = 19.948051, height 11.220778 and a safe
 * width of 19.948051 * 0.8 = 15.958441, which match the stored constants.
 */
#include "render/qmScreenMetrics.h"

namespace {

qmScreenMetrics s_screenMetrics = {};
bool s_screenMetricsDone = false;

}  // namespace

qmScreenMetrics qmScreenMetrics::FromPixels(u32 widthPixels, u32 heightPixels)
{
    qmScreenMetrics metrics;
    metrics.m_width = static_cast<f32>(widthPixels) * kUnitsPerPixel;
    metrics.m_height = static_cast<f32>(heightPixels) * kUnitsPerPixel;
    metrics.m_halfWidth = metrics.m_width * 0.5f;
    metrics.m_halfHeight = metrics.m_height * 0.5f;
    metrics.m_safeAreaFraction = kSafeAreaFraction;
    metrics.m_safeWidth = metrics.m_width * kSafeAreaFraction;
    metrics.m_safeHeight = metrics.m_height * kSafeAreaFraction;
    metrics.m_halfSafeWidth = metrics.m_safeWidth * 0.5f;
    metrics.m_halfSafeHeight = metrics.m_safeHeight * 0.5f;
    // Margins scale with the pixel factor, for example 48 * 0.01038961 = 0.49870127. The 40 x 22.5
    // extent is fixed whatever the pixel size.
    metrics.m_margin48 = 48.0f * kUnitsPerPixel;
    metrics.m_margin24 = 24.0f * kUnitsPerPixel;
    metrics.m_extentWidth = 40.0f;
    metrics.m_extentHeight = 22.5f;
    return metrics;
}

void InitScreenMetrics()
{
    // The done flag makes every later call return at once, so the stored values are written only
    // once.
    if (s_screenMetricsDone) {
        return;
    }
    // The values the 2D layout code was tuned with (1920 x 1080 pixels).
    s_screenMetrics.m_width = 19.948051f;
    s_screenMetrics.m_height = 11.220778f;
    s_screenMetrics.m_halfWidth = 9.974026f;
    s_screenMetrics.m_halfHeight = 5.6103892f;
    s_screenMetrics.m_safeAreaFraction = 0.8f;
    s_screenMetrics.m_safeWidth = 15.958442f;
    s_screenMetrics.m_safeHeight = 8.9766226f;
    s_screenMetrics.m_halfSafeWidth = 7.979221f;
    s_screenMetrics.m_halfSafeHeight = 4.4883113f;
    s_screenMetrics.m_margin48 = 0.49870127f;
    s_screenMetrics.m_margin24 = 0.24935064f;
    s_screenMetrics.m_extentWidth = 40.0f;
    s_screenMetrics.m_extentHeight = 22.5f;
    s_screenMetricsDone = true;
}

const qmScreenMetrics& GetScreenMetrics()
{
    return s_screenMetrics;
}
