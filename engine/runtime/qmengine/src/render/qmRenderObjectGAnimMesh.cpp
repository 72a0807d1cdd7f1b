// The Granny mesh render object: creation in one block (object, bone
// matrices, per-batch texture overrides, batch objects), pass membership by
// batch, and the packing of one batch (shader variant, constants, textures,
// the depth-only pre-draw of partly transparent objects).
#include "render/qmRenderObjectGAnimMesh.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9Types.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmColor.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderStateBlock.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

// Builds one render object for a shared animated or static mesh resource, with its bone matrices,
// per-batch texture overrides and one child render object per batch placed in the same aligned
// allocation. Batches can join passes on their own, the opaque or the translucent pass as their
// first diffuse texture decides, and each child forwards Pack to the owner's PackBatch; the owner
// draws all batches itself only while m_batchesInPasses is 0. PackBatch picks a shader variant
// from the vertex format and the object's settings, sets matrices, constants and textures, draws,
// and restores the pass's states. The static fog and debug-view settings below apply to every
// instance at once.
bool qmRenderObjectGAnimMesh::s_depthFog = false;
f32 qmRenderObjectGAnimMesh::s_fogNear = 0.0f;
f32 qmRenderObjectGAnimMesh::s_fogFar = 0.0f;
u32 qmRenderObjectGAnimMesh::s_fogColour = 0;
bool qmRenderObjectGAnimMesh::s_showMipLevels = false;
bool qmRenderObjectGAnimMesh::s_showShading = false;

namespace {

// Alignment of the whole block and of the override and batch sections inside it; AlignUp needs it
// to be a power of two.
constexpr u32 kBlockAlignment = 16;

u32 AlignUp(u32 value, u32 alignment)
{
    // Rounds up to a multiple of a power-of-two alignment: 20 with 16 gives (20 + 15) & ~15 = 32,
    // and 32 stays 32.
    return (value + alignment - 1) & ~(alignment - 1);
}

u32 FeatureBit(bool on, u32 bit)
{
    // Sets the given bit of a variant mask only when the feature is on: bit 4 on gives 16, off
    // gives 0.
    return on ? (1u << bit) : 0u;
}

bool IsTangentFormat(u32 id)
{
    // The vertex ids listed here are the formats treated as carrying tangent frames;
    // HasTangentFrames, and through it the shader selector and the normal and specular sampler
    // bindings, follow this list.
    return id == 10 || id == 11 || id == 19 || id == 21 || id == 23 || id == 25;
}

}  // namespace

// ---------------------------------------------------------------- batch objects

qmRenderObjectGAnimMeshBatch::qmRenderObjectGAnimMeshBatch(qmRenderObjectGAnimMesh* owner, u32 index)
    : qmRenderObject(0), m_owner(owner), m_index(index)
{
}

// Everything drawn comes from the owner's state, including the owner's world matrix; the batch
// contributes only its pass membership and the bounds and world matrix that SetBounds,
// UpdateStaticBounds and SetWorldMatrixAll give it.
void qmRenderObjectGAnimMeshBatch::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    m_owner->PackBatch(pass, list, m_index);
}

// ---------------------------------------------------------------- creation

qmRenderObjectGAnimMesh::qmRenderObjectGAnimMesh(u32 numBones, u32 numBatches, f32* bones, qmTexture** overrides,
                                                 qmRenderObjectGAnimMeshBatch* batches)
    : qmRenderObject(0),
      m_animMesh(nullptr),
      m_animMeshRecord(nullptr),
      m_staticMesh(nullptr),
      m_staticIndex(0),
      m_cullMode(D3DCULL_CCW),
      m_mirror(0),
      m_updateCount(0),
      m_numBones(numBones),
      m_boneMatrices(bones),
      m_lightReceiver(this),
      m_rimColour(0),
      m_primaryColour(0),
      m_secondaryColour(0xFFFFFFFFu),
      m_deform(0),
      m_deformShared(0.0f),
      m_texCoordOffsetOn(0),
      m_dofMultiplier(1.0f),
      m_shadingIndex(1),
      m_drawFlags(0),
      m_shadingValue(20.0f),
      m_viewZOffset(0.0f),
      m_viewZOffsetMode(0),
      m_batchTextures(overrides),
      m_projectedOverride(nullptr),
      m_batchesInPasses(0),
      m_numBatches(numBatches),
      m_batches(batches),
      m_noPrepassScale(0)
{
    // The owner node starts outside any list; the destructor removes it only when m_list is set.
    m_ownerNode.m_list = nullptr;
    m_ownerNode.m_owner = this;
    m_ownerNode.m_next = nullptr;
    m_ownerNode.m_prev = nullptr;
    for (u32 i = 0; i < 3; ++i)
        m_deformA[i] = m_deformB[i] = m_texCoordOffset[i] = 0.0f;
    // Each bone starts as the identity: of the 16 elements only 0, 5, 10 and 15 satisfy e % 5 ==
    // 0, which is the diagonal.
    for (u32 i = 0; i < numBones; ++i) {
        f32* m = bones + 16 * i;
        for (u32 e = 0; e < 16; ++e)
            m[e] = (e % 5 == 0) ? 1.0f : 0.0f;
    }
    // The override and batch memory comes raw from Allocate, so overrides are cleared here and the
    // batches constructed in place; their destructors must be run by hand.
    for (u32 i = 0; i < numBatches; ++i) {
        overrides[i] = nullptr;
        new (&batches[i]) qmRenderObjectGAnimMeshBatch(this, i);
    }
    // A default box reaching from y 0 to y 50 and 30 by 35 on the other axes, kept until SetBounds
    // or UpdateStaticBounds replace it.
    qmBox box;
    box.m_centre = qmVec(0.0f, 25.0f, 0.0f);
    box.m_halfExtents = qmVec(30.0f, 25.0f, 35.0f);
    SetLocalBounds(box);
}

