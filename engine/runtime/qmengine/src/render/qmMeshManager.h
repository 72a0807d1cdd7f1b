// qmMeshManager: model files (".gr2" asset names, read through the model
// runtime, granny/granny.h) turned into GPU-ready resources.
//
// Static meshes (rigid, drawn by qmStaticMesh) and animated meshes (skinned
// or rigid parts with a skeleton and animations, instanced by qmAnimMesh)
// live in reference-counted tables keyed by the name hash, so a file loads
// once however many components use it. Loading runs in two steps: Grannyfy
// parses the file (on the mesh-load job for asynchronous requests, see
// qmMeshLoadJob.h) and Finish builds vertex buffers, index buffers, batches
// and tables on the game thread. The level loader preloads whole packages of
// models and waits with FinishPendingLoads before the level starts.
//
// Every name is kept beside its hash: a name whose hash equals that of a
// resource loaded under another name is reported and refused (null), never
// given the other resource.
//
// Mesh records live in the "Render Meshes" slab together with their batches
// (and, for static meshes, the batch bounds). A mesh has at most
// kMaxMaterialsPerMesh material bindings and its triangle groups name
// bindings below that; a mesh that breaks either (or does not fit its slot)
// is reported and left out.
//
// Matrices read from the runtime (a model's initial placement) keep its
// layout: row-vector order, translation in elements 12 to 14.
//
// Game thread only, apart from Grannyfy on the mesh-load job and the
// allocator hooks (any thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"

class qmHeap;
class qmIndexBuffer;
class qmMeshLoadJob;
class qmTexture;
class qmVertexBufferBase;
struct granny_animation;
struct granny_file;
struct granny_file_info;
struct granny_local_pose;
struct granny_material;
struct granny_mesh;
struct granny_model;
struct granny_texture;

#define MODEL_INSTANCE_CAP 1024

// The textures of one layer of a batch's material; null when absent.
struct qmMaterialTextures {
    qmTexture* m_diffuse;
    qmTexture* m_normalMap;
    qmTexture* m_specular;
    qmTexture* m_selfIllumination;
};

// One triangle group of a mesh.
struct qmMeshBatch {
    u32 m_startIndex;      // the group's first triangle x 3
    u32 m_primitiveCount;  // the group's triangle count
    u32 m_materialCount;   // layers: 1 for a plain material, 0..2 for a composite one
    qmMaterialTextures m_materials[2];
};

// The batch accessors of a mesh record (Record, with its m_numBatches) whose
// slot holds its batches right after it.
template <typename Record>
class qmMeshBatchRecord {
public:
    u32 GetNumBatches() const { return Self()->m_numBatches; }
    qmMeshBatch* GetBatches() { return reinterpret_cast<qmMeshBatch*>(static_cast<Record*>(this) + 1); }
    const qmMeshBatch* GetBatches() const { return reinterpret_cast<const qmMeshBatch*>(Self() + 1); }
    const qmMeshBatch* GetBatch(u32 i) const { return i < GetNumBatches() ? GetBatches() + i : nullptr; }

private:
    const Record* Self() const { return static_cast<const Record*>(this); }
};

// A property track of a property mesh: key times and a value block that
// point into the model's data.
struct qmMeshPropertyTrack {
    u8 m_type;
    u8 m_numKeys;
    const char* m_name;
    const f32* m_keyTimes;
    const u8* m_values;
    u32 m_valueBytes;
};

class qmMeshManager {
public:
    enum LoadState : u32 {
        kLoadState_Created = 0,     // file reference taken, not parsed yet
        kLoadState_Grannyfied = 1,  // parsed; GPU data not built
        kLoadState_Ready = 2,       // usable
    };
    static constexpr u32 kMaxMaterialsPerMesh = 32;
    static constexpr u32 kNumBuckets = 64;
    static constexpr u32 kMaxPoseBones = 100;
    static constexpr u32 kMaxStaticPreloadName = 130;
    static constexpr u32 kMaxAnimPreloadName = 129;

    // The header every table entry starts with.
    class Resource {
    public:
        Resource();
        virtual ~Resource();
        Resource(const Resource&) = delete;
        Resource& operator=(const Resource&) = delete;

        s32 GetRefCount() const { return m_refCount; }
        u32 GetNameHash() const { return m_nameHash; }
        const char* GetName() const { return m_name ? m_name : ""; }

        s32 m_refCount;
        u32 m_nameHash;
        qmListNode<Resource> m_node;
        char* m_name;  // a copy, Engine heap
    };

    class Texture : public Resource {
    public:
        Texture() : m_texture(nullptr) {}
        // Queues the texture for deferred release.
        ~Texture() override;
        qmTexture* m_texture;
    };

