/*
 * Sets up a light as point, line, spot or planar, keeping its world-space shape plus a packed
 * float block for shaders. Each Set*Light call writes the type into slot 3, the colour into slots
 * 12–14 and shape values into the other slots. It also computes an axis-aligned box and a bounding
 * sphere. UpdateViewSpace then rewrites the position and direction slots for a given view, so it
 * must run after setup and whenever the view changes, before WriteVertexConstants copies the block
 * out. Enable and Disable add or remove the light with qmLightManager, and the destructor removes
 * it too.
 */
#include "render/qmRenderLight.h"

#include <cmath>
#include <cstring>

#include "base/qmHash.h"
#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "render/qmLightManager.h"
#include "render/qmRenderCommandList.h"

namespace {
// Componentwise absolute value, used to turn a rotated extent into non-negative half extents.
qmVec AbsVec(const qmVec& v) { return qmVec(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
}  // namespace

qmRenderLight::qmRenderLight()
    : m_listNode(this), m_sphereRadius(0.0f), m_lightMask(1), m_type(kType_Point), m_nameHash(0)
{
    // Zeroing keeps unused slots at zero and makes HasColour false until a colour is set.
    std::memset(m_shader, 0, sizeof(m_shader));
}

qmRenderLight::~qmRenderLight() { Disable(); }

void qmRenderLight::Enable() { qmLightManager::AddLight(this); }

void qmRenderLight::Disable()
{
    // The guard lets a light that was never enabled be destroyed without calling RemoveLight.
    if (m_listNode.IsLinked())
        qmLightManager::RemoveLight(this);
}

void qmRenderLight::SetName(const char* name)
{
    // A null name gives hash 0, the same as a freshly constructed light.
    m_nameHash = name ? qmHash(name, std::strlen(name), QM_NAME_HASH_SEED) : 0;
}

// A light whose colour is pure black reports no colour.
bool qmRenderLight::HasColour() const { return m_shader[12] != 0.0f || m_shader[13] != 0.0f || m_shader[14] != 0.0f; }

void qmRenderLight::SetColour(f32 r, f32 g, f32 b)
{
    m_shader[12] = r;
    m_shader[13] = g;
    m_shader[14] = b;
}

void qmRenderLight::SetSphereFromBox()
{
    const qmVec& h = m_bounds.m_halfExtents;
    m_sphereCentre = m_bounds.m_centre;
    // The radius is the largest half extent; half extents (2,5,3) give radius 5.
    m_sphereRadius = std::fmax(h.x, std::fmax(h.y, h.z));
}

void qmRenderLight::SetPointLight(const qmVec& position, f32 r, f32 g, f32 b, f32 radius)
{
    m_type = kType_Point;
    m_position = position;
    SetColour(r, g, b);
    m_shader[3] = static_cast<f32>(m_type);
    m_shader[7] = radius;
    m_bounds.InitCentreExtents(position, radius, radius, radius);
    m_sphereCentre = position;
    m_sphereRadius = radius;
}

void qmRenderLight::SetLineLight(const qmVec& pointA, const qmVec& pointB, f32 r, f32 g, f32 b, f32 radius)
{
    m_type = kType_Line;
    m_position = pointA;
    m_secondPoint = pointB;
    SetColour(r, g, b);
    m_shader[3] = static_cast<f32>(m_type);
    m_shader[7] = radius;
    const qmVec extent(radius, radius, radius);
    qmBox other;
    // The box is the union of two cubes around the endpoints; A=(0,0,0), B=(4,0,0), radius 1 gives
    // min (-1,-1,-1) and max (5,1,1).
    m_bounds.FromMinMax(pointA - extent, pointA + extent);
    other.FromMinMax(pointB - extent, pointB + extent);
    m_bounds.Merge(other);
    SetSphereFromBox();
}

void qmRenderLight::SetSpotLight(const qmVec& position, const qmQuaternion& rotation, f32 r, f32 g, f32 b, f32 range,
                                 f32 radius)
{
    m_type = kType_Spot;
    m_position = position;
    // The spot shines along the rotated -Y axis.
    qmQuaternion::RotateVector(rotation, qmVec(0.0f, -1.0f, 0.0f), m_direction);
    SetColour(r, g, b);
    m_shader[3] = static_cast<f32>(m_type);
    // Slot 7 holds the cosine of the cone half-angle atan(radius/range); radius 1 and range 1 give
    // about 0.707. A zero range yields cos(0) = 1 and avoids dividing by zero.
    m_shader[7] = std::cos(std::atan(range != 0.0f ? radius / range : 0.0f));
    m_shader[11] = radius;
    m_shader[15] = range;
    qmVec spread;
    // The box is centred at the cone's far end and sized from the rotated (radius,0,radius)
    // spread, then grown to take in the apex.
    qmQuaternion::RotateVector(rotation, qmVec(radius, 0.0f, radius), spread);
    const qmVec h = AbsVec(spread);
    m_bounds.InitCentreExtents(position + m_direction * range, h.x, h.y, h.z);
    m_bounds.AddPoint(position);
    SetSphereFromBox();
}

void qmRenderLight::SetPlanarLight(const qmVec& position, const qmQuaternion& rotation, f32 halfWidth, f32 halfHeight,
                                   f32 r, f32 g, f32 b, f32 reach)
{
    m_type = kType_Planar;
    m_position = position;
    // The rotated X and Y axes, scaled to half sizes, give the corners ±A±B, and each corner is
    // padded by reach.
    qmQuaternion::RotateVector(rotation, qmVec(1.0f, 0.0f, 0.0f), m_halfAxisA);
    qmQuaternion::RotateVector(rotation, qmVec(0.0f, 1.0f, 0.0f), m_halfAxisB);
    m_halfAxisA *= halfWidth;
    m_halfAxisB *= halfHeight;
    SetColour(r, g, b);
    m_shader[3] = static_cast<f32>(m_type);
    m_shader[7] = reach;
    const qmVec grow(reach, reach, reach);
    const qmVec corners[4] = {position + m_halfAxisA + m_halfAxisB, position + m_halfAxisA - m_halfAxisB,
                              position - m_halfAxisA + m_halfAxisB, position - m_halfAxisA - m_halfAxisB};
    m_bounds.FromMinMax(corners[0] - grow, corners[0] + grow);
    for (u32 i = 1; i < 4; ++i) {
        qmBox corner;
        corner.FromMinMax(corners[i] - grow, corners[i] + grow);
        m_bounds.Merge(corner);
    }
    SetSphereFromBox();
}

void qmRenderLight::UpdateViewSpace(const qmMatrix44& view)
{
    qmVec v;
    qmMatrix44::TransformPoint(view, m_position, v);
    // Slot 3 is left alone, so the type survives the view update.
    m_shader[0] = v.x, m_shader[1] = v.y, m_shader[2] = v.z;
    switch (m_type) {
    case kType_Line:
        qmMatrix44::TransformPoint(view, m_secondPoint, v);
        m_shader[4] = v.x, m_shader[5] = v.y, m_shader[6] = v.z;
        break;
    case kType_Spot:
        qmMatrix44::RotateVector(view, m_direction, v);
        m_shader[4] = v.x, m_shader[5] = v.y, m_shader[6] = v.z;
        break;
    case kType_Planar:
        // Planar lights store axis B in slots 4–6 and axis A in slots 8–10.
        qmMatrix44::RotateVector(view, m_halfAxisB, v);
        m_shader[4] = v.x, m_shader[5] = v.y, m_shader[6] = v.z;
        qmMatrix44::RotateVector(view, m_halfAxisA, v);
        m_shader[8] = v.x, m_shader[9] = v.y, m_shader[10] = v.z;
        break;
    default:
        break;
    }
}

f32* qmRenderLight::WriteVertexConstants(bool tangentForm, f32* out) const
{
    // Whole four-float registers are copied, and the returned pointer sits just past them so
    // several lights can be written back to back.
    const u32 floats = (tangentForm ? kNumTangentRegisters : kNumRegisters) * 4;
    std::memcpy(out, m_shader, floats * sizeof(f32));
    return out + floats;
}

void qmRenderLight::WritePixelColour(qmRenderCommandList& list, u32 reg) const
{
    // One register is uploaded from slot 12, so the colour travels with slot 15, which holds the
    // range for spot lights.
    list.SetPixelShaderConstantF(reg, m_shader + 12, 1);
}
