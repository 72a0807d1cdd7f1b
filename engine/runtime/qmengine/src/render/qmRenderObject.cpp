/*
 * Implements render objects, which are held in an intrusive doubly linked list, together with
 * their transform, bounds and frustum culling. Every setter that touches the world matrix or the
 * local box clears kFlag_BoundsValid, so UpdateBounds recomputes the world sphere lazily, only
 * after a change. Cull reads that sphere, so UpdateBounds must run first after any change.
 * s_numCulled counts every failed Cull across all cameras.
 */
#include "render/qmRenderObject.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "render/qmCamera.h"

u32 qmRenderObject::s_numCulled = 0;

qmRenderObjectList::~qmRenderObjectList()
{
    // Unlinks every node, so no object is left pointing at a destroyed list.
    while (m_head)
        Remove(m_head);
}

bool qmRenderObjectList::PushBack(qmRenderObjectListNode* node)
{
    // A node already in any list, this one or another, is refused.
    if (!node || node->m_list)
        return false;
    node->m_list = this;
    node->m_prev = m_tail;
    node->m_next = nullptr;
    if (m_tail)
        m_tail->m_next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    return true;
}

bool qmRenderObjectList::Remove(qmRenderObjectListNode* node)
{
    // A node that belongs to another list is refused, which keeps m_count and the head and tail
    // pointers consistent.
    if (!node || node->m_list != this)
        return false;
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_head = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_tail = node->m_prev;
    node->m_list = nullptr;
    node->m_prev = nullptr;
    node->m_next = nullptr;
    --m_count;
    return true;
}

qmRenderObject::qmRenderObject(u32 flags) : m_flags(flags), m_reserved(0)
{
    m_listNode.m_list = nullptr;
    m_listNode.m_owner = this;
    m_listNode.m_next = nullptr;
    m_listNode.m_prev = nullptr;
    m_localBounds.m_centre = qmVec(0.0f, 0.0f, 0.0f);
    // A zero local box gives a world sphere of radius 0 until SetLocalBounds is called.
    m_localBounds.m_halfExtents = qmVec(0.0f, 0.0f, 0.0f);
}

qmRenderObject::~qmRenderObject()
{
    if (m_listNode.m_list)
        m_listNode.m_list->Remove(&m_listNode);
}

void qmRenderObject::SetWorldMatrix(const qmMatrix44& matrix)
{
    m_worldMatrix = matrix;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetWorldMatrix(const f32* matrix)
{
    QM_ASSERT(matrix);
    if (matrix)
        std::memcpy(m_worldMatrix.m, matrix, sizeof(m_worldMatrix.m));
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetTransform(const qmQuaternion& rotation)
{
    qmQuaternion::ToMatrix(rotation, m_worldMatrix);
    // The translation entries are cleared, leaving a pure rotation.
    m_worldMatrix.m[3] = m_worldMatrix.m[7] = m_worldMatrix.m[11] = 0.0f;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetTransformScaled(const qmQuaternion& rotation, f32 sx, f32 sy, f32 sz, f32 px, f32 py,
                                        f32 pz)
{
    qmQuaternion::ToMatrix(rotation, m_worldMatrix);
    f32* m = m_worldMatrix.m;
    // Scales columns: sx multiplies the column used as the x axis. Example: an identity rotation
    // with sx = 2 makes m[0] = 2.
    m[0] *= sx, m[4] *= sx, m[8] *= sx;
    m[1] *= sy, m[5] *= sy, m[9] *= sy;
    m[2] *= sz, m[6] *= sz, m[10] *= sz;
    m[3] = px, m[7] = py, m[11] = pz;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetTransformFromFoundationStack()
{
    qmFoundationStack::GetTopMatrix(m_worldMatrix);
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetPosition(f32 x, f32 y, f32 z)
{
    m_worldMatrix.m[3] = x;
    m_worldMatrix.m[7] = y;
    m_worldMatrix.m[11] = z;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetDepth(f32 z)
{
    m_worldMatrix.m[11] = z;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetScale(f32 x, f32 y, f32 z)
{
    // Overwrites the diagonal, which replaces any rotation held in those entries.
    m_worldMatrix.m[0] = x;
    m_worldMatrix.m[5] = y;
    m_worldMatrix.m[10] = z;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::SetLocalBounds(const qmBox& box)
{
    m_localBounds = box;
    m_flags &= ~kFlag_BoundsValid;
}

void qmRenderObject::UpdateBounds()
{
    if (m_flags & kFlag_BoundsValid)
        return;
    const f32* m = m_worldMatrix.m;
    const qmVec& c = m_localBounds.m_centre;
    f32 w = m[12] * c.x + m[13] * c.y + m[14] * c.z + m[15];
    if (w == 0.0f)
        w = 1.0f;  // a degenerate projective row: keep the affine point
    // Example: a local centre of (1,0,0), an x scale of 2 and a translation of (5,0,0), with w =
    // 1, gives a world centre of (7,0,0).
    m_worldSphere.m_centre = qmVec((m[0] * c.x + m[1] * c.y + m[2] * c.z + m[3]) / w,
                                   (m[4] * c.x + m[5] * c.y + m[6] * c.z + m[7]) / w,
                                   (m[8] * c.x + m[9] * c.y + m[10] * c.z + m[11]) / w);
    f32 largest = 0.0f;
    for (u32 axis = 0; axis < 3; ++axis) {
        f32 lengthSquared = m[axis] * m[axis] + m[4 + axis] * m[4 + axis] + m[8 + axis] * m[8 + axis];
        if (lengthSquared > largest)
            largest = lengthSquared;
    }
    // The largest column length bounds any scaling, so the sphere covers the box. Example: half
    // extents of (1,1,1) have length √3; with a largest squared column of 4, the radius is 2√3 ≈
    // 3.46.
    m_worldSphere.m_radius = m_localBounds.m_halfExtents.Length() * std::sqrt(largest);
    m_flags |= kFlag_BoundsValid;
}

bool qmRenderObject::Cull(const qmCamera& camera)
{
    // The culled flag is cleared first, so a visible result never keeps the flag from an earlier
    // test.
    m_flags &= ~kFlag_Culled;
    if (camera.GetFrustum().TestSphere(m_worldSphere))
        return true;
    m_flags |= kFlag_Culled;
    ++s_numCulled;
    return false;
}
