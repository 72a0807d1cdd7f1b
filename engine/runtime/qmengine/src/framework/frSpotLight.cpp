/*
 * Sets the light from the entity's placement once, at construction. Scale (3, 5, 1) gives range 10
 * and radius 3.
 */
#include "framework/frSpotLight.h"

frSpotLight::frSpotLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frShapedLight(desc, parent, environment, "frSpotLight")
{
    qmVec position, scale;
    qmQuaternion orientation;
    GetPlacement(position, orientation, scale);
    m_light.SetSpotLight(position, orientation, m_colour[0], m_colour[1], m_colour[2], 2.0f * scale.y, scale.x);
    EnableLight();
    m_light.SetName(GetName());
}

frSpotLight::~frSpotLight() {}