qmRenderObjectGAnimMesh::~qmRenderObjectGAnimMesh()
{
    // The batches were built with placement new inside the block, so their destructors run
    // explicitly; nothing here frees memory, which Destroy does.
    for (u32 i = 0; i < m_numBatches; ++i)
        m_batches[i].~qmRenderObjectGAnimMeshBatch();
    if (m_ownerNode.m_list)
        m_ownerNode.m_list->Remove(&m_ownerNode);
    if (m_lightReceiver.IsRegistered())
        m_lightReceiver.Unregister();
    // Gives back the references taken by AddRef in the Create functions; only one of the two
    // meshes is set on any object.
    qmMeshManager::Release(m_animMesh);
    qmMeshManager::Release(m_staticMesh);
}

qmRenderObjectGAnimMesh* qmRenderObjectGAnimMesh::Allocate(u32 numBones, u32 numBatches)
{
    // Block layout: object, bones, overrides, batches. Each bone is 16 floats (64 bytes), so the
    // bone section keeps 16-byte alignment without rounding, while the override section is rounded
    // up: five 8-byte pointers take 40 bytes, padded to 48, so the batch objects start aligned.
    const u32 objectBytes = AlignUp(sizeof(qmRenderObjectGAnimMesh), kBlockAlignment);
    const u32 boneBytes = numBones * 16 * sizeof(f32);
    const u32 overrideBytes = AlignUp(numBatches * sizeof(qmTexture*), kBlockAlignment);
    const u32 batchBytes = numBatches * sizeof(qmRenderObjectGAnimMeshBatch);
    u8* block = static_cast<u8*>(
        QM_ALLOC_ALIGNED(g_engineHeap, objectBytes + boneBytes + overrideBytes + batchBytes, kBlockAlignment));
    if (!block)
        return nullptr;
    qmHeap::SetAllocName(block, "qmRenderObjectGAnimMesh");
    // With no bones the pointer is null, which the bone upload and rigid bone path check before
    // reading.
    f32* bones = numBones ? reinterpret_cast<f32*>(block + objectBytes) : nullptr;
    qmTexture** overrides = reinterpret_cast<qmTexture**>(block + objectBytes + boneBytes);
    auto* batches = reinterpret_cast<qmRenderObjectGAnimMeshBatch*>(block + objectBytes + boneBytes + overrideBytes);
    // The object is built at the very start of the block, so its address is the block's address;
    // Destroy frees the whole block through it.
    return new (block) qmRenderObjectGAnimMesh(numBones, numBatches, bones, overrides, batches);
}

qmRenderObjectGAnimMesh* qmRenderObjectGAnimMesh::CreateForAnimMesh(qmMeshManager::AnimMesh* resource,
                                                                    const qmMeshManager::AnimMesh::Mesh* mesh,
                                                                    u32 numBones)
{
    // The checks repeat the asserts so builds without asserts still return null instead of
    // building an object with no mesh or no batches.
    QM_ASSERT(resource && mesh);
    if (!resource || !mesh)
        return nullptr;
    QM_ASSERT(mesh->GetNumBatches() > 0);
    if (mesh->GetNumBatches() == 0)
        return nullptr;
    // The composite build writes every bone of the binding; only the first
    // kMaxBones reach the shader's registers.
    QM_ASSERT_TEXT(mesh->m_rigid || numBones <= kMaxBones, "m_numBones <= 51",
                   "qmRenderObjectGAnimMesh::CreateForAnimMesh(ERROR) : a skinned mesh binds %u bones, "
                   "only the first %u are drawn",
                   numBones, kMaxBones);
    // Storage is made for every bone of the binding even above kMaxBones; PackBatch uploads at
    // most kMaxBones of them.
    qmRenderObjectGAnimMesh* object = Allocate(numBones, mesh->GetNumBatches());
    if (!object)
        return nullptr;
    // The reference is taken only after allocation succeeds, so a null return holds no reference
    // to give back.
    qmMeshManager::AddRef(resource);
    object->m_animMesh = resource;
    object->m_animMeshRecord = mesh;
    return object;
}

