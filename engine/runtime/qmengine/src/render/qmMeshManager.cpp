// The mesh manager: reference tables, the two loading steps of static and
// animated mesh resources, preloads and the model runtime's allocator hooks.
// Turning a model's meshes into vertex formats, buffers, materials and
// property tracks is in qmMeshManagerBuild.cpp.
#include "render/qmMeshManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "granny/granny.h"
#include "jobs/qmMCP.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmIndexBuffer.h"
#include "render/qmMeshLoadJob.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "render/private/qmMeshData.h"
#include "win32/Sync.h"

using qmMeshData::FindArrayMember;
using qmMeshData::FindMember;
using qmMeshData::MeshName;
using qmMeshData::StartsWith;
using qmMeshData::StartsWithNoCase;

namespace {

// Buckets link resources through their m_node; TableOf finds a resource's table from the list its
// node is in.
typedef qmList<qmMeshManager::Resource> ResourceBucket;

// One reference table: 64 buckets by name hash.
struct ResourceTable {
    // A bucket is picked by hash & (kNumBuckets - 1), which keeps the low bits of the hash and
    // works as a remainder only while kNumBuckets is a power of two.
    ResourceBucket buckets[qmMeshManager::kNumBuckets];
    // The number of entries linked into the buckets. GetOrCreate raises it, the Resource
    // destructor lowers it, and the GetNum* calls report it.
    u32 count = 0;
};

// All of the manager's state lives here, built on first use through Manager(). The six tables are
// keyed by name hash. The two preload lists keep request order for ResolvePreloads and
// FinishPendingLoads.
struct MeshManagerState {
    ResourceTable textures;
    ResourceTable animations;
    ResourceTable staticMeshes;
    ResourceTable animMeshes;
    // Preload entries are also resources in their own tables, so a repeated preload name is found
    // by hash. The lists below hold the reference and the order.
    ResourceTable staticPreloadTable;
    ResourceTable animPreloadTable;
    qmList<qmMeshManager::StaticMeshPreload> staticPreloads;
    qmList<qmMeshManager::AnimMeshPreload> animPreloads;
    // Init creates it with room for kMaxPoseBones bones, GetSharedLocalPose hands it out, and
    // Shutdown frees it.
    granny_local_pose* localPose = nullptr;
    // It is stored with release and read with acquire, so a reader that sees the job also sees it
    // queued.
    std::atomic<qmMeshLoadJob*> loadJob{nullptr};  // one reference kept
    bool initialised = false;
};

MeshManagerState& Manager()
{
    // A function-local static is built on the first call, so the tables exist before any lookup
    // touches them.
    static MeshManagerState s_manager;
    return s_manager;
}

// The heap that qmGrannyAlloc uses for blocks the slabs do not take. qmGrannySetHeap swaps it, as
// ResolvePreloadsMatching does for each animated preload.
qmHeap* g_pGrannyHeap = nullptr;

// Every table key goes through this one hash and seed, so inserts and lookups agree; name must not
// be null, because strlen reads it.
u32 NameHash(const char* name) { return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED); }

