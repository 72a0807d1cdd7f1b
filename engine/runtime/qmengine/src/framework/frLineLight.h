// frLineLight: a placed line light (entity type 5). Its render light is a
// capsule along the entity's x axis: 2 x scale.x long end to end, of radius
// scale.y, fixed when the entity is built. Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"
#include "render/qmRenderLight.h"

class frLineLight : public frEntity {
public:
    frLineLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frLineLight() override;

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
