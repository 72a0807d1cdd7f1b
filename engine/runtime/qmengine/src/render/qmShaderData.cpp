/*
 * Shares one reference-counted record per shader kind and name hash, kept in hashed bucket lists
 * behind one lock. GetByName hashes the name and returns the existing record, or builds one by
 * loading the named file and creating the device shader; either way it adds a reference. GetByHash
 * only finds existing records and also adds a reference, while Find looks a record up without
 * counting one. Release drops a reference and, at zero, unlinks the record under the lock and
 * deletes it outside the lock; the destructor tells the render device to forget the record and
 * releases the device shader.
 */
#include "render/qmShaderData.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmHash.h"
#include "d3d9/D3D9.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/private/qmRenderThreadCheck.h"
#include "render/qmRenderDevice.h"

namespace {

// The two registries. The render thread looks entries up and creates them;
// the release-list thread may drop the last reference of one, so the
// buckets are changed under a lock.
struct Registries {
    qmCriticalSection lock;
    qmList<qmShaderData> buckets[qmShaderData::kKind_Count][qmShaderData::kBuckets];
};

Registries& GetRegistries()
{
    // A function-local static, so the lock and lists are built on first use rather than at an
    // unknown point during static start-up.
    static Registries s_registries;
    return s_registries;
}

bool ValidKind(qmShaderData::Kind kind)
{
    // The assertion reports a bad kind, and the return value lets callers bail out with null or 0
    // instead of indexing the buckets with it.
    QM_ASSERT(kind == qmShaderData::kKind_Vertex || kind == qmShaderData::kKind_Pixel);
    return kind == qmShaderData::kKind_Vertex || kind == qmShaderData::kKind_Pixel;
}

// The caller holds the lock.
qmShaderData* FindLocked(qmShaderData::Kind kind, u32 nameHash)
{
    // The mask takes the hash's low bits as the bucket index, which reaches every bucket only when
    // kBuckets is a power of two. Two names with the same hash share one record.
    const qmList<qmShaderData>& bucket = GetRegistries().buckets[kind][nameHash & (qmShaderData::kBuckets - 1)];
    for (qmListNode<qmShaderData>* node = bucket.GetHead(); node; node = node->GetNext()) {
        if (node->GetData()->GetNameHash() == nameHash)
            return node->GetData();
    }
    return nullptr;
}

const char* BlockName(qmShaderData::Kind kind)
{
    return kind == qmShaderData::kKind_Vertex ? "Vertex Shader" : "Pixel Shader";
}

}  // namespace

qmShaderData::qmShaderData(Kind kind, u32 nameHash)
    : m_kind(kind), m_refCount(0), m_nameHash(nameHash), m_node(this), m_bytecode(nullptr), m_deviceShader(nullptr)
{
}

qmShaderData::~qmShaderData()
{
    // The device is told to forget this record before the device shader is released.
    if (qmRenderDevice* device = qmRenderDevice::PeekSingleton())
        device->ForgetShaderData(this);
    ReleaseDeviceShader();
    if (m_bytecode) {
        QM_FREE(m_bytecode);
        m_bytecode = nullptr;
    }
}

qmVertexShaderData::~qmVertexShaderData()
{
    // The derived destructors release first; the base destructor's own call then finds null and
    // does nothing.
    ReleaseDeviceShader();
}

qmPixelShaderData::~qmPixelShaderData()
{
    ReleaseDeviceShader();
}

IDirect3DVertexShader9* qmShaderData::GetVertexShader() const
{
    return m_kind == kKind_Vertex ? static_cast<IDirect3DVertexShader9*>(m_deviceShader) : nullptr;
}

IDirect3DPixelShader9* qmShaderData::GetPixelShader() const
{
    return m_kind == kKind_Pixel ? static_cast<IDirect3DPixelShader9*>(m_deviceShader) : nullptr;
}

qmShaderData* qmShaderData::GetByName(Kind kind, const char* name)
{
    QM_ASSERT(name);
    if (!name || !ValidKind(kind))
        return nullptr;
    const u32 nameHash = qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
    Registries& registries = GetRegistries();
    qmScopedCriticalSection guard(registries.lock);
    qmShaderData* data = FindLocked(kind, nameHash);
    if (!data) {
        if (kind == kKind_Vertex)
            data = QM_NEW(g_engineHeap) qmVertexShaderData(nameHash);
        else
            data = QM_NEW(g_engineHeap) qmPixelShaderData(nameHash);
        if (!data)
            return nullptr;
        // The file is loaded while the lock is held. A failed load still registers the record with
        // a null device shader, so later lookups return it without trying again.
        data->CreateFromFile(name);
        registries.buckets[kind][nameHash & (kBuckets - 1)].PushBack(&data->m_node);
    }
    // Each GetByName or GetByHash must be matched by one Release; Find does not count.
    ++data->m_refCount;
    return data;
}

