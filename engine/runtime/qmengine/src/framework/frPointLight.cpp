/*
 * Drives a point light entity. The constructor copies colour, group mask and pulse settings from
 * the description and sets the render light at the entity's position. Each Update places it again
 * at the position plus the groove offset, scaled by a sine pulse when a period is set. SetParams
 * changes the base colour and places the light at once with the last computed intensity.
 */
#include "framework/frPointLight.h"

#include <cmath>

#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "render/qmGrooveManager.h"

frPointLight::frPointLight(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment),
      m_colour{0.0f, 0.0f, 0.0f},
      m_groupMask(0),
      m_pulsePeriod(0.0f),
      m_minIntensity(0.0f),
      m_maxIntensity(0.0f),
      m_pulseTime(0.0f),
      m_intensity(1.0f)
{
    PopulateDescMembers(desc);
    SetDespawnWhenOffscreen(false);

    // The groove offset comes with the first update.
    qmVec position, scale;
    GetPosition(position);
    GetScale(scale);
    // The radius is the absolute x scale, so a mirrored (negative) scale still gives a positive
    // radius.
    m_light.SetPointLight(position, m_colour[0], m_colour[1], m_colour[2], fabsf(scale.x));
    m_light.Enable();
    m_light.SetLightMask(m_groupMask);
    m_light.SetName(GetName());
}

frPointLight::~frPointLight() {}

void frPointLight::PopulateDescMembers(const void* desc)
{
    if (!qmCheckDesc(desc, "frPointLight"))
        return;
    frPointLightDesc part;
    ReadDescPart(part, desc);
    for (u32 i = 0; i < 3; ++i)
        m_colour[i] = part.light.colour[i];
    m_groupMask = qmLightGroupMask(part.light.groupFlags);
    m_pulsePeriod = part.pulsePeriod;
    m_minIntensity = part.minIntensity;
    m_maxIntensity = part.maxIntensity;
    m_pulseTime = part.pulseTime;
}

void frPointLight::Update(f32 seconds)
{
    // A zero period means no pulse: the colour is used unscaled, and m_intensity keeps its last
    // value (1 until a pulse has run).
    if (m_pulsePeriod == 0.0f) {
        Place(m_colour[0], m_colour[1], m_colour[2]);
    } else {
        // Example: with period 2 and time 0.5, sin(pi/2) is 1 and s is 1, so the intensity is the
        // maximum; at time 1.5, s is 0, so it is the minimum.
        const f32 s = sinf(m_pulseTime * 2.0f * 3.1415927f / m_pulsePeriod) * 0.5f + 0.5f;
        m_intensity = m_minIntensity + s * (m_maxIntensity - m_minIntensity);
        Place(m_colour[0] * m_intensity, m_colour[1] * m_intensity, m_colour[2] * m_intensity);
    }
    frEntity::Update(seconds);
    // The clock advances after placement, so the first frame uses the description's pulse time
    // exactly.
    m_pulseTime += seconds;
}

void frPointLight::SetParams(f32 r, f32 g, f32 b, f32)
{
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
    Place(r * m_intensity, g * m_intensity, b * m_intensity);
}

void frPointLight::Place(f32 r, f32 g, f32 b)
{
    qmVec position, scale;
    GetPosition(position);
    GetScale(scale);
    // A light outside every groove stays where its entity is; a bad groove
    // index is reported by the groove manager.
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    // A negative groove index means no groove; the index is cast to unsigned only after this
    // check.
    if (GetGrooveIndex() >= 0 && grooves)
        position += grooves->GetOffset(static_cast<u32>(GetGrooveIndex()));
    m_light.SetPointLight(position, r, g, b, fabsf(scale.x));
}
