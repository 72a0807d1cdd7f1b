#include "render/qmVertexBufferBase.h"

#include "core/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/qmRenderDevice.h"

qmVertexBufferBase::qmVertexBufferBase()
    : m_debugName(NULL),
      m_committedCount{0, 0},
      m_copyIndex{0, 0},
      m_currentCopy(0),
      m_writtenThisFrame(0),
      m_vertexId(-1),
      m_stride(0),
      m_count(0),
      m_capacity(0),
      m_usage(0),
      m_vertexBuffer(NULL),
      m_copies{NULL, NULL}
{
}

qmVertexBufferBase::~qmVertexBufferBase()
{
    Release();
}

void qmVertexBufferBase::Init(s32 vertexId, u32 count, u32 stride, u32 usage, const char* debugName)
{
    m_debugName = debugName;
    m_vertexId = vertexId;
    m_count = count;
    m_capacity = count;
    m_stride = stride;
    Create(count * stride, usage, debugName);
}

void qmVertexBufferBase::Create(u32 sizeInBytes, u32 usage, const char* debugName)
{
    m_debugName = debugName;
    QM_ASSERT(m_vertexBuffer == NULL);
    if (m_vertexBuffer)
        return;
    m_usage = usage;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : NULL;
    if (!d3d)
        return;
    HRESULT result =
        d3d->CreateVertexBuffer(sizeInBytes, usage | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_vertexBuffer, NULL);
    QM_ASSERT(result == D3D_OK);
}

void* qmVertexBufferBase::Lock(u32 seed)
{
    if (!m_vertexBuffer)
        return NULL;
    void* data = NULL;
    HRESULT result = m_vertexBuffer->Lock(0, 0, &data, 0);
    QM_ASSERT(result == D3D_OK);
    return result == D3D_OK ? data : NULL;
}

void qmVertexBufferBase::Unlock()
{
    if (!m_vertexBuffer)
        return;
    HRESULT result = m_vertexBuffer->Unlock();
    QM_ASSERT(result == D3D_OK);
}

void qmVertexBufferBase::Upload()
{
}

void qmVertexBufferBase::Release()
{
    if (!m_vertexBuffer)
        return;
    m_vertexId = -1;
    m_stride = 0;
    m_vertexBuffer->Release();
    m_vertexBuffer = NULL;
}
