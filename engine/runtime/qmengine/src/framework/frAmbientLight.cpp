/*
 * Builds a fixed ambient box for a placed entity. The centre is the entity's position, the half
 * extents are its scale, and the colour comes from the description. All of it is read once, when
 * the entity is built.
 */
#include "framework/frAmbientLight.h"

#include "framework/qmEntityDesc.h"
#include "math/qmBox.h"

frAmbientLight::frAmbientLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}
{
    // Must run before SetColour below, or the box keeps the black of the initialiser.
    PopulateDescMembers(desc);
    SetDespawnWhenOffscreen(false);

    qmVec position, scale;
    GetPosition(position);
    GetScale(scale);
    qmBox box;
    box.InitCentreExtents(position, scale.x, scale.y, scale.z);
    m_ambient.SetBox(box);
    m_ambient.SetColour(m_colour[0], m_colour[1], m_colour[2]);
}

frAmbientLight::~frAmbientLight() {}

void frAmbientLight::PopulateDescMembers(const void* desc)
{
    // A description that fails the check leaves the colour black.
    if (!qmCheckDesc(desc, "frAmbientLight"))
        return;
    frAmbientLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.colour[i];
}
