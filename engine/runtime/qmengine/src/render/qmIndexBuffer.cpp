#include "render/qmIndexBuffer.h"

#include "core/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/qmRenderDevice.h"

qmIndexBuffer::qmIndexBuffer() : m_indexSize(0), m_indexFormat(0), m_count(0), m_indexBuffer(NULL) {}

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
    m_indexSize = wide ? 4 : 2;
    m_indexFormat = wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    m_count = count;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : NULL;
    if (!d3d)
        return;
    HRESULT result = d3d->CreateIndexBuffer(count * m_indexSize, usage | D3DUSAGE_WRITEONLY,
                                            static_cast<D3DFORMAT>(m_indexFormat), D3DPOOL_DEFAULT, &m_indexBuffer,
                                            NULL);
    QM_ASSERT(result == D3D_OK);
}

void* qmIndexBuffer::Lock(u32 flags)
{
    if (!m_indexBuffer)
        return NULL;
    void* data = NULL;
    HRESULT result = m_indexBuffer->Lock(0, 0, &data, flags);
    QM_ASSERT(result == D3D_OK);
    return result == D3D_OK ? data : NULL;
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
    if (m_indexBuffer) {
        m_indexBuffer->Release();
        m_indexBuffer = NULL;
    }
}