char* CopyName(const char* name)
{
    const size_t length = std::strlen(name);
    // The copy includes the terminator; null comes back when the allocation fails.
    char* copy = static_cast<char*>(QM_ALLOC(g_engineHeap, length + 1));
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

// Finds the entry of name; a different name under the same hash is reported
// and gives null with *collision set.
qmMeshManager::Resource* FindEntry(ResourceTable& table, const char* name, u32 hash, const char* caller,
                                   bool* collision)
{
    *collision = false;
    // Only the bucket picked by the low bits of the hash is walked, and entries with another full
    // hash in it are passed over.
    for (ResourceBucket::Node* node = table.buckets[hash & (qmMeshManager::kNumBuckets - 1)].GetHead(); node;
         node = node->GetNext()) {
        qmMeshManager::Resource* entry = node->GetData();
        if (entry->m_nameHash != hash)
            continue;
        if (std::strcmp(entry->GetName(), name) != 0) {
            qmSystem::DebugPrint("qmMeshManager::%s(ERROR) \"%s\" has the name hash 0x%08x of \"%s\"; it is not "
                                 "loaded\n",
                                 caller, name, hash, entry->GetName());
            *collision = true;
            return nullptr;
        }
        return entry;
    }
    return nullptr;
}

// Get-or-create: the entry with one more reference, or a new entry with
// one; null for a hash collision or no memory.
template <typename T>
T* GetOrCreate(ResourceTable& table, const char* name, const char* caller, bool* created)
{
    *created = false;
    // A second GetStaticMesh of one name finds the entry, its count goes from 1 to 2, and created
    // stays false, so the caller starts no second load.
    const u32 hash = NameHash(name);
    bool collision = false;
    if (qmMeshManager::Resource* entry = FindEntry(table, name, hash, caller, &collision)) {
        ++entry->m_refCount;
        return static_cast<T*>(entry);
    }
    // On a collision no second entry is made under the same hash, so the name stays unloaded and
    // the caller gets null.
    if (collision)
        return nullptr;
    T* entry = QM_NEW(g_engineHeap) T();
    if (!entry)
        return nullptr;
    // The entry owns the name copy, and the Resource destructor frees it.
    entry->m_name = CopyName(name);
    entry->m_nameHash = hash;
    entry->m_refCount = 1;
    // PushBack keeps insertion order within the bucket, so FindEntry meets the oldest entry of a
    // hash first.
    table.buckets[hash & (qmMeshManager::kNumBuckets - 1)].PushBack(&entry->m_node);
    ++table.count;
    *created = true;
    return entry;
}

// A new preload entry of name, its file name copied; null when the name is
// null, too long (reported) or already preloaded (the list holds the one
// reference, so the lookup's is dropped again).
template <typename Preload>
Preload* NewPreload(ResourceTable& table, const char* name, u32 maxName, const char* caller)
{
    if (!name)
        return nullptr;
    // The length is checked before any lookup. A name of exactly maxName characters passes, and
    // its terminator is copied with it at the memcpy below.
    if (std::strlen(name) > maxName) {
        qmSystem::DebugPrint("qmMeshManager::%s(ERROR) \"%s\" is longer than %u characters; it is not preloaded\n",
                             caller, name, maxName);
        return nullptr;
    }
    bool created = false;
    Preload* preload = GetOrCreate<Preload>(table, name, caller, &created);
    if (!preload)
        return nullptr;
    // Preloading one name twice: the second call finds the entry, its count goes from 1 to 2 and
    // back to 1, and no second list node is added.
    if (!created) {
        --preload->m_refCount;
        return nullptr;
    }
    // strlen(name) + 1 bytes are copied, so the terminator comes too.
    std::memcpy(preload->m_fileName, name, std::strlen(name) + 1);
    return preload;
}

template <typename Preload>
Preload* FindPreload(ResourceTable& table, const char* name, const char* caller)
{
    bool collision = false;
    // A null name gives null. A collision also gives null, after FindEntry's report. No reference
    // is taken on either path or on a hit.
    return name ? static_cast<Preload*>(FindEntry(table, name, NameHash(name), caller, &collision)) : nullptr;
}

ResourceTable* TableOf(const qmMeshManager::Resource* resource)
{
    MeshManagerState& m = Manager();
    // The owning table is found by comparing the node's list with every bucket of all six tables,
    // at most 6 × kNumBuckets compares; an unlinked resource gives null.
    ResourceTable* tables[] = {&m.textures,     &m.animations,         &m.staticMeshes,
                               &m.animMeshes,   &m.staticPreloadTable, &m.animPreloadTable};
    for (ResourceTable* table : tables)
        for (ResourceBucket& bucket : table->buckets)
            if (resource->m_node.GetList() == &bucket)
                return table;
    return nullptr;
}


// Each buffer goes to the render release commands, and both of the caller's references are then
// set to null.
void ReleaseBuffers(qmIndexBuffer*& indexBuffer, qmVertexBufferBase*& vertexBuffer)
{
    if (indexBuffer)
        qmRenderReleaseCommands::ReleaseIndexBuffer(indexBuffer, false);
    if (vertexBuffer)
        qmRenderReleaseCommands::ReleaseVertexBuffer(vertexBuffer, false);
    indexBuffer = nullptr;
    vertexBuffer = nullptr;
}

// Checks the mesh's triangle groups: material index below the table (and
// the mesh's bindings), triangles inside the index data.
bool CheckTriangleGroups(const granny_mesh* mesh, const char* caller)
{
    // Triangles are counted as the index count over 3. With 300 indices, a group with TriFirst 90
    // and TriCount 10 passes, and TriCount 11 fails.
    const s32 numGroups = GrannyGetMeshTriangleGroupCount(mesh);
    const granny_tri_material_group* groups = GrannyGetMeshTriangleGroups(mesh);
    // A positive group count without a group array fails the check.
    if (numGroups > 0 && !groups)
        return false;
    const s64 numTriangles = GrannyGetMeshIndexCount(mesh) / 3;
    for (s32 i = 0; i < numGroups; ++i) {
        const granny_tri_material_group& group = groups[i];
        // The bound is the slot table's size. FillBatches later reads slots[2 × MaterialIndex] and
        // layerCounts[MaterialIndex] with it.
        if (group.MaterialIndex < 0 || group.MaterialIndex >= static_cast<s32>(qmMeshManager::kMaxMaterialsPerMesh)) {
            QM_ASSERT_MSG(0, "qmMeshManager::%s(ERROR) Mesh \"%s\": triangle group %d names material %d, the table "
                             "has %u; the mesh is not built\n",
                          caller, MeshName(mesh), i, group.MaterialIndex, qmMeshManager::kMaxMaterialsPerMesh);
            return false;
        }
        // The sum is taken in 64 bits, so TriFirst + TriCount cannot wrap before the compare.
        if (group.TriFirst < 0 || group.TriCount < 0 ||
            static_cast<s64>(group.TriFirst) + group.TriCount > numTriangles) {
            QM_ASSERT_MSG(0, "qmMeshManager::%s(ERROR) Mesh \"%s\": triangle group %d lies outside its %lld "
                             "triangles; the mesh is not built\n",
                          caller, MeshName(mesh), i, static_cast<long long>(numTriangles));
            return false;
        }
    }
    return true;
}

// Batch i takes triangle group i. Its start is counted in indices, three per triangle, so TriFirst
// 10 starts at index 30. Its two material layers are the slot pair at 2 × MaterialIndex.
// CheckTriangleGroups must have passed first.
void FillBatches(const granny_mesh* mesh, qmMeshBatch* batches, u32 numBatches, const qmMaterialTextures* slots,
                 const u32* layerCounts)
{
    const granny_tri_material_group* groups = GrannyGetMeshTriangleGroups(mesh);
    for (u32 i = 0; i < numBatches; ++i) {
        const granny_tri_material_group& group = groups[i];
        const u32 slot = static_cast<u32>(group.MaterialIndex);
        qmMeshBatch& batch = batches[i];
        batch.m_startIndex = static_cast<u32>(group.TriFirst) * 3;
        batch.m_primitiveCount = static_cast<u32>(group.TriCount);
        batch.m_materialCount = layerCounts[slot];
        batch.m_materials[0] = slots[slot * 2];
        batch.m_materials[1] = slots[slot * 2 + 1];
    }
}

// A mesh carries properties when its extended data has a qmProperties member.
bool HasProperties(const granny_mesh* mesh) { return FindMember(mesh->ExtendedData, "qmProperties") != nullptr; }

// Finish uses this to take, from extra animation files, only the models with at least one property
// mesh.
bool ModelHasPropertyMesh(const granny_model* model)
{
    if (!model || !model->MeshBindings)
        return false;
    for (s32 i = 0; i < model->MeshBindingCount; ++i)
        if (model->MeshBindings[i].Mesh && HasProperties(model->MeshBindings[i].Mesh))
            return true;
    return false;
}

qmMeshManager::TextureSet* BuildTextureSet(const granny_file_info* info)
{
    // Null comes back only when the set itself cannot be allocated. With no info, no textures or a
    // failed array allocation, the set is returned without textures.
    qmMeshManager::TextureSet* set = QM_NEW(g_engineHeap) qmMeshManager::TextureSet();
    if (!set || !info || info->TextureCount <= 0 || !info->Textures)
        return set;
    set->m_textures = static_cast<qmMeshManager::Texture**>(
        QM_ALLOC(g_engineHeap, sizeof(qmMeshManager::Texture*) * static_cast<u32>(info->TextureCount)));
    if (!set->m_textures)
        return set;
    for (s32 i = 0; i < info->TextureCount; ++i) {
        const granny_texture* grannyTexture = info->Textures[i];
        QM_ASSERT(grannyTexture);
        if (!grannyTexture)
            continue;
        // Each GetTexture takes one reference, which the set's destructor gives back. m_count
        // counts only the textures that were found or made, so it can end below TextureCount.
        if (qmMeshManager::Texture* texture = qmMeshManager::GetTexture(grannyTexture))
            set->m_textures[set->m_count++] = texture;
    }
    return set;
}

// Reads a file that is loaded in a package: Granny file and info, or null
// for both (after a report).
bool ReadModelFile(const qmFileRef& fileRef, const char* name, const char* caller, granny_file** file,
                   granny_file_info** info)
{
    *file = nullptr;
    *info = nullptr;
    // A file that is not loaded returns false before the assert, so nothing is reported.
    if (!fileRef.IsLoaded())
        return false;
    *file = GrannyReadEntireFileFromMemory(static_cast<granny_int32>(fileRef.GetSize()), fileRef.GetData());
    *info = *file ? GrannyGetFileInfo(*file) : nullptr;
    QM_ASSERT_MSG(*file && *info, "qmMeshManager::%s(ERROR) \"%s\" is not a model file; it is shown empty\n", caller,
                  name);
    // A file that parsed but has no file info is freed, so the caller gets null for both.
    if (*file && !*info) {
        GrannyFreeFile(*file);
        *file = nullptr;
    }
    return *file != nullptr;
}

// Takes the file reference of a new mesh resource.
void TakeFile(qmFileRef& fileRef, const char* name, const char* caller)
{
    // A missing or unloaded file is reported, but the resource stays in its table and later builds
    // nothing.
    qmFileManager::GetFile(&fileRef, name);
    QM_ASSERT_TEXT(!fileRef.IsNull() && fileRef.IsLoaded(), "m_fileRef != NULL",
                   "qmMeshManager::%s(ERROR) \"%s\" is not in a loaded package; it is shown empty\n", caller, name);
    // The loaded data is marked fixed up only when it is not marked yet.
    if (!fileRef.IsNull() && fileRef.IsLoaded() && !fileRef.IsFixedUp())
        fileRef.SetFixedUp();
}

template <typename Preload>
bool MatchesPrefix(const Preload* preload, const char* prefix)
{
    // A null prefix matches every preload.
    return !prefix || StartsWith(preload->m_fileName, prefix);
}

// FinishPendingLoads over the preloads whose names begin with prefix (all
// for null).
bool FinishPreloads(const char* prefix)
{
    // Static preloads are walked first, then animated ones. The first matching preload that has no
    // resource or is still being parsed makes the call return false at once, and later preloads
    // are left for the next call. A parsed one is finished on this thread. True means every
    // matching preload was Ready or has just been finished.
    MeshManagerState& m = Manager();
    for (auto* node = m.staticPreloads.GetHead(); node; node = node->GetNext()) {
        qmMeshManager::StaticMeshPreload* preload = node->GetData();
        if (!MatchesPrefix(preload, prefix))
            continue;
        qmMeshManager::StaticMesh* mesh = preload->m_resource;
        if (!mesh)
            return false;
        const u32 state = mesh->GetLoadState();
        if (state == qmMeshManager::kLoadState_Grannyfied)
            mesh->Finish();
        else if (state != qmMeshManager::kLoadState_Ready)
            return false;
    }
    for (auto* node = m.animPreloads.GetHead(); node; node = node->GetNext()) {
        qmMeshManager::AnimMeshPreload* preload = node->GetData();
        if (!MatchesPrefix(preload, prefix))
            continue;
        qmMeshManager::AnimMesh* mesh = preload->m_resource;
        if (!mesh)
            return false;
        const u32 state = mesh->GetLoadState();
        if (state == qmMeshManager::kLoadState_Grannyfied)
            mesh->Finish(mesh->m_animNames, mesh->m_numAnimNames);
        else if (state != qmMeshManager::kLoadState_Ready)
            return false;
    }
    return true;
}

void ResolvePreloadsMatching(const char* prefix)
{
    // Only preloads without a resource are resolved, so a repeated call takes no extra reference.
    // Each resolution holds one reference, which the preload's destructor gives back.
    MeshManagerState& m = Manager();
    for (auto* node = m.staticPreloads.GetHead(); node; node = node->GetNext()) {
        qmMeshManager::StaticMeshPreload* preload = node->GetData();
        if (!preload->m_resource && MatchesPrefix(preload, prefix))
            preload->m_resource = qmMeshManager::GetStaticMesh(preload->m_fileName, preload->m_async != 0);
    }
    // Each animated mesh is fetched with the runtime heap switched to its preload's heap, and the
    // heap from before the loop is restored at the end.
    qmHeap* previous = qmGrannyGetHeap();
    for (auto* node = m.animPreloads.GetHead(); node; node = node->GetNext()) {
        qmMeshManager::AnimMeshPreload* preload = node->GetData();
        if (preload->m_resource || !MatchesPrefix(preload, prefix))
            continue;
        qmGrannySetHeap(preload->m_grannyHeap ? preload->m_grannyHeap : qmGrannyGetDefaultHeap());
        preload->m_resource = qmMeshManager::GetAnimMesh(preload->m_fileName, preload->m_animNames,
                                                         preload->m_numAnimNames, preload->m_async != 0);
    }
    qmGrannySetHeap(previous);
}

// A mesh resource queued on the mesh-load job is the job's until it leaves
// Created; then its file and texture set go.
template <typename MeshResource>
void WaitAndReleaseSources(MeshResource& resource)
{
    // SwitchToThread yields the core until the load job's Grannyfy stores Grannyfied. A resource
    // that was never queued skips the wait.
    if (resource.m_async)
        while (resource.GetLoadState() == qmMeshManager::kLoadState_Created)
            SwitchToThread();
    // The file reference is released whether or not Grannyfy ran.
    resource.m_fileRef.Release();
    if (resource.m_textureSet)
        QM_DELETE(resource.m_textureSet);
}

// Parses a mesh resource's file and lets its file reference go.
template <typename MeshResource>
void GrannyfyResource(MeshResource& resource, const char* caller, granny_file** file, granny_file_info** info)
{
    // Acts only in Created and stores Grannyfied even when reading fails. In that case Finish
    // later builds a resource with no meshes.
    QM_ASSERT_TEXT(resource.m_loadState == qmMeshManager::kLoadState_Created, "m_loadState == kLoadState_Created");
    if (resource.GetLoadState() != qmMeshManager::kLoadState_Created)
        return;
    QM_ASSERT_TEXT(resource.m_fileRef.IsLoaded(), "IsLoaded()");
    ReadModelFile(resource.m_fileRef, resource.GetName(), caller, file, info);
    resource.m_fileRef.Release();
    // The release store publishes the file pointers written above to a thread that reads the state
    // with acquire.
    resource.m_loadState.store(qmMeshManager::kLoadState_Grannyfied, std::memory_order_release);
}

// A "Render Meshes" slot, or null.
void* AllocRenderMeshSlot()
{
    // Render mesh records are placement-built in slots of this heap. The builders check
    // RequiredBytes against kMaxRenderMeshSize before taking a slot.
    return qmEngineHeaps::s_renderMeshes ? qmEngineHeaps::s_renderMeshes->Alloc() : nullptr;
}

// The hash of an animation name up to its first "." (the whole name
// without one).
u32 AnimNameHash(const char* name)
{
    // "Walk.left" hashes as "Walk", so FindAnim matches any name that has the same part before its
    // first dot.
    const char* dot = std::strchr(name, '.');
    return qmHash(name, dot ? static_cast<size_t>(dot - name) : std::strlen(name), QM_NAME_HASH_SEED);
}

}  // namespace

