// qmCamera: the camera record that render passes cull and draw with: the
// frustum, the projection, view, view-projection and inverse view-projection
// matrices, the eye position, and the near/far distances and forward
// direction that controllers building a perspective projection keep.
//
// Controllers derive from it and write the projection, view, position, near,
// far and forward fields directly, then call UpdateViewProjection (which
// also rebuilds the frustum). The inverse is only rebuilt on request. No base
// operation changes the projection or the view, except InitDefault2D.
#pragma once

#include "base/qmTypes.h"
#include "math/qmFrustum.h"
#include "math/qmMatrix44.h"
#include "math/qmVec.h"

class qmCamera {
public:
    // Frustum cleared, the four matrices identity, position and forward zero.
    qmCamera();
    virtual ~qmCamera();
    // Per-frame update of a controller; the base camera does nothing.
    virtual void Update(f32 frameTime);

    // The default 2D camera: an orthographic 192 x 108 projection with depth
    // 1..200, looking along +z from (0, 0, -100) with y up.
    void InitDefault2D();

    void SetPosition(const qmVec& position) { m_position = position; }
    const qmVec& GetPosition() const { return m_position; }

    // view-projection = projection x view; the frustum is rebuilt from it.
    void UpdateViewProjection();
    // inverse view-projection = inverse(view) x inverse(projection). When
    // either matrix is singular the previous inverse is kept.
    void UpdateInverseViewProjection();
    // Copies the view-projection matrix.
    void CopyMatrix(qmMatrix44& out) const { out = m_viewProjection; }

    // A perspective projection has 0 in element (3, 3).
    bool IsPerspective() const { return m_projection(3, 3) == 0.0f; }
    // Perspective projections only ("IsPerspective()" is asserted; other
    // projections give 0). Aspect = m11 / m00, vertical field of view =
    // 2 atan(1 / m11).
    f32 GetAspectRatio() const;
    f32 GetFovY() const;

    // Projects point with the view-projection matrix and scales the
    // normalised x and y (-1..1, y up) by width and height. A point on the
    // eye plane (w = 0) has no projection: outX and outY become 0 and the
    // result is false.
    bool WorldToScreen(const qmVec& point, f32 width, f32 height, f32& outX, f32& outY) const;

    // The projection with its depth term shifted so that depths around the
    // view distance d of point move as if the point were bias further away:
    // m22 -= bias / (d (bias + d)) x m23. When d (bias + d) is 0 out is the
    // projection unchanged.
    void GetProjectionWithDepthBias(qmMatrix44& out, f32 bias, const qmVec& point) const;
    // That projection x view.
    void GetViewProjectionWithDepthBias(qmMatrix44& out, f32 bias, const qmVec& point) const;
    // The perspective projection rebuilt with its far distance reduced by
    // 10 x offset (near and far are recovered from m22 and m23). When the
    // depth terms yield no near and far, or the reduced far is not beyond
    // the near distance, the projection is copied unchanged.
    void GetProjectionWithNearOffset(qmMatrix44& out, f32 offset) const;

    // Left-handed perspective projection with depth 0 at nearZ and 1 at farZ:
    // y scale = cot(fovY / 2), x scale = y scale / aspect, m22 = far / (far -
    // near), m23 = -near far / (far - near), m32 = 1, m33 = 0. Degenerate
    // arguments are reported and give the identity.
    [[nodiscard]] static qmMatrix44 PerspectiveFov(f32 fovY, f32 aspect, f32 nearZ, f32 farZ);

    const qmFrustum& GetFrustum() const { return m_frustum; }
    const qmMatrix44& GetProjection() const { return m_projection; }
    const qmMatrix44& GetView() const { return m_view; }
    const qmMatrix44& GetViewProjection() const { return m_viewProjection; }
    const qmMatrix44& GetInverseViewProjection() const { return m_inverseViewProjection; }

    qmFrustum m_frustum;
    qmMatrix44 m_projection;
    qmMatrix44 m_view;
    qmMatrix44 m_viewProjection;
    qmMatrix44 m_inverseViewProjection;
    qmVec m_position;
    f32 m_near;
    f32 m_far;
    qmVec m_forward;
};
