#include "render/qmTexture.h"

#include <cstring>

#include "core/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/qmRenderDevice.h"

const qmTexture::Format qmTexture::s_formats[QM_PIXELFORMAT_COUNT] = {
    {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8},
    {4, 8, D3DFMT_DXT1},     {4, 16, D3DFMT_DXT5},    {1, 4, D3DFMT_X8R8G8B8}, {1, 2, D3DFMT_A8L8},
    {1, 1, D3DFMT_L8},       {1, 4, D3DFMT_R32F},
};

namespace {
IDirect3DDevice9* Device()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device ? device->GetD3DDevice() : NULL;
}
}  // namespace

qmTexture::qmTexture()
    : m_debugName(NULL),
      m_texture(NULL),
      m_systemTexture(NULL),
      m_pitch(0),
      m_width(0),
      m_height(0),
      m_pixelFormat(0),
      m_depth(1),
      m_levels(0),
      m_flags(0),
      m_ready(0),
      m_decompressing(0),
      m_srgb(0)
{
}

qmTexture::~qmTexture()
{
    if (m_systemTexture)
        m_systemTexture->Release();
    if (m_texture)
        m_texture->Release();
}

void qmTexture::Init(const void* pixels, u32 width, u32 height, u32 depth, u32 pixelFormat, u32 mipLevels,
                     const char* debugName)
{
    QM_ASSERT(!m_decompressing);
    if (pixelFormat >= QM_PIXELFORMAT_COUNT || m_decompressing) {
        QM_ASSERT(pixelFormat < QM_PIXELFORMAT_COUNT);
        return;
    }
    const Format& format = s_formats[pixelFormat];
    QM_ASSERT(width % s_formats[ pixelFormat ].blockSize == 0);
    QM_ASSERT(height % s_formats[ pixelFormat ].blockSize == 0);
    if (width % format.blockSize || height % format.blockSize || depth != 1)
        return;
    m_debugName = debugName;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_pixelFormat = pixelFormat;
    m_levels = mipLevels > 1 ? 1 : mipLevels;
    m_srgb = 0;
    IDirect3DDevice9* d3d = Device();
    if (!d3d)
        return;
    HRESULT result = d3d->CreateTexture(width, height, m_levels, 0, static_cast<D3DFORMAT>(format.d3dFormat),
                                        D3DPOOL_DEFAULT, &m_texture, NULL);
    QM_ASSERT_MSG(result == S_OK, "qmTexture::qmTexture(ERROR) Could not create device texture\n");
    if (result != S_OK)
        return;
    if (pixels) {
        u8* bits = static_cast<u8*>(Lock());
        if (!bits)
            return;
        u32 rowBytes = width / format.blockSize * format.bytesPerBlock;
        const u8* source = static_cast<const u8*>(pixels);
        for (u32 row = 0; row < height / format.blockSize; ++row)
            std::memcpy(bits + row * m_pitch, source + row * rowBytes, rowBytes);
        Unlock();
        Upload();
    }
    m_ready = 1;
}

void* qmTexture::Lock()
{
    IDirect3DDevice9* d3d = Device();
    if (!m_systemTexture) {
        if (!d3d)
            return NULL;
        HRESULT result = d3d->CreateTexture(m_width, m_height, 1, 0,
                                            static_cast<D3DFORMAT>(s_formats[m_pixelFormat].d3dFormat),
                                            D3DPOOL_SYSTEMMEM, &m_systemTexture, NULL);
        QM_ASSERT_MSG(result == S_OK, "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (result != S_OK)
            return NULL;
    }
    D3DLOCKED_RECT locked;
    HRESULT result = m_systemTexture->LockRect(0, &locked, NULL, 0);
    QM_ASSERT_MSG(result == S_OK, "qmTexture::Lock(ERROR) Could not lock system texture\n");
    if (result != S_OK)
        return NULL;
    m_pitch = static_cast<u32>(locked.Pitch);
    return locked.pBits;
}

void qmTexture::Unlock()
{
    if (!m_systemTexture)
        return;
    HRESULT result = m_systemTexture->UnlockRect(0);
    QM_ASSERT_MSG(result == S_OK, "qmTexture::Unlock(ERROR) Could not unlock system texture\n");
}

void qmTexture::Upload()
{
    IDirect3DDevice9* d3d = Device();
    if (!d3d || !m_systemTexture || !m_texture)
        return;
    HRESULT result = d3d->UpdateTexture(m_systemTexture, m_texture);
    QM_ASSERT(result == D3D_OK);
}

void qmTexture::Finish()
{
    if (m_ready || m_decompressing)
        return;
    Unlock();
    Upload();
    m_ready = 1;
}

void qmTexture::Release()
{
    if (!m_texture)
        return;
    QM_ASSERT(!m_decompressing);
    QM_ASSERT(IsReady());
    m_texture->Release();
    m_texture = NULL;
    if (m_systemTexture) {
        m_systemTexture->Release();
        m_systemTexture = NULL;
    }
}
