// frPlanarLight: a placed planar light (entity type 10): a rectangle of half
// width scale.x and half height scale.z in the entity's orientation, reaching
// scale.y, fixed when the entity is built. Never despawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frShapedLight.h"

class frPlanarLight : public frShapedLight {
public:
    frPlanarLight(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frPlanarLight() override;
};
