// qmCamera2D: the orthographic camera of the 2D passes. It shows the 1920 x
// 1080 virtual screen (19.948052 x 11.220779 world units at zoom 1) from 100
// units in front of its position, looking along +z with y up, depth 1..200.
//
// Update rebuilds view and projection only when the position or the zoom
// changed since the last rebuild.
//
//   qmCamera2D& camera = qmCamera2D::GetInstance();
//   camera.SetPosition(qmVec(1.0f, 2.0f, 0.0f));
//   camera.Update(frameTime);
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmCamera.h"

class qmCamera2D : public qmCamera {
public:
    static constexpr f32 kViewWidth = 19.948052f;   // 1920 pixels
    static constexpr f32 kViewHeight = 11.220779f;  // 1080 pixels
    static constexpr f32 kEyeDistance = 100.0f;
    static constexpr u32 kResolutionX = 1920;
    static constexpr u32 kResolutionY = 1080;

    // Position 0, zoom 1, depth 1..200, matrices built (Reset).
    qmCamera2D();

    // Back to the start values; rebuilds view and projection.
    void Reset();
    void Update(f32 frameTime) override;

    void SetZoom(f32 zoom) { m_zoom = zoom; }
    f32 GetZoom() const { return m_zoom; }
    void SetNearFar(f32 nearZ, f32 farZ)
    {
        m_near = nearZ;
        m_far = farZ;
    }

    // The engine's one 2D camera.
    static qmCamera2D& GetInstance();

private:
    void Rebuild();

    f32 m_zoom;
    qmVec m_lastPosition;
    f32 m_lastZoom;
    u32 m_lastResolutionX;
    u32 m_lastResolutionY;
};
