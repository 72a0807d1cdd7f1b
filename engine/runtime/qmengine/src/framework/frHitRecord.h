// frHitRecord: the value a hit carries from attacker to victim: damage,
// pauses, knockback, where and from which direction it came, its type and
// flags, and an id that lets a victim refuse the same swing twice. Every
// constructed record takes the next id of a process-wide counter (the first
// record gets 1); copies keep the id of their source.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class frCombatEntity;

class frHitRecord {
public:
    enum Type { kType_Grab = 2 };

    enum Flags : u32 {
        // A lethal hit leaves the victim at 1 health.
        kFlag_NonLethal = 0x01,
        // SetAttackHit does not mirror the record for a left-facing attacker.
        kFlag_NoMirror = 0x04,
        kFlag_FixedY = 0x08,
        // The victim's hit listener ignores the hit.
        kFlag_NoListener = 0x40,
        // Landing the hit gives the attacker no hit-pause.
        kFlag_NoAttackerPause = 0x80,
        // Classified as special, refused by special-hit immune victims.
        kFlag_Special = 0x200,
    };

    // What a victim remembers of a hit.
    struct MemoryEntry {
        f32 remaining;
        u32 id;
    };

    // Every field zero but the id.
    frHitRecord();
    frHitRecord(s32 type, f32 damage, f32 rehitInterval, f32 knockback, const qmVec& sourcePosition,
                const qmVec& direction);
    frHitRecord(const frHitRecord&) = default;
    frHitRecord& operator=(const frHitRecord&) = default;

    u32 GetId() const { return m_id; }
    f32 GetDamage() const { return m_damage; }
    void SetDamage(f32 damage) { m_damage = damage; }
    f32 GetKnockback() const { return m_knockback; }
    f32 GetHitPause() const { return m_hitPause; }
    void SetHitPause(f32 seconds) { m_hitPause = seconds; }
    f32 GetHoldStun() const { return m_holdStun; }
    void SetHoldStun(f32 seconds) { m_holdStun = seconds; }
    frCombatEntity* GetAttacker() const { return m_pAttacker; }
    void SetAttacker(frCombatEntity* attacker) { m_pAttacker = attacker; }
    const qmVec& GetPosition() const { return m_position; }
    void SetPosition(const qmVec& position) { m_position = position; }
    const qmVec& GetSourcePosition() const { return m_sourcePosition; }
    void SetSourcePosition(const qmVec& position) { m_sourcePosition = position; }
    const qmVec& GetDirection() const { return m_direction; }
    // Stores the direction normalised (a zero vector stays zero).
    void SetDirection(const qmVec& direction);
    const qmVec& GetReactionDirection() const { return m_reactionDirection; }
    void SetReactionDirection(const qmVec& direction) { m_reactionDirection = direction; }
    // (contact point - victim position, attack volume centre - contact point).
    void SetContactOffsets(const f32 offsets[6]);
    const f32* GetContactOffsets() const { return m_contactOffsets; }
    s32 GetType() const { return m_type; }
    void SetType(s32 type) { m_type = type; }
    u32 GetFlags() const { return m_flags; }
    void SetFlags(u32 flags) { m_flags = flags; }
    f32 GetRehitInterval() const { return m_rehitInterval; }
    void SetRehitInterval(f32 seconds) { m_rehitInterval = seconds; }

    bool IsGrab() const { return m_type == kType_Grab; }
    // Any bit of mask is set.
    bool HasFlag(u32 mask) const { return (m_flags & mask) != 0; }
    MemoryEntry GetMemoryEntry() const { return MemoryEntry{m_rehitInterval, m_idCopy}; }
    // Negates the x of the direction and of the reaction direction.
    void Mirror();

    // The id the next record will take.
    static u32 PeekNextId();

private:
    u32 m_id;
    f32 m_damage;
    f32 m_knockback;
    f32 m_hitPause;
    f32 m_holdStun;
    u8 m_bytes[2];
    qmVec m_position;
    qmVec m_sourcePosition;
    qmVec m_direction;
    qmVec m_reactionDirection;
    u32 m_word;
    s32 m_type;
    u32 m_flags;
    u32 m_words[3];
    f32 m_contactOffsets[6];
    frCombatEntity* m_pAttacker;
    f32 m_rehitInterval;
    u32 m_idCopy;
};