// ---------------------------------------------------------------- resources

qmMeshManager::Resource::Resource() : m_refCount(0), m_nameHash(0), m_node(this), m_name(nullptr) {}

qmMeshManager::Resource::~Resource()
{
    // The entry is unlinked from its bucket, and its table's count lowered, only when TableOf
    // finds it in one of the six tables.
    if (ResourceTable* table = TableOf(this)) {
        m_node.GetList()->Remove(&m_node);
        --table->count;
    }
    if (m_name)
        QM_FREE(m_name);
}

qmMeshManager::Texture::~Texture()
{
    if (m_texture)
        qmRenderReleaseCommands::ReleaseTexture(m_texture, false);
}

// Gives back the reference GetTexture took for each entry.
qmMeshManager::TextureSet::~TextureSet()
{
    for (u32 i = 0; i < m_count; ++i)
        qmMeshManager::Release(m_textures[i]);
    if (m_textures)
        QM_FREE(m_textures);
}

// Matches on the hash alone; the overload that takes a name also compares the text.
qmTexture* qmMeshManager::TextureSet::FindTexture(u32 nameHash) const
{
    for (u32 i = 0; i < m_count; ++i)
        if (m_textures[i] && m_textures[i]->m_nameHash == nameHash)
            return m_textures[i]->m_texture;
    return nullptr;
}

qmTexture* qmMeshManager::TextureSet::FindTexture(const char* name) const
{
    if (!name)
        return nullptr;
    const u32 hash = NameHash(name);
    for (u32 i = 0; i < m_count; ++i)
        if (m_textures[i] && m_textures[i]->m_nameHash == hash && std::strcmp(m_textures[i]->GetName(), name) == 0)
            return m_textures[i]->m_texture;
    return nullptr;
}

qmMeshManager::Animation::~Animation()
{
    if (m_grannyFile)
        GrannyFreeFile(m_grannyFile);
}

// ---------------------------------------------------------------- static meshes

u64 qmMeshManager::StaticMesh::Mesh::RequiredBytes(u64 numBatches)
{
    // The record is followed by its batches, then six bound floats per batch (min xyz, max xyz).
    // Four batches need sizeof(Mesh) + 4 × (sizeof(qmMeshBatch) + 24) bytes.
    return sizeof(Mesh) + numBatches * (sizeof(qmMeshBatch) + 6 * sizeof(f32));
}

