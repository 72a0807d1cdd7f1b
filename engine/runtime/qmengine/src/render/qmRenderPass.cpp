/*
 * Holds a pass's render objects in an intrusive list and turns them into commands each frame. Cull
 * appends the visible objects and their sort keys to the frame-wide arrays in qmRenderPasses and
 * keeps a pointer to its slice. Pack later sorts that slice in place and packs each object, so
 * every pass's Cull must come before the Packs of the same frame. The sort key, camera, viewport
 * rectangle and name each fall back to a default when set to null.
 */
#include "render/qmRenderPass.h"

#include <cmath>

#include "base/qmAssert.h"
#include "render/private/qmViewportRounding.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPasses.h"

const f32 qmRenderPass::s_fullScreenRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

namespace {
struct SortEntry {
    f32 key;
    qmRenderObject* object;
};
// Two buffers the size of the shared arrays, which the merge passes alternate between; they are
// static so sorting never allocates, and one sort uses them at a time.
SortEntry s_sortBuffers[2][qmRenderPasses::kMaxActiveRenderObjects];

// Bottom-up merge sort of the reversed sequence: stable, so equal keys end
// up in reverse insertion order, in O(n log n) without allocating.
void SortVisible(qmRenderObject** objects, f32* keys, u32 count)
{
    // A pass's slice cannot be longer than the shared arrays, so the clamp only guards the
    // buffers' bounds.
    if (count > qmRenderPasses::kMaxActiveRenderObjects)
        count = qmRenderPasses::kMaxActiveRenderObjects;
    SortEntry* from = s_sortBuffers[0];
    SortEntry* to = s_sortBuffers[1];
    for (u32 i = 0; i < count; ++i)
        from[i] = {keys[count - 1 - i], objects[count - 1 - i]};
    // Runs of width 1, 2, 4 and so on are merged in pairs until one run covers all count entries.
    for (u32 width = 1; width < count; width *= 2) {
        for (u32 left = 0; left < count; left += 2 * width) {
            const u32 middle = left + width < count ? left + width : count;
            const u32 right = left + 2 * width < count ? left + 2 * width : count;
            u32 a = left, b = middle, out = left;
            while (a < middle && b < right)
                to[out++] = from[b].key < from[a].key ? from[b++] : from[a++];
            while (a < middle)
                to[out++] = from[a++];
            while (b < right)
                to[out++] = from[b++];
        }
        // After each pass the merged data is in to, so the buffers swap and from always holds the
        // latest result, also when count is 0 or 1 and no pass runs.
        SortEntry* swap = from;
        from = to;
        to = swap;
    }
    for (u32 i = 0; i < count; ++i) {
        keys[i] = from[i].key;
        objects[i] = from[i].object;
    }
}
}  // namespace

qmRenderPass::qmRenderPass(bool clear, u32 clearColour, bool resolve, s32 renderTarget0, s32 renderTarget1,
                           s32 renderTarget2, s32 renderTarget3, bool clearDepth, f32 clearDepthValue)
    : m_passListNode(this),
      m_sortKey(&DefaultSortKey),
      m_viewportRect(s_fullScreenRect),
      m_camera(&GetDefaultCamera()),
      m_clearColour(clearColour),
      m_clearDepthValue(clearDepthValue),
      m_clear(clear ? 1 : 0),
      m_clearDepth(clearDepth ? 1 : 0),
      m_resolve(resolve ? 1 : 0),
      m_resolveArgument(0),
      m_dynamicResolution(1),
      m_enabled(1),
      m_passFlags(0),
      m_name("<Render Pass>"),
      m_forwardingPass(nullptr),
      m_visibleObjects(nullptr),
      m_numVisible(0),
      m_sortKeys(nullptr)
{
    m_renderTargets[0] = renderTarget0;
    m_renderTargets[1] = renderTarget1;
    m_renderTargets[2] = renderTarget2;
    m_renderTargets[3] = renderTarget3;
}

qmRenderPass::~qmRenderPass()
{
    // Leaves the pass list only when linked; objects in m_objects and m_postProcesses are not
    // touched.
    if (m_passListNode.m_pList)
        m_passListNode.m_pList->Remove(&m_passListNode);
}

qmCamera& qmRenderPass::GetDefaultCamera()
{
    // A function-local static, so it is built on its first call, even from a static pass's
    // constructor.
    static qmCamera s_defaultCamera;
    return s_defaultCamera;
}

