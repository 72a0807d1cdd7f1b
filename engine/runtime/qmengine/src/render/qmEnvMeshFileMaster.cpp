// The environment-mesh file pair: the vertex-format and channel tables, the
// whole-file checks of ".ibf" and ".qmmdl", their readers, and the loader
// that turns a checked pair into one file record a mesh.
#include "render/qmEnvMeshFileMaster.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmIndexBuffer.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

namespace {

// Views the file image as bytes so the readers can add byte offsets to it.
const u8* EnvFileBytes(const void* data)
{
    return static_cast<const u8*>(data);
}

// Lets a null file name print as empty text in the reports, since %s is given the pointer
// directly.
const char* EnvFileShown(const char* name)
{
    return name ? name : "";
}

// Sign-extends the 16-bit field: a stored 0xFFFC reads as -4, so a width or height with its top
// bit set comes out non-positive and CheckTextureList refuses it.
s32 EnvReadS16(const u8* p)
{
    return static_cast<s16>(qmReadU16(p));
}

// Vertex format of each code 0..31 (id -1: none).
struct EnvCodeFormat {
    s32 vertexId;
    u32 stride;
};
// Indexed by GetVertexCode, which always returns 1 plus a sum of even terms, so only odd entries
// are reached; of those, entry 21 alone has id -1, the code GetVertexFormat refuses.
constexpr EnvCodeFormat kEnvCodeFormats[32] = {
    {-1, 0},  {0, 12},  {-1, 0}, {4, 20},  {-1, 0}, {8, 24},  {-1, 0}, {8, 24},  {-1, 0}, {10, 40}, {-1, 0},
    {10, 40}, {-1, 0},  {10, 40}, {-1, 0}, {10, 40}, {-1, 0}, {4, 20},  {-1, 0}, {5, 28},  {-1, 0}, {-1, 0},
    {-1, 0},  {22, 28}, {-1, 0}, {23, 44}, {-1, 0}, {23, 44}, {-1, 0}, {23, 44}, {-1, 0}, {23, 44},
};

struct EnvChannelSlot {
    s32 channelId;
    u32 slot;
};
// GetChannelSlot searches this in order; an id not listed falls to kSlotIgnored, the same slot
// that the entries in the last rows map to.
constexpr EnvChannelSlot kEnvChannelSlots[] = {
    {0x2, 0},     {0x800, 1},   {0x80, 2},    {0x100, 2},   {0x10000, 3}, {0x20000, 4}, {0x40000, 5},
    {0x4, 7},     {0x8, 7},     {0x10, 7},    {0x20, 7},    {0x40, 7},    {0x200, 7},   {0x400, 7},
    {0x1000, 7},  {0x2000, 7},  {0x4000, 7},  {0x8000, 7},
};

// Debug names handed to the vertex buffer and texture Init calls.
const char kEnvVertexBufferName[] = "EnvMesh verts";
const char kEnvTextureName[] = "EnvMesh texture";

template <typename T>
T* EnvNewArray(u32 count)
{
    // A zero count gives null without touching the heap; in Load every count passed is nonzero
    // once the checks pass, so null there means the heap failed.
    return count ? QM_NEW_ARRAY(s_miscHeap, T, count) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- tables

u32 qmEnvMeshFileMaster::GetVertexCode(u32 flags)
{
    // Both tangent flags add the same 8. Example: flags 0x24 (normals and texture coordinates)
    // give 1 + 2 + 4 = 7, table entry 7 is id 8 with stride 24; flags 0x44 (normals and lightmap,
    // no texture coordinates) give 21, the refused code.
    return 1u + ((flags & kVertex_TexCoords) ? 2u : 0u) + ((flags & kVertex_Normals) ? 4u : 0u) +
           ((flags & (kVertex_Tangents | kVertex_TangentsAlt)) ? 8u : 0u) + ((flags & kVertex_Lightmap) ? 16u : 0u);
}

bool qmEnvMeshFileMaster::GetVertexFormat(u32 flags, s32* vertexId, u32* stride)
{
    const EnvCodeFormat& format = kEnvCodeFormats[GetVertexCode(flags)];
    // Either output pointer may be null; a refused code still writes id -1 and stride 0 to any
    // output given.
    if (vertexId)
        *vertexId = format.vertexId;
    if (stride)
        *stride = format.stride;
    return format.vertexId >= 0;
}

u32 qmEnvMeshFileMaster::GetChannelSlot(s32 channelId)
{
    // Linear search of the 18-entry table; the first matching id wins.
    for (const EnvChannelSlot& entry : kEnvChannelSlots)
        if (entry.channelId == channelId)
            return entry.slot;
    return kSlotIgnored;
}

// ---------------------------------------------------------------- checks

bool qmEnvMeshFileMaster::CheckTextureList(const void* data, u32 size, const char* name)
{
    // The 16-byte header holds the table offset at 8 and the count at 12, so both reads below stay
    // inside the file.
    if (!data || size < kIbfHeaderSize) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s' is shorter than its %u-byte header\n",
                             EnvFileShown(name), kIbfHeaderSize);
        return false;
    }
    const u8* bytes = EnvFileBytes(data);
    const u32 table = qmReadU32(bytes + 8);
    const u32 count = qmReadU32(bytes + 12);
    // Zero is refused as well, since a list without textures cannot hold the diffuse texture
    // required at the end.
    if (count == 0 || count > kMaxTextures) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s' lists %u textures (1 to %u)\n",
                             EnvFileShown(name), count, kMaxTextures);
        return false;
    }
    // Each texture takes a 4-byte entry in front of the records plus a 16-byte record, 20 bytes
    // apiece: table 16 and count 3 need 16 + 60 = 76 bytes. The sum is 64-bit so a large offset
    // cannot wrap past the size test.
    const u64 tableEnd = static_cast<u64>(table) + static_cast<u64>(count) * (4u + kTextureRecordSize);
    if (tableEnd > size) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s': its table of %u textures at offset "
                             "%u runs past the end of the file (%u bytes)\n",
                             EnvFileShown(name), count, table, size);
        return false;
    }
    bool diffuse = false;
    // Records start after the N 4-byte entries, the same position GetTexture computes.
    const u8* records = bytes + table + 4u * count;
    for (u32 i = 0; i < count; ++i) {
        const u8* r = records + i * kTextureRecordSize;
        const s32 width = EnvReadS16(r + 8);
        const s32 height = EnvReadS16(r + 10);
        // Dimensions must be positive multiples of 4, as DXT data is stored in 4x4 blocks, and no
        // larger than qmTexture::kMaxSize.
        if (width <= 0 || height <= 0 || width % 4 != 0 || height % 4 != 0 ||
            static_cast<u32>(width) > qmTexture::kMaxSize || static_cast<u32>(height) > qmTexture::kMaxSize) {
            qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s': texture %u has the unusable "
                                 "size %d x %d\n",
                                 EnvFileShown(name), i, width, height);
            return false;
        }
        // GetTexture can be used here because the whole table was bounded above; its dataSize
        // comes from format and dimensions, not from a stored length.
        const TextureInfo info = GetTexture(data, i);
        if (static_cast<u64>(info.dataOffset) + info.dataSize > size) {
            qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s': the %u pixel bytes of texture "
                                 "%u at offset %u run past the end of the file (%u bytes)\n",
                                 EnvFileShown(name), info.dataSize, i, info.dataOffset, size);
            return false;
        }
        // Any texture with channel 0x2 meets the requirement; more than one is allowed.
        diffuse = diffuse || info.channelId == kChannel_Diffuse;
    }
    if (!diffuse) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckTextureList(ERROR) '%s' has no diffuse texture (channel "
                             "0x2)\n",
                             EnvFileShown(name));
        return false;
    }
    return true;
}