void qmMeshManager::StaticMesh::Mesh::SetBatchBounds(u32 batch, const f32* min, const f32* max)
{
    QM_ASSERT(m_batchBoundData);
    QM_ASSERT(batch < GetNumBatches());
    if (!m_batchBoundData || batch >= GetNumBatches())
        return;
    // Batch b's bounds start at float 6 × b: min at +0..2 and max at +3..5.
    std::memcpy(m_batchBoundData + batch * 6, min, 3 * sizeof(f32));
    std::memcpy(m_batchBoundData + batch * 6 + 3, max, 3 * sizeof(f32));
}

void qmMeshManager::StaticMesh::Mesh::GetBatchBounds(u32 batch, f32* min, f32* max) const
{
    QM_ASSERT(m_batchBoundData);
    QM_ASSERT(batch < GetNumBatches());
    // Missing bound data or an out-of-range batch gives zero bounds, and nothing is read.
    if (!m_batchBoundData || batch >= GetNumBatches()) {
        std::memset(min, 0, 3 * sizeof(f32));
        std::memset(max, 0, 3 * sizeof(f32));
        return;
    }
    std::memcpy(min, m_batchBoundData + batch * 6, 3 * sizeof(f32));
    std::memcpy(max, m_batchBoundData + batch * 6 + 3, 3 * sizeof(f32));
}

qmMeshManager::StaticMesh::StaticMesh()
    : m_loadState(kLoadState_Created),
      m_async(0),
      m_grannyFile(nullptr),
      m_grannyFileInfo(nullptr),
      m_textureSet(nullptr),
      m_overlayTexture(nullptr),
      m_numMeshes(0),
      m_meshes(nullptr)
{
}

qmMeshManager::StaticMesh::~StaticMesh()
{
    // The wait comes first, so the load job is done with this resource before its meshes and file
    // are freed.
    WaitAndReleaseSources(*this);
    for (u32 i = 0; i < m_numMeshes; ++i) {
        Mesh* mesh = m_meshes[i];
        ReleaseBuffers(mesh->m_indexBuffer, mesh->m_vertexBuffer);
        mesh->~Mesh();
        // Records were placement-built in render-mesh slots, so each one is destroyed by hand and
        // its slot returned to the heap.
        qmEngineHeaps::s_renderMeshes->Free(mesh);
    }
    if (m_meshes)
        QM_FREE(m_meshes);
    if (m_grannyFile)
        GrannyFreeFile(m_grannyFile);
}

void qmMeshManager::StaticMesh::Grannyfy()
{
    // Called on the mesh-load job for an async load, and otherwise from GetStaticMesh on the
    // calling thread.
    GrannyfyResource(*this, "StaticMesh::Grannyfy", &m_grannyFile, &m_grannyFileInfo);
}

namespace {

// One mesh record of a static model, or null (after a report) when the
// mesh cannot be built.
qmMeshManager::StaticMesh::Mesh* BuildStaticMeshRecord(const granny_mesh* mesh, const qmMeshManager::TextureSet* set,
                                                       qmTexture** overlay)
{
    typedef qmMeshManager::StaticMesh::Mesh Mesh;
    // Size and centre come from the first bone binding's box; without a binding, both stay zero.
    f32 size[3] = {0.0f, 0.0f, 0.0f};
    f32 centre[3] = {0.0f, 0.0f, 0.0f};
    if (mesh->BoneBindingCount > 0 && mesh->BoneBindings) {
        const granny_bone_binding& binding = mesh->BoneBindings[0];
        for (u32 a = 0; a < 3; ++a) {
            const f32 extent = binding.OBBMax[a] - binding.OBBMin[a];
            size[a] = extent < 0.0f ? -extent : extent;
            centre[a] = (binding.OBBMin[a] + binding.OBBMax[a]) * 0.5f;
        }
    }
    // When the mesh has a VertexTransform_4x3 member, size and centre are moved through its first
    // nine floats, read as rows of three. Each new size is the absolute value of a row times the
    // old size, so the row (0, -1, 0) on size (2, 4, 6) gives 4.
    if (const f32* rows = static_cast<const f32*>(FindMember(mesh->ExtendedData, "VertexTransform_4x3"))) {
        f32 newSize[3], newCentre[3];
        for (u32 r = 0; r < 3; ++r) {
            const f32* row = rows + r * 3;
            const f32 s = row[0] * size[0] + row[1] * size[1] + row[2] * size[2];
            newSize[r] = s < 0.0f ? -s : s;
            newCentre[r] = row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2];
        }
        std::memcpy(size, newSize, sizeof(size));
        std::memcpy(centre, newCentre, sizeof(centre));
    }

    const s32 groupCount = GrannyGetMeshTriangleGroupCount(mesh);
    // One batch per triangle group; a negative group count counts as none.
    const u32 numBatches = groupCount > 0 ? static_cast<u32>(groupCount) : 0;
    QM_ASSERT_TEXT(numBatches <= qmMeshManager::kMaxMaterialsPerMesh, "numBatches <= kMaxMaterialsPerMesh",
                   "StaticMesh::Mesh has more then %u batches", qmMeshManager::kMaxMaterialsPerMesh);
    if (numBatches > qmMeshManager::kMaxMaterialsPerMesh)
        return nullptr;
    const u64 meshRequiredBytes = Mesh::RequiredBytes(numBatches);
    QM_ASSERT_TEXT(meshRequiredBytes <= qmEngineHeaps::kMaxRenderMeshSize,
                   "meshRequiredBytes <= qmEngineHeaps::kMaxRenderMeshSize",
                   "StaticMesh::Mesh takes up too much memory");
    if (meshRequiredBytes > qmEngineHeaps::kMaxRenderMeshSize)
        return nullptr;

    qmMaterialTextures slots[qmMeshManager::kMaxMaterialsPerMesh * 2];
    u32 layerCounts[qmMeshManager::kMaxMaterialsPerMesh];
    bool ok = true;
    // BuildMaterials fills the slot pairs and layer counts and reports failure through ok. Its
    // result goes to CreateVertexBuffer as tangentFrames.
    const bool tangentFrames = qmMeshManager::BuildMaterials(mesh, set, slots, layerCounts, overlay, &ok);
    if (!ok || !CheckTriangleGroups(mesh, "StaticMesh::Finish"))
        return nullptr;

    // A slot is taken only after every check has passed, so a refused mesh takes no slot.
    void* slot = AllocRenderMeshSlot();
    if (!slot)
        return nullptr;
    Mesh* record = new (slot) Mesh();
    std::memcpy(record->m_size, size, sizeof(size));
    std::memcpy(record->m_centre, centre, sizeof(centre));
    record->m_indexBuffer = nullptr;
    record->m_vertexBuffer = nullptr;
    record->m_numBatches = numBatches;
    // The bound floats start right after the last batch, matching RequiredBytes' layout.
    record->m_batchBoundData = reinterpret_cast<f32*>(record->GetBatches() + numBatches);
    // Zeroed so that a batch without both of its position members keeps zero bounds.
    std::memset(record->m_batchBoundData, 0, numBatches * 6 * sizeof(f32));
    FillBatches(mesh, record->GetBatches(), numBatches, slots, layerCounts);
    for (u32 i = 0; i < numBatches; ++i) {
        char minName[32], maxName[32];
        // Batch bounds come from members named MinPosition<i> and MaxPosition<i>, so batch 0 reads
        // MinPosition0 and MaxPosition0; both must exist.
        std::snprintf(minName, sizeof(minName), "MinPosition%u", i);
        std::snprintf(maxName, sizeof(maxName), "MaxPosition%u", i);
        const f32* min = static_cast<const f32*>(FindMember(mesh->ExtendedData, minName));
        const f32* max = static_cast<const f32*>(FindMember(mesh->ExtendedData, maxName));
        if (min && max)
            record->SetBatchBounds(i, min, max);
    }
    record->m_indexBuffer = qmMeshManager::CreateIndexBuffer(mesh);
    QM_ASSERT(GrannyMeshIsRigid( mesh ));
    record->m_vertexBuffer = qmMeshManager::CreateVertexBuffer(mesh, tangentFrames, nullptr);
    return record;
}

}  // namespace

