// qmPhysicsFilter: the 64-bit collision filter over Bullet, whose own filter
// fields are 32-bit. Bodies are registered with group and mask -1 and carry
// their masks in their physics component (the body's user pointer); the
// overlap filter installed on each scene's pair cache, and every contact,
// ray and sweep result callback (needsCollision), decide with these helpers.
#pragma once

#include "physics/qmCollisionMask.h"

class btBroadphaseProxy;
class btCollisionObject;
class btCollisionWorld;
class btOverlapFilterCallback;

// The masks of the body's physics component; a body without one (user
// pointer null) is all ones both ways, so the other side alone decides.
qmCollisionMask qmGetCollisionMask(const btCollisionObject* object);
// The two bodies meet under the filter rule (a null object meets nothing).
bool qmBodiesMeet(const btCollisionObject* a, const btCollisionObject* b);
// A sweep with the given mask meets the proxy's body (the rule both ways).
bool qmMaskMeetsProxy(const qmCollisionMask& mask, const btBroadphaseProxy* proxy);
// An overlap or ray query finds the proxy's body when the query's
// collide-with shares a bit with the body's collide-as. Queries look one way
// only: attacks carry no collide-as of their own, and defense volumes want
// nothing (collide-with 0), yet attacks must find them.
bool qmQueryFindsProxy(const qmCollisionMask& mask, const btBroadphaseProxy* proxy);
// A new overlap filter (Physics heap) applying the rule to broadphase pairs;
// the caller deletes it (QM_DELETE) after the world that uses it.
btOverlapFilterCallback* qmCreateOverlapFilter();
// Drops the pairs the body's broadphase entry holds and has the broadphase
// look for its pairs again, so that a changed mask is filtered anew on the
// next step; a body in no world is left alone.
void qmRefreshFilter(btCollisionWorld* world, btCollisionObject* object);
