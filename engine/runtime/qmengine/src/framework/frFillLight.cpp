#include "framework/frFillLight.h"

#include "framework/frKeyLight.h"
#include "framework/qmEntityDesc.h"
#include "render/qmDirectionalLights.h"

frFillLight::frFillLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    PopulateDescMembers(desc);
    qmDirectionalLights* lights = qmDirectionalLights::GetSingleton();
    if (!lights)
        return;
    frKeyLight::ComputeDirection(*this, lights->fillDirection);
    for (u32 i = 0; i < 3; ++i)
        lights->fillColour[i] = m_colour[i];
    lights->fillColour[3] = 1.0f;
}

void frFillLight::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frFillLight"))
        return;
    frLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.colour[i];
    m_groupMask = qmLightGroupMask(part.groupFlags);
}
