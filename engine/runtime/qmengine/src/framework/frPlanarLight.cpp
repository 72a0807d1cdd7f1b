/*
 * Builds a planar light once from the entity's placement: scale.x and scale.z size the rectangle,
 * scale.y sets its reach, orientation its facing.
 */
#include "framework/frPlanarLight.h"

frPlanarLight::frPlanarLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frShapedLight(desc, parent, environment, "frPlanarLight")
{
    qmVec position, scale;
    qmQuaternion orientation;
    GetPlacement(position, orientation, scale);
    m_light.SetPlanarLight(position, orientation, scale.x, scale.z, m_colour[0], m_colour[1], m_colour[2], scale.y);
    EnableLight();
}

frPlanarLight::~frPlanarLight() {}
