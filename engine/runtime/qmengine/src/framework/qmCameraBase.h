// qmCameraBase: the camera that gameplay controllers build on: qmCamera's
// eye position, view direction and matrices, plus a zoom and the size of the
// view in world units. The environment projects grooves and updates the
// groove view with it; the spawn controller asks it what is in view.
//
// The view geometry uses the eye, the view direction (pitch =
// atan(-dir.y / dir.z)), the zoom and the view size: at depth z the view is
// centred on (eye.x, eye.y + dir.y x |z - eye.z| / dir.z) and spans the view
// width x zoom across and (view height x zoom) / cos(pitch) up and down.
//
// This is the part the environment and the spawn controller use; the
// controllers' follow, shake and blend behaviour builds on it.
#pragma once

#include "base/qmTypes.h"
#include "render/qmCamera.h"

class qmCameraBase : public qmCamera {
public:
    // World units per pixel of 2D art and of the 1920 x 1080 virtual screen.
    static constexpr f32 kPixelSize = 0.01038961f;

    // Zoom and target zoom 1, zoom range 0.5..5, the view size of the
    // 1920 x 1080 virtual screen.
    qmCameraBase();
    ~qmCameraBase() override;

    f32 GetZoom() const { return m_zoom; }
    void SetZoom(f32 zoom) { m_zoom = zoom; }
    f32 GetTargetZoom() const { return m_targetZoom; }
    void SetTargetZoom(f32 zoom) { m_targetZoom = zoom; }

    // The view size in world units (the device's pixels times kPixelSize).
    void SetViewSize(f32 width, f32 height);
    f32 GetViewWidth() const { return m_viewWidth; }
    f32 GetViewHeight() const { return m_viewHeight; }

    // Whether the sphere (x, y, z, radius) lies in the view rectangle at its
    // depth, the rectangle's width scaled by marginX and its height by
    // marginY: |x - eye.x| <= view width x zoom x marginX / 2 + radius, and
    // the same for y about the view centre with the height divided by
    // cos(pitch). A camera with no depth in its view direction sees nothing.
    virtual bool IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const;

    // The sphere (x, y, z) of radius x (marginX + marginY) / 2 against the
    // frustum (the test of controllers that see in perspective).
    bool IsVisibleInFrustum(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const;

protected:
    f32 m_zoom;
    f32 m_targetZoom;
    f32 m_minZoom;
    f32 m_maxZoom;
    f32 m_viewWidth;
    f32 m_viewHeight;
};
