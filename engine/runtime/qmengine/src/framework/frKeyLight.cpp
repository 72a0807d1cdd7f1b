/*
 * Builds key light entities and holds the helpers shared with frFillLight. ReadLightDesc copies
 * the colour and group mask from a description of the named class. WriteRecordLight fills one
 * light of the directional-lights record with a direction from ComputeDirection and the colour
 * with an alpha of 1.
 */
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
    WriteRecordLight(*this, m_colour, lights->keyDirection, lights->keyColour);
}

void frKeyLight::PopulateDescMembers(const void* desc) { ReadLightDesc(desc, "frKeyLight", m_colour, m_groupMask); }

void frKeyLight::ReadLightDesc(const void* desc, const char* className, f32 colour[3], u32& groupMask)
{
    // A description of another class leaves the outputs untouched, so the caller's zero colour and
    // mask remain.
    if (!qmCheckDesc(desc, className))
        return;
    frLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        colour[i] = part.colour[i];
    groupMask = qmLightGroupMask(part.groupFlags);
}

void frKeyLight::WriteRecordLight(const frEntity& entity, const f32 colour[3], f32 direction[3], f32 recordColour[4])
{
    ComputeDirection(entity, direction);
    for (u32 i = 0; i < 3; ++i)
        recordColour[i] = colour[i];
    // The alpha is always 1 whatever the description holds.
    recordColour[3] = 1.0f;
}

void frKeyLight::ComputeDirection(const frEntity& entity, f32 out[3])
{
    qmVec scale, down;
    qmQuaternion orientation;
    entity.GetOrientation(orientation);
    entity.GetScale(scale);
    qmQuaternion::RotateVector(orientation, qmVec(0.0f, -1.0f, 0.0f), down);
    // Example: identity orientation gives down (0, -1, 0); scale (2, 3, 1) makes it (0, -3, 0),
    // normalised to (0, -1, 0). A negative scale.y flips it to (0, 1, 0).
    const qmVec direction = qmVec(scale.x * down.x, scale.y * down.y, scale.z * down.z).Normalized();
    out[0] = direction.x;
    out[1] = direction.y;
    out[2] = direction.z;
}