qmRenderObjectGAnimMesh* qmRenderObjectGAnimMesh::CreateForStaticMesh(qmMeshManager::StaticMesh* resource, u32 index)
{
    QM_ASSERT(resource);
    if (!resource)
        return nullptr;
    // Only asserted; an out-of-range index is then left to GetMesh, and a null mesh returns null
    // below.
    QM_ASSERT_TEXT(index < resource->GetNumMeshes(), "index < m_numMeshes");
    const qmMeshManager::StaticMesh::Mesh* mesh = resource->GetMesh(index);
    if (!mesh)
        return nullptr;
    QM_ASSERT(mesh->GetNumBatches() > 0);
    if (mesh->GetNumBatches() == 0)
        return nullptr;
    // Static meshes get no bone storage, so m_boneMatrices is null and m_numBones 0 for them.
    qmRenderObjectGAnimMesh* object = Allocate(0, mesh->GetNumBatches());
    if (!object)
        return nullptr;
    qmMeshManager::AddRef(resource);
    object->m_staticMesh = resource;
    object->m_staticIndex = index;
    return object;
}

// Must be used instead of delete: the object was placement-built in a raw aligned block, so the
// destructor is called by hand and the block, batches and bones included, freed as one.
void qmRenderObjectGAnimMesh::Destroy(qmRenderObjectGAnimMesh* object)
{
    if (!object)
        return;
    object->~qmRenderObjectGAnimMesh();
    QM_FREE(object);
}

// ---------------------------------------------------------------- mesh data

const qmMeshBatch* qmRenderObjectGAnimMesh::GetBatches() const
{
    // An animated record wins over a static mesh; the static mesh's entry is looked up again by
    // its stored index on every call.
    if (m_animMeshRecord)
        return m_animMeshRecord->GetBatches();
    const qmMeshManager::StaticMesh::Mesh* mesh = m_staticMesh ? m_staticMesh->GetMesh(m_staticIndex) : nullptr;
    return mesh ? mesh->GetBatches() : nullptr;
}

const qmMeshBatch* qmRenderObjectGAnimMesh::GetBatch(u32 i) const
{
    const qmMeshBatch* batches = GetBatches();
    // Indices are checked against the batch count fixed at creation, not against the record's own
    // count.
    return batches && i < m_numBatches ? batches + i : nullptr;
}

u32 qmRenderObjectGAnimMesh::GetBatchCount() const
{
    return m_numBatches;
}

qmVertexBufferBase* qmRenderObjectGAnimMesh::GetVertexBuffer() const
{
    if (m_animMeshRecord)
        return m_animMeshRecord->m_vertexBuffer;
    const qmMeshManager::StaticMesh::Mesh* mesh = m_staticMesh ? m_staticMesh->GetMesh(m_staticIndex) : nullptr;
    return mesh ? mesh->m_vertexBuffer : nullptr;
}

qmIndexBuffer* qmRenderObjectGAnimMesh::GetIndexBuffer() const
{
    if (m_animMeshRecord)
        return m_animMeshRecord->m_indexBuffer;
    const qmMeshManager::StaticMesh::Mesh* mesh = m_staticMesh ? m_staticMesh->GetMesh(m_staticIndex) : nullptr;
    return mesh ? mesh->m_indexBuffer : nullptr;
}

bool qmRenderObjectGAnimMesh::IsRigid() const
{
    // Static meshes are always rigid; animated ones follow their record's flag.
    return m_animMeshRecord ? m_animMeshRecord->m_rigid != 0 : true;
}

bool qmRenderObjectGAnimMesh::HasTangentFrames() const
{
    const qmVertexBufferBase* buffer = GetVertexBuffer();
    return buffer && IsTangentFormat(buffer->GetVertexId());
}

bool qmRenderObjectGAnimMesh::HasVertexColour() const
{
    const qmVertexBufferBase* buffer = GetVertexBuffer();
    if (!buffer)
        return false;
    const u32 id = buffer->GetVertexId();
    // This id list shares 11 and 25 with IsTangentFormat, so a vertex buffer can count both as
    // tangent and as coloured.
    return id == 9 || id == 11 || id == 24 || id == 25;
}

qmTexture* qmRenderObjectGAnimMesh::GetOverlayTexture() const
{
    if (m_animMesh)
        return m_animMesh->GetOverlayTexture();
    return m_staticMesh ? m_staticMesh->GetOverlayTexture() : nullptr;
}

// ---------------------------------------------------------------- passes and placement

bool qmRenderObjectGAnimMesh::IsBatchTranslucent(u32 batch) const
{
    // A batch is translucent only when its first layer has a diffuse texture that is not DXT1; no
    // batch, no layers or no diffuse all count as opaque.
    const qmMeshBatch* b = GetBatch(batch);
    const qmTexture* diffuse = b && b->m_materialCount > 0 ? b->m_materials[0].m_diffuse : nullptr;
    return diffuse && diffuse->GetPixelFormat() != QM_DXT1;
}

void qmRenderObjectGAnimMesh::AddToPasses(qmRenderPass* opaque, qmRenderPass* translucent)
{
    // A batch already in a list is skipped, so calling this twice adds nothing twice; a null pass
    // leaves the batches it would take outside any pass.
    for (u32 i = 0; i < m_numBatches; ++i) {
        qmRenderPass* pass = IsBatchTranslucent(i) ? translucent : opaque;
        if (pass && !m_batches[i].m_listNode.m_list)
            pass->AddRenderObject(&m_batches[i]);
    }
    // The owner joins only the opaque pass; with the flag set below its own Pack draws nothing, so
    // the batches draw through their own objects.
    if (opaque && !m_listNode.m_list)
        opaque->AddRenderObject(this);
    m_batchesInPasses = 1;
}

