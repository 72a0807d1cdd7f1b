// RoomBound: a box of the level that holds one room. The camera keeps to
// the room the player is in: FindRoomBox gives the box of the first listed
// room that contains a point. Every room bound is listed while it lives, in
// the order they were made.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmVec.h"

class RoomBound {
public:
    // The box's six bounds, in this order.
    enum { kMinX, kMinY, kMinZ, kMaxX, kMaxY, kMaxZ, kBoundCount };

    // The room spans min to max (each axis ordered on the way in).
    RoomBound(const qmVec& min, const qmVec& max);
    ~RoomBound();
    RoomBound(const RoomBound&) = delete;
    RoomBound& operator=(const RoomBound&) = delete;

    // True when the point lies in the box (its faces included).
    bool Contains(const qmVec& point) const;
    void GetBox(f32 box[kBoundCount]) const;

    // True, with the box of the first room that contains the point; false
    // (box untouched) when none does.
    static bool FindRoomBox(const qmVec& point, f32 box[kBoundCount]);

private:
    qmVec m_min;
    qmVec m_max;
    qmListNode<RoomBound> m_node;
};
