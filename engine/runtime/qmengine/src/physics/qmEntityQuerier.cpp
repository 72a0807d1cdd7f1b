/*
 * Implements the hit lists and the double-buffered query queue of qmEntityQuerier. Query records
 * and hit buckets come from two function-local static pools. Each is built with placement new and
 * destroyed by an explicit destructor call before its slot goes back to the pool. The Query
 * methods pack a shape into floats and append a record to the pending state. ProcessQueries runs
 * every pending record through the scene query, frees the previous answers and swaps the two state
 * pointers, so the queries just run become the readable answers and the emptied state becomes the
 * new pending one.
 */
#include "physics/qmEntityQuerier.h"

#include <new>

#include "base/qmAssert.h"
#include "containers/qmObjectPool.h"
#include "math/qmBox.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmSceneQuery.h"

namespace {

// The slot size is the record size or the bucket size; the slot counts come from kQueryPoolSize
// and kResultPoolSize.
typedef qmStaticObjectPool<sizeof(qmQueryRecord), qmEntityQuerier::kQueryPoolSize> QueryPool;
typedef qmStaticObjectPool<sizeof(HitResultList::Bucket), qmEntityQuerier::kResultPoolSize> ResultPool;

// The two pools every querier shares, made on first use.
QueryPool& GetQueryPool()
{
    // A function-local static is built on the first call, so a querier created during static
    // initialisation still finds a constructed pool.
    static QueryPool s_pool;
    return s_pool;
}

ResultPool& GetResultPool()
{
    static ResultPool s_pool;
    return s_pool;
}

}  // namespace

// ---------------------------------------------------------------- HitResultList

HitResultList::Bucket* HitResultList::Add(const qmHitResult& hit)
{
    void* memory = GetResultPool().Alloc();
    // Placement new runs the Bucket initialisers on the raw pool slot. A failed Alloc gives null
    // and no construction.
    Bucket* pBucket = memory ? new (memory) Bucket() : nullptr;
    QM_ASSERT_MSG(pBucket, "HitResultList::Add(ERROR) Failed to allocate result bucket\n");
    if (!pBucket)
        return nullptr;
    pBucket->hit = hit;
    // Appending at the tail keeps hits in the order the scene query reports them.
    if (m_pTail)
        m_pTail->pNext = pBucket;
    else
        m_pHead = pBucket;
    m_pTail = pBucket;
    ++m_count;
    return pBucket;
}