qmShaderData* qmShaderData::GetByHash(Kind kind, u32 nameHash)
{
    if (!ValidKind(kind))
        return nullptr;
    Registries& registries = GetRegistries();
    qmScopedCriticalSection guard(registries.lock);
    qmShaderData* data = FindLocked(kind, nameHash);
    if (!data) {
        // Shader data is only ever made from a named file.
        QM_ASSERT(0);
        return nullptr;
    }
    ++data->m_refCount;
    return data;
}

qmShaderData* qmShaderData::Find(Kind kind, u32 nameHash)
{
    if (!ValidKind(kind))
        return nullptr;
    Registries& registries = GetRegistries();
    qmScopedCriticalSection guard(registries.lock);
    return FindLocked(kind, nameHash);
}

void qmShaderData::Release(qmShaderData* data)
{
    if (!data)
        return;
    Registries& registries = GetRegistries();
    {
        qmScopedCriticalSection guard(registries.lock);
        QM_ASSERT(data->m_refCount > 0);
        // Only the last reference goes on to unlink and delete the record; a duplicate Release
        // past zero trips the assertion above.
        if (--data->m_refCount > 0)
            return;
        if (data->m_node.IsLinked())
            data->m_node.GetList()->Remove(&data->m_node);
    }
    // Deletion runs after the lock is dropped, since the destructor calls into the render device
    // and releases the device shader.
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsRenderOrReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId() || "
                   "qmSystem::GetCurrentThreadId() == qmRenderManager::GetThreadId()",
                   "qmShaderData::Release(ERROR) Shader data must be destroyed on the render threads\n");
    QM_DELETE(data);
}

u32 qmShaderData::GetCount(Kind kind)
{
    if (!ValidKind(kind))
        return 0;
    Registries& registries = GetRegistries();
    qmScopedCriticalSection guard(registries.lock);
    u32 count = 0;
    for (const qmList<qmShaderData>& bucket : registries.buckets[kind])
        count += bucket.GetSize();
    return count;
}

void qmShaderData::CreateFromFile(const char* name)
{
    qmFileRef file;
    qmFileManager::GetFile(&file, name);
    QM_ASSERT(file.IsLoaded());
    if (file.IsLoaded()) {
        const u32 size = file.GetSize();
        // A zero-size file still gets a one-byte block, so a failed allocation can be told apart
        // from an empty file.
        m_bytecode = static_cast<u8*>(QM_ALLOC(g_engineHeap, size ? size : 1));
        if (m_bytecode) {
            qmHeap::SetAllocName(m_bytecode, BlockName(m_kind));
            std::memcpy(m_bytecode, file.GetData(), size);
            m_deviceShader = CreateDeviceShader(m_bytecode, size, name);
            // The bytecode is freed as soon as the device shader exists, so m_bytecode is null
            // whenever no load is in progress.
            QM_FREE(m_bytecode);
            m_bytecode = nullptr;
        }
    }
    file.Release();
}

bool qmShaderData::Recreate(const void* bytes, u32 size, const char* name)
{
    // The new shader is created before the old one is released, so a failed recreation keeps the
    // current shader and returns false.
    void* replacement = CreateDeviceShader(bytes, size, name);
    if (!replacement)
        return false;
    ReleaseDeviceShader();
    m_deviceShader = replacement;
    return true;
}

void* qmShaderData::CreateDeviceShader(const void* bytes, u32 size, const char* name) const
{
    IDirect3DDevice9* d3dDevice = qmRenderDevice::PeekD3DDevice();
    // The result starts as a failure code, so a missing device or null bytes trip the assertion
    // and return null.
    HRESULT result = D3DERR_INVALIDCALL;
    void* shader = nullptr;
    if (m_kind == kKind_Vertex) {
        IDirect3DVertexShader9* vertexShader = nullptr;
        if (d3dDevice && bytes)
            result = d3dDevice->CreateVertexShader(bytes, size, &vertexShader);
        QM_ASSERT_MSG(SUCCEEDED(result), "qmShader::CreateEffect(ERROR) : Could not create vertex shader %s\n",
                      name ? name : "");
        shader = SUCCEEDED(result) ? vertexShader : nullptr;
    } else {
        IDirect3DPixelShader9* pixelShader = nullptr;
        if (d3dDevice && bytes)
            result = d3dDevice->CreatePixelShader(bytes, size, &pixelShader);
        QM_ASSERT_MSG(SUCCEEDED(result), "qmShader::CreateEffect(ERROR) : Could not create pixel shader\n");
        shader = SUCCEEDED(result) ? pixelShader : nullptr;
    }
    return shader;
}

void qmShaderData::ReleaseDeviceShader()
{
    // Release is idempotent: the pointer is cleared afterwards, and a second call finds null.
    if (!m_deviceShader)
        return;
    if (m_kind == kKind_Vertex)
        static_cast<IDirect3DVertexShader9*>(m_deviceShader)->Release();
    else
        static_cast<IDirect3DPixelShader9*>(m_deviceShader)->Release();
    m_deviceShader = nullptr;
}
