// frPlanarLight: a placed planar light (entity type 10): a rectangle of half
// width scale.x and half height scale.z in the entity's orientation, reaching
// scale.y, fixed when the entity is built. Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"
#include "render/qmRenderLight.h"

class frPlanarLight : public frEntity {
public:
    frPlanarLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frPlanarLight() override;

    // Copies the description's colour and group flags.
    void PopulateDescMembers(const void* desc);

    const qmRenderLight& GetRenderLight() const { return m_light; }
    const f32* GetColour() const { return m_colour; }
    u32 GetGroupMask() const { return m_groupMask; }

private:
    qmRenderLight m_light;
    f32 m_colour[3];
    u32 m_groupMask;
};
