// qmRenderLight: one light that lit render objects can receive (point, line,
// spot or planar). Light entities own them; Enable registers a light with
// qmLightManager, which hands it each frame to the receivers whose boxes it
// reaches (see qmLightManager.h).
//
// The shader block is four float4 registers written to the mesh shaders as
// they are:
//   r0: view-space position, the type as a float (0, 2, 4 or 6);
//   r1: view-space second vector (line end point, spot direction or planar
//       half-axis B) and the parameter: radius (point, line), cosine of the
//       cone's half angle (spot), reach (planar);
//   r2: view-space planar half-axis A and the spot radius;
//   r3: colour r, g, b and the spot range.
// The view-space parts are written by the manager's Update, once a frame.
//
// Game thread only (the light jobs only read lights during Update).
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmBox.h"
#include "math/qmVec.h"

class qmRenderCommandList;
struct qmMatrix44;
struct qmQuaternion;

class qmRenderLight {
public:
    enum Type : u32 {
        kType_Point = 0,
        kType_Line = 2,
        kType_Spot = 4,
        kType_Planar = 6,
    };
    static constexpr u32 kNumRegisters = 4;
    static constexpr u32 kNumTangentRegisters = 3;

    // Everything zero, mask 1, not registered.
    qmRenderLight();
    // Leaves the manager's light list.
    ~qmRenderLight();
    qmRenderLight(const qmRenderLight&) = delete;
    qmRenderLight& operator=(const qmRenderLight&) = delete;

    // Adds the light to the manager's light list (a light already in one is
    // reported and left there). Disable takes it out again.
    void Enable();
    void Disable();
    bool IsEnabled() const { return m_listNode.IsLinked(); }

    void SetLightMask(u32 mask) { m_lightMask = mask; }
    u32 GetLightMask() const { return m_lightMask; }
    // Stores the name's hash (0 for null).
    void SetName(const char* name);
    u32 GetNameHash() const { return m_nameHash; }

    void SetPointLight(const qmVec& position, f32 r, f32 g, f32 b, f32 radius);
    void SetLineLight(const qmVec& pointA, const qmVec& pointB, f32 r, f32 g, f32 b, f32 radius);
    void SetSpotLight(const qmVec& position, const qmQuaternion& rotation, f32 r, f32 g, f32 b, f32 range,
                      f32 radius);
    void SetPlanarLight(const qmVec& position, const qmQuaternion& rotation, f32 halfWidth, f32 halfHeight, f32 r,
                        f32 g, f32 b, f32 reach);
    // Changes the colour only (r3.xyz).
    void SetColour(f32 r, f32 g, f32 b);

    u32 GetType() const { return m_type; }
    const qmBox& GetBounds() const { return m_bounds; }
    const qmVec& GetSphereCentre() const { return m_sphereCentre; }
    f32 GetSphereRadius() const { return m_sphereRadius; }
    const qmVec& GetPosition() const { return m_position; }
    const qmVec& GetSecondPoint() const { return m_secondPoint; }
    const qmVec& GetDirection() const { return m_direction; }
    const qmVec& GetHalfAxisA() const { return m_halfAxisA; }
    const qmVec& GetHalfAxisB() const { return m_halfAxisB; }
    // True when the colour is not (0, 0, 0).
    bool HasColour() const;

    // The four registers as the shaders get them (16 floats).
    const f32* GetShaderBlock() const { return m_shader; }
    // Writes the view-space parts of r0..r2 for the view matrix.
    void UpdateViewSpace(const qmMatrix44& view);

    // Copies r0..r3 (or, in the tangent form, r0..r2) to out and returns the
    // pointer past them.
    f32* WriteVertexConstants(bool tangentForm, f32* out) const;
    // r3 as one pixel-shader register.
    void WritePixelColour(qmRenderCommandList& list, u32 reg) const;

    qmListNode<qmRenderLight> m_listNode;

private:
    void SetSphereFromBox();

    qmVec m_position;
    qmVec m_secondPoint;
    qmVec m_direction;
    qmVec m_halfAxisB;
    qmVec m_halfAxisA;
    qmVec m_sphereCentre;
    f32 m_sphereRadius;
    u32 m_lightMask;
    qmBox m_bounds;
    u32 m_type;
    f32 m_shader[kNumRegisters * 4];
    u32 m_nameHash;
};