bool qmEnvMeshFileMaster::CheckModel(const void* data, u32 size, const char* name)
{
    // The header ends at byte 28, which covers the four reads below.
    if (!data || size < kModelHeaderSize) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' is shorter than its %u-byte header\n",
                             EnvFileShown(name), kModelHeaderSize);
        return false;
    }
    const u8* bytes = EnvFileBytes(data);
    const u32 count = qmReadU32(bytes + 12);
    const u32 nameOffset = qmReadU32(bytes + 16);
    const u32 vertexArea = qmReadU32(bytes + 20);
    const u32 indexArea = qmReadU32(bytes + 24);
    if (count == 0 || count > kMaxMeshes) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' holds %u meshes (1 to %u)\n", EnvFileShown(name),
                             count, kMaxMeshes);
        return false;
    }
    // All M 100-byte records must fit after the header: 3 meshes need 28 + 300 = 328 bytes.
    if (kModelHeaderSize + static_cast<u64>(count) * kMeshRecordSize > size) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s': its %u mesh records run past the end of "
                             "the file (%u bytes)\n",
                             EnvFileShown(name), count, size);
        return false;
    }
    // memchr over the rest of the file proves a terminator exists, so GetModelName's text and the
    // strlen in Load stay inside the file.
    if (nameOffset >= size || !std::memchr(bytes + nameOffset, 0, size - nameOffset)) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s': the model name at offset %u is not a "
                             "terminated text inside the file\n",
                             EnvFileShown(name), nameOffset);
        return false;
    }
    // Running offsets are 64-bit so summing many mesh areas cannot wrap below size and slip past
    // the test; GetMesh repeats this walk in 32 bits once the check has passed.
    u64 vertexAt = vertexArea;
    u64 indexAt = indexArea;
    for (u32 m = 0; m < count; ++m) {
        const u8* r = bytes + kModelHeaderSize + m * kMeshRecordSize;
        const u32 flags = qmReadU32(r + 12);
        const u32 indexCount = qmReadU32(r + 20);
        const u32 vertexCount = qmReadU32(r + 24);
        s32 vertexId = -1;
        u32 stride = 0;
        if (!GetVertexFormat(flags, &vertexId, &stride)) {
            qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' mesh %u (vertex flags 0x%X): Invalid "
                                 "vertex format in static mesh, lightmap with no uv.\n",
                                 EnvFileShown(name), m, flags);
            return false;
        }
        // The index count must be whole triangles: 36 indices pass, 35 fail.
        if (vertexCount == 0 || indexCount == 0 || indexCount % 3 != 0) {
            qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' mesh %u has %u vertices and %u "
                                 "indices (whole triangles needed)\n",
                                 EnvFileShown(name), m, vertexCount, indexCount);
            return false;
        }
        const u64 vertexBytes = static_cast<u64>(vertexCount) * stride;
        const u64 indexBytes = static_cast<u64>(indexCount) * 4u;
        // Each mesh's areas begin where the previous mesh's ended, in record order, as the layout
        // requires.
        if (vertexAt + vertexBytes > size || indexAt + indexBytes > size) {
            qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' mesh %u: its %llu vertex bytes at "
                                 "offset %llu or %llu index bytes at offset %llu run past the end of the file (%u "
                                 "bytes)\n",
                                 EnvFileShown(name), m, static_cast<unsigned long long>(vertexBytes),
                                 static_cast<unsigned long long>(vertexAt),
                                 static_cast<unsigned long long>(indexBytes),
                                 static_cast<unsigned long long>(indexAt), size);
            return false;
        }
        for (u32 axis = 0; axis < 3; ++axis) {
            const f32 lo = qmReadF32(r + 40 + 4 * axis);
            const f32 hi = qmReadF32(r + 52 + 4 * axis);
            // isfinite runs first because a NaN would make lo > hi false and pass; a flat box with
            // lo equal to hi is accepted.
            if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
                qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' mesh %u has an unusable bounding "
                                     "box\n",
                                     EnvFileShown(name), m);
                return false;
            }
        }
        const u8* indices = bytes + indexAt;
        // Indices count from the mesh's own first vertex, so each must be at most vertexCount - 1.
        for (u32 i = 0; i < indexCount; ++i) {
            const u32 index = qmReadU32(indices + 4u * i);
            if (index >= vertexCount) {
                qmSystem::DebugPrint("qmEnvMeshFileMaster::CheckModel(ERROR) '%s' mesh %u: index %u is %u, past its "
                                     "%u vertices\n",
                                     EnvFileShown(name), m, i, index, vertexCount);
                return false;
            }
        }
        // Advanced only after this mesh passes, so the next record is checked at its own offsets.
        vertexAt += vertexBytes;
        indexAt += indexBytes;
    }
    return true;
}