void qmRenderObjectGAnimMesh::RemoveFromPasses(qmRenderPass* opaque, qmRenderPass* translucent)
{
    // Each batch is looked for in the pass its texture picks now, so this finds it only when the
    // first diffuse texture's format has not changed since AddToPasses.
    for (u32 i = 0; i < m_numBatches; ++i) {
        qmRenderPass* pass = IsBatchTranslucent(i) ? translucent : opaque;
        if (pass && pass->IsMember(&m_batches[i]))
            pass->RemoveRenderObject(&m_batches[i]);
    }
    if (opaque && opaque->IsMember(this))
        opaque->RemoveRenderObject(this);
    // While the object itself still sits in a pass, some batches may too:
    // packing every batch through the object then would draw them twice.
    m_batchesInPasses = m_listNode.m_list ? 1 : 0;
}

void qmRenderObjectGAnimMesh::SetBounds(const qmVec& min, const qmVec& max)
{
    qmBox box;
    // From min (-1, 0, -2) and max (3, 4, 2) the box has centre (1, 2, 0) and half extents (2, 2,
    // 2); the owner and every batch get the same box with culling on.
    box.m_centre = (min + max) * 0.5f;
    box.m_halfExtents = (max - min) * 0.5f;
    SetLocalBounds(box);
    m_flags |= kFlag_Cull;
    for (u32 i = 0; i < m_numBatches; ++i) {
        m_batches[i].SetLocalBounds(box);
        m_batches[i].SetFlags(kFlag_Cull, true);
    }
}

void qmRenderObjectGAnimMesh::UpdateStaticBounds()
{
    // Only for objects made from a static mesh; without one the bounds are left unchanged.
    QM_ASSERT(m_staticMesh);
    const qmMeshManager::StaticMesh::Mesh* mesh = m_staticMesh ? m_staticMesh->GetMesh(m_staticIndex) : nullptr;
    if (!mesh)
        return;
    qmVec lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < m_numBatches; ++i) {
        // Zero-filled first, so a batch whose bounds are not read, or read as all zero, falls to
        // the mesh box below; a real zero-size box at the origin is treated the same way.
        f32 min[3] = {}, max[3] = {};
        if (mesh->m_batchBoundData)
            mesh->GetBatchBounds(i, min, max);
        // A batch without bounds of its own takes the mesh's box.
        if (min[0] == 0.0f && min[1] == 0.0f && min[2] == 0.0f && max[0] == 0.0f && max[1] == 0.0f &&
            max[2] == 0.0f)
            for (u32 a = 0; a < 3; ++a) {
                // The mesh stores a centre and a full size: centre 0 and size 10 give -5 to 5 on
                // that axis.
                min[a] = mesh->m_centre[a] - mesh->m_size[a] * 0.5f;
                max[a] = mesh->m_centre[a] + mesh->m_size[a] * 0.5f;
            }
        qmBox box;
        box.m_centre = qmVec((min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f);
        box.m_halfExtents = qmVec((max[0] - min[0]) * 0.5f, (max[1] - min[1]) * 0.5f, (max[2] - min[2]) * 0.5f);
        m_batches[i].SetLocalBounds(box);
        m_batches[i].SetFlags(kFlag_Cull, true);
        const qmVec bmin(min[0], min[1], min[2]), bmax(max[0], max[1], max[2]);
        // The first batch seeds the union; starting from the zero vectors instead would always
        // pull the origin into the owner's box.
        if (i == 0) {
            lo = bmin;
            hi = bmax;
        } else {
            lo = qmVec(std::fmin(lo.x, bmin.x), std::fmin(lo.y, bmin.y), std::fmin(lo.z, bmin.z));
            hi = qmVec(std::fmax(hi.x, bmax.x), std::fmax(hi.y, bmax.y), std::fmax(hi.z, bmax.z));
        }
    }
    qmBox box;
    box.m_centre = (lo + hi) * 0.5f;
    box.m_halfExtents = (hi - lo) * 0.5f;
    SetLocalBounds(box);
    m_flags |= kFlag_Cull;
}

void qmRenderObjectGAnimMesh::SetWorldMatrixAll(const qmMatrix44& matrix)
{
    // The owner's matrix is the one PackBatch draws with; the batches get the same matrix so their
    // own placement matches what is drawn.
    SetWorldMatrix(matrix);
    for (u32 i = 0; i < m_numBatches; ++i)
        m_batches[i].SetWorldMatrix(matrix);
}

qmTexture* qmRenderObjectGAnimMesh::SetBatchTexture(qmTexture* texture, u32 index)
{
    // A valid index with bit 0x8000 clear replaces one override and returns the previous texture;
    // any other index, such as 0x8000, sets every batch and returns null. A null texture clears
    // overrides, letting each layer's diffuse show again.
    if (index < m_numBatches && (index & 0x8000u) == 0) {
        qmTexture* previous = m_batchTextures[index];
        m_batchTextures[index] = texture;
        return previous;
    }
    for (u32 i = 0; i < m_numBatches; ++i)
        m_batchTextures[i] = texture;
    return nullptr;
}

