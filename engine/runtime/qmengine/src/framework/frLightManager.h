// frLightManager: the placed entity (type 2) that sets the light manager's
// global ambient red, green and blue from its description when it is built
// (the alpha is left as it is). The values stay after the entity goes.
// Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"

class frLightManager : public frEntity {
public:
    frLightManager(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frLightManager() override;

    // Copies the ambient colour and the fourth value (kept, not read).
    void PopulateDescMembers(const void* desc);

    const f32* GetAmbient() const { return m_ambient; }

private:
    f32 m_ambient[4];
};
