// PatrolRegionComponent: the box an enemy patrols. Every region is listed
// while it lives, so the level can ask whether a box lies in any enemy's
// path (a chest or rock placed there is not spawned). The enemy that owns
// a region sets and moves it; nothing else is known of it here.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmVec.h"

class PatrolRegionComponent {
public:
    // The region spans min to max (each axis ordered on the way in).
    PatrolRegionComponent(const qmVec& min, const qmVec& max);
    ~PatrolRegionComponent();
    PatrolRegionComponent(const PatrolRegionComponent&) = delete;
    PatrolRegionComponent& operator=(const PatrolRegionComponent&) = delete;

    void SetRegion(const qmVec& min, const qmVec& max);
    const qmVec& GetMin() const { return m_min; }
    const qmVec& GetMax() const { return m_max; }

    // True when the box min..max touches (shares at least a point with)
    // the region of any listed enemy.
    static bool IntersectsAnyRegion(const qmVec& min, const qmVec& max);
    static u32 GetRegionCount();

private:
    qmVec m_min;
    qmVec m_max;
    qmListNode<PatrolRegionComponent> m_node;
};
