// frSpotLight: a placed spot light (entity type 12), shining along the
// entity's orientation with range 2 x scale.y and radius scale.x, fixed when
// the entity is built and named after the entity. Never despawned off
// screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"
#include "render/qmRenderLight.h"

class frSpotLight : public frEntity {
public:
    frSpotLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frSpotLight() override;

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
