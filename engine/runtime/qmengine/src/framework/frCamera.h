// frCamera: the follow camera of gameplay worlds. It looks at the play field
// from a fixed pitch (18 degrees down), frames the world boxes of the box
// volumes it follows, and follows them through the damped springs on top of
// its follow-spring stack (x, y, z and zoom; y at half the time step, so
// vertical motion lags). It can stay inside the level's camera bounds, shake,
// blend in from another camera and orbit its follow point.
//
// The eye stands follow distance / zoom behind the follow point along the
// view direction; the projection is a perspective one.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "framework/qmCameraBase.h"
#include "math/frSpringFloatFilter.h"
#include "math/qmTween.h"
#include "math/qmVec.h"

class qmBoxVolume;

class frCamera : public qmCameraBase {
public:
    static constexpr u32 kSpringStackSize = 100;
    static constexpr f32 kDefaultPitch = 0.31415927f;
    static constexpr f32 kDefaultFov = 0.7853982f;
    static constexpr f32 kDefaultFollowDistance = 13.0f;

    // One entry of the follow-spring stack.
    struct FollowSprings {
        FollowSprings();
        frSpringFloatFilter x;
        frSpringFloatFilter y;
        frSpringFloatFilter z;
        frSpringFloatFilter zoom;
    };

    frCamera();
    // Unlinks the targets; the shakes go with the base.
    ~frCamera() override;

    // The follow update: framing, springs, aim, blend, eye, shakes, matrices.
    void Update(f32 frameTime) override;
    // One spring entry (viscosity 0.5 for x, y, z and 1 for zoom, spring
    // constant 2.5) pushed, the base reset, perspective at pitch 18 degrees,
    // eye and follow point at the origin, targets cleared, snap requested.
    void Reset() override;
    bool IsBlending() const override { return !m_blendTween.IsFinished(); }
    // The sphere (enlarged by the mean margin) against the frustum.
    bool IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const override;
    // Ends the blend at once.
    void Snap() override;

    // Null and a target already listed are ignored; the first target
    // requests a snap.
    void AddTarget(qmBoxVolume* target);
    void RemoveTarget(qmBoxVolume* target);
    u32 GetTargetCount() const { return m_targets.GetSize(); }
    void RequestSnap() { m_snapRequested = 1; }
    bool IsSnapRequested() const { return m_snapRequested != 0; }

    // Blends from the other camera's last follow point and zoom to this
    // camera's over the blend duration.
    void BlendFrom(const frCamera& other);
    // The running blend lasts the distance from the home position to the
    // blend's start divided by speed (a speed of 0 or less is reported).
    void SetBlendSpeed(f32 speed);
    void SetBlendDuration(f32 seconds) { m_blendDuration = seconds; }
    const qmTween& GetBlendTween() const { return m_blendTween; }

    // Pushes an entry with those settings; 100 entries at most (a push
    // beyond is reported and stores nothing).
    void PushFollowSprings(f32 viscosityX, f32 viscosityY, f32 viscosityZ, f32 viscosityZoom, f32 springX,
                           f32 springY, f32 springZ, f32 springZoom);
    // Drops the top entry and snaps the new top's filters to their targets;
    // the bottom entry stays (popping it is reported).
    void PopFollowSprings();
    u32 GetFollowSpringDepth() const { return m_stackPos; }
    const FollowSprings& GetFollowSprings() const { return m_springs[m_stackPos > 0 ? m_stackPos - 1 : 0]; }

    // Pitch in radians; the view direction keeps its yaw (the horizontal
    // direction from the eye to the follow point).
    void SetPitch(f32 pitch);
    f32 GetPitchSetting() const { return m_pitch; }
    // The view direction without yaw at the current pitch; zoom 1.
    void ResetDirection();
    // Orbits the eye about the follow point by the input (x turns about the
    // world's up axis, y about the view's horizontal axis).
    void Rotate(f32 inputX, f32 inputY);

    // Where frustum plane left (0), right (1), bottom (3) or top (2) cuts the
    // line along x through (y, z), or along y through (x, z). A plane
    // parallel to the line gives -/+ the largest float.
    f32 GetLeftEdgeAt(f32 y, f32 z) const;
    f32 GetRightEdgeAt(f32 y, f32 z) const;
    f32 GetBottomEdgeAt(f32 x, f32 z) const;
    f32 GetTopEdgeAt(f32 x, f32 z) const;

    const qmVec& GetFollowPoint() const { return m_followPoint; }
    const qmVec& GetEye() const { return m_eye; }
    const qmVec& GetLastFollowPoint() const { return m_lastFollowPoint; }
    const qmVec& GetLastEye() const { return m_lastEye; }
    void SetTrack(bool track) { m_track = track ? 1 : 0; }
    void SetAim(bool aim) { m_aim = aim ? 1 : 0; }
    void SetClampTargets(bool clamp) { m_clampTargets = clamp ? 1 : 0; }
    void SetFieldOfView(f32 fov) { m_fov = fov; }
    void SetFollowDistance(f32 distance) { m_followDistance = distance; }
    f32 GetFollowDistance() const { return m_followDistance; }

private:
    void SetDirection(f32 yaw, f32 pitch);
    f32 CutPlane(u32 plane, bool alongX, f32 a, f32 b, f32 towards) const;

    FollowSprings m_springs[kSpringStackSize];
    u32 m_stackPos;
    u32 m_stackSize;
    qmList<qmBoxVolume> m_targets;
    u8 m_snapRequested;
    u8 m_track;
    qmVec m_followPoint;
    qmVec m_eye;
    qmVec m_lastFollowPoint;
    qmVec m_lastEye;
    f32 m_pitch;
    f32 m_defaultPitch;
    f32 m_lastFrameTime;
    u8 m_aim;
    u8 m_clampTargets;
    f32 m_rotationSpeed;
    f32 m_fov;
    f32 m_followDistance;
    qmVec m_blendStartFollowPoint;
    f32 m_blendStartZoom;
    f32 m_blendDuration;
    qmTween m_blendTween;
};