void HitResultList::Clear()
{
    Bucket* pBucket = m_pHead;
    while (pBucket) {
        Bucket* pNext = pBucket->pNext;
        // This explicit destructor call pairs with the placement new in Add and runs before the
        // slot returns to the pool.
        pBucket->~Bucket();
        GetResultPool().Free(pBucket);
        pBucket = pNext;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_count = 0;
}

u32 HitResultList::GetPoolUsedCount()
{
    return GetResultPool().GetUsedCount();
}

// ---------------------------------------------------------------- qmEntityQuerier

qmEntityQuerier::qmEntityQuerier() : qmEntityQuerier(nullptr, nullptr) {}

qmEntityQuerier::qmEntityQuerier(qmComponentContainer* owner) : qmEntityQuerier(owner, nullptr) {}

qmEntityQuerier::qmEntityQuerier(qmComponentContainer* owner, qmSceneQuery* sceneQuery)
    : qmComponent(owner),
      m_pSceneQuery(sceneQuery),
      m_pPendingQueryState(&m_states[0]),
      m_pAnsweredQueryState(&m_states[1]),
      m_nNextQueryId(0),
      m_sceneNode(this)
{
    // Registration happens only when the scene query has a scene; otherwise the querier still
    // queues but is never stepped.
    if (m_pSceneQuery && m_pSceneQuery->GetScene())
        m_pSceneQuery->GetScene()->AddEntityQuerier(this);
}

qmEntityQuerier::~qmEntityQuerier()
{
    // Both states are released, pending and answered, so no record or bucket outlives the querier.
    ReleaseQueries(m_states[0]);
    ReleaseQueries(m_states[1]);
    // Leaving the scene happens only when the node is linked. Without a scene query or scene, the
    // querier unlinks itself from the list directly.
    if (qmList<qmEntityQuerier>* list = m_sceneNode.GetList()) {
        if (m_pSceneQuery && m_pSceneQuery->GetScene())
            m_pSceneQuery->GetScene()->RemoveEntityQuerier(this);
        else
            list->Remove(&m_sceneNode);
    }
}

void qmEntityQuerier::ReleaseQueries(QueryState& state)
{
    // Each record is unlinked before its destructor runs. The destructor destroys its
    // HitResultList, whose Clear returns every bucket to the result pool.
    while (qmListNode<qmQueryRecord>* node = state.queries.GetHead()) {
        qmQueryRecord* query = node->GetData();
        state.queries.Remove(node);
        query->~qmQueryRecord();
        GetQueryPool().Free(query);
    }
}

u32 qmEntityQuerier::AddQuery(s32 type, const qmCollisionMask& mask, u32 userValue, const f32* shape, u32 shapeFloats)
{
    // Ids restart at 0 exactly when the pending list is empty; this checks that the counter and
    // the list stay in step.
    QM_ASSERT_TEXT((m_nNextQueryId == 0) == (m_pPendingQueryState->queries.GetSize() == 0),
                   "(m_nNextQueryId == 0) == (m_pPendingQueryState->queries.GetSize() == 0)");
    void* memory = GetQueryPool().Alloc();
    qmQueryRecord* pQuery = memory ? new (memory) qmQueryRecord() : nullptr;
    QM_ASSERT_MSG(pQuery, "Failed to allocate query");
    if (!pQuery)
        return 0;
    pQuery->type = type;
    pQuery->mask = mask;
    pQuery->userValue = userValue;
    pQuery->flags = 0;
    // At most kShapeFloats (15) floats are copied; any further input is dropped.
    for (u32 i = 0; i < shapeFloats && i < qmQueryRecord::kShapeFloats; ++i)
        pQuery->shape[i] = shape[i];
    // The first query of a step gets id 0, the next 1, and so on. A return of 0 is also what a
    // disabled querier or a full pool gives.
    pQuery->id = static_cast<s32>(m_nNextQueryId++);
    pQuery->resultKind = qmQueryRecord::kResult_None;
    m_pPendingQueryState->queries.PushBack(&pQuery->node);
    return static_cast<u32>(pQuery->id);
}

u32 qmEntityQuerier::QuerySphere(const qmSphere& sphere, const qmCollisionMask& mask, u32 userValue)
{
    if (!IsEnabled())
        return 0;
    const f32 shape[4] = {sphere.m_centre.x, sphere.m_centre.y, sphere.m_centre.z, sphere.m_radius};
    return AddQuery(qmQueryRecord::kType_Sphere, mask, userValue, shape, 4);
}

u32 qmEntityQuerier::QueryBox(const qmBox& box, const qmCollisionMask& mask)
{
    if (!IsEnabled())
        return 0;
    // Stored as the minimum and maximum corners, not as a centre and half extents.
    const qmVec min = box.GetMin();
    const qmVec max = box.GetMax();
    const f32 shape[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    return AddQuery(qmQueryRecord::kType_Box, mask, 0, shape, 6);
}

u32 qmEntityQuerier::QueryShape(const qmOrientedBox& box, const qmCollisionMask& mask)
{
    if (!IsEnabled())
        return 0;
    f32 shape[15] = {box.m_centre.x, box.m_centre.y, box.m_centre.z,
                     box.m_halfExtents.x, box.m_halfExtents.y, box.m_halfExtents.z};
    // The rotation is copied row by row into floats 6 to 14. Entry (r,c) lands at 6 + 3r + c, so
    // row 1, column 2 goes to index 11.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            shape[6 + r * 3 + c] = box.m_rotation(r, c);
    return AddQuery(qmQueryRecord::kType_OrientedBox, mask, 0, shape, 15);
}

u32 qmEntityQuerier::QuerySweep(const qmVec& start, const qmVec& direction, f32 length, const qmCollisionMask& mask,
                                u32, u32, u32 userValue)
{
    if (!IsEnabled())
        return 0;
    // Seven floats: start, direction, length. The two unnamed arguments are not stored.
    const f32 shape[7] = {start.x, start.y, start.z, direction.x, direction.y, direction.z, length};
    return AddQuery(qmQueryRecord::kType_Ray, mask, userValue, shape, 7);
}

u32 qmEntityQuerier::GetResultEntities(const qmQueryRecord** out, u32 capacity) const
{
    u32 n = 0;
    // Every answered query is counted, even past capacity, so a null out or a zero capacity
    // returns the total for sizing a buffer.
    for (qmListNode<qmQueryRecord>* node = m_pAnsweredQueryState->queries.GetHead(); node; node = node->GetNext()) {
        if (out && n < capacity)
            out[n] = node->GetData();
        ++n;
    }
    return n;
}

bool qmEntityQuerier::AnyResultFlagged() const
{
    // Returns true at the first answered query with at least one hit; with no answered queries it
    // returns false.
    for (qmListNode<qmQueryRecord>* node = m_pAnsweredQueryState->queries.GetHead(); node; node = node->GetNext())
        if (node->GetData()->results.GetCount() > 0)
            return true;
    return false;
}

qmQueryRecord* qmEntityQuerier::FindQuery(s32 id) const
{
    // Only the pending queries are searched, so ids of already answered queries are not found
    // here.
    for (qmListNode<qmQueryRecord>* node = m_pPendingQueryState->queries.GetHead(); node; node = node->GetNext())
        if (node->GetData()->id == id)
            return node->GetData();
    return nullptr;
}

void qmEntityQuerier::ProcessQueries()
{
    // Runs in queue order. Without a scene query, records get no hits but still move to the
    // answered side below.
    for (qmListNode<qmQueryRecord>* node = m_pPendingQueryState->queries.GetHead(); node; node = node->GetNext()) {
        const qmQueryRecord& query = *node->GetData();
        switch (query.type) {
        case qmQueryRecord::kType_Sphere:
            if (m_pSceneQuery)
                m_pSceneQuery->RunSphereQuery(this, query);
            break;
        case qmQueryRecord::kType_Box:
            if (m_pSceneQuery)
                m_pSceneQuery->RunBoxQuery(this, query);
            break;
        case qmQueryRecord::kType_OrientedBox:
            if (m_pSceneQuery)
                m_pSceneQuery->RunOrientedBoxQuery(this, query);
            break;
        case qmQueryRecord::kType_Ray:
            if (m_pSceneQuery)
                m_pSceneQuery->RunRayQuery(this, query);
            break;
        default:
            QM_ASSERT_TEXT(false, "false", "qmEntityQuerier::ProcessQueries(ERROR) Unknown query type %d\n",
                           query.type);
            break;
        }
    }
    // The old answers are freed only after the new queries have run. The pointers then swap: the
    // list just run becomes the answered one, and the freed list becomes pending.
    ReleaseQueries(*m_pAnsweredQueryState);
    QueryState* answered = m_pPendingQueryState;
    m_pPendingQueryState = m_pAnsweredQueryState;
    m_pAnsweredQueryState = answered;
    QM_ASSERT_TEXT(m_pPendingQueryState->queries.GetSize() == 0, "m_pPendingQueryState->queries.GetSize() == 0");
    // Ids restart so the next step's first query again gets id 0, matching the empty pending list
    // the assert above checks.
    m_nNextQueryId = 0;
}

u32 qmEntityQuerier::GetQueryPoolUsedCount()
{
    return GetQueryPool().GetUsedCount();
}
