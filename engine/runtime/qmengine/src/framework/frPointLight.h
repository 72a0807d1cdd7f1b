// frPointLight: a placed point light (entity type 11) of radius |scale.x|.
// The only light that works every frame: it follows its entity's position
// plus its groove's offset and, with a pulse period, pulses its intensity
// between the minimum and the maximum along a sine wave:
//   intensity = min + (sin(time x 2 pi / period) x 0.5 + 0.5) x (max - min)
// where time starts at the description's pulse time and grows by the frame
// time. Never despawned off screen.
//
// Game thread only, while the light manager is not updating.
#pragma once

#include "framework/frEntity.h"
#include "render/qmRenderLight.h"

class frPointLight : public frEntity {
public:
    frPointLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frPointLight() override;

    // Pulse, placement, the frEntity update, then the pulse clock.
    void Update(f32 seconds) override;

    // Copies the description's colour, group flags and pulse.
    void PopulateDescMembers(const void* desc);
    // A new base colour; the light is placed again with the current
    // intensity (the pulse is not advanced). The fourth value is not read.
    void SetParams(f32 r, f32 g, f32 b, f32 unused);

    const qmRenderLight& GetRenderLight() const { return m_light; }
    const f32* GetBaseColour() const { return m_colour; }
    u32 GetGroupMask() const { return m_groupMask; }
    f32 GetIntensity() const { return m_intensity; }
    f32 GetPulseTime() const { return m_pulseTime; }

private:
    // Sets the render light at position + groove offset in the colour.
    void Place(f32 r, f32 g, f32 b);

    qmRenderLight m_light;
    f32 m_colour[3];
    u32 m_groupMask;
    f32 m_pulsePeriod;
    f32 m_minIntensity;
    f32 m_maxIntensity;
    f32 m_pulseTime;
    f32 m_intensity;
};
