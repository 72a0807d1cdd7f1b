// State abilities: what an entity driven by a state machine may do while in
// a state (jump, attack, turn ... as bits of a 32-bit mask), and how that
// set changes while the state runs. The owning class keeps a static table
// of five StateAbility records per state; record 0 of each state is the
// state's base mask (domain kAblDom_StateTime, time 0).
//
// geStateAbilities is the part of a combat entity that runs the records:
// InitStateAbilities on entering a state copies the state's five records
// into a working copy and installs record 0's mask (replacing the old one,
// which is kept as the previous mask); UpdateStateAbilities, once a frame,
// applies each working record whose condition holds (after a time in the
// state, while a named part of the animated mesh is active, once the
// entity's attack has hit something) and then consumes it, so each record
// applies at most once per state entry. The owner answers the conditions
// (GetAbilityStateTime, IsAbilityPartActive, GetAbilityAttackHitMask).
//
// A state outside the table, a negative one or a null table is reported and
// changes nothing; nothing is read outside the table.
//
// Game thread only.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

// When a record applies (3 and 4 are accepted and never apply).
enum StateAbilityDomain : u8 {
    kAblDom_None = 0,
    kAblDom_StateTime = 1,
    kAblDom_PropertyMesh = 2,
    kAblDom_AttackConnected = 5,
};

// What an applied record does to the mask.
enum StateAbilityOp : u8 {
    kAblOp_Set = 6,  // record 0 only: its mask is installed on entry
    kAblOp_Add = 7,
    kAblOp_Remove = 8,
};

struct StateAbility {
    u8 nAblDomain;  // StateAbilityDomain; kAblDom_None once applied
    u8 nAblOp;  // StateAbilityOp
    f32 fTime;  // seconds in the state, for kAblDom_StateTime; -1 in records that do nothing
    const char* pPropertyMeshName;  // part name for kAblDom_PropertyMesh, else null
    u32 uAbilityFlags;
};

class geStateAbilities {
public:
    enum { kAbilitiesPerState = 5, kAbilityNameCount = 32 };

    geStateAbilities();
    virtual ~geStateAbilities();

    // Enters the state: table points at state 0's first record; arraySize
    // is the number of states, or -1 when unknown (any state is then taken
    // as valid: the caller must pass one that is).
    void InitStateAbilities(s32 state, const StateAbility* table, s32 arraySize);
    // Applies the working records whose conditions hold now.
    void UpdateStateAbilities();
    // True when any bit of mask is in the current mask.
    bool HasAbility(u32 mask) const { return (m_uCurrentAbilities & mask) != 0; }

    // Appends to out (a terminated text of outSize bytes, kept terminated
    // and never overrun) the names of the set bits of mask, bit 0 first,
    // separated by "+" (bits without a name are left out). Nothing without
    // names.
    virtual void GetAbilityNames(char* out, size_t outSize, u32 mask, const char* const* names) const;

    u32 GetCurrentAbilities() const { return m_uCurrentAbilities; }
    u32 GetPreviousAbilities() const { return m_uPreviousAbilities; }
    const StateAbility* GetCurrentStateAbilityArray() const { return m_CurrentStateAbilityArray; }

protected:
    // Seconds spent in the current state (the state logic's state time).
    virtual f32 GetAbilityStateTime() const = 0;
    // True when the animated mesh has a part named partName followed by the
    // current animation's name and that part is active now. The base has
    // no mesh: false.
    virtual bool IsAbilityPartActive(const char* partName) const;
    // The collide-as bits of everything the attack hit this frame. The
    // base has no attack: 0.
    virtual u64 GetAbilityAttackHitMask() const;

    StateAbility m_CurrentStateAbilityArray[kAbilitiesPerState];
    u32 m_uCurrentAbilities;
    u32 m_uPreviousAbilities;
};
