// qmCameraBase: the camera that gameplay controllers build on: qmCamera's
// eye position, view direction and matrices, plus a zoom. The environment
// projects grooves and updates the groove view with it.
//
// This is the part the environment and the spawn controller use; the
// controllers' follow, shake and blend behaviour builds on it.
#pragma once

#include "base/qmTypes.h"
#include "render/qmCamera.h"

class qmCameraBase : public qmCamera {
public:
    // Zoom and target zoom 1, zoom range 0.5..5.
    qmCameraBase();
    ~qmCameraBase() override;

    f32 GetZoom() const { return m_zoom; }
    void SetZoom(f32 zoom) { m_zoom = zoom; }
    f32 GetTargetZoom() const { return m_targetZoom; }
    void SetTargetZoom(f32 zoom) { m_targetZoom = zoom; }

protected:
    f32 m_zoom;
    f32 m_targetZoom;
    f32 m_minZoom;
    f32 m_maxZoom;
};
