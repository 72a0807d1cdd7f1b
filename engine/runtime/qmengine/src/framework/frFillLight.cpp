/*
 * Builds a fill light entity: it reads its colour and group mask from its description, then, if
 * the directional-lights record exists, writes that record's fill direction and colour once
 * through frKeyLight's shared helpers.
 */
#include "framework/frFillLight.h"

#include "framework/frKeyLight.h"
#include "framework/qmEntityDesc.h"
#include "render/qmDirectionalLights.h"

frFillLight::frFillLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    // This must run before the write so that m_colour holds the description's colour; a
    // description of another class leaves the colour at black.
    PopulateDescMembers(desc);
    qmDirectionalLights* lights = qmDirectionalLights::GetSingleton();
    if (!lights)
        return;
    frKeyLight::WriteRecordLight(*this, m_colour, lights->fillDirection, lights->fillColour);
}

void frFillLight::PopulateDescMembers(const void* desc)
{
    frKeyLight::ReadLightDesc(desc, "frFillLight", m_colour, m_groupMask);
}