void qmMeshManager::StaticMesh::Finish()
{
    QM_ASSERT(m_loadState == kLoadState_Grannyfied);
    if (GetLoadState() != kLoadState_Grannyfied)
        return;
    const granny_file_info* info = m_grannyFileInfo;
    m_textureSet = BuildTextureSet(info);
    m_overlayTexture = nullptr;

    u32 count = 0;
    // Only meshes with at least one material binding are counted, and the second pass skips the
    // same ones.
    for (s32 m = 0; info && m < info->ModelCount; ++m) {
        const granny_model* model = info->Models ? info->Models[m] : nullptr;
        QM_ASSERT(model);
        if (!model || !model->MeshBindings)
            continue;
        for (s32 b = 0; b < model->MeshBindingCount; ++b) {
            const granny_mesh* mesh = model->MeshBindings[b].Mesh;
            QM_ASSERT(mesh);
            if (mesh && mesh->MaterialBindingCount > 0)
                ++count;
        }
    }
    if (count)
        m_meshes = static_cast<Mesh**>(QM_ALLOC(g_engineHeap, sizeof(Mesh*) * count));
    // Testing m_meshes also skips the pass when the count was 0 or the allocation failed, which
    // leaves m_numMeshes at 0.
    for (s32 m = 0; m_meshes && m < info->ModelCount; ++m) {
        const granny_model* model = info->Models ? info->Models[m] : nullptr;
        if (!model || !model->MeshBindings)
            continue;
        for (s32 b = 0; b < model->MeshBindingCount; ++b) {
            const granny_mesh* mesh = model->MeshBindings[b].Mesh;
            if (!mesh || mesh->MaterialBindingCount <= 0)
                continue;
            if (Mesh* record = BuildStaticMeshRecord(mesh, m_textureSet, &m_overlayTexture))
                m_meshes[m_numMeshes++] = record;
        }
    }

    // The parsed file is freed once the buffers exist, and its pointers are set to null so the
    // destructor does not free it a second time.
    if (m_grannyFile)
        GrannyFreeFile(m_grannyFile);
    m_grannyFile = nullptr;
    m_grannyFileInfo = nullptr;
    // Ready is stored last, with release, so a thread that sees Ready also sees the meshes.
    m_loadState.store(kLoadState_Ready, std::memory_order_release);
}

// ---------------------------------------------------------------- animated meshes

u64 qmMeshManager::AnimMesh::Mesh::RequiredBytes(u64 numBatches)
{
    // Unlike the static record, this one has no bound floats after its batches.
    return sizeof(Mesh) + numBatches * sizeof(qmMeshBatch);
}

qmMeshManager::AnimMesh::AnimMesh()
    : m_loadState(kLoadState_Created),
      m_async(0),
      m_animNames(nullptr),
      m_numAnimNames(0),
      m_file(nullptr),
      m_fileInfo(nullptr),
      m_animFiles(nullptr),
      m_numAnimFiles(0),
      m_textureSet(nullptr),
      m_overlayTexture(nullptr),
      m_numModels(0),
      m_models(nullptr),
      m_numAnims(0),
      m_anims(nullptr)
{
}

qmMeshManager::AnimMesh::~AnimMesh()
{
    // Each model's meshes are unlinked from the head one at a time. Their buffers and property
    // tracks are freed and their slots returned, and then the model is destroyed in place, because
    // m_models is raw memory.
    WaitAndReleaseSources(*this);
    for (u32 i = 0; i < m_numModels; ++i) {
        Model& model = m_models[i];
        while (qmListNode<Mesh>* node = model.m_meshes.GetHead()) {
            Mesh* mesh = node->GetData();
            model.m_meshes.Remove(node);
            ReleaseBuffers(mesh->m_indexBuffer, mesh->m_vertexBuffer);
            if (mesh->m_propertyTracks)
                QM_FREE(mesh->m_propertyTracks);
            mesh->~Mesh();
            qmEngineHeaps::s_renderMeshes->Free(mesh);
        }
        model.~Model();
    }
    if (m_models)
        QM_FREE(m_models);
    if (m_anims)
        QM_FREE(m_anims);
    // Each extra animation file gives back the reference GetAnimation took.
    for (u32 i = 0; i < m_numAnimFiles; ++i)
        qmMeshManager::Release(m_animFiles[i]);
    if (m_animFiles)
        QM_FREE(m_animFiles);
    if (m_file)
        GrannyFreeFile(m_file);
}

void qmMeshManager::AnimMesh::Grannyfy()
{
    GrannyfyResource(*this, "AnimMesh::Grannyfy", &m_file, &m_fileInfo);
}

// Compares hashes only and returns the first match. Finish puts the extra files' animations first,
// so an extra file's animation wins over the file's own one of the same name.
s32 qmMeshManager::AnimMesh::FindAnim(const char* name) const
{
    if (!name)
        return -1;
    const u32 hash = AnimNameHash(name);
    for (u32 i = 0; i < m_numAnims; ++i)
        if (m_anims[i].m_nameHash == hash)
            return static_cast<s32>(i);
    return -1;
}

