/*
 * Builds one render object per mesh of a ready static mesh resource and links them through their
 * owner nodes. While visible, the objects stay in the two passes. Update (unless frozen)
 * accumulates the texture scroll, places every object from one composed matrix and applies a
 * pending show or hide. m_inPasses records whether the objects are in the passes, so adding and
 * removing happen only when that changes. The setters pass a value on to every object.
 */
#include "render/qmStaticMesh.h"

#include "base/qmAssert.h"
#include "math/qmFoundationStack.h"
#include "math/qmMatrix44.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/private/qmMeshObjectAppearance.h"
#include "render/qmRenderPass.h"

namespace {

// Each list node's owner is the render object that holds it, so the cast recovers that object.
qmRenderObjectGAnimMesh* StaticMeshObjectOf(qmRenderObjectListNode* node)
{
    return static_cast<qmRenderObjectGAnimMesh*>(node->m_owner);
}

}  // namespace

qmStaticMesh::qmStaticMesh(const char* name, qmRenderPass* opaque, qmRenderPass* translucent, bool async)
    : m_scale(1.0f, 1.0f, 1.0f),
      m_staticMesh(nullptr),
      m_opaquePass(opaque),
      m_translucentPass(translucent),
      m_alpha(1.0f),
      m_frozen(0),
      m_visible(1),
      m_inPasses(1)
{
    // A model that cannot be loaded has been reported by the mesh manager.
    m_staticMesh = qmMeshManager::GetStaticMesh(name, async);
    if (!m_staticMesh)
        return;
    QM_ASSERT_TEXT(m_staticMesh->IsReady(), "m_staticMesh->IsReady()",
                   "qmStaticMesh::qmStaticMesh(ERROR) : model %s is not loaded yet", name ? name : "");
    // In builds without the assert, an unready model leaves the component with no render objects.
    if (!m_staticMesh->IsReady())
        return;
    for (u32 index = 0; index < m_staticMesh->GetNumMeshes(); ++index) {
        qmRenderObjectGAnimMesh* object = qmRenderObjectGAnimMesh::CreateForStaticMesh(m_staticMesh, index);
        // A mesh without a render object is skipped, so object indices can differ from mesh
        // indices.
        if (!object)
            continue;
        m_renderObjects.PushBack(&object->m_ownerNode);
        object->AddToPasses(m_opaquePass, m_translucentPass);
        object->UpdateStaticBounds();
    }
}

qmStaticMesh::~qmStaticMesh()
{
    // The head changes on each pass because the object is unlinked before it is destroyed.
    while (m_renderObjects.m_head) {
        qmRenderObjectGAnimMesh* object = StaticMeshObjectOf(m_renderObjects.m_head);
        object->RemoveFromPasses(m_opaquePass, m_translucentPass);
        m_renderObjects.Remove(&object->m_ownerNode);
        qmRenderObjectGAnimMesh::Destroy(object);
    }
    qmMeshManager::Release(m_staticMesh);
}

void qmStaticMesh::Update(f32 seconds)
{
    // Frozen skips the scroll, the placement and any pending show or hide.
    if (m_frozen)
        return;
    // The offset grows without wrapping: a velocity of (0.5, 0, 0) over 0.1 s adds 0.05 to x.
    m_scrollOffset = m_scrollOffset + m_scrollVelocity * seconds;
    qmMatrix44 world;
    qmFoundationStack::ComposeMatrix(m_position, m_rotation, m_scale, world);
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next) {
        qmRenderObjectGAnimMesh* object = StaticMeshObjectOf(node);
        object->SetWorldMatrixAll(world);
        object->CountUpdate();
        object->m_texCoordOffset[0] = m_scrollOffset.x;
        object->m_texCoordOffset[1] = m_scrollOffset.y;
        object->m_texCoordOffset[2] = m_scrollOffset.z;
    }
    // A shown component rejoins the passes here; a hidden one that is still in them leaves.
    if (m_visible && !m_inPasses)
        AddObjectsToPasses();
    else if (!m_visible && m_inPasses)
        RemoveObjectsFromPasses();
}

