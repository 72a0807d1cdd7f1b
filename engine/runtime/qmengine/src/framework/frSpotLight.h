// frSpotLight: a placed spot light (entity type 12), shining along the
// entity's orientation with range 2 x scale.y and radius scale.x, fixed when
// the entity is built and named after the entity. Never despawned off
// screen.
//
// Game thread only.
#pragma once

#include "framework/frShapedLight.h"

class frSpotLight : public frShapedLight {
public:
    frSpotLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frSpotLight() override;
};