void qmRenderObjectGAnimMesh::SetProjectedTexture(qmTexture* texture)
{
    // The projected texture lives in the first batch's layer-0 specular slot
    // of the mesh record, which this object's batches read.
    qmMeshBatch* batch = const_cast<qmMeshBatch*>(GetBatch(0));
    if (texture) {
        m_drawFlags |= kDrawFlag_ProjectedTexture;
        if (batch)
            batch->m_materials[0].m_specular = texture;
    } else if ((m_drawFlags & kDrawFlag_ProjectedTexture) && batch) {
        batch->m_materials[0].m_specular = nullptr;
    }
}

void qmRenderObjectGAnimMesh::SetAlpha(f32 alpha)
{
    // Clamped to 0..1 then truncated to a byte: 0.5 gives 127. Alpha 0 makes PackBatch skip the
    // object; below 255 outside the opaque pass it takes the depth pre-draw.
    alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    m_secondaryColour = qmColor::WithAlpha(m_secondaryColour, static_cast<u8>(alpha * 255.0f));
}

void qmRenderObjectGAnimMesh::SetDepthFog(f32 nearDistance, f32 farDistance, u32 colour)
{
    // Shared by every instance; fog is drawn only when s_depthFog and the object's
    // kDrawFlag_DepthFog are both on, and s_depthFog is not set here.
    s_fogNear = nearDistance;
    s_fogFar = farDistance;
    s_fogColour = colour;
}

// ---------------------------------------------------------------- shader choice

qmRenderObjectGAnimMesh::ShaderChoice qmRenderObjectGAnimMesh::ChooseShader(const ShaderInputs& in)
{
    // A tangent format with neither a normal nor a specular map still takes the normal-map path;
    // no lights turn both maps off; a projected texture turns specular off, since it occupies the
    // specular slot.
    bool normalMap = in.normalMap;
    bool specular = in.specular;
    if (in.tangent && !normalMap && !specular)
        normalMap = true;
    if (in.lights == 0)
        normalMap = specular = false;
    if (in.projectedTexture)
        specular = false;
    const bool litWithoutSpecular = in.lights > 0 && !specular;
    ShaderChoice choice;
    // Each selector has its own bit layout, so one feature sits on different bits per branch.
    // Example: rigid tangent mesh, two lights, normal map, no specular sets bit 4 (lights > 1) and
    // bit 11 (lit without specular), mask 2064.
    if (in.tangent && in.rigid) {
        choice.selector = qmShaders::kSelector_TangentMesh;
        choice.mask = FeatureBit(in.fog, 0) | FeatureBit(in.deform, 1) | FeatureBit(in.selfIllumination, 3) |
                      FeatureBit(in.lights > 1, 4) | FeatureBit(in.lights > 2, 5) | FeatureBit(in.lights > 3, 6) |
                      FeatureBit(in.twoLayers, 7) | FeatureBit(in.overlay, 8) | FeatureBit(in.mipLevelView, 9) |
                      FeatureBit(!normalMap, 10) | FeatureBit(litWithoutSpecular, 11) |
                      FeatureBit(in.texCoordOffset, 12) | FeatureBit(in.vertexColour, 13);
    } else if (in.tangent) {
        choice.selector = qmShaders::kSelector_SkinnedTangentMesh;
        choice.mask = FeatureBit(in.fog, 0) | FeatureBit(in.selfIllumination, 2) | FeatureBit(in.lights > 1, 3) |
                      FeatureBit(in.lights > 2, 4) | FeatureBit(in.lights > 3, 5) | FeatureBit(in.overlay, 6) |
                      FeatureBit(in.mipLevelView, 7) | FeatureBit(!normalMap, 8) |
                      FeatureBit(litWithoutSpecular, 9);
    } else if (in.rigid) {
        choice.selector = qmShaders::kSelector_Mesh;
        choice.mask = FeatureBit(in.fog, 0) | FeatureBit(in.deform, 1) | FeatureBit(in.selfIllumination, 3) |
                      FeatureBit(in.overlay, 4) | FeatureBit(in.mipLevelView, 5) |
                      FeatureBit(in.projectedTexture, 6) | FeatureBit(in.texCoordOffset, 7) |
                      FeatureBit(in.vertexColour, 8);
    } else {
        // Skinned meshes without tangents take only fog, overlay and the mip view; deform,
        // projected texture, texture offset and vertex colour are ignored for them.
        choice.selector = qmShaders::kSelector_SkinnedMesh;
        choice.mask = FeatureBit(in.fog, 0) | FeatureBit(in.overlay, 2) | FeatureBit(in.mipLevelView, 3);
    }
    return choice;
}

// ---------------------------------------------------------------- packing

void qmRenderObjectGAnimMesh::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Batches that sit in passes draw themselves, so the owner drawing them too would draw them
    // twice.
    if (m_batchesInPasses)
        return;
    for (u32 i = 0; i < m_numBatches; ++i)
        PackBatch(pass, list, i);
}