namespace {

typedef qmMeshManager::AnimMesh::Mesh AnimMeshRecord;

// One mesh record of an animated model, or null (after a report).
AnimMeshRecord* BuildAnimMeshRecord(const granny_mesh* mesh, const qmMeshManager::TextureSet* set,
                                    qmTexture** overlay)
{
    const granny_array_reference* properties = FindArrayMember(mesh->ExtendedData, "qmProperties");
    // A mesh with a qmProperties array becomes a record with property tracks and no batches or
    // buffers; its materials and groups are not checked.
    if (properties) {
        u32 numTracks = 0;
        qmMeshPropertyTrack* tracks = nullptr;
        if (properties->Count > 0 && properties->Array)
            tracks = qmMeshManager::ParsePropertyTracks(static_cast<const u8*>(properties->Array),
                                                        static_cast<u32>(properties->Count), &numTracks,
                                                        MeshName(mesh));
        void* slot = AllocRenderMeshSlot();
        // When no slot is free, the parsed tracks are freed before null is returned.
        if (!slot) {
            if (tracks)
                QM_FREE(tracks);
            return nullptr;
        }
        AnimMeshRecord* record = new (slot) AnimMeshRecord();
        record->m_node.SetData(record);
        record->m_grannyMesh = mesh;
        record->m_propertyTracks = tracks;
        // numTracks counts only when parsing gave tracks.
        record->m_numPropertyTracks = tracks ? numTracks : 0;
        record->m_indexBuffer = nullptr;
        record->m_vertexBuffer = nullptr;
        record->m_rigid = GrannyMeshIsRigid(mesh) ? 1 : 0;
        record->m_numBatches = 0;
        return record;
    }

    // The material table first: its limits hold whatever the mesh's size.
    const bool hasIndices = GrannyGetMeshIndexCount(mesh) > 0;
    qmMaterialTextures slots[qmMeshManager::kMaxMaterialsPerMesh * 2];
    u32 layerCounts[qmMeshManager::kMaxMaterialsPerMesh];
    bool tangentFrames = false;
    // A mesh without indices skips the material table and the group check, and it gets no batches
    // or buffers.
    if (hasIndices) {
        bool ok = true;
        tangentFrames = qmMeshManager::BuildMaterials(mesh, set, slots, layerCounts, overlay, &ok);
        if (!ok || !CheckTriangleGroups(mesh, "AnimMesh::Finish"))
            return nullptr;
    }
    const s32 groupCount = GrannyGetMeshTriangleGroupCount(mesh);
    const u32 numBatches = groupCount > 0 ? static_cast<u32>(groupCount) : 0;
    const u64 meshRequiredBytes = AnimMeshRecord::RequiredBytes(numBatches);
    QM_ASSERT_TEXT(meshRequiredBytes <= qmEngineHeaps::kMaxRenderMeshSize,
                   "meshRequiredBytes <= qmEngineHeaps::kMaxRenderMeshSize",
                   "AnimMesh::Mesh \"%s\" takes up too much memory", MeshName(mesh));
    if (meshRequiredBytes > qmEngineHeaps::kMaxRenderMeshSize)
        return nullptr;

    void* slot = AllocRenderMeshSlot();
    if (!slot)
        return nullptr;
    AnimMeshRecord* record = new (slot) AnimMeshRecord();
    record->m_node.SetData(record);
    record->m_grannyMesh = mesh;
    record->m_propertyTracks = nullptr;
    record->m_numPropertyTracks = 0;
    record->m_indexBuffer = nullptr;
    record->m_vertexBuffer = nullptr;
    record->m_rigid = GrannyMeshIsRigid(mesh) ? 1 : 0;
    // Without indices there is nothing to draw.
    record->m_numBatches = hasIndices ? numBatches : 0;
    if (hasIndices) {
        FillBatches(mesh, record->GetBatches(), numBatches, slots, layerCounts);
        record->m_indexBuffer = qmMeshManager::CreateIndexBuffer(mesh);
        record->m_vertexBuffer = qmMeshManager::CreateVertexBuffer(mesh, tangentFrames, nullptr);
    }
    return record;
}

bool SkippedBoneMesh(const granny_mesh* mesh)
{
    const char* name = MeshName(mesh);
    return StartsWithNoCase(name, "Bone") || StartsWithNoCase(name, "Bip");
}

}  // namespace

void qmMeshManager::AnimMesh::Finish(const char* const* animNames, u32 numAnimNames)
{
    QM_ASSERT(m_loadState == kLoadState_Grannyfied);
    if (GetLoadState() != kLoadState_Grannyfied)
        return;

    // 1. Extra animation files.
    if (animNames && numAnimNames) {
        // An animation that fails to load is reported and its reference given back. m_animFiles
        // keeps only the loaded ones, so m_numAnimFiles can end below numAnimNames.
        m_animFiles = static_cast<Animation**>(QM_ALLOC(g_engineHeap, sizeof(Animation*) * numAnimNames));
        for (u32 i = 0; m_animFiles && i < numAnimNames; ++i) {
            Animation* animation = animNames[i] ? qmMeshManager::GetAnimation(animNames[i]) : nullptr;
            if (!animation || !animation->m_grannyFileInfo) {
                qmSystem::DebugPrint("qmMeshManager::AnimMesh::Init(ERROR) : Animation %s could not be loaded\n",
                                     animNames[i] ? animNames[i] : "(null)");
                qmMeshManager::Release(animation);
                continue;
            }
            m_animFiles[m_numAnimFiles++] = animation;
        }
    }

    // 2. Textures.
    m_textureSet = BuildTextureSet(m_fileInfo);
    m_overlayTexture = nullptr;

    // 3. Models: the file's own, then the property models of the extra files.
    const granny_model* models[MODEL_INSTANCE_CAP];
    u32 numModels = 0;
    auto addModel = [&](const granny_model* model) {
        QM_ASSERT_TEXT(numModels < MODEL_INSTANCE_CAP, "m_numModels < MODEL_INSTANCE_CAP");
        if (numModels < MODEL_INSTANCE_CAP)
            models[numModels++] = model;
    };
    // From the file itself, only models that have mesh bindings are kept.
    for (s32 m = 0; m_fileInfo && m < m_fileInfo->ModelCount; ++m) {
        const granny_model* model = m_fileInfo->Models ? m_fileInfo->Models[m] : nullptr;
        QM_ASSERT(model);
        if (model && model->MeshBindingCount > 0)
            addModel(model);
    }
    // From the extra files, only models that have a property mesh are added, after the file's own.
    for (u32 f = 0; f < m_numAnimFiles; ++f) {
        const granny_file_info* info = m_animFiles[f]->m_grannyFileInfo;
        for (s32 m = 0; m < info->ModelCount; ++m) {
            const granny_model* model = info->Models ? info->Models[m] : nullptr;
            QM_ASSERT(model);
            if (ModelHasPropertyMesh(model))
                addModel(model);
        }
    }
    // Allocated as raw memory aligned to 16; each Model is placement-built in step 4.
    if (numModels)
        m_models = static_cast<Model*>(QM_ALLOC_ALIGNED(g_engineHeap, sizeof(Model) * numModels, 16));

    // 4. Each model's meshes (bone and biped helpers left out).
    for (u32 m = 0; m_models && m < numModels; ++m) {
        const granny_model* grannyModel = models[m];
        Model* model = new (&m_models[m]) Model();
        // m_numModels rises with each construction, so the destructor destroys only models that
        // were built.
        ++m_numModels;
        model->m_grannyModel = grannyModel;
        // The initial placement is turned into a 4x4 matrix once, here.
        GrannyBuildCompositeTransform4x4(&grannyModel->InitialPlacement, model->m_initialPlacement);
        for (s32 b = 0; grannyModel->MeshBindings && b < grannyModel->MeshBindingCount; ++b) {
            const granny_mesh* mesh = grannyModel->MeshBindings[b].Mesh;
            QM_ASSERT(mesh);
            if (!mesh || SkippedBoneMesh(mesh))
                continue;
            if (AnimMeshRecord* record = BuildAnimMeshRecord(mesh, m_textureSet, &m_overlayTexture))
                model->m_meshes.PushBack(&record->m_node);
        }
    }

    // 5. The animation table: the extra files' animations, then the file's own.
    u32 numAnims = m_fileInfo && m_fileInfo->AnimationCount > 0 ? static_cast<u32>(m_fileInfo->AnimationCount) : 0;
    for (u32 f = 0; f < m_numAnimFiles; ++f)
        if (m_animFiles[f]->m_grannyFileInfo->AnimationCount > 0)
            numAnims += static_cast<u32>(m_animFiles[f]->m_grannyFileInfo->AnimationCount);
    if (numAnims)
        m_anims = static_cast<AnimEntry*>(QM_ALLOC(g_engineHeap, sizeof(AnimEntry) * numAnims));
    auto addAnims = [&](const granny_file_info* info) {
        for (s32 a = 0; m_anims && a < info->AnimationCount; ++a) {
            const granny_animation* animation = info->Animations ? info->Animations[a] : nullptr;
            if (!animation)
                continue;
            AnimEntry& entry = m_anims[m_numAnims++];
            entry.m_animation = animation;
            entry.m_nameHash = AnimNameHash(animation->Name ? animation->Name : "");
            // A qmStartTime float in the animation's extended data sets the start time; without
            // one it is 0.
            const f32* start = static_cast<const f32*>(FindMember(animation->ExtendedData, "qmStartTime"));
            entry.m_startTime = start ? *start : 0.0f;
        }
    };
    for (u32 f = 0; f < m_numAnimFiles; ++f)
        addAnims(m_animFiles[f]->m_grannyFileInfo);
    if (m_fileInfo)
        addAnims(m_fileInfo);

    // 6. The vertex, index and texture data live on the GPU now.
    if (m_file) {
        // Only these five sections are freed. m_file stays loaded because the models and
        // animations recorded above come from its file info.
        const granny_int32 sections[] = {GrannyStandardTextureSection, GrannyStandardRigidVertexSection,
                                         GrannyStandardRigidIndexSection, GrannyStandardDeformableVertexSection,
                                         GrannyStandardDeformableIndexSection};
        for (granny_int32 section : sections)
            GrannyFreeFileSection(m_file, section);
    }
    m_loadState.store(kLoadState_Ready, std::memory_order_release);
}

