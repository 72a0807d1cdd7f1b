// qmEntityQuerier: queues physics queries (sphere, box and oriented-box
// overlaps, rays) for its owner entity and holds the answers of the last
// physics step. Queries are never answered on the spot: at each step of its
// scene the querier hands its pending queries to the scene query, which
// collects hit records, and the answered queries stay readable until the
// following step. While its active byte is 0 it queues nothing (a killed
// entity's queriers are switched off); queued queries are still answered.
//
// Query records and result buckets come from two fixed pools shared by every
// querier (kQueryPoolSize and kResultPoolSize); nothing is allocated per
// query during play.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "containers/qmList.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"

class qmPhysicsComponent;
class qmSceneQuery;
struct qmBox;
struct qmOrientedBox;
struct qmSphere;

// One contact of an overlap query (kind 1) or one hit of a ray (kind 0).
struct qmHitResult {
    // Physics component of the object hit; null when it has none.
    qmPhysicsComponent* component = nullptr;
    // Overlap: separation, negative while penetrating. Ray: distance from the
    // start along the ray.
    f32 distance = 0.0f;
    // Overlap: contact point on the query shape. Ray: hit normal, world space.
    qmVec a;
    // Overlap: contact point on the object hit. Ray: hit point.
    qmVec b;
    // Overlap: persistence count of the contact point. Ray: 0.
    u32 extra = 0;
};

// The hits of one query: a chain of buckets taken from the shared result pool.
class HitResultList {
public:
    struct Bucket {
        qmHitResult hit;
        Bucket* pNext = nullptr;
    };

    HitResultList() : m_pHead(nullptr), m_pTail(nullptr), m_count(0) {}
    HitResultList(const HitResultList&) = delete;
    HitResultList& operator=(const HitResultList&) = delete;
    ~HitResultList() { Clear(); }

    // Appends a copy of hit; null (reported as "pBucket") when the result
    // pool is exhausted, and nothing is recorded.
    Bucket* Add(const qmHitResult& hit);
    // Returns every bucket to the pool.
    void Clear();

    const Bucket* GetHead() const { return m_pHead; }
    const Bucket* GetTail() const { return m_pTail; }
    u32 GetCount() const { return m_count; }

    static u32 GetPoolUsedCount();

private:
    Bucket* m_pHead;
    Bucket* m_pTail;
    u32 m_count;
};

// One queued query with its answers.
struct qmQueryRecord {
    enum Type : s32 {
        kType_Free = -1,
        kType_Sphere = 0,
        kType_Box = 1,
        kType_OrientedBox = 2,
        kType_Ray = 4,
    };
    enum ResultKind : s32 {
        kResult_None = -1,
        kResult_RayHit = 0,
        kResult_Contact = 1,
    };
    enum { kShapeFloats = 15 };

    s32 type = kType_Free;
    qmCollisionMask mask;
    // Given by the caller, returned untouched.
    u32 userValue = 0;
    u32 flags = 0;
    // Sphere: centre (3), radius. Box: minimum corner (3), maximum corner
    // (3). Oriented box: centre (3), half extents (3), rotation rows x, y, z
    // (3 each). Ray: start (3), direction (3), length.
    f32 shape[kShapeFloats] = {};
    HitResultList results;
    // Number of the query within its step, from 0.
    s32 id = -1;
    s32 resultKind = kResult_None;
    qmListNode<qmQueryRecord> node;

    qmQueryRecord() : node(this) {}
    qmQueryRecord(const qmQueryRecord&) = delete;
    qmQueryRecord& operator=(const qmQueryRecord&) = delete;

    s32 GetId() const { return id; }
    u32 GetUserValue() const { return userValue; }
    s32 GetResultKind() const { return resultKind; }
    const HitResultList& GetResults() const { return results; }
};

class qmEntityQuerier : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kQueryPoolSize = 512, kResultPoolSize = 512 };

    struct QueryState {
        qmList<qmQueryRecord> queries;
    };

    // A querier of no scene: it queues, but nothing runs its queries.
    qmEntityQuerier();
    explicit qmEntityQuerier(qmComponentContainer* owner);
    // Registers with the scene of sceneQuery (null: no scene).
    qmEntityQuerier(qmComponentContainer* owner, qmSceneQuery* sceneQuery);
    // Returns the queries and results of both states to their pools and
    // leaves the scene.
    ~qmEntityQuerier() override;

    // Each returns the new query's id (0 for the first query of a step), or
    // 0 with nothing queued while the querier is disabled or the query pool
    // is exhausted.
    u32 QuerySphere(const qmSphere& sphere, const qmCollisionMask& mask, u32 userValue);
    u32 QueryBox(const qmBox& box, const qmCollisionMask& mask);
    u32 QueryShape(const qmOrientedBox& box, const qmCollisionMask& mask);
    // A ray from start to start + direction x length. The two ignored
    // arguments are accepted for the callers.
    u32 QuerySweep(const qmVec& start, const qmVec& direction, f32 length, const qmCollisionMask& mask, u32 ignored0,
                   u32 ignored1, u32 userValue);

    // Writes the answered queries in queue order, at most capacity of them;
    // returns how many there are in all.
    u32 GetResultEntities(const qmQueryRecord** out, u32 capacity) const;
    u32 GetResultCount() const { return m_pAnsweredQueryState->queries.GetSize(); }
    // Some answered query has at least one result.
    bool AnyResultFlagged() const;
    // The pending query with that id, or null.
    qmQueryRecord* FindQuery(s32 id) const;
    u32 GetPendingCount() const { return m_pPendingQueryState->queries.GetSize(); }

    // Called by the scene step: runs the pending queries, releases the old
    // answers and makes the just-run queries the answered ones.
    void ProcessQueries();

    bool IsEnabled() const { return m_active != 0; }
    void SetEnabled(bool enabled) { m_active = enabled ? 1 : 0; }
    qmSceneQuery* GetSceneQuery() const { return m_pSceneQuery; }
    qmListNode<qmEntityQuerier>& GetSceneNode() { return m_sceneNode; }

    static u32 GetQueryPoolUsedCount();

private:
    u32 AddQuery(s32 type, const qmCollisionMask& mask, u32 userValue, const f32* shape, u32 shapeFloats);
    static void ReleaseQueries(QueryState& state);

    qmSceneQuery* m_pSceneQuery;

public:
    // The enabled flag (1 at construction).
    u8 m_active = 1;

private:
    QueryState m_states[2];
    QueryState* m_pPendingQueryState;
    QueryState* m_pAnsweredQueryState;
    u32 m_nNextQueryId;
    qmListNode<qmEntityQuerier> m_sceneNode;
};
