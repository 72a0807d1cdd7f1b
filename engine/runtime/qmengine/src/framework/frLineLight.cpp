#include "framework/frLineLight.h"

#include "framework/qmEntityDesc.h"
#include "math/qmQuaternion.h"

frLineLight::frLineLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    PopulateDescMembers(desc);
    SetDespawnWhenOffscreen(false);

    qmVec position, scale, axis;
    qmQuaternion orientation;
    GetPosition(position);
    GetOrientation(orientation);
    GetScale(scale);
    qmQuaternion::RotateVector(orientation, qmVec(1.0f, 0.0f, 0.0f), axis);
    // The capsule's caps add scale.y at each end of the segment.
    const qmVec half = axis * (scale.x - scale.y);
    m_light.SetLineLight(position - half, position + half, m_colour[0], m_colour[1], m_colour[2], scale.y);
    m_light.Enable();
    m_light.SetLightMask(m_groupMask);
}

frLineLight::~frLineLight() {}

void frLineLight::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frLineLight"))
        return;
    frLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.colour[i];
    m_groupMask = qmLightGroupMask(part.groupFlags);
}