// ---------------------------------------------------------------- readers

u32 qmEnvMeshFileMaster::GetTextureCount(const void* data)
{
    // A reader of checked files only: it bounds nothing and trusts the check that ran before it.
    return qmReadU32(EnvFileBytes(data) + 12);
}

qmEnvMeshFileMaster::TextureInfo qmEnvMeshFileMaster::GetTexture(const void* data, u32 index)
{
    const u8* bytes = EnvFileBytes(data);
    const u32 count = qmReadU32(bytes + 12);
    // Same record position as CheckTextureList uses, after the table area's N 4-byte entries.
    const u8* r = bytes + qmReadU32(bytes + 8) + 4u * count + index * kTextureRecordSize;
    TextureInfo info;
    // Any compression value other than 1 is taken as DXT5.
    info.pixelFormat = qmReadU16(r + 4) == 1 ? QM_DXT1 : QM_DXT5;
    info.channelId = EnvReadS16(r + 6);
    info.width = static_cast<u32>(EnvReadS16(r + 8));
    info.height = static_cast<u32>(EnvReadS16(r + 10));
    info.dataOffset = qmReadU32(r + 12);
    // Size of one level, computed from format and dimensions rather than read from the file.
    info.dataSize = static_cast<u32>(qmTexture::CalcImageSize(info.pixelFormat, info.width, info.height));
    return info;
}

