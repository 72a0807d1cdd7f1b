/*
 * Builds a line light: a capsule segment along the entity's rotated x axis, centred on its
 * position, with the colour from its description; the light is then enabled.
 */
#include "framework/frLineLight.h"

frLineLight::frLineLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frShapedLight(desc, parent, environment, "frLineLight")
{
    qmVec position, scale;
    qmQuaternion orientation;
    GetPlacement(position, orientation, scale);
    qmVec axis;
    qmQuaternion::RotateVector(orientation, qmVec(1.0f, 0.0f, 0.0f), axis);
    // The capsule's caps add scale.y at each end of the segment.
    const qmVec half = axis * (scale.x - scale.y);
    // Example: scale.x 5 and scale.y 1 put the end points 4 units to each side; each cap adds 1,
    // so the capsule spans 10 units end to end.
    m_light.SetLineLight(position - half, position + half, m_colour[0], m_colour[1], m_colour[2], scale.y);
    EnableLight();
}

frLineLight::~frLineLight() {}