// ---------------------------------------------------------------- preload entries

qmMeshManager::StaticMeshPreload::StaticMeshPreload() : m_async(0), m_resource(nullptr), m_listNode(this)
{
    m_fileName[0] = 0;
}

qmMeshManager::StaticMeshPreload::~StaticMeshPreload()
{
    // The preload unlinks itself before it gives back its mesh reference, so the loops in Shutdown
    // and ClearLevelPreloads, which always take the list head, make progress.
    if (m_listNode.IsLinked())
        m_listNode.GetList()->Remove(&m_listNode);
    qmMeshManager::Release(m_resource);
}

qmMeshManager::AnimMeshPreload::AnimMeshPreload()
    : m_persistent(0),
      m_async(0),
      m_animNames(nullptr),
      m_numAnimNames(0),
      m_grannyHeap(nullptr),
      m_resource(nullptr),
      m_listNode(this)
{
    m_fileName[0] = 0;
}

qmMeshManager::AnimMeshPreload::~AnimMeshPreload()
{
    if (m_listNode.IsLinked())
        m_listNode.GetList()->Remove(&m_listNode);
    qmMeshManager::Release(m_resource);
}

// ---------------------------------------------------------------- manager

void qmMeshManager::Init()
{
    // Repeated calls do nothing until Shutdown clears the flag.
    MeshManagerState& m = Manager();
    if (m.initialised)
        return;
    m.initialised = true;
    m.localPose = GrannyNewLocalPose(static_cast<granny_int32>(kMaxPoseBones));
    qmMCP* pool = qmMCP::PeekSingleton();
    // Without a job pool there is no load job, and every mesh then loads on the calling thread.
    if (!pool)
        return;
    qmMeshLoadJob* job = QM_NEW(g_engineHeap) qmMeshLoadJob();
    if (!job)
        return;
    // The manager keeps its own reference, which Shutdown gives back after Quit.
    job->AddRef();
    pool->QueueJob(qmJobRef<qmJob>(job));
    m.loadJob.store(job, std::memory_order_release);
}

void qmMeshManager::Shutdown()
{
    MeshManagerState& m = Manager();
    // The job is unpaused first. Releasing a queued mesh waits until it leaves Created, which a
    // paused job would never do.
    qmMeshLoadJob* job = m.loadJob.load(std::memory_order_acquire);
    if (job)
        job->SetPaused(false);
    // Releasing a preload's last reference deletes it, and its destructor unlinks it, so each loop
    // ends when its list is empty.
    while (auto* node = m.staticPreloads.GetHead())
        Release(node->GetData());
    while (auto* node = m.animPreloads.GetHead())
        Release(node->GetData());
    if (job) {
        // The pointer is cleared before Quit so that later loads run on the calling thread. Quit
        // still lets every queued set-up run before the job ends.
        m.loadJob.store(nullptr, std::memory_order_release);
        job->Quit();
        job->Release();
    }
    if (m.localPose)
        GrannyFreeLocalPose(m.localPose);
    m.localPose = nullptr;
    m.initialised = false;
}

qmMeshLoadJob* qmMeshManager::GetLoadJob() { return Manager().loadJob.load(std::memory_order_acquire); }

granny_local_pose* qmMeshManager::GetSharedLocalPose() { return Manager().localPose; }

void qmMeshManager::AddRef(Resource* resource)
{
    if (resource)
        ++resource->m_refCount;
}

void qmMeshManager::Release(Resource* resource)
{
    if (!resource)
        return;
    QM_ASSERT(resource->m_refCount > 0);
    // At zero the entry is deleted, and its destructor unlinks it from its table.
    if (--resource->m_refCount > 0)
        return;
    QM_DELETE(resource);
}

u32 qmMeshManager::GetNumStaticMeshes() { return Manager().staticMeshes.count; }
u32 qmMeshManager::GetNumAnimMeshes() { return Manager().animMeshes.count; }
u32 qmMeshManager::GetNumAnimations() { return Manager().animations.count; }
u32 qmMeshManager::GetNumTextures() { return Manager().textures.count; }

qmMeshManager::StaticMesh* qmMeshManager::GetStaticMesh(const char* name, bool async)
{
    QM_ASSERT(name);
    if (!name)
        return nullptr;
    bool created = false;
    // Only the call that creates the entry starts a load. Later calls get the same entry with one
    // more reference, whatever its load state.
    StaticMesh* mesh = GetOrCreate<StaticMesh>(Manager().staticMeshes, name, "GetStaticMesh", &created);
    if (!mesh || !created)
        return mesh;
    TakeFile(mesh->m_fileRef, name, "GetStaticMesh");
    qmMeshLoadJob* job = GetLoadJob();
    // Async needs a load job and a loaded file. Otherwise the mesh is parsed and built on this
    // thread and is Ready on return.
    if (async && job && mesh->m_fileRef.IsLoaded()) {
        mesh->m_async = 1;
        job->QueueStaticMeshSetup(mesh);
    } else {
        mesh->Grannyfy();
        mesh->Finish();
    }
    return mesh;
}

qmMeshManager::AnimMesh* qmMeshManager::GetAnimMesh(const char* name, const char* const* animNames, u32 numAnimNames,
                                                    bool async)
{
    QM_ASSERT(name);
    if (!name)
        return nullptr;
    bool created = false;
    AnimMesh* mesh = GetOrCreate<AnimMesh>(Manager().animMeshes, name, "GetAnimMesh", &created);
    if (!mesh)
        return nullptr;
    if (created) {
        TakeFile(mesh->m_fileRef, name, "GetAnimMesh");
        qmMeshLoadJob* job = GetLoadJob();
        if (async && job && mesh->m_fileRef.IsLoaded()) {
            mesh->m_async = 1;
            job->QueueAnimMeshSetup(mesh);
        } else {
            mesh->Grannyfy();
        }
    }
    // A caller that finds the mesh parsed finishes it with its own names. While it is still
    // Created, the names are stored for FinishPreloads, replacing earlier ones. A Ready mesh
    // leaves the names unused.
    const u32 state = mesh->GetLoadState();
    if (state == kLoadState_Grannyfied) {
        mesh->Finish(animNames, numAnimNames);
    } else if (state == kLoadState_Created) {
        mesh->m_animNames = animNames;
        mesh->m_numAnimNames = numAnimNames;
    }
    return mesh;
}