void qmStaticMesh::AddObjectsToPasses()
{
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        StaticMeshObjectOf(node)->AddToPasses(m_opaquePass, m_translucentPass);
    m_inPasses = 1;
}

void qmStaticMesh::RemoveObjectsFromPasses()
{
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        StaticMeshObjectOf(node)->RemoveFromPasses(m_opaquePass, m_translucentPass);
    m_inPasses = 0;
}

void qmStaticMesh::SetVisible(bool visible)
{
    const u8 flag = visible ? 1 : 0;
    // Repeating the current state does nothing.
    if (flag == m_visible)
        return;
    m_visible = flag;
    // Showing is left to Update, which adds the objects back.
    if (!visible && m_inPasses)
        RemoveObjectsFromPasses();
}

void qmStaticMesh::SetRenderPasses(qmRenderPass* opaque, qmRenderPass* translucent)
{
    if (m_inPasses)
        RemoveObjectsFromPasses();
    m_opaquePass = opaque;
    m_translucentPass = translucent;
    // The new passes are filled at once when visible, without waiting for Update.
    if (m_visible)
        AddObjectsToPasses();
}

void qmStaticMesh::RemoveFromPasses()
{
    if (m_inPasses)
        RemoveObjectsFromPasses();
}

qmRenderObjectGAnimMesh* qmStaticMesh::GetRenderObject(u32 index) const
{
    qmRenderObjectListNode* node = m_renderObjects.m_head;
    // Walks from the head, so the cost grows with index; an index past the list gives null.
    for (u32 i = 0; node && i < index; ++i)
        node = node->m_next;
    return node ? StaticMeshObjectOf(node) : nullptr;
}

void qmStaticMesh::SetAlpha(f32 alpha)
{
    // Clamped to 0..1 before it reaches the objects: 1.5 becomes 1 and -0.2 becomes 0.
    m_alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        StaticMeshObjectOf(node)->SetAlpha(m_alpha);
}

void qmStaticMesh::SetLightMask(u32 mask)
{
    qmMeshObjectAppearance::SetLightMask(m_renderObjects, mask);
}

void qmStaticMesh::SetLightTint(f32 r, f32 g, f32 b, f32 a)
{
    qmMeshObjectAppearance::SetLightTint(m_renderObjects, r, g, b, a);
}

void qmStaticMesh::SetDofMultiplier(f32 multiplier)
{
    qmMeshObjectAppearance::SetDofMultiplier(m_renderObjects, multiplier);
}

void qmStaticMesh::SetShadingIndex(u8 index)
{
    qmMeshObjectAppearance::SetShadingIndex(m_renderObjects, index);
}

void qmStaticMesh::SetShadingValue(f32 value)
{
    qmMeshObjectAppearance::SetShadingValue(m_renderObjects, value);
}

void qmStaticMesh::SetDrawFlags(u32 bits, bool on)
{
    qmMeshObjectAppearance::SetDrawFlags(m_renderObjects, bits, on);
}

void qmStaticMesh::SetScrollEnabled(bool enabled)
{
    // Only the switch changes; Update keeps writing the offset either way.
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        StaticMeshObjectOf(node)->m_texCoordOffsetOn = enabled ? 1 : 0;
}

void qmStaticMesh::SetScrollVelocity(f32 x, f32 y, f32 z)
{
    // The accumulated offset is kept, so a new velocity continues from where the scroll stands.
    m_scrollVelocity = qmVec(x, y, z);
}

// ---------------------------------------------------------------- qmActivatableComponent

qmActivatableComponent::qmActivatableComponent(qmComponentContainer* owner)
    : qmComponent(owner), m_done(0), m_active(1), m_updated(0)
{
}

void qmActivatableComponent::Update(f32)
{
    // Done is set only by an Update that runs while active, and it stays set afterwards.
    if (m_active)
        m_done = 1;
    m_updated = 1;
}

void qmActivatableComponent::SetActive(bool active)
{
    m_active = active ? 1 : 0;
    // Clearing updated lets WasUpdated tell whether Update has run since the last change of
    // activity.
    m_updated = 0;
}
