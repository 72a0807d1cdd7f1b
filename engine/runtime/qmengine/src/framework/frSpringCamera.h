// frSpringCamera: an orthographic camera that frames all its targets by
// zooming: the box around the targets' world boxes (projected to the eye's
// depth) decides the home position and the zoom, and springs carry the eye
// and zoom there. A vertical dead zone keeps the camera's height while the
// targets' height stays put, so small hops do not move it.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "framework/qmCameraBase.h"
#include "math/frSpringFloatFilter.h"

class qmBoxVolume;

class frSpringCamera : public qmCameraBase {
public:
    frSpringCamera();
    // Unlinks the targets.
    ~frSpringCamera() override;

    void Update(f32 frameTime) override;
    // Viscosity 0.5 and spring constant 1.5 for the three springs, speed 1,
    // dead zone on and empty, targets cleared, snap requested; then the base
    // reset.
    void Reset() override;
    // Requests a snap.
    void Snap() override { m_snapRequested = 1; }

    // Null and a target already listed are ignored.
    void AddTarget(qmBoxVolume* target);
    void RemoveTarget(qmBoxVolume* target);
    void SetSpeed(f32 speed) { m_speed = speed; }
    void SetDeadZoneEnabled(bool enabled) { m_deadZoneEnabled = enabled ? 1 : 0; }
    f32 GetDeadZoneWeight() const { return m_deadZoneWeight; }

private:
    frSpringFloatFilter m_zoomFilter;
    frSpringFloatFilter m_xFilter;
    frSpringFloatFilter m_yFilter;
    qmList<qmBoxVolume> m_targets;
    f32 m_previousHeight;
    f32 m_deadZoneWeight;
    f32 m_speed;
    u8 m_deadZoneEnabled;
    u8 m_snapRequested;
};