void qmRenderObjectGAnimMesh::PackBatch(qmRenderPass* pass, qmRenderCommandList& list, u32 batchIndex)
{
    const u8 alphaByte = qmColor::GetA(m_secondaryColour);
    // Nothing is drawn until m_updateCount reaches 2, nor at zero alpha.
    if (m_updateCount < 2 || alphaByte == 0)
        return;
    const qmMeshBatch* batch = GetBatch(batchIndex);
    qmVertexBufferBase* vertexBuffer = GetVertexBuffer();
    qmIndexBuffer* indexBuffer = GetIndexBuffer();
    if (!batch || !vertexBuffer || !indexBuffer)
        return;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    const bool rigid = IsRigid();
    const bool tangent = HasTangentFrames();

    // 1. Matrices.
    qmMatrix44 worldView;
    qmMatrix44::Multiply(camera->GetView(), worldView, m_worldMatrix);
    // A rigid mesh with bones follows only the first bone; the other matrices are not read on this
    // path.
    if (rigid && m_numBones > 0 && m_boneMatrices) {
        // A rigid mesh bound to a bone follows it (bone matrices keep the
        // runtime's transposed layout).
        qmMatrix44 bone;
        std::memcpy(bone.m, m_boneMatrices, sizeof(bone.m));
        qmMatrix44::Transpose(bone, bone);
        qmMatrix44::Multiply(worldView, worldView, bone);
    }
    qmMatrix44 projection = camera->GetProjection();
    // Mode nonzero moves the near plane; mode zero applies a depth bias at the object's position.
    // An offset of 0 leaves the camera's projection as is.
    if (m_viewZOffset != 0.0f) {
        if (m_viewZOffsetMode)
            camera->GetProjectionWithNearOffset(projection, m_viewZOffset);
        else
            camera->GetProjectionWithDepthBias(projection, m_viewZOffset, GetPosition());
    }

    // 2. Buffers and culling.
    list.SetIndexSource(indexBuffer);
    list.SetStreamSource(vertexBuffer);
    list.SetCullMode(m_cullMode);
    // A negative determinant, from mirroring scales such as x by -1, reverses the triangles'
    // winding, so CCW and CW are swapped to keep culling the same faces; no culling stays no
    // culling.
    if (m_mirror && m_cullMode != D3DCULL_NONE && m_worldMatrix.Determinant() < 0.0f)
        list.SetCullMode(m_cullMode == D3DCULL_CCW ? D3DCULL_CW : D3DCULL_CCW);

    // 3. Shader inputs.
    const u32 layers = batch->m_materialCount < 2 ? batch->m_materialCount : 2;
    ShaderInputs in = {};
    in.fog = (m_drawFlags & kDrawFlag_DepthFog) && s_depthFog;
    in.rigid = rigid;
    in.tangent = tangent;
    in.vertexColour = HasVertexColour();
    in.twoLayers = layers == 2;
    for (u32 l = 0; l < layers; ++l) {
        in.selfIllumination |= batch->m_materials[l].m_selfIllumination != nullptr;
        in.normalMap |= batch->m_materials[l].m_normalMap != nullptr;
        in.specular |= batch->m_materials[l].m_specular != nullptr;
    }
    qmTexture* overlay = GetOverlayTexture();
    in.overlay = overlay != nullptr;
    in.mipLevelView = s_showMipLevels;
    in.deform = m_deform != 0;
    in.projectedTexture = (m_drawFlags & kDrawFlag_ProjectedTexture) != 0;
    in.texCoordOffset = m_texCoordOffsetOn != 0;
    in.lights = m_lightReceiver.GetLightCount();
    // The flags as the rules leave them decide the bound textures too.
    bool normalFlag = in.normalMap, specularFlag = in.specular;
    if (tangent && !normalFlag && !specularFlag)
        normalFlag = true;
    if (in.lights == 0)
        normalFlag = specularFlag = false;
    if (in.projectedTexture)
        specularFlag = false;

    // 4. Shader.
    if (!tangent)
        QM_ASSERT_TEXT(qmColor::GetA(m_rimColour) == 0, "m_rimColor.a == 0.0f",
                       "Rim light shader variants have been disabled since no one was using them, let the engine "
                       "team know if you'd like them re-enabled.");
    // A mask with no program leaves the batch undrawn after the assert.
    const ShaderChoice choice = ChooseShader(in);
    const s32 programIndex = qmShaders::SelectProgramIndex(choice.selector, choice.mask);
    qmShaderProgram* shader = programIndex >= 0 ? qmShaders::GetProgram(programIndex) : nullptr;
    QM_ASSERT(shader);
    if (!shader)
        return;
    list.SetShader(shader);

    // 6. Vertex constants.
    f32 registers[4 * 17];
    qmMatrix44 transposed;
    // Register layout: c0-c3 world-view, c4-c7 projection; tangent meshes add the transposed
    // world-view in c8-c11 and lights from c12, others put lights from c8 with the light mask in
    // bool constants.
    list.SetVertexShaderConstantF(0, worldView.m, 4);
    list.SetVertexShaderConstantF(4, projection.m, 4);
    u32 lightMask = 0;
    if (tangent) {
        qmMatrix44::Transpose(worldView, transposed);
        list.SetVertexShaderConstantF(8, transposed.m, 4);
        const u32 count = m_lightReceiver.WriteVertexConstants(true, registers, &lightMask);
        if (count)
            list.SetVertexShaderConstantF(12, registers, count);
    } else {
        const u32 count = m_lightReceiver.WriteVertexConstants(false, registers, &lightMask);
        if (count)
            list.SetVertexShaderConstantF(8, registers, count);
        list.SetVertexShaderConstantB(lightMask, 4);
    }
    qmTexture* diffuse0 = batch->m_materialCount > 0 ? batch->m_materials[0].m_diffuse : nullptr;
    qmTexture* mipColours = qmRenderShared::GetMipLevelColoursTexture();
    if (in.mipLevelView && diffuse0 && mipColours && mipColours->GetWidth() && mipColours->GetHeight()) {
        // Scales the mip-colour texture to the diffuse's size: a 512-wide diffuse over a 64-wide
        // mip texture gives 512 / 32 = 16.
        const f32 scale[4] = {diffuse0->GetWidth() / (mipColours->GetWidth() * 0.5f),
                              diffuse0->GetHeight() / (mipColours->GetHeight() * 0.5f), 0.0f, 0.0f};
        list.SetVertexShaderConstantF(26, scale, 1);
    }
    if (in.fog) {
        // Squared distances: near 10 and far 30 give 100 and 800.
        const f32 fog[4] = {s_fogNear * s_fogNear, s_fogFar * s_fogFar - s_fogNear * s_fogNear, 0.0f, 0.0f};
        list.SetVertexShaderConstantF(27, fog, 1);
    }
    qmTexture* projected = nullptr;
    // Runs only when the projected flag is on and the texture in layer 0's specular slot is ready.
    if (in.projectedTexture && batch->m_materials[0].m_specular && batch->m_materials[0].m_specular->IsReady()) {
        // 9. The projected texture keeps its aspect on the box's corner.
        qmTexture* texture = batch->m_materials[0].m_specular;
        const qmVec corner = m_localBounds.m_centre + m_localBounds.m_halfExtents;
        // Fits the texture to the box corner's aspect: a product of 2 gives sy 0.5, so c28.w =
        // 0.5; 0.5 gives sx 0.5, so c28.z = 0.5; exactly 1 leaves both at 0.
        const f32 textureAspect = texture->GetHeight() ? f32(texture->GetWidth()) / f32(texture->GetHeight()) : 1.0f;
        const f32 boxAspect = corner.x != 0.0f ? corner.y / corner.x : 1.0f;
        f32 sx = 1.0f, sy = 1.0f;
        if (textureAspect * boxAspect > 1.0f)
            sy = 1.0f / (textureAspect * boxAspect);
        else if (textureAspect * boxAspect > 0.0f)
            sx = textureAspect * boxAspect;
        const f32 c28[4] = {corner.x, corner.y, 1.0f - sx, 1.0f - sy};
        list.SetVertexShaderConstantF(28, c28, 1);
        qmMatrix44 worldViewProjection;
        qmMatrix44::Multiply(projection, worldViewProjection, worldView);
        const f32* m = worldViewProjection.m;
        // Elements 3, 7 and 11 divided by element 15, with 1 in its place when element 15 is zero.
        const f32 w = m[15] != 0.0f ? m[15] : 1.0f;
        const f32 origin[4] = {m[3] / w, m[7] / w, m[11] / w, 1.0f};
        const f32 c9[4] = {m_deformA[0], m_deformA[1], m_deformA[2], m_shadingValue};
        list.SetPixelShaderConstantF(9, c9, 1);
        list.SetPixelShaderConstantF(10, origin, 1);
        // An override replaces the texture sampled, while the aspect above still comes from the
        // slot texture.
        projected = m_projectedOverride ? m_projectedOverride : texture;
    }
    if (!rigid) {
        // Four registers per bone from kFirstBoneRegister, capped at kMaxBones.
        if (m_numBones > 0 && m_boneMatrices)
            list.SetVertexShaderConstantF(kFirstBoneRegister, m_boneMatrices,
                                          4 * (m_numBones < kMaxBones ? m_numBones : kMaxBones));
    } else {
        if (m_deform) {
            // c29 and c30 hold the two deform vectors, both with the shared value in w.
            const f32 deform[8] = {m_deformA[0], m_deformA[1], m_deformA[2], m_deformShared,
                                   m_deformB[0], m_deformB[1], m_deformB[2], m_deformShared};
            list.SetVertexShaderConstantF(29, deform, 2);
        }
        // Skinned meshes keep their bones in c29 onward, so the offset goes to
        // rigid meshes only.
        if (m_texCoordOffsetOn) {
            const f32 offset[4] = {m_texCoordOffset[0], m_texCoordOffset[1], 0.0f, 0.0f};
            list.SetVertexShaderConstantF(31, offset, 1);
        }
    }

    // 7. Pixel constants.
    if (in.fog) {
        f32 fogColour[4];
        qmColor::ToVec4(s_fogColour, fogColour);
        list.SetPixelShaderConstantF(8, fogColour, 1);
    }
    if (tangent)
        m_lightReceiver.WritePixelConstants(list, 3);
    f32 colour[4];
    qmColor::ToVec4(m_primaryColour, colour);
    list.SetPixelShaderConstantF(0, colour, 1);
    qmColor::ToVec4(m_secondaryColour, colour);
    list.SetPixelShaderConstantF(1, colour, 1);
    // In the opaque pass the shading constant's x is 255/256 unless m_noPrepassScale is set;
    // otherwise 1/256.
    const bool opaquePass = pass && pass->TestPassFlags(qmRenderPass::kPassFlag_Opaque);
    const f32 passScale = (opaquePass && !m_noPrepassScale) ? 255.0f : 1.0f;
    const f32 shading[4] = {passScale / 256.0f, qmLightManager::GetLightPrePassValue(), m_shadingValue,
                            static_cast<f32>(m_shadingIndex)};
    list.SetPixelShaderConstantF(2, shading, 1);
    if (qmColor::GetA(m_rimColour) != 0) {
        qmColor::ToVec4(m_rimColour, colour);
        list.SetPixelShaderConstantF(3, colour, 1);
    }
    list.UnsetShader(shader);

    // 8. Textures, and 10. the draws.
    qmTexture* white = qmRenderShared::GetWhiteTexture();
    qmTexture* black = qmRenderShared::GetBlackTexture();
    qmTexture* flatNormal = qmRenderShared::GetFlatNormalTexture();
    auto bindTextures = [&](bool depthOnly) -> u32 {
        u32 sampler = 0;
        auto bind = [&](qmTexture* texture) {
            if (texture)
                list.SetTexture(sampler, texture);
            else
                list.ClearTexture(sampler);
            ++sampler;
        };
        for (u32 l = 0; l < layers; ++l) {
            const qmMaterialTextures& m = batch->m_materials[l];
            // The override wins over each layer's diffuse; the mip view then replaces it with the
            // mip colours, and the shading view with white for the colour draw.
            qmTexture* diffuse = m_batchTextures[batchIndex] ? m_batchTextures[batchIndex] : m.m_diffuse;
            if (in.mipLevelView)
                diffuse = mipColours;
            else if (s_showShading && !depthOnly)
                diffuse = white;
            bind(diffuse);
            if (tangent && normalFlag)
                bind(depthOnly || in.mipLevelView || !m.m_normalMap ? flatNormal : m.m_normalMap);
            if (tangent && specularFlag)
                bind(depthOnly || in.mipLevelView || !m.m_specular ? black : m.m_specular);
            if (in.selfIllumination)
                bind(in.mipLevelView ? white : (depthOnly || !m.m_selfIllumination ? black : m.m_selfIllumination));
        }
        // A batch with no layers still binds sampler 0, with its override or cleared.
        if (layers == 0)
            bind(m_batchTextures[batchIndex]);
        if (overlay)
            bind(in.mipLevelView ? white : overlay);
        if (projected && !depthOnly)
            bind(projected);
        return sampler;
    };

    const qmRenderStateBlock defaultState;
    const qmRenderStateBlock& state = pass ? pass->GetStateBlock() : defaultState;
    const u32 vertexCount = vertexBuffer->GetCount();
    u32 samplersUsed = 0;
    // Outside the opaque pass a partly transparent batch first fills depth with colour writes off,
    // then redraws with depth EQUAL so only its nearest surface blends, hiding its own back faces.
    // The second draw keeps depth writes on from the first.
    if (!opaquePass && alphaByte < 255) {
        samplersUsed = bindTextures(true);
        list.SetColorWrite(0, 0, 0, 0);
        list.SetDepthWrite(1);
        list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vertexCount, batch->m_startIndex, batch->m_primitiveCount);
        const u32 second = bindTextures(false);
        // The larger of both sampler counts, so every sampler either draw touched is cleared
        // below.
        samplersUsed = second > samplersUsed ? second : samplersUsed;
        list.SetDepthFunc(D3DCMP_EQUAL);
        list.SetColorWrite(state.m_colorWriteAlpha, state.m_colorWriteRed, state.m_colorWriteGreen,
                           state.m_colorWriteBlue);
        list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vertexCount, batch->m_startIndex, batch->m_primitiveCount);
    } else {
        samplersUsed = bindTextures(false);
        list.SetDepthWrite(1);
        list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vertexCount, batch->m_startIndex, batch->m_primitiveCount);
    }

    // 11. The pass's states back, the extra samplers cleared.
    list.SetDepthFunc(state.m_depthFunc);
    list.SetDepthWrite(state.m_depthWrite);
    list.SetCullMode(state.m_cullMode);
    list.SetColorWrite(state.m_colorWriteAlpha, state.m_colorWriteRed, state.m_colorWriteGreen, state.m_colorWriteBlue);
    for (u32 s = 1; s < samplersUsed; ++s)
        list.ClearTexture(s);
}