qmMeshManager::Animation* qmMeshManager::GetAnimation(const char* name)
{
    bool created = false;
    // Parsed on the calling thread. The file reference is released right after parsing, and the
    // entry keeps m_grannyFile until its destructor frees it.
    Animation* animation = GetOrCreate<Animation>(Manager().animations, name, "GetAnimation", &created);
    if (!animation || !created)
        return animation;
    qmFileRef fileRef;
    qmFileManager::GetFile(&fileRef, name);
    QM_ASSERT_TEXT(!fileRef.IsNull() && fileRef.IsLoaded(), "fileRef != NULL",
                   "qmMeshManager::GetAnimation(ERROR) \"%s\" is not in a loaded package\n", name);
    if (!fileRef.IsNull() && fileRef.IsLoaded() && !fileRef.IsFixedUp())
        fileRef.SetFixedUp();
    ReadModelFile(fileRef, name, "GetAnimation", &animation->m_grannyFile, &animation->m_grannyFileInfo);
    fileRef.Release();
    return animation;
}

qmMeshManager::Texture* qmMeshManager::GetTexture(const granny_texture* grannyTexture)
{
    if (!grannyTexture)
        return nullptr;
    // Textures without a source file name all share the key of the empty string and so share one
    // entry.
    const char* name = grannyTexture->SourceFileName ? grannyTexture->SourceFileName : "";
    bool created = false;
    Texture* texture = GetOrCreate<Texture>(Manager().textures, name, "GetTexture", &created);
    if (!texture || !created)
        return texture;
    // Only a new entry builds its render texture; a failed allocation leaves m_texture null.
    texture->m_texture = QM_NEW(g_engineHeap) qmTexture();
    if (texture->m_texture)
        texture->m_texture->InitFromGranny(grannyTexture, texture->GetName());
    return texture;
}

// ---------------------------------------------------------------- preloads

qmMeshManager::StaticMeshPreload* qmMeshManager::FindStaticPreload(const char* name)
{
    return FindPreload<StaticMeshPreload>(Manager().staticPreloadTable, name, "FindStaticPreload");
}

qmMeshManager::AnimMeshPreload* qmMeshManager::FindAnimPreload(const char* name)
{
    return FindPreload<AnimMeshPreload>(Manager().animPreloadTable, name, "FindAnimPreload");
}

void qmMeshManager::PreloadStaticMesh(const char* name, bool async)
{
    // Only records the request; ResolvePreloads fetches the mesh later, and the list node holds
    // the entry's one reference.
    StaticMeshPreload* preload =
        NewPreload<StaticMeshPreload>(Manager().staticPreloadTable, name, kMaxStaticPreloadName, "PreloadStaticMesh");
    if (!preload)
        return;
    preload->m_async = async ? 1 : 0;
    Manager().staticPreloads.PushBack(&preload->m_listNode);
}

void qmMeshManager::PreloadAnimMesh(const char* name, bool async, bool persistent, const char* const* animNames,
                                    u32 numAnimNames, qmHeap* grannyHeap)
{
    AnimMeshPreload* preload =
        NewPreload<AnimMeshPreload>(Manager().animPreloadTable, name, kMaxAnimPreloadName, "PreloadAnimMesh");
    if (!preload)
        return;
    preload->m_persistent = persistent ? 1 : 0;
    preload->m_async = async ? 1 : 0;
    preload->m_animNames = animNames;
    preload->m_numAnimNames = numAnimNames;
    // A null heap falls back to the default runtime heap, which ResolvePreloadsMatching then
    // installs while this mesh is fetched.
    preload->m_grannyHeap = grannyHeap ? grannyHeap : qmGrannyGetDefaultHeap();
    Manager().animPreloads.PushBack(&preload->m_listNode);
}

void qmMeshManager::ResolvePreloads() { ResolvePreloadsMatching(nullptr); }

// A null prefix becomes the empty string here, while ResolvePreloads passes null on.
void qmMeshManager::ResolvePreloadsForPackage(const char* prefix) { ResolvePreloadsMatching(prefix ? prefix : ""); }

bool qmMeshManager::FinishPendingLoads() { return FinishPreloads(nullptr); }

bool qmMeshManager::ArePackageMeshesReady(const char* prefix) { return FinishPreloads(prefix ? prefix : ""); }

void qmMeshManager::ClearLevelPreloads()
{
    MeshManagerState& m = Manager();
    // Every static preload goes. Animated ones marked persistent stay, and next is read before
    // Release because Release can delete the node's preload.
    while (auto* node = m.staticPreloads.GetHead())
        Release(node->GetData());
    for (auto* node = m.animPreloads.GetHead(); node;) {
        auto* next = node->GetNext();
        if (!node->GetData()->m_persistent)
            Release(node->GetData());
        node = next;
    }
}

u32 qmMeshManager::GetNumStaticPreloads() { return Manager().staticPreloads.GetSize(); }
u32 qmMeshManager::GetNumAnimPreloads() { return Manager().animPreloads.GetSize(); }

// ---------------------------------------------------------------- allocator hooks

void qmGrannyInstallAllocator()
{
    // The default heap is set before the hooks are installed, so the first runtime allocation has
    // a heap.
    g_pGrannyHeap = qmGrannyGetDefaultHeap();
    GrannySetAllocator(&qmGrannyAlloc, &qmGrannyFree);
    // The model runtime's reports (a refused file and why) join the engine's.
    GrannySetLogCallback([](const char* message, void*) { qmSystem::DebugPrint("%s\n", message); }, nullptr);
}

void* qmGrannyAlloc(const char* file, s32 line, uintptr_t align, uintptr_t size)
{
    // An alignment of 0 is taken as 1.
    if (align == 0)
        align = 1;
    qmSlabAllocatorBase* slab = nullptr;
    // Blocks up to 128 bytes come from the 128 slab and blocks up to 256 bytes from the 256 slab,
    // when that slab exists and the alignment is at most 32. A slot that is not aligned enough
    // goes back to its slab, and the heap serves the block. Size 200 with alignment 16 takes a 256
    // slot.
    if (size <= 128)
        slab = qmEngineHeaps::s_granny128;
    else if (size <= 256)
        slab = qmEngineHeaps::s_granny256;
    if (size <= 256) {
        QM_ASSERT(align <= 32);
        if (slab && align <= 32) {
            void* slot = slab->Alloc();
            if (slot && reinterpret_cast<uintptr_t>(slot) % align == 0)
                return slot;
            if (slot)
                slab->Free(slot);
        }
    }
    QM_ASSERT(g_pGrannyHeap);
    if (!g_pGrannyHeap)
        return nullptr;
    void* mem = g_pGrannyHeap->AllocAlignedDebug(size, static_cast<u32>(align), file ? file : "src/qmGranny",
                                                 static_cast<u32>(line));
    QM_ASSERT(( uintptr_t )mem % align == 0);
    return mem;
}

void qmGrannyFree(const char* file, s32 line, void* memory)
{
    (void)file;
    (void)line;
    if (!memory)
        return;
    // The owner is found by address: slab memory goes back to its slab, and anything else goes to
    // qmHeap::Free.
    if (qmEngineHeaps::s_granny128 && qmEngineHeaps::s_granny128->IsInHeap(memory)) {
        qmEngineHeaps::s_granny128->Free(memory);
        return;
    }
    if (qmEngineHeaps::s_granny256 && qmEngineHeaps::s_granny256->IsInHeap(memory)) {
        qmEngineHeaps::s_granny256->Free(memory);
        return;
    }
    qmHeap::Free(memory);
}

void qmGrannySetHeap(qmHeap* heap) { g_pGrannyHeap = heap; }

qmHeap* qmGrannyGetHeap() { return g_pGrannyHeap; }

// s_miscHeap is the default runtime heap, and it is also the fallback for PreloadAnimMesh and
// ResolvePreloadsMatching.
qmHeap* qmGrannyGetDefaultHeap() { return s_miscHeap; }
