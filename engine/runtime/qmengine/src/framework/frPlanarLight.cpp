#include "framework/frPlanarLight.h"

#include "framework/qmEntityDesc.h"
#include "math/qmQuaternion.h"

frPlanarLight::frPlanarLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    PopulateDescMembers(desc);
    SetDespawnWhenOffscreen(false);

    qmVec position, scale;
    qmQuaternion orientation;
    GetPosition(position);
    GetOrientation(orientation);
    GetScale(scale);
    m_light.SetPlanarLight(position, orientation, scale.x, scale.z, m_colour[0], m_colour[1], m_colour[2], scale.y);
    m_light.Enable();
    m_light.SetLightMask(m_groupMask);
}

frPlanarLight::~frPlanarLight() {}

void frPlanarLight::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frPlanarLight"))
        return;
    frLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.colour[i];
    m_groupMask = qmLightGroupMask(part.groupFlags);
}
