// qmCameraBase: the camera that the gameplay cameras build on. It adds to
// qmCamera's eye position, view direction and matrices a zoom with its
// limits, a home position (where the camera wants to be), the size of the
// view in world units, the list of shakes and the view geometry, and holds
// the camera settings every camera shares: the level's bounds box, the
// minimum-height box, the target and bounds offsets and the fit ratio.
//
// The view geometry uses the eye, the view direction (pitch =
// atan(-dir.y / dir.z)), the zoom and the view size: at depth z the view is
// centred on (eye.x, eye.y + dir.y x |z - eye.z| / dir.z) and spans the view
// width x zoom across and (view height x zoom) / cos(pitch) up and down.
//
// The virtual operations (Update, Reset, CopyFrom, IsBlending, IsVisible,
// IsAboveView, Snap) are what the world calls on whichever camera is active;
// frCamera and the glide, target and spring cameras override them.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmBox.h"
#include "math/qmVec.h"
#include "render/qmCamera.h"

class frRumbleManager;
class qmBoxVolume;
class qmShake;

class qmCameraBase : public qmCamera {
public:
    // World units per pixel of 2D art and of the 1920 x 1080 virtual screen.
    static constexpr f32 kPixelSize = 0.01038961f;

    // Zoom and target zoom 1, zoom range 0.5..5, the view size of the
    // 1920 x 1080 virtual screen, orthographic, no shakes.
    qmCameraBase();
    // Deletes the shakes.
    ~qmCameraBase() override;
    qmCameraBase(const qmCameraBase&) = delete;
    qmCameraBase& operator=(const qmCameraBase&) = delete;

