/*
 * Keeps one process-wide list of live room boxes. Each RoomBound links its own node into the list
 * when built and unlinks it when destroyed. FindRoomBox walks the list from its head and copies
 * out the six bounds of the first box that contains a point.
 */
#include "game/RoomBound.h"

#include <algorithm>

namespace {

qmList<RoomBound>& RoomBounds()
{
    // A function-local static is built on first use, so a RoomBound made during static
    // initialisation still finds a ready list.
    static qmList<RoomBound> s_rooms;
    return s_rooms;
}

}  // namespace

// Each axis is sorted separately. For example, min (5, 0, 3) and max (1, 2, 0) store (1, 0, 0) to
// (5, 2, 3), so Contains can test min <= p <= max without caring about argument order.
RoomBound::RoomBound(const qmVec& min, const qmVec& max)
    : m_min(std::min(min.x, max.x), std::min(min.y, max.y), std::min(min.z, max.z)),
      m_max(std::max(min.x, max.x), std::max(min.y, max.y), std::max(min.z, max.z)),
      m_node(this)
{
    RoomBounds().PushBack(&m_node);
}

RoomBound::~RoomBound() { RoomBounds().Remove(&m_node); }

bool RoomBound::Contains(const qmVec& point) const
{
    return point.x >= m_min.x && point.x <= m_max.x && point.y >= m_min.y && point.y <= m_max.y &&
           point.z >= m_min.z && point.z <= m_max.z;
}

void RoomBound::GetBox(f32 box[kBoundCount]) const
{
    box[kMinX] = m_min.x;
    box[kMinY] = m_min.y;
    box[kMinZ] = m_min.z;
    box[kMaxX] = m_max.x;
    box[kMaxY] = m_max.y;
    box[kMaxZ] = m_max.z;
}

bool RoomBound::FindRoomBox(const qmVec& point, f32 box[kBoundCount])
{
    for (qmListNode<RoomBound>* node = RoomBounds().GetHead(); node; node = node->GetNext()) {
        if (node->GetData()->Contains(point)) {
            node->GetData()->GetBox(box);
            return true;
        }
    }
    return false;
}
