// frLineLight: a placed line light (entity type 5). Its render light is a
// capsule along the entity's x axis: 2 x scale.x long end to end, of radius
// scale.y, fixed when the entity is built. Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frShapedLight.h"

class frLineLight : public frShapedLight {
public:
    frLineLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frLineLight() override;
};
