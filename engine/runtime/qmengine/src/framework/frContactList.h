// frContactList: the collision masks an entity touched during the last
// physics step, per contact direction. Contacts accumulate in one set of six
// directions while the other set holds the previous step's, readable; Swap
// (once per frame) exchanges them and clears the new accumulating set.
//
// The direction comes from the contact normal (pointing from the other body
// towards this one): a normal pointing down means the other body is above.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmPhysicsContact.h"

typedef void (*frContactCallback)(void* userData, const qmPhysicsContact& contact);

class frContactList {
public:
    enum Direction {
        kDir_NormalNegY = 0,  // normal y < -0.5: the other body is above
        kDir_NormalPosX = 1,  // normal x > 0.5: the other body is to the left
        kDir_NormalNegX = 2,  // normal x < -0.5: the other body is to the right
        kDir_NormalPosY = 3,  // normal y > 0.5: the other body is below (ground)
        kDir_NormalPosZ = 4,  // normal z > 0.5
        kDir_NormalNegZ = 5,  // normal z < -0.5
        kDir_Count = 6,
        kDir_None = -1,
    };

    frContactList();
    frContactList(const frContactList&) = delete;
    frContactList& operator=(const frContactList&) = delete;

    // ORs the other body's masks into the contact's direction of the
    // accumulating set, then calls the callback.
    void AddContact(const qmPhysicsContact& contact);
    void SetCallback(void* userData, frContactCallback callback)
    {
        m_userData = userData;
        m_callback = callback;
    }
    // The accumulating set becomes readable; the other is cleared and
    // accumulates from now on.
    void Swap();

    // The masks of the last completed step in that direction (all zero for
    // an unknown direction).
    const qmCollisionMask& GetMask(s32 direction) const;
    // The masks touched in any direction.
    qmCollisionMask GetCombinedMask() const;
    // Bits of the other bodies' collide-as masks touched in that direction.
    bool Touched(s32 direction, u64 collideAs) const { return (GetMask(direction).GetCollideAs() & collideAs) != 0; }

    static s32 DirectionOf(const qmVec& normal);

private:
    frContactCallback m_callback;
    void* m_userData;
    qmCollisionMask m_masks[2 * kDir_Count];
    qmCollisionMask* m_readable;
    qmCollisionMask* m_accumulating;
};
