// frShapedLight: what the placed lights shaped once from their entity's
// placement (line, planar and spot lights) share: the description's colour
// and group flags, the render light, and staying spawned off screen.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "render/qmRenderLight.h"

class frShapedLight : public frEntity {
public:
    const qmRenderLight& GetRenderLight() const { return m_light; }
    const f32* GetColour() const { return m_colour; }
    u32 GetGroupMask() const { return m_groupMask; }

protected:
    // Reads the colour and group flags of a description of the named class.
    frShapedLight(const void* desc, qmEntity* parent, qmEnvironment* environment, const char* className);

    // The entity's position, orientation and scale.
    void GetPlacement(qmVec& position, qmQuaternion& orientation, qmVec& scale) const;
    // Switches the shaped render light on for the group mask.
    void EnableLight();

    qmRenderLight m_light;
    f32 m_colour[3];
    u32 m_groupMask;
};
