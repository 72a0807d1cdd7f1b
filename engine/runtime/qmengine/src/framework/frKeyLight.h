// frKeyLight: a placed key light (entity type 13). When built it writes the
// key light of the process-wide qmDirectionalLights record:
//   colour    = (r, g, b, 1)
//   direction = normalise(scale x (orientation applied to (0, -1, 0))),
//               the product taken per axis.
// Without the record (the light manager has not started) it reports and
// writes nothing. Later changes to the entity change nothing in the record.
//
// Game thread only.
#pragma once

#include "framework/frEntity.h"

class frKeyLight : public frEntity {
public:
    frKeyLight(const void* desc, qmEntity* parent, qmEnvironment* environment);

    // Copies the description's colour and group flags (the flags are kept
    // and not used).
    void PopulateDescMembers(const void* desc);

    const f32* GetColour() const { return m_colour; }
    u32 GetGroupMask() const { return m_groupMask; }

    // The direction above for an entity (shared with frFillLight).
    static void ComputeDirection(const frEntity& entity, f32 out[3]);
    // Shared with frFillLight: the description's colour and group mask, read
    // when it is a description of that class; and writing one light of the
    // record (direction from the entity, colour (r, g, b, 1)).
    static void ReadLightDesc(const void* desc, const char* className, f32 colour[3], u32& groupMask);
    static void WriteRecordLight(const frEntity& entity, const f32 colour[3], f32 direction[3], f32 recordColour[4]);

private:
    f32 m_colour[3];
    u32 m_groupMask;
};
