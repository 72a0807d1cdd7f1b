// qmCollisionMask: the collision filter that travels with every body, sweep
// and query: the categories an object belongs to (collide-as) and the ones it
// wants to meet (collide-with), 64 bits each.
#pragma once

#include "base/qmTypes.h"

class qmCollisionMask {
public:
    // All zero: belongs to no category and meets nothing.
    qmCollisionMask() : m_collideAs(0), m_collideWith(0) {}
    qmCollisionMask(u64 collideAs, u64 collideWith) : m_collideAs(collideAs), m_collideWith(collideWith) {}
    // From the four stored words: collide-as low, high, collide-with low, high.
    qmCollisionMask(u32 asLow, u32 asHigh, u32 withLow, u32 withHigh)
        : m_collideAs(static_cast<u64>(asHigh) << 32 | asLow), m_collideWith(static_cast<u64>(withHigh) << 32 | withLow)
    {
    }

    u64 GetCollideAs() const { return m_collideAs; }
    u64 GetCollideWith() const { return m_collideWith; }
    void SetCollideAs(u64 mask) { m_collideAs = mask; }
    void SetCollideWith(u64 mask) { m_collideWith = mask; }
    void Clear()
    {
        m_collideAs = 0;
        m_collideWith = 0;
    }

    // The filter rule: each side's collide-as shares a bit with the other's
    // collide-with. A mask with either half zero meets nothing.
    bool Meets(const qmCollisionMask& o) const
    {
        return (m_collideAs & o.m_collideWith) != 0 && (o.m_collideAs & m_collideWith) != 0;
    }

    bool operator==(const qmCollisionMask& o) const
    {
        return m_collideAs == o.m_collideAs && m_collideWith == o.m_collideWith;
    }
    bool operator!=(const qmCollisionMask& o) const { return !(*this == o); }

private:
    u64 m_collideAs;
    u64 m_collideWith;
};
