// qmBoxVolume: an axis-aligned box given by two offsets around a position
// that the derived class supplies (an entity's position, say), with a list
// node so that volumes can be gathered in lists. The camera controller frames
// the world boxes of the active volumes it lists.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmBox.h"
#include "math/qmVec.h"

class qmBoxVolume {
public:
    qmBoxVolume(bool active, f32 value);
    // Leaves its list, if it is in one.
    virtual ~qmBoxVolume();
    qmBoxVolume(const qmBoxVolume&) = delete;
    qmBoxVolume& operator=(const qmBoxVolume&) = delete;

    virtual void GetPosition(qmVec& out) const = 0;

    // Stored as given: a minimum above the maximum is kept.
    void SetExtents(const qmVec& minOffset, const qmVec& maxOffset);
    // (position + minimum offset, position + maximum offset), built from the
    // two corners without reordering.
    void GetWorldBox(qmBox& out) const;

    bool IsActive() const { return m_active != 0; }
    void SetActive(bool active) { m_active = active ? 1 : 0; }
    f32 GetValue() const { return m_value; }
    const qmVec& GetMinOffset() const { return m_minOffset; }
    const qmVec& GetMaxOffset() const { return m_maxOffset; }

    qmListNode<qmBoxVolume> m_listNode;

private:
    u8 m_active;
    u32 m_kind;
    u8 m_enabled;
    f32 m_value;
    qmVec m_minOffset;
    qmVec m_maxOffset;
};