    // The texture resources of one model file, in the file's order.
    class TextureSet {
    public:
        TextureSet() : m_count(0), m_textures(nullptr) {}
        // Releases every reference.
        ~TextureSet();
        TextureSet(const TextureSet&) = delete;
        TextureSet& operator=(const TextureSet&) = delete;
        // The texture whose source name has this hash, or null.
        qmTexture* FindTexture(u32 nameHash) const;
        qmTexture* FindTexture(const char* name) const;

        u32 m_count;
        Texture** m_textures;
    };

    class StaticMesh : public Resource {
    public:
        // One mesh: a "Render Meshes" slot holding the record, its batches
        // and their bounds.
        class Mesh : public qmMeshBatchRecord<Mesh> {
        public:
            void SetBatchBounds(u32 batch, const f32* min, const f32* max);
            void GetBatchBounds(u32 batch, f32* min, f32* max) const;
            // Bytes of the slot a record of numBatches batches takes.
            static u64 RequiredBytes(u64 numBatches);

            f32 m_size[3];    // full extent of the bounding box
            f32 m_centre[3];
            qmIndexBuffer* m_indexBuffer;
            qmVertexBufferBase* m_vertexBuffer;
            u32 m_numBatches;
            f32* m_batchBoundData;  // per batch: min x, y, z, max x, y, z
        };

        StaticMesh();
        ~StaticMesh() override;

        u32 GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
        bool IsReady() const { return GetLoadState() == kLoadState_Ready; }
        u32 GetNumMeshes() const { return m_numMeshes; }
        Mesh* GetMesh(u32 i) const { return i < m_numMeshes ? m_meshes[i] : nullptr; }
        qmTexture* GetOverlayTexture() const { return m_overlayTexture; }

        // Parses the file (mesh-load job or caller's thread).
        void Grannyfy();
        // Builds the meshes (game thread).
        void Finish();

        qmFileRef m_fileRef;
        std::atomic<u32> m_loadState;
        u8 m_async;
        granny_file* m_grannyFile;
        granny_file_info* m_grannyFileInfo;
        TextureSet* m_textureSet;
        qmTexture* m_overlayTexture;
        u32 m_numMeshes;
        Mesh** m_meshes;
    };

    class Animation : public Resource {
    public:
        Animation() : m_grannyFile(nullptr), m_grannyFileInfo(nullptr) {}
        ~Animation() override;
        granny_file* m_grannyFile;
        granny_file_info* m_grannyFileInfo;
    };

    class AnimMesh : public Resource {
    public:
        // One mesh of a model: a "Render Meshes" slot holding the record and
        // its batches. Property meshes have tracks and no batches or buffers.
        class Mesh : public qmMeshBatchRecord<Mesh> {
        public:
            static u64 RequiredBytes(u64 numBatches);

            qmListNode<Mesh> m_node;
            const granny_mesh* m_grannyMesh;
            qmMeshPropertyTrack* m_propertyTracks;
            u32 m_numPropertyTracks;
            qmIndexBuffer* m_indexBuffer;
            qmVertexBufferBase* m_vertexBuffer;
            u8 m_rigid;
            u32 m_numBatches;
        };

        struct alignas(16) Model {
            const granny_model* m_grannyModel;
            f32 m_initialPlacement[16];  // the runtime's layout
            qmList<Mesh> m_meshes;
        };

        struct AnimEntry {
            const granny_animation* m_animation;
            u32 m_nameHash;  // of the name up to its first "."
            f32 m_startTime;
        };

        AnimMesh();
        ~AnimMesh() override;

        u32 GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
        bool IsReady() const { return GetLoadState() == kLoadState_Ready; }
        u32 GetNumModels() const { return m_numModels; }
        Model* GetModel(u32 i) const { return i < m_numModels ? &m_models[i] : nullptr; }
        u32 GetAnimCount() const { return m_numAnims; }
        const AnimEntry* GetAnim(u32 i) const { return i < m_numAnims ? &m_anims[i] : nullptr; }
        // The entry index whose name hash is the hash of name up to its
        // first "." (the whole name without one), or -1.
        s32 FindAnim(const char* name) const;
        qmTexture* GetOverlayTexture() const { return m_overlayTexture; }

        void Grannyfy();
        // Builds models, meshes and the animation table (game thread); the
        // names stay the caller's and must outlive this call.
        void Finish(const char* const* animNames, u32 numAnimNames);

        qmFileRef m_fileRef;
        std::atomic<u32> m_loadState;
        u8 m_async;
        const char* const* m_animNames;
        u32 m_numAnimNames;
        granny_file* m_file;
        granny_file_info* m_fileInfo;
        Animation** m_animFiles;
        u32 m_numAnimFiles;
        TextureSet* m_textureSet;
        qmTexture* m_overlayTexture;
        u32 m_numModels;
        Model* m_models;
        u32 m_numAnims;
        AnimEntry* m_anims;
    };

