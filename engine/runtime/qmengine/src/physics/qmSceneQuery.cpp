/*
 * Runs one-shot physics queries against a scene's Bullet world and records each hit into the
 * pending query of the qmEntityQuerier that asked. Sphere and box queries build a temporary shape
 * and run a contact test through OverlapCallback; ray queries run a ray test through RayCallback.
 * Both callbacks filter candidates by the query's collision mask and map hit objects back to their
 * components. Each Run call marks the step as queried, and EndStep, called once per step, turns
 * that mark into m_queried.
 */
#include "physics/qmSceneQuery.h"

#include <btBulletCollisionCommon.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cmath>

#include "base/qmAssert.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsComponent.h"
#include "physics/qmPhysicsFilter.h"
#include "physics/qmPhysicsScene.h"

namespace {

qmVec ToVec(const btVector3& v)
{
    return qmVec(v.x(), v.y(), v.z());
}

qmPhysicsComponent* ComponentOf(const btCollisionObject* object)
{
    // The user pointer is the component that SetBody stored on the body.
    return object ? static_cast<qmPhysicsComponent*>(object->getUserPointer()) : nullptr;
}

bool AllFinite(const f32* values, u32 count)
{
    // One NaN or infinity among the shape values rejects the whole query.
    for (u32 i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Appends a hit to the querier's pending query of that id. A query that is
// no longer pending is reported and nothing is recorded.
void RecordHit(qmEntityQuerier* querier, s32 id, s32 kind, const qmHitResult& hit)
{
    qmQueryRecord* pQuery = querier->FindQuery(id);
    QM_ASSERT_MSG(pQuery, "qmSceneQuery::RecordHit(ERROR) Query %d is not pending\n", id);
    if (!pQuery)
        return;
    // The kind is set only when Add accepted the hit.
    if (pQuery->results.Add(hit))
        pQuery->resultKind = kind;
}

// The contacts of one overlap query: pairs the query's mask lets through.
struct OverlapCallback : public btCollisionWorld::ContactResultCallback {
    OverlapCallback(qmEntityQuerier* querier, const qmQueryRecord& query, const btCollisionObject* shapeObject)
        : m_querier(querier), m_mask(query.mask), m_id(query.id), m_shapeObject(shapeObject)
    {
    }

    // Candidates the query's mask rejects never reach addSingleResult.
    bool needsCollision(btBroadphaseProxy* proxy) const override { return qmQueryFindsProxy(m_mask, proxy); }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override
    {
        // Bullet may report the query object on either side; this picks the side so hit.a is
        // always on the query shape and hit.b on the other object.
        const bool shapeFirst = wrap0->getCollisionObject() == m_shapeObject;
        const btCollisionObject* other = shapeFirst ? wrap1->getCollisionObject() : wrap0->getCollisionObject();
        qmHitResult hit;
        hit.component = ComponentOf(other);
        hit.distance = point.getDistance();
        hit.a = ToVec(shapeFirst ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
        hit.b = ToVec(shapeFirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA());
        hit.extra = static_cast<u32>(point.getLifeTime());
        RecordHit(m_querier, m_id, qmQueryRecord::kResult_Contact, hit);
        // The returned value does not stop the test, so every contact is recorded.
        return 0;
    }

    qmEntityQuerier* m_querier;
    qmCollisionMask m_mask;
    s32 m_id;
    const btCollisionObject* m_shapeObject;
};

// The hits of one ray: each hit closer than the closest so far is recorded,
// so the last record is the nearest.
struct RayCallback : public btCollisionWorld::ClosestRayResultCallback {
    RayCallback(qmEntityQuerier* querier, const qmQueryRecord& query, const btVector3& from, const btVector3& to)
        : btCollisionWorld::ClosestRayResultCallback(from, to), m_querier(querier), m_mask(query.mask), m_id(query.id)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override { return qmQueryFindsProxy(m_mask, proxy); }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // A hit farther than the closest so far is skipped, so results may hold several hits, each
        // nearer than the one before.
        if (result.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        const btVector3 point = m_rayFromWorld.lerp(m_rayToWorld, result.m_hitFraction);
        m_hitNormalWorld = normal;
        m_hitPointWorld = point;
        qmHitResult hit;
        hit.component = ComponentOf(m_collisionObject);
        // The fraction is scaled by the ray's length: a 10-unit ray hit at fraction 0.3 gives
        // distance 3.
        hit.distance = result.m_hitFraction * (m_rayToWorld - m_rayFromWorld).length();
        hit.a = ToVec(normal);
        hit.b = ToVec(point);
        hit.extra = 0;
        RecordHit(m_querier, m_id, qmQueryRecord::kResult_RayHit, hit);
        // Returning this fraction lets Bullet cull hits beyond it.
        return result.m_hitFraction;
    }

    qmEntityQuerier* m_querier;
    qmCollisionMask m_mask;
    s32 m_id;
};

}  // namespace

qmSceneQuery::qmSceneQuery(qmPhysicsScene* scene) : m_pScene(scene), m_queriedThisStep(0), m_queried(0) {}

namespace {

// Runs a contact test of a temporary object of shape at transform.
void RunOverlap(qmPhysicsScene* scene, qmEntityQuerier* querier, const qmQueryRecord& query, btCollisionShape& shape,
                const btTransform& transform)
{
    btDiscreteDynamicsWorld* world = scene ? scene->GetWorld() : nullptr;
    if (!world || !querier)
        return;
    // The object and shape live on the stack; contactTest completes before they go out of scope.
    btCollisionObject object;
    object.setCollisionShape(&shape);
    object.setWorldTransform(transform);
    OverlapCallback callback(querier, query, &object);
    world->contactTest(&object, callback);
}

}  // namespace

void qmSceneQuery::RunSphereQuery(qmEntityQuerier* querier, const qmQueryRecord& query)
{
    // Set before validation, so even a rejected query marks the step as queried.
    m_queriedThisStep = 1;
    const f32* s = query.shape;
    QM_ASSERT_MSG(AllFinite(s, 4), "qmSceneQuery::RunSphereQuery(ERROR) Query %d has a non-finite sphere\n", query.id);
    if (!AllFinite(s, 4))
        return;
    // s[0..2] is the centre and s[3] the radius; fabs lets a negative radius act as its magnitude.
    btSphereShape shape(std::fabs(s[3]));
    RunOverlap(m_pScene, querier, query, shape, btTransform(btQuaternion::getIdentity(), btVector3(s[0], s[1], s[2])));
}

void qmSceneQuery::RunBoxQuery(qmEntityQuerier* querier, const qmQueryRecord& query)
{
    m_queriedThisStep = 1;
    const f32* s = query.shape;
    QM_ASSERT_MSG(AllFinite(s, 6), "qmSceneQuery::RunBoxQuery(ERROR) Query %d has a non-finite box\n", query.id);
    if (!AllFinite(s, 6))
        return;
    const btVector3 min(s[0], s[1], s[2]);
    const btVector3 max(s[3], s[4], s[5]);
    // Half extents from the corners: min (0,0,0), max (2,4,6) give half extents (1,2,3) centred at
    // (1,2,3); absolute accepts swapped corners.
    btBoxShape shape(((max - min) * 0.5f).absolute());
    RunOverlap(m_pScene, querier, query, shape, btTransform(btQuaternion::getIdentity(), (min + max) * 0.5f));
}

void qmSceneQuery::RunOrientedBoxQuery(qmEntityQuerier* querier, const qmQueryRecord& query)
{
    m_queriedThisStep = 1;
    const f32* s = query.shape;
    QM_ASSERT_MSG(AllFinite(s, 15), "qmSceneQuery::RunOrientedBoxQuery(ERROR) Query %d has a non-finite box\n",
                  query.id);
    if (!AllFinite(s, 15))
        return;
    // s[0..2] is the centre, s[3..5] the half extents and s[6..14] the rotation matrix in row
    // order.
    btBoxShape shape(btVector3(s[3], s[4], s[5]).absolute());
    const btMatrix3x3 rotation(s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14]);
    RunOverlap(m_pScene, querier, query, shape, btTransform(rotation, btVector3(s[0], s[1], s[2])));
}

void qmSceneQuery::RunRayQuery(qmEntityQuerier* querier, const qmQueryRecord& query)
{
    m_queriedThisStep = 1;
    const f32* s = query.shape;
    QM_ASSERT_MSG(AllFinite(s, 7), "qmSceneQuery::RunRayQuery(ERROR) Query %d has a non-finite ray\n", query.id);
    btDiscreteDynamicsWorld* world = m_pScene ? m_pScene->GetWorld() : nullptr;
    if (!AllFinite(s, 7) || !world || !querier)
        return;
    const btVector3 from(s[0], s[1], s[2]);
    // End point is the start plus direction times length: from (0,0,0), direction (0,0,1), length
    // 5 reaches (0,0,5).
    const btVector3 to = from + btVector3(s[3], s[4], s[5]) * s[6];
    // A ray of no length hits nothing.
    if (from == to)
        return;
    RayCallback callback(querier, query, from, to);
    world->rayTest(from, to, callback);
}

void qmSceneQuery::EndStep()
{
    // Latches that at least one query ran during some step; m_queried is never cleared here.
    if (m_queriedThisStep) {
        m_queried = 1;
        m_queriedThisStep = 0;
    }
}
