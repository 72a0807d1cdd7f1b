/*
 * Contact masks are sorted by normal direction into the accumulating half of one twelve-entry
 * array. Swap exchanges the two half pointers without copying, so readers always see the last full
 * step. GetMask and GetCombinedMask read only the readable half. The optional callback sees every
 * contact, even one with no direction.
 */
#include "framework/frContactList.h"

#include "physics/qmPhysicsComponent.h"

// The first six masks start as the readable set and the last six as the accumulating set.
frContactList::frContactList()
    : m_callback(nullptr), m_userData(nullptr), m_readable(m_masks), m_accumulating(m_masks + kDir_Count)
{
}

s32 frContactList::DirectionOf(const qmVec& normal)
{
    // The order of the tests decides ties. y wins before x, and x before z, so (0.7, 0.7, 0)
    // counts as PosY. A normal with no component beyond ±0.5 returns kDir_None.
    if (normal.y > 0.5f)
        return kDir_NormalPosY;
    if (normal.y < -0.5f)
        return kDir_NormalNegY;
    if (normal.x > 0.5f)
        return kDir_NormalPosX;
    if (normal.x < -0.5f)
        return kDir_NormalNegX;
    if (normal.z > 0.5f)
        return kDir_NormalPosZ;
    if (normal.z < -0.5f)
        return kDir_NormalNegZ;
    return kDir_None;
}

void frContactList::AddContact(const qmPhysicsContact& contact)
{
    const s32 direction = DirectionOf(contact.normal);
    // A contact with no direction or no other component adds no mask bits but still reaches the
    // callback.
    if (direction != kDir_None && contact.otherComponent) {
        const qmPhysicsComponent* other = contact.otherComponent;
        qmCollisionMask& mask = m_accumulating[direction];
        mask.SetCollideAs(mask.GetCollideAs() | other->GetCollideAs());
        mask.SetCollideWith(mask.GetCollideWith() | other->GetCollideWith());
    }
    if (m_callback)
        m_callback(m_userData, contact);
}

void frContactList::Swap()
{
    qmCollisionMask* completed = m_accumulating;
    m_accumulating = m_readable;
    m_readable = completed;
    // The new accumulating set may hold data from two steps ago, so it is zeroed before any
    // contact arrives.
    for (u32 i = 0; i < kDir_Count; ++i)
        m_accumulating[i].Clear();
}

const qmCollisionMask& frContactList::GetMask(s32 direction) const
{
    // An out-of-range direction, including kDir_None, gets a static all-zero mask instead of an
    // index past the array.
    static const qmCollisionMask s_none;
    if (direction < 0 || direction >= kDir_Count)
        return s_none;
    return m_readable[direction];
}

qmCollisionMask frContactList::GetCombinedMask() const
{
    u64 as = 0, with = 0;
    for (u32 i = 0; i < kDir_Count; ++i) {
        as |= m_readable[i].GetCollideAs();
        with |= m_readable[i].GetCollideWith();
    }
    return qmCollisionMask(as, with);
}
