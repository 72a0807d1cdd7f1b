/*
 * Sets the light manager's global ambient red, green and blue from a light manager entity's
 * description when the entity is built, keeping the ambient's current fourth component.
 */
#include "framework/frLightManager.h"

#include "framework/qmEntityDesc.h"
#include "render/qmLightManager.h"

frLightManager::frLightManager(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_ambient{0.0f, 0.0f, 0.0f, 0.0f}
{
    PopulateDescMembers(desc);
    SetDespawnWhenOffscreen(false);
    // The fourth component is read before the set so that only red, green and blue change; a
    // description of another class sets them to 0.
    const f32 alpha = qmLightManager::GetGlobalAmbient()[3];
    qmLightManager::SetGlobalAmbient(m_ambient[0], m_ambient[1], m_ambient[2], alpha);
}

frLightManager::~frLightManager() {}

void frLightManager::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frLightManager"))
        return;
    frLightManagerDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_ambient[i] = part.ambient[i];
    m_ambient[3] = part.extra;
}
