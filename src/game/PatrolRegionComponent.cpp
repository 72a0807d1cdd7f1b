/*
 * Keeps every live PatrolRegionComponent in one shared list; each adds itself when constructed and
 * removes itself when destroyed, so IntersectsAnyRegion and GetRegionCount see only the live
 * regions.
 */
#include "game/PatrolRegionComponent.h"

#include <algorithm>

namespace {

qmList<PatrolRegionComponent>& PatrolRegions()
{
    // A function-local static is built on first use, before any component registers.
    static qmList<PatrolRegionComponent> s_regions;
    return s_regions;
}

}  // namespace

PatrolRegionComponent::PatrolRegionComponent(const qmVec& min, const qmVec& max) : m_node(this)
{
    SetRegion(min, max);
    PatrolRegions().PushBack(&m_node);
}

PatrolRegionComponent::~PatrolRegionComponent() { PatrolRegions().Remove(&m_node); }

void PatrolRegionComponent::SetRegion(const qmVec& min, const qmVec& max)
{
    // Corners may come in any order: min (5,0,0) and max (1,2,3) store (1,0,0) to (5,2,3).
    m_min = qmVec(std::min(min.x, max.x), std::min(min.y, max.y), std::min(min.z, max.z));
    m_max = qmVec(std::max(min.x, max.x), std::max(min.y, max.y), std::max(min.z, max.z));
}

bool PatrolRegionComponent::IntersectsAnyRegion(const qmVec& min, const qmVec& max)
{
    for (qmListNode<PatrolRegionComponent>* node = PatrolRegions().GetHead(); node; node = node->GetNext()) {
        const PatrolRegionComponent* region = node->GetData();
        // Overlap is inclusive on all three axes, so boxes that only touch count.
        if (min.x <= region->m_max.x && max.x >= region->m_min.x && min.y <= region->m_max.y &&
            max.y >= region->m_min.y && min.z <= region->m_max.z && max.z >= region->m_min.z)
            return true;
    }
    return false;
}

u32 PatrolRegionComponent::GetRegionCount() { return PatrolRegions().GetSize(); }
