// frTargetCamera: a perspective camera that looks at a point the scripts
// set. Its eye stands distance factor x zoom behind the target point along
// the view direction, and it glides its zoom from the previous camera's, as
// the glide camera does (its eye follows the target point, not the glide).
#pragma once

#include "base/qmTypes.h"
#include "framework/frGlideCamera.h"
#include "math/qmVec.h"

class frTargetCamera : public frGlideCamera {
public:
    frTargetCamera();
    ~frTargetCamera() override;

    void Update(f32 frameTime) override;
    // The glide camera's reset, then perspective at pitch 18 degrees with a
    // 45-degree field of view and distance factor 13.
    void Reset() override;
    // Starts a glide of the zoom only.
    void CopyFrom(const qmCameraBase& other) override;
    // The sphere (enlarged by the mean margin) against the frustum.
    bool IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const override;

    // Looks at (x, y, z); home = the point projected to the eye's depth;
    // target zoom = width / the smaller view side (1 when width is 0), not
    // clamped; then a glide from this camera's own eye and zoom.
    void SetTarget(f32 x, f32 y, f32 z, f32 width);
    const qmVec& GetTargetPoint() const { return m_targetPoint; }
    void SetFieldOfView(f32 fov) { m_fov = fov; }
    void SetDistanceFactor(f32 factor) { m_distanceFactor = factor; }

private:
    qmVec m_targetPoint;
    f32 m_fov;
    f32 m_distanceFactor;
};