u32 qmEnvMeshFileMaster::GetMeshCount(const void* data)
{
    // Same offset 12 as GetTextureCount, but read from the model file.
    return qmReadU32(EnvFileBytes(data) + 12);
}

qmEnvMeshFileMaster::MeshInfo qmEnvMeshFileMaster::GetMesh(const void* data, u32 index)
{
    const u8* bytes = EnvFileBytes(data);
    MeshInfo info;
    u32 vertexAt = qmReadU32(bytes + 20);
    u32 indexAt = qmReadU32(bytes + 24);
    // No bound test: the loop stops at m == index, so index must be below the mesh count. Example:
    // mesh 0 with 10 vertices of stride 24 and 30 indices puts mesh 1's vertices at V + 240 and
    // its indices at I + 120. Each call walks from mesh 0.
    for (u32 m = 0;; ++m) {
        const u8* r = bytes + kModelHeaderSize + m * kMeshRecordSize;
        info.vertexFlags = qmReadU32(r + 12);
        info.indexCount = qmReadU32(r + 20);
        info.vertexCount = qmReadU32(r + 24);
        // The result is ignored because CheckModel already refused code 21.
        GetVertexFormat(info.vertexFlags, &info.vertexId, &info.stride);
        if (m == index)
            break;
        vertexAt += info.vertexCount * info.stride;
        indexAt += info.indexCount * 4u;
    }
    const u8* r = bytes + kModelHeaderSize + index * kMeshRecordSize;
    info.vertexOffset = vertexAt;
    info.indexOffset = indexAt;
    for (u32 axis = 0; axis < 3; ++axis) {
        info.boxMin[axis] = qmReadF32(r + 40 + 4 * axis);
        info.boxMax[axis] = qmReadF32(r + 52 + 4 * axis);
    }
    return info;
}

const char* qmEnvMeshFileMaster::GetModelName(const void* data)
{
    // Points into the file image, so the text lasts only as long as the file data; Load copies it
    // into each record.
    return reinterpret_cast<const char*>(EnvFileBytes(data) + qmReadU32(EnvFileBytes(data) + 16));
}

// ---------------------------------------------------------------- records

qmEnvMeshFileRecord::qmEnvMeshFileRecord()
    : m_nameHash(0),
      m_name(nullptr),
      m_vertexBuffer(nullptr),
      m_indexBuffer(nullptr),
      m_textures(nullptr),
      m_textureCount(0),
      m_node(this)
{
    for (u32 axis = 0; axis < 3; ++axis)
        m_boxMin[axis] = m_boxMax[axis] = 0.0f;
}

qmEnvMeshFileRecord::~qmEnvMeshFileRecord()
{
    // m_textureCount is set in Load only after every texture reference is taken, so a record
    // abandoned earlier releases no texture holder.
    qmEnvMeshVertexBufferHolder::Release(m_vertexBuffer);
    qmEnvMeshIndexBufferHolder::Release(m_indexBuffer);
    for (u32 i = 0; i < m_textureCount; ++i)
        qmEnvMeshTextureHolder::Release(m_textures[i]);
    // The arrays are freed after the holders they list are released.
    QM_DELETE_ARRAY(m_textures);
    QM_DELETE_ARRAY(m_name);
}

// ---------------------------------------------------------------- loading

