/*
 * Wraps one Direct3D 9 index buffer. Create sizes it from the index count and width, Lock and
 * Unlock expose the whole buffer for writing, and Release frees the device object while asserting
 * that it runs on the release-list thread. The destructor calls Release, so deleting the object
 * carries the same thread rule.
 */
#include "render/qmIndexBuffer.h"

#include "base/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/private/qmRenderThreadCheck.h"
#include "render/qmRenderDevice.h"

qmIndexBuffer::qmIndexBuffer() : m_indexSize(0), m_indexFormat(0), m_count(0), m_indexBuffer(nullptr) {}

qmIndexBuffer::qmIndexBuffer(bool wide, u32 count, u32 usage) : qmIndexBuffer()
{
    Create(wide, count, usage);
}

qmIndexBuffer::~qmIndexBuffer()
{
    Release();
}

void qmIndexBuffer::Create(bool wide, u32 count, u32 usage)
{
    QM_ASSERT(count > 0);
    QM_ASSERT(IsNull());
    if (count == 0 || !IsNull())
        return;
    const u32 indexSize = wide ? 4 : 2;
    // The size is worked out in 64 bits, so e.g. 0x40000000 wide indices (4 GiB) are seen as too
    // big instead of wrapping to 0.
    const u64 size = static_cast<u64>(count) * indexSize;
    QM_ASSERT_MSG(size <= 0xFFFFFFFFu, "qmIndexBuffer::Create(ERROR) %u indices do not fit a buffer\n", count);
    if (size > 0xFFFFFFFFu)
        return;
    // These are recorded before the device lookup, so they can be set while IsNull is still true.
    m_indexSize = indexSize;
    m_indexFormat = wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    m_count = count;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    QM_ASSERT_MSG(device, "qmIndexBuffer::Create(ERROR) there is no render device\n");
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return;
    // Write-only usage is always added to the caller's flags, in the default pool.
    HRESULT result = d3d->CreateIndexBuffer(static_cast<u32>(size), usage | D3DUSAGE_WRITEONLY,
                                            static_cast<D3DFORMAT>(m_indexFormat), D3DPOOL_DEFAULT, &m_indexBuffer,
                                            nullptr);
    QM_ASSERT(result == D3D_OK);
    // On failure the buffer stays null, so later Lock, Unlock and Release calls do nothing.
    if (result != D3D_OK)
        m_indexBuffer = nullptr;
}

void* qmIndexBuffer::Lock(u32 flags)
{
    if (!m_indexBuffer)
        return nullptr;
    void* data = nullptr;
    // Offset 0 and size 0 lock the entire buffer.
    HRESULT result = m_indexBuffer->Lock(0, 0, &data, flags);
    QM_ASSERT(result == D3D_OK);
    return result == D3D_OK ? data : nullptr;
}

void qmIndexBuffer::Unlock()
{
    if (!m_indexBuffer)
        return;
    HRESULT result = m_indexBuffer->Unlock();
    QM_ASSERT(result == D3D_OK);
}

void qmIndexBuffer::Release()
{
    if (!m_indexBuffer)
        return;
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId()",
                   "qmIndexBuffer::Release(ERROR) released outside the release-list thread\n");
    m_indexBuffer->Release();
    m_indexBuffer = nullptr;
}
