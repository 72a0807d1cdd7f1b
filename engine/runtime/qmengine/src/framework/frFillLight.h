// frFillLight: a placed fill light (entity type 16). As frKeyLight, writing
// the fill light of the qmDirectionalLights record.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"

class frFillLight : public frEntity {
public:
    frFillLight(const void* desc, qmEntity* parent, qmEnvironment* environment);

    // Copies the description's colour and group flags (the flags are kept
    // and not used).
    void PopulateDescMembers(const void* desc);

    const f32* GetColour() const { return m_colour; }
    u32 GetGroupMask() const { return m_groupMask; }

private:
    f32 m_colour[3];
    u32 m_groupMask;
};
