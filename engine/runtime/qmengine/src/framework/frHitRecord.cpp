/*
 * Gives each constructed hit record a fresh id from a file-level counter and implements the
 * record's normalising, mirroring and contact-offset setters.
 */
#include "framework/frHitRecord.h"

namespace {

// Game thread only, like every hit.
u32 s_lastHitId = 0;

u32 NextHitId()
{
    // Pre-increment, so the first id is 1; PeekNextId returns this same value without consuming
    // it.
    return ++s_lastHitId;
}

}  // namespace

// m_idCopy is declared after m_id, so it is initialised from the id just taken; GetMemoryEntry
// reports this copy.
frHitRecord::frHitRecord()
    : m_id(NextHitId()),
      m_damage(0.0f),
      m_knockback(0.0f),
      m_hitPause(0.0f),
      m_holdStun(0.0f),
      m_bytes{0, 0},
      m_word(0),
      m_type(0),
      m_flags(0),
      m_words{0, 0, 0},
      m_contactOffsets{},
      m_pAttacker(nullptr),
      m_rehitInterval(0.0f),
      m_idCopy(m_id)
{
}

frHitRecord::frHitRecord(s32 type, f32 damage, f32 rehitInterval, f32 knockback, const qmVec& sourcePosition,
                         const qmVec& direction)
    : frHitRecord()
{
    m_type = type;
    m_damage = damage;
    m_rehitInterval = rehitInterval;
    m_knockback = knockback;
    m_sourcePosition = sourcePosition;
    m_direction = direction;
}

void frHitRecord::SetDirection(const qmVec& direction)
{
    const f32 length = direction.Length();
    // Example: (3, 4, 0) is stored as (0.6, 0.8, 0). A zero-length vector is stored as the zero
    // vector instead of being divided by zero.
    m_direction = length > 0.0f ? direction / length : qmVec();
}

void frHitRecord::SetContactOffsets(const f32 offsets[6])
{
    for (u32 i = 0; i < 6; ++i)
        m_contactOffsets[i] = offsets[i];
}

void frHitRecord::Mirror()
{
    // Only x is negated; y and z are left as they are.
    m_direction.x = -m_direction.x;
    m_reactionDirection.x = -m_reactionDirection.x;
}

u32 frHitRecord::PeekNextId()
{
    return s_lastHitId + 1;
}
