/*
 * Stores a box volume's two offsets and its list link. The world box is the derived class's
 * position plus each offset.
 */
#include "framework/qmBoxVolume.h"

qmBoxVolume::qmBoxVolume(bool active, f32 value)
    : m_listNode(this), m_active(active ? 1 : 0), m_kind(7), m_enabled(1), m_value(value)
{
}

// Unlinks itself, so a destroyed volume is not left in its list.
qmBoxVolume::~qmBoxVolume()
{
    if (qmList<qmBoxVolume>* list = m_listNode.GetList())
        list->Remove(&m_listNode);
}

void qmBoxVolume::SetExtents(const qmVec& minOffset, const qmVec& maxOffset)
{
    m_minOffset = minOffset;
    m_maxOffset = maxOffset;
}

void qmBoxVolume::GetWorldBox(qmBox& out) const
{
    qmVec position;
    GetPosition(position);
    const qmVec minCorner = position + m_minOffset;
    GetPosition(position);
    const qmVec maxCorner = position + m_maxOffset;
    out.FromMinMax(minCorner, maxCorner);
}