f32 qmRenderPass::DefaultSortKey(const qmRenderObject*)
{
    return 0.0f;
}

f32 qmRenderPass::SortKeyDepthA(const qmRenderObject* object)
{
    // m[11] is the z translation: a z translation of 10 and a half depth of 2 give 8.
    return object->GetWorldMatrix().m[11] - object->GetLocalBounds().m_halfExtents.z;
}

f32 qmRenderPass::SortKeyDepthB(const qmRenderObject* object)
{
    const f32* m = object->GetWorldMatrix().m;
    const qmBox& box = object->GetLocalBounds();
    // Example: m[11] = 10, m[10] = 1, box centre z 0 and half depth 2 give -(10 + 1 x 2) = -12.
    return -(m[11] + m[10] * (box.m_centre.z + box.m_halfExtents.z));
}

void qmRenderPass::AddRenderObject(qmRenderObject* renderObject)
{
    QM_ASSERT(renderObject);
    if (!renderObject)
        return;
    QM_ASSERT_TEXT(renderObject->m_listNode.m_list == nullptr, "renderObject->m_listNode.m_list == NULL");
    // Appended at the back, so Cull visits members, and an unsorted pass draws them, in the order
    // they were added.
    m_objects.PushBack(&renderObject->m_listNode);
}

void qmRenderPass::RemoveRenderObject(qmRenderObject* renderObject)
{
    if (renderObject)
        m_objects.Remove(&renderObject->m_listNode);
}

bool qmRenderPass::IsMember(const qmRenderObject* renderObject) const
{
    // Membership is read from the node's list pointer, so an object linked as one of this pass's
    // post processes is not a member.
    return renderObject && renderObject->m_listNode.m_list == &m_objects;
}

void qmRenderPass::AddPostProcess(qmRenderObject* postProcess)
{
    QM_ASSERT(postProcess);
    if (!postProcess)
        return;
    QM_ASSERT_TEXT(postProcess->m_listNode.m_list == nullptr, "postProcess->m_listNode.m_list == NULL");
    // Post processes use the same list node as members, so one object can be a member or a post
    // process, not both.
    m_postProcesses.PushBack(&postProcess->m_listNode);
}

void qmRenderPass::SetCamera(qmCamera* camera)
{
    m_camera = camera ? camera : &GetDefaultCamera();
}

void qmRenderPass::SetClear(bool enabled, u32 colour)
{
    m_clear = enabled ? 1 : 0;
    m_clearColour = colour;
}

void qmRenderPass::SetClearDepth(bool enabled, f32 value)
{
    m_clearDepth = enabled ? 1 : 0;
    m_clearDepthValue = value;
}

void qmRenderPass::SetSortKey(SortKeyFunc sortKey)
{
    m_sortKey = sortKey ? sortKey : &DefaultSortKey;
}

s32 qmRenderPass::GetRenderTargetId(u32 slot) const
{
    QM_ASSERT(slot < 4);
    // -1 is also the id GetRenderTargetSize treats as the back buffer.
    return slot < 4 ? m_renderTargets[slot] : -1;
}

void qmRenderPass::SetRenderTargetId(u32 slot, s32 id)
{
    QM_ASSERT(slot < 4);
    if (slot < 4)
        m_renderTargets[slot] = id;
}

void qmRenderPass::SetViewportRect(const f32* rect)
{
    // The pointer is stored, so the caller's four floats must stay alive for as long as the pass
    // uses them.
    m_viewportRect = rect ? rect : s_fullScreenRect;
}

void qmRenderPass::GetViewport(u16& x, u16& y, u16& width, u16& height, f32& minDepth, f32& maxDepth) const
{
    u32 w = 0, h = 0;
    qmRenderPasses::GetRenderTargetSize(m_renderTargets[0], w, h);
    const f32* r = m_viewportRect;
    // Example: the rectangle 0.25, 0, 0.75, 1 on 1280 x 720 gives x 320, y 0, width 640 and height
    // 720.
    x = qmRoundToU16(r[0] * static_cast<f32>(w));
    y = qmRoundToU16(r[1] * static_cast<f32>(h));
    width = qmRoundToU16((r[2] - r[0]) * static_cast<f32>(w));
    height = qmRoundToU16((r[3] - r[1]) * static_cast<f32>(h));
    minDepth = 0.0f;
    maxDepth = 1.0f;
}

