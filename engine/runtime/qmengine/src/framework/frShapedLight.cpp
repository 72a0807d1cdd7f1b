/*
 * Shared construction for shaped lights. It reads the colour and group flags from a description of
 * the expected class. When the class does not match, the colour stays black and the mask stays 0.
 */
#include "framework/frShapedLight.h"

#include "framework/qmEntityDesc.h"

frShapedLight::frShapedLight(const void* desc, qmEntity* parent, qmEnvironment* environment, const char* className)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    if (qmCheckDesc(desc, className)) {
        frLightDesc part;
        ReadDescPart(part, desc);
        for (u32 i = 0; i < 3; ++i)
            m_colour[i] = part.colour[i];
        m_groupMask = qmLightGroupMask(part.groupFlags);
    }
    SetDespawnWhenOffscreen(false);
}

void frShapedLight::GetPlacement(qmVec& position, qmQuaternion& orientation, qmVec& scale) const
{
    GetPosition(position);
    GetOrientation(orientation);
    GetScale(scale);
}

void frShapedLight::EnableLight()
{
    m_light.Enable();
    // The mask was converted from the description's group flags in the constructor.
    m_light.SetLightMask(m_groupMask);
}
