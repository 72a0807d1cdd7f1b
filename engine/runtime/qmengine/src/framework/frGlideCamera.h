// frGlideCamera: an orthographic camera that, when it takes over from
// another camera, glides its eye and zoom from the other's to its own home
// position and target zoom along a sine ease. The glide lasts the distance
// over the glide speed, kept between the shortest and longest glide times.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmCameraBase.h"
#include "math/qmTween.h"
#include "math/qmVec.h"

class frGlideCamera : public qmCameraBase {
public:
    frGlideCamera();
    ~frGlideCamera() override;

    // The glide step, then the matrices and their inverse.
    void Update(f32 frameTime) override;
    // Glide speed 50, glide times 0.5..3 s, sine in-out, no glide; then the
    // base reset.
    void Reset() override;
    // Starts a glide from the other camera's eye and zoom (this camera's eye
    // jumps to the other's).
    void CopyFrom(const qmCameraBase& other) override;
    bool IsBlending() const override { return !m_glideTween.IsFinished(); }
    // Ends the glide, then eye = home and zoom = target zoom.
    void Snap() override;

    void SetGlideSpeed(f32 unitsPerSecond) { m_glideSpeed = unitsPerSecond; }
    void SetGlideTimes(f32 shortest, f32 longest);
    const qmTween& GetGlideTween() const { return m_glideTween; }

protected:
    // Records the glide's start and restarts the tween over the glide time.
    void StartGlide(const qmCameraBase& other);
    // Removes the shake offset, advances the glide (moving the eye when
    // moveEye) and the zoom, then updates and applies the shakes.
    void GlideStep(f32 frameTime, bool moveEye);
    void ResetGlide();

    f32 m_glideSpeed;
    f32 m_shortestGlideTime;
    f32 m_longestGlideTime;
    qmVec m_glideStartPoint;
    f32 m_glideStartZoom;
    qmTween m_glideTween;
};