void qmRenderPass::Cull()
{
    // The slice starts at the shared arrays' current end, so passes culled in list order fill
    // consecutive slices; a disabled pass gets an empty one.
    m_visibleObjects = qmRenderPasses::GetActiveObjectsEnd();
    m_sortKeys = qmRenderPasses::GetActiveKeysEnd();
    m_numVisible = 0;
    if (!m_enabled)
        return;
    for (qmRenderObjectListNode* node = m_objects.m_head; node; node = node->m_next) {
        qmRenderObject* object = node->m_owner;
        // Bounds are refreshed first because both the cull test and the sort key read them.
        object->UpdateBounds();
        if (object->TestFlags(qmRenderObject::kFlag_Cull))
            object->Cull(*m_camera);
        // An object that does not fit in the shared arrays is not counted and is not drawn this
        // frame.
        if (!object->TestFlags(qmRenderObject::kFlag_Culled) && qmRenderPasses::AddActiveObject(object, m_sortKey(object)))
            ++m_numVisible;
    }
}

void qmRenderPass::PackViewport(qmRenderCommandList& list)
{
    u32 w = 0, h = 0;
    qmRenderPasses::GetRenderTargetSize(m_renderTargets[0], w, h);
    f32 sx = 1.0f, sy = 1.0f;
    // Only width and height are scaled, so the origin stays where the full-size rectangle puts it:
    // at scale 0.5, the 640 x 720 rectangle at 320, 0 becomes 320 x 360 at 320, 0.
    if (m_dynamicResolution)
        qmRenderPasses::GetDynamicResolutionScales(sx, sy);
    const f32* r = m_viewportRect;
    list.SetViewport(qmRoundToU16(r[0] * static_cast<f32>(w)), qmRoundToU16(r[1] * static_cast<f32>(h)),
                     qmRoundToU16((r[2] - r[0]) * sx * static_cast<f32>(w)),
                     qmRoundToU16((r[3] - r[1]) * sy * static_cast<f32>(h)), 0.0f, 1.0f);
}

void qmRenderPass::Pack(qmRenderCommandList& list)
{
    if (!m_enabled)
        return;
    // The forwarding pass packs this pass's visible objects with this pass's camera, before this
    // pass does. This replaces what its own Cull collected, while its own targets, clear and
    // states still apply.
    if (m_forwardingPass && m_forwardingPass != this) {
        m_forwardingPass->m_visibleObjects = m_visibleObjects;
        m_forwardingPass->m_sortKeys = m_sortKeys;
        m_forwardingPass->m_numVisible = m_numVisible;
        m_forwardingPass->m_camera = m_camera;
        m_forwardingPass->Pack(list);
    }
    list.BeginMarker(m_name);
    list.SetRenderTargets(m_renderTargets);
    list.ApplyRenderTargets();
    PackViewport(list);
    if (m_clear) {
        // The depth clear happens only together with the colour clear, in one Clear call.
        if (m_clearDepth)
            list.Clear(m_clearColour, m_clearDepthValue, 0);
        else
            list.ClearColor(m_clearColour);
    }
    // The camera's matrices are refreshed before the objects read them in their own Pack.
    m_camera->UpdateViewProjection();
    // The pass's states go in before the objects, which can set their own states and, like the
    // vertices object, restore these afterwards.
    m_stateBlock.Apply(list);

    // Ascending keys; an object whose key equals an earlier one's goes in
    // front of it (the order an insertion sort with ">=" gives).
    if (m_sortKey != &DefaultSortKey && m_numVisible > 1)
        SortVisible(m_visibleObjects, m_sortKeys, m_numVisible);

    // Only passes with the wireframe flag, and only while qmRenderPasses reports wireframe on.
    const bool wireframe = (m_passFlags & kPassFlag_Wireframe) && qmRenderPasses::IsShowWireframe();
    if (wireframe)
        list.SetWireframe(1);
    for (u32 i = 0; i < m_numVisible; ++i)
        m_visibleObjects[i]->Pack(this, list);
    if (wireframe)
        list.SetWireframe(0);

    if (m_resolve) {
        list.ApplyRenderTargets();
        list.ResolveRenderTargets(m_resolveArgument);
    }
    if (m_postProcesses.m_count) {
        list.BeginMarker("Post Processes");
        // Post processes are neither culled nor sorted: each packs every frame, in list order,
        // after the resolve.
        for (qmRenderObjectListNode* node = m_postProcesses.m_head; node; node = node->m_next)
            node->m_owner->Pack(this, list);
        list.EndMarker();
    }
    list.EndMarker();
}
