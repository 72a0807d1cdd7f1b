#include "physics/qmPhysicsFilter.h"

#include <btBulletCollisionCommon.h>

#include "memory/qmMemory.h"
#include "physics/qmPhysicsComponent.h"

namespace {

// Applies the 64-bit rule to every pair the broadphase proposes (the bodies'
// own 32-bit group and mask are all ones).
struct qmMaskOverlapFilter : public btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        return qmBodiesMeet(static_cast<const btCollisionObject*>(proxy0->m_clientObject),
                            static_cast<const btCollisionObject*>(proxy1->m_clientObject));
    }
};

}  // namespace

qmCollisionMask qmGetCollisionMask(const btCollisionObject* object)
{
    const qmPhysicsComponent* component =
        object ? static_cast<const qmPhysicsComponent*>(object->getUserPointer()) : nullptr;
    if (!component)
        return qmCollisionMask(~0ull, ~0ull);
    return qmCollisionMask(component->GetCollideAs(), component->GetCollideWith());
}

bool qmBodiesMeet(const btCollisionObject* a, const btCollisionObject* b)
{
    if (!a || !b)
        return false;
    return qmGetCollisionMask(a).Meets(qmGetCollisionMask(b));
}

bool qmMaskMeetsProxy(const qmCollisionMask& mask, const btBroadphaseProxy* proxy)
{
    if (!proxy || !proxy->m_clientObject)
        return false;
    return mask.Meets(qmGetCollisionMask(static_cast<const btCollisionObject*>(proxy->m_clientObject)));
}

bool qmQueryFindsProxy(const qmCollisionMask& mask, const btBroadphaseProxy* proxy)
{
    if (!proxy || !proxy->m_clientObject)
        return false;
    const qmCollisionMask body = qmGetCollisionMask(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return (mask.GetCollideWith() & body.GetCollideAs()) != 0;
}

btOverlapFilterCallback* qmCreateOverlapFilter() { return QM_NEW(g_physicsHeap) qmMaskOverlapFilter; }

void qmRefreshFilter(btCollisionWorld* world, btCollisionObject* object)
{
    if (!world || !object)
        return;
    btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!proxy)
        return;
    btBroadphaseInterface* broadphase = world->getBroadphase();
    btDispatcher* dispatcher = world->getDispatcher();
    // Cleaning alone would keep the pairs (and a pair, once made, is not
    // filtered again): drop them with their contact caches. The tree
    // broadphase only looks for pairs of a proxy that moved, so make it look
    // again where it stands; the filter then decides with the new mask.
    broadphase->getOverlappingPairCache()->removeOverlappingPairsContainingProxy(proxy, dispatcher);
    if (btDbvtBroadphase* tree = dynamic_cast<btDbvtBroadphase*>(broadphase))
        tree->setAabbForceUpdate(proxy, proxy->m_aabbMin, proxy->m_aabbMax, dispatcher);
}
