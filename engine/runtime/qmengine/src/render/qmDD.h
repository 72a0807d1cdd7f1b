// qmDD: the game's debug draw. It owns one qmDebugDraw (1500 triangle and
// 1000 line vertices) in the pass the game gives Init, forwards texts to it
// and ticks it once a frame; beside it, the helpers that turn positions on
// the 1920 x 1080 virtual screen into world units.
//
//   qmDD::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD));
//   qmDD::DrawText(x, y, "hello", 0xFFFFFFFFu, 0.0f, 18);
//   qmDD::Update(frameTime);     // once a frame
//   qmDD::Shutdown();
//
// Screen y grows downwards, world y upwards: the conversions scale by
// (1, -1, 1). Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class qmDebugDraw;
class qmRenderPass;

class qmDD {
public:
    static constexpr u32 kMaxTriangleVerts = 1500;
    static constexpr u32 kMaxLineVerts = 1000;
    static constexpr f32 kUnitsPerPixel = 0.01038961f;  // 0.8 / 77
    static constexpr f32 kHalfScreenWidthUnits = 9.974026f;    // 960 pixels
    static constexpr f32 kHalfScreenHeightUnits = 5.6103897f;  // 540 pixels

    // A second Init is reported and changes nothing. A pass on the default
    // camera gets the 2D camera (qmCamera2D) until Shutdown.
    static void Init(qmRenderPass* pass);
    // Nothing when there is no debug draw.
    static void Update(f32 seconds);
    static void DrawText(f32 x, f32 y, const char* text, u32 colour, f32 duration, u32 pointSize);
    static void Shutdown();
    // Null outside Init .. Shutdown.
    static qmDebugDraw* GetDebugDraw() { return m_pDebugDraw; }

    static f32 PixelsToUnitsX(f32 x) { return x * kUnitsPerPixel; }
    static f32 PixelsToUnitsY(f32 y) { return -(y * kUnitsPerPixel); }
    static qmVec PixelsToUnits(f32 x, f32 y, f32 z)
    {
        return qmVec(x * kUnitsPerPixel, -(y * kUnitsPerPixel), z * kUnitsPerPixel);
    }
    // Normalised screen coordinates (-1..1 from the centre) to units; the
    // third coordinate is always 0.
    static qmVec ScreenToUnits(f32 u, f32 v, f32 w)
    {
        (void)w;
        return qmVec(u * kHalfScreenWidthUnits, -(v * kHalfScreenHeightUnits), 0.0f);
    }
    static qmVec ScreenPixelsToUnits(f32 u, f32 v, f32 w, f32 x, f32 y, f32 z)
    {
        const qmVec screen = ScreenToUnits(u, v, w);
        const qmVec pixels = PixelsToUnits(x, y, z);
        return qmVec(screen.x + pixels.x, screen.y + pixels.y, screen.z + pixels.z);
    }

private:
    static qmDebugDraw* m_pDebugDraw;
};
