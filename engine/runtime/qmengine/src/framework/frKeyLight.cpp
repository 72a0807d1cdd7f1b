#include "framework/frKeyLight.h"

#include "framework/qmEntityDesc.h"
#include "math/qmQuaternion.h"
#include "render/qmDirectionalLights.h"

frKeyLight::frKeyLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment), m_colour{0.0f, 0.0f, 0.0f}, m_groupMask(0)
{
    PopulateDescMembers(desc);
    qmDirectionalLights* lights = qmDirectionalLights::GetSingleton();
    if (!lights)
        return;
    ComputeDirection(*this, lights->keyDirection);
    for (u32 i = 0; i < 3; ++i)
        lights->keyColour[i] = m_colour[i];
    lights->keyColour[3] = 1.0f;
}

void frKeyLight::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frKeyLight"))
        return;
    frLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.colour[i];
    m_groupMask = qmLightGroupMask(part.groupFlags);
}

void frKeyLight::ComputeDirection(const frEntity& entity, f32 out[3])
{
    qmVec scale, down;
    qmQuaternion orientation;
    entity.GetOrientation(orientation);
    entity.GetScale(scale);
    qmQuaternion::RotateVector(orientation, qmVec(0.0f, -1.0f, 0.0f), down);
    const qmVec direction = qmVec(scale.x * down.x, scale.y * down.y, scale.z * down.z).Normalized();
    out[0] = direction.x;
    out[1] = direction.y;
    out[2] = direction.z;
}