    // Snap, then BuildViewProjection.
    void Update(f32 frameTime) override;
    // Zoom 1 in 0.5..5, fit ratio 0.65, target offset 0, near 100, far 2000,
    // eye and home (0, 0, -120) looking along +z, bounds disabled, the view
    // size from the render device (1920 x 1080 without one), shakes deleted,
    // orthographic, bounds obeyed.
    virtual void Reset();
    // Takes the other camera's eye position and zoom.
    virtual void CopyFrom(const qmCameraBase& other);
    virtual bool IsBlending() const { return false; }
    // Whether the sphere (x, y, z, radius) lies in the view rectangle at its
    // depth, the rectangle's width scaled by marginX and its height by
    // marginY: |x - eye.x| <= view width x zoom x marginX / 2 + radius, and
    // the same for y about the view centre with the height divided by
    // cos(pitch). A camera with no depth in its view direction sees nothing.
    virtual bool IsVisible(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const;
    // Whether y lies above the top of the view at depth z (a view height
    // scaled by viewScale) plus extra.
    virtual bool IsAboveView(f32 y, f32 z, f32 extra, f32 viewScale) const;
    // Eye = home position, zoom = target zoom.
    virtual void Snap();

    // The sphere (x, y, z) of radius x (marginX + marginY) / 2 against the
    // frustum (the test of cameras that see in perspective).
    bool IsVisibleInFrustum(f32 x, f32 y, f32 z, f32 radius, f32 marginX, f32 marginY) const;

    // Both clamp to [minimum zoom, maximum zoom].
    void SetZoom(f32 zoom);
    void SetTargetZoom(f32 zoom);
    f32 GetZoom() const { return m_zoom; }
    f32 GetTargetZoom() const { return m_targetZoom; }
    f32 GetMinZoom() const { return m_minZoom; }
    f32 GetMaxZoom() const { return m_maxZoom; }

    const qmVec& GetHomePosition() const { return m_homePosition; }
    void SetHomePosition(const qmVec& home) { m_homePosition = home; }

    // The view size in world units (the device's pixels times kPixelSize).
    void SetViewSize(f32 width, f32 height);
    f32 GetViewWidth() const { return m_viewWidth; }
    f32 GetViewHeight() const { return m_viewHeight; }

    bool IsOrthographic() const { return m_orthographic != 0; }
    void SetOrthographic(bool orthographic) { m_orthographic = orthographic ? 1 : 0; }

    // View = look-at from the eye along the view direction with y up;
    // projection = orthographic (view width x zoom by view height x zoom), or
    // a 45-degree perspective of aspect view width / view height, between
    // near and far. Rebuilds the view-projection and the frustum.
    void BuildViewProjection();

    // ---- shakes ----
    // Rumbles (intensity, duration) on each pad whose vibration switch is on,
    // then appends a random shake of that magnitude, endless when the
    // duration is negative. No rumble without a rumble manager.
    qmShake* Shake(f32 magnitude, f32 rumbleIntensity, f32 duration, frRumbleManager* rumble);
    // Rumbles endlessly and appends an endless shake.
    qmShake* ShakeEndless(f32 magnitude, f32 rumbleIntensity, frRumbleManager* rumble);
    // Stops all rumble, deletes every shake.
    void StopShakes();
    // Deletes the finished shakes, updates the others and takes the
    // strongest one's offset as the new shake offset.
    void UpdateShakes(f32 frameTime);
    // Eye -= applied offset; applied offset = 0.
    void RemoveShakeOffset();
    // Applied offset = new offset, added to the eye.
    void ApplyShakeOffset();
    u32 GetShakeCount() const { return m_shakes.GetSize(); }
    const qmShake* GetDominantShake() const { return m_dominantShake; }
    const qmVec& GetShakeOffset() const { return m_newShakeOffset; }

    // ---- view geometry ----
    f32 GetPitch() const;
    // (x, y - dir.y x |z - eye.z| / dir.z, eye.z).
    qmVec ProjectToDepth(f32 x, f32 y, f32 z) const;
    // (eye.x, eye.y + dir.y x |z - eye.z| / dir.z, z).
    qmVec GetViewCenterAtDepth(f32 z) const;
    // Any output may be null.
    void GetViewRectAtDepth(f32 z, f32* left, f32* right, f32* bottom, f32* top) const;
    // value x cos(pitch), or value / cos(pitch) when invert.
    f32 ScaleByPitch(f32 value, bool invert) const;

    // ---- bounds (shared by every camera) ----
    static void SetBounds(const qmVec& min, const qmVec& max);
    static const qmBox& GetBounds();
    static void SetBoundsEnabled(bool enabled);
    static bool AreBoundsEnabled();
    static void SetVerticalBound(bool enabled);
    static bool GetVerticalBound();
    // The minimum-height flag and its box.
    static void SetGlobalFlag2(bool enabled);
    static bool GetGlobalFlag2();
    static void SetMinHeightBounds(const qmVec& min, const qmVec& max);
    static const qmBox& GetMinHeightBounds();
    static void SetTargetOffset(const qmVec& offset);
    static const qmVec& GetTargetOffset();
    static void SetBoundsOffset(const qmVec& offset);
    static const qmVec& GetBoundsOffset();
    static void SetFitRatio(f32 ratio);
    static f32 GetFitRatio();
    // A copy of the bounds when enabled, else an all-zero box.
    static qmBox GetActiveBounds();

    // Keeps a view of the given zoom centred on position inside the active
    // bounds (moved by the bounds offset, cut to the minimum-height box when
    // that flag is set): x is clamped, or centred when the bounds are
    // narrower than the view; y is clamped with the vertical-bound flag,
    // else centred. Nothing when bounds are ignored or all zero.
    void ClampToBounds(qmVec& position, f32 zoom) const;
    void SetIgnoreBounds(bool ignore) { m_ignoreBounds = ignore ? 1 : 0; }

protected:
    // The world box around every active target of the list; false (and the
    // box untouched) when none is active.
    static bool MergeActiveTargets(const qmList<qmBoxVolume>& targets, qmBox& merged);
    void DeleteShakes();
    // View and projection looking from "from" to "to", the perspective of
    // the given field of view and aspect.
    void BuildMatrices(const qmVec& from, const qmVec& to, f32 fovY, f32 aspect);

    qmList<qmShake> m_shakes;
    f32 m_zoom;
    f32 m_targetZoom;
    f32 m_minZoom;
    f32 m_maxZoom;
    qmVec m_homePosition;
    f32 m_viewWidth;
    f32 m_viewHeight;
    qmShake* m_dominantShake;
    qmVec m_appliedShakeOffset;
    qmVec m_newShakeOffset;
    u8 m_orthographic;
    u8 m_ignoreBounds;
};