namespace {

// The file's reference, or an empty one after the report.
bool TakeEnvFile(qmFileRef& file, const char* name)
{
    // GetFile fills the reference; a null file and an unloaded one both count as missing.
    qmFileManager::GetFile(&file, name);
    const bool loaded = !file.IsNull() && file.IsLoaded();
    // Asserts with the report text, and the false result makes Load release both references.
    QM_ASSERT_TEXT(loaded, "IsLoaded()", "qmEnvMeshFileMaster::Load(ERROR) \"%s\" is not in a loaded package\n", name);
    return loaded;
}

// The textures of a checked list, each through a holder of one reference
// (the caller's). False, with whatever was made let go, when one cannot be
// made.
bool MakeEnvTextures(const void* data, qmEnvMeshTextureHolder** holders, u32 count)
{
    // Each texture gets one holder with count one, kept in the caller's array.
    for (u32 i = 0; i < count; ++i) {
        const qmEnvMeshFileMaster::TextureInfo info = qmEnvMeshFileMaster::GetTexture(data, i);
        qmTexture* texture = QM_NEW(s_miscHeap) qmTexture();
        qmEnvMeshTextureEntry* entry = QM_NEW(s_miscHeap) qmEnvMeshTextureEntry();
        // Whichever of the two allocations succeeded is freed before anything is registered.
        if (!texture || !entry) {
            QM_DELETE(texture);
            QM_DELETE(entry);
            return false;
        }
        // One level of pixels is taken straight from the file image at the record's offset.
        texture->Init(static_cast<const u8*>(data) + info.dataOffset, info.width, info.height, 1, info.pixelFormat, 1,
                      kEnvTextureName);
        entry->m_channelId = info.channelId;
        entry->m_texture = texture;
        // When Create gives null it has already released the entry, as its declaration states.
        holders[i] = qmEnvMeshTextureHolder::Create(entry);
        if (!holders[i])
            return false;
    }
    return true;
}

// The buffers of one checked mesh; false when the device gave none.
bool MakeEnvBuffers(const u8* model, const qmEnvMeshFileMaster::MeshInfo& mesh, qmEnvMeshFileRecord& record)
{
    qmVertexBufferBase* vertices = QM_NEW(s_miscHeap) qmVertexBufferBase();
    if (!vertices)
        return false;
    vertices->Init(mesh.vertexId, mesh.vertexCount, mesh.stride, 0, kEnvVertexBufferName);
    // Locks only when the device gave exactly the requested capacity; otherwise vertexMemory stays
    // null, the assert fires, and the false return discards the record.
    void* vertexMemory = vertices->GetCapacity() == mesh.vertexCount ? vertices->Lock(0) : nullptr;
    QM_ASSERT_TEXT(vertexMemory, "pRet");
    if (vertexMemory) {
        std::memcpy(vertexMemory, model + mesh.vertexOffset, static_cast<size_t>(mesh.vertexCount) * mesh.stride);
        vertices->Unlock();
    }
    // Stored on the record at once so the record's destructor lets it go even if the index buffer
    // fails below.
    record.m_vertexBuffer = qmEnvMeshVertexBufferHolder::Create(vertices);

    qmIndexBuffer* indices = QM_NEW(s_miscHeap) qmIndexBuffer();
    if (!indices)
        return false;
    indices->Create(true, mesh.indexCount, 0);
    // A null device buffer is never locked; a null indexMemory makes the function return false.
    void* indexMemory = indices->IsNull() ? nullptr : indices->Lock(0);
    if (indexMemory) {
        std::memcpy(indexMemory, model + mesh.indexOffset, static_cast<size_t>(mesh.indexCount) * 4u);
        indices->Unlock();
    }
    record.m_indexBuffer = qmEnvMeshIndexBufferHolder::Create(indices);
    // A holder that was made stays on the record even on false, for its destructor.
    return vertexMemory && indexMemory && record.m_vertexBuffer && record.m_indexBuffer;
}

}  // namespace

qmEnvMeshFileMaster::qmEnvMeshFileMaster() {}

qmEnvMeshFileMaster::~qmEnvMeshFileMaster()
{
    // Destroying the master frees its records, and each releases its holder references.
    DestroyRecords();
}

void qmEnvMeshFileMaster::DestroyRecords()
{
    // Each record's destructor releases its holders; copies already made keep their own
    // references.
    m_records.DeleteAll();
}

