// frAmbientLight: a placed ambient box (entity type 14) centred on the
// entity, its half extents the entity's scale, in the description's colour.
// The box is registered with the light manager for the entity's life and
// fixed when the entity is built. Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"
#include "render/qmAmbientLight.h"

class frAmbientLight : public frEntity {
public:
    frAmbientLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frAmbientLight() override;

    // Copies the description's colour.
    void PopulateDescMembers(const void* desc);

    const qmAmbientLight& GetAmbientLight() const { return m_ambient; }

private:
    qmAmbientLight m_ambient;
    f32 m_colour[3];
};