    class StaticMeshPreload : public Resource {
    public:
        StaticMeshPreload();
        ~StaticMeshPreload() override;
        u8 m_async;
        char m_fileName[kMaxStaticPreloadName + 1];
        StaticMesh* m_resource;
        qmListNode<StaticMeshPreload> m_listNode;
    };

    class AnimMeshPreload : public Resource {
    public:
        AnimMeshPreload();
        ~AnimMeshPreload() override;
        u8 m_persistent;
        u8 m_async;
        char m_fileName[kMaxAnimPreloadName + 1];
        const char* const* m_animNames;
        u32 m_numAnimNames;
        qmHeap* m_grannyHeap;
        AnimMesh* m_resource;
        qmListNode<AnimMeshPreload> m_listNode;
    };

    // ---- lifetime
    // Once per run: the shared local pose and the mesh-load job (queued on
    // the job pool when there is one; without a pool asynchronous requests
    // are parsed at once).
    static void Init();
    // Empties both preload lists, stops the mesh-load job (after the set-ups
    // already queued) and frees the local pose.
    static void Shutdown();
    static qmMeshLoadJob* GetLoadJob();
    static granny_local_pose* GetSharedLocalPose();

    // ---- resources (each returned reference is released with Release)
    // Null (after a report) when the name's hash belongs to a resource of
    // another name. A file that is missing or does not parse is reported
    // and gives a resource with no meshes, models or animations, which
    // becomes ready as any other.
    static StaticMesh* GetStaticMesh(const char* name, bool async);
    static AnimMesh* GetAnimMesh(const char* name, const char* const* animNames, u32 numAnimNames, bool async);
    static Animation* GetAnimation(const char* name);
    static Texture* GetTexture(const granny_texture* grannyTexture);
    // Adds a reference.
    static void AddRef(Resource* resource);
    // Drops a reference; the last one destroys the resource. Null is ignored.
    static void Release(Resource* resource);
    // Entries of each table (for reports and tests).
    static u32 GetNumStaticMeshes();
    static u32 GetNumAnimMeshes();
    static u32 GetNumAnimations();
    static u32 GetNumTextures();

    // ---- preloads (game thread)
    static void PreloadStaticMesh(const char* name, bool async);
    static void PreloadAnimMesh(const char* name, bool async, bool persistent, const char* const* animNames,
                                u32 numAnimNames, qmHeap* grannyHeap);
    static void ResolvePreloads();
    static void ResolvePreloadsForPackage(const char* prefix);
    // True when every preload has a resource and all of them are ready;
    // finishes the parsed ones on the way.
    static bool FinishPendingLoads();
    static bool ArePackageMeshesReady(const char* prefix);
    // Deletes the static preloads and the animated ones that are not persistent.
    static void ClearLevelPreloads();
    static u32 GetNumStaticPreloads();
    static u32 GetNumAnimPreloads();
    static StaticMeshPreload* FindStaticPreload(const char* name);
    static AnimMeshPreload* FindAnimPreload(const char* name);

    // ---- building blocks (also used by the environment meshes)
    // Fills slots (kMaxMaterialsPerMesh x 2 layers) and layer counts from
    // the mesh's material bindings; returns the tangent-frames flag. False
    // in ok (after a report) when the mesh has too many bindings.
    static bool BuildMaterials(const granny_mesh* mesh, const TextureSet* textures, qmMaterialTextures* slots,
                               u32* layerCounts, qmTexture** overlay, bool* ok);
    // The vertex id the mesh's vertex buffer gets (8..11, 22..25 rigid,
    // 18..21 skinned).
    static s32 SelectVertexFormat(const granny_mesh* mesh, bool tangentFrames);
    static qmVertexBufferBase* CreateVertexBuffer(const granny_mesh* mesh, bool tangentFrames, const char* debugName);
    static qmIndexBuffer* CreateIndexBuffer(const granny_mesh* mesh);
    // Parses a "qmProperties" block; null (after a report) when it is
    // damaged. *count gets the track count.
    static qmMeshPropertyTrack* ParsePropertyTracks(const u8* block, u32 size, u32* count, const char* meshName);
};

// The allocator hooks of the model runtime: blocks of up to 128 bytes come
// from the "Granny 128" slab, up to 256 from "Granny 256", larger ones from
// the current Granny heap.
void qmGrannyInstallAllocator();
void* qmGrannyAlloc(const char* file, s32 line, uintptr_t align, uintptr_t size);
void qmGrannyFree(const char* file, s32 line, void* memory);
void qmGrannySetHeap(qmHeap* heap);
qmHeap* qmGrannyGetHeap();
qmHeap* qmGrannyGetDefaultHeap();