bool qmEnvMeshFileMaster::Load(const char* name)
{
    if (!name)
        return false;
    char ibfName[256];
    char modelName[256];
    // snprintf returns the untruncated length. Only the model name is tested because ".qmmdl" is
    // two characters longer than ".ibf", so if it fits the texture list name fits too.
    const int ibfLength = std::snprintf(ibfName, sizeof(ibfName), "%s%s", name, ".ibf");
    const int modelLength = std::snprintf(modelName, sizeof(modelName), "%s%s", name, ".qmmdl");
    if (ibfLength < 0 || modelLength < 0 || static_cast<size_t>(modelLength) >= sizeof(modelName)) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::Load(ERROR) the name \"%s\" is too long\n", name);
        return false;
    }

    qmFileRef ibf;
    qmFileRef model;
    // Short-circuit order: the model is not fetched when the texture list is missing, and nothing
    // is checked unless both are loaded.
    bool ok = TakeEnvFile(ibf, ibfName) && TakeEnvFile(model, modelName);
    ok = ok && CheckTextureList(ibf.GetData(), ibf.GetSize(), ibfName) &&
         CheckModel(model.GetData(), model.GetSize(), modelName);
    if (!ok) {
        ibf.Release();
        model.Release();
        return false;
    }

    // 1. The textures, shared by every mesh of the model.
    const void* textureData = ibf.GetData();
    const u32 textureCount = GetTextureCount(textureData);
    qmSystem::DebugPrint("textures\n");
    qmSystem::DebugPrint("  texCount : %u\n", textureCount);
    qmEnvMeshTextureHolder** textures = EnvNewArray<qmEnvMeshTextureHolder*>(textureCount);
    // The count is at least 1 after the check, so a null array here means the heap failed.
    ok = textures && MakeEnvTextures(textureData, textures, textureCount);

    // 2. One record a mesh.
    const u8* modelData = model.GetData();
    const char* text = GetModelName(modelData);
    const size_t textLength = std::strlen(text);
    const u32 meshCount = GetMeshCount(modelData);
    if (ok) {
        qmSystem::DebugPrint("model : '%s'\n", text);
        qmSystem::DebugPrint("  meshCount : %u\n", meshCount);
    }
    qmList<qmEnvMeshFileRecord> made;
    // Each record is linked into made before anything else can fail, so made.DeleteAll also frees
    // a partly built record.
    for (u32 m = 0; ok && m < meshCount; ++m) {
        qmEnvMeshFileRecord* record = QM_NEW(s_miscHeap) qmEnvMeshFileRecord();
        if (!record) {
            ok = false;
            break;
        }
        made.PushBack(&record->m_node);
        record->m_name = EnvNewArray<char>(static_cast<u32>(textLength + 1));
        if (record->m_name)
            std::memcpy(record->m_name, text, textLength + 1);
        // Every record of the model gets the same name hash, since its meshes share one model
        // name.
        record->m_nameHash = qmHash(text, textLength, QM_NAME_HASH_SEED);
        record->m_textures = EnvNewArray<qmEnvMeshTextureHolder*>(textureCount);
        if (!record->m_name || !record->m_textures) {
            ok = false;
            break;
        }
        // One reference per texture per record: with 3 meshes a texture holder reaches 4 here and
        // ends at 3 once the loader's own reference goes.
        for (u32 t = 0; t < textureCount; ++t) {
            qmEnvMeshTextureHolder::AddRef(textures[t]);
            record->m_textures[t] = textures[t];
        }
        record->m_textureCount = textureCount;
        const MeshInfo mesh = GetMesh(modelData, m);
        for (u32 axis = 0; axis < 3; ++axis) {
            record->m_boxMin[axis] = mesh.boxMin[axis];
            record->m_boxMax[axis] = mesh.boxMax[axis];
        }
        // A false result ends the loop; the record keeps the buffer holders that were made and is
        // freed with the rest.
        ok = MakeEnvBuffers(modelData, mesh, *record);
    }

    // The loader's own references go; the records keep theirs.
    for (u32 t = 0; textures && t < textureCount; ++t)
        qmEnvMeshTextureHolder::Release(textures[t]);
    QM_DELETE_ARRAY(textures);
    // Both file references are let go whether or not the load succeeded.
    ibf.Release();
    model.Release();
    if (!ok) {
        qmSystem::DebugPrint("qmEnvMeshFileMaster::Load(ERROR) \"%s\": the device or the heap gave out; nothing "
                             "is kept\n",
                             name);
        // Nothing reaches m_records on failure: the load is all or nothing.
        made.DeleteAll();
        return false;
    }
    // On success the records move node by node from made to the end of m_records, after the
    // records of earlier loads.
    while (qmListNode<qmEnvMeshFileRecord>* node = made.GetHead()) {
        made.Remove(node);
        m_records.PushBack(node);
    }
    return true;
}
