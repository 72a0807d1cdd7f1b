#include "render/qmRenderTargets.h"

#include <cstring>

#include "core/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/qmRenderDevice.h"

namespace {
const D3DFORMAT kRenderTargetFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F,
                                          D3DFMT_A8R8G8B8};

IDirect3DDevice9* Device()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device ? device->GetD3DDevice() : NULL;
}
}  // namespace

qmRenderTarget::qmRenderTarget() : m_separateSurface(0), m_width(0), m_height(0), m_surface(NULL), m_texture(NULL) {}

void qmRenderTarget::Init(u32 width, u32 height, u32 formatIndex, bool separateSurface)
{
    IDirect3DDevice9* d3d = Device();
    QM_ASSERT(formatIndex < sizeof(kRenderTargetFormats) / sizeof(kRenderTargetFormats[0]));
    if (!d3d || formatIndex >= sizeof(kRenderTargetFormats) / sizeof(kRenderTargetFormats[0]))
        return;
    D3DFORMAT format = kRenderTargetFormats[formatIndex];
    m_separateSurface = separateSurface ? 1 : 0;
    HRESULT result =
        d3d->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_texture, NULL);
    QM_ASSERT_MSG(result == S_OK, "qmRenderTarget::Init(ERROR) Could not create render target\n");
    if (result == S_OK) {
        if (separateSurface) {
            result = d3d->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface, NULL);
            QM_ASSERT_MSG(result == S_OK, "qmRenderTarget::Init(ERROR) Could not create surface\n");
        } else {
            result = m_texture->GetSurfaceLevel(0, &m_surface);
            QM_ASSERT_MSG(result == S_OK, "qmRenderTarget::Init(ERROR) Could not retrive surface\n");
        }
    }
    m_width = width;
    m_height = height;
}

void qmRenderTarget::ResolveRenderTarget(u32 slot, u8 flag)
{
    IDirect3DDevice9* d3d = Device();
    if (!m_separateSurface || !m_texture || !m_surface || !d3d)
        return;
    IDirect3DSurface9* level = NULL;
    HRESULT result = m_texture->GetSurfaceLevel(0, &level);
    QM_ASSERT_MSG(result == S_OK, "qmRenderTarget::ResolveRenderTarget(ERROR) Could not retrive surface\n");
    if (result != S_OK)
        return;
    result = d3d->StretchRect(m_surface, NULL, level, NULL, D3DTEXF_NONE);
    QM_ASSERT_MSG(result == S_OK, "qmRenderTarget::ResolveRenderTarget(ERROR) Retrieve Render Target Data\n");
    level->Release();
}

void qmRenderTarget::Release()
{
    if (m_surface) {
        m_surface->Release();
        m_surface = NULL;
    }
    if (m_texture) {
        m_texture->Release();
        m_texture = NULL;
    }
}

qmRenderTargets::qmRenderTargets()
{
    std::memset(m_usedRenderTarget, 0, sizeof(m_usedRenderTarget));
}

qmRenderTargets::~qmRenderTargets()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (device)
        for (s32 slot = 0; slot < 4; ++slot)
            device->SetRenderTarget(-1, slot);
    for (s32 id = MAX_NUM_RENDERTARGETS - 1; id >= 0; --id)
        m_renderTargets[id].Release();
}

s32 qmRenderTargets::CreateRenderTarget(u32 width, u32 height, u32 formatIndex, bool separateSurface)
{
    for (s32 id = 0; id < MAX_NUM_RENDERTARGETS; ++id) {
        if (m_usedRenderTarget[id])
            continue;
        m_usedRenderTarget[id] = 1;
        m_renderTargets[id].Init(width, height, formatIndex, separateSurface);
        return id;
    }
    QM_ASSERT_MSG(0, "qmRenderTargets::CreateRenderTarget(ERROR): Maximum Number of Render Targets has been reached");
    return 0;
}

bool qmRenderTargets::Exists(s32 renderTargetID) const
{
    return renderTargetID >= 0 && renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID];
}

qmRenderTarget* qmRenderTargets::GetRenderTarget(s32 renderTargetID)
{
    return Exists(renderTargetID) ? &m_renderTargets[renderTargetID] : NULL;
}

u32 qmRenderTargets::GetRenderTargetWidth(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), "renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID]",
                   "qmRenderTargets::GetRenderTargetWidth(ERROR) Render Target does not exist.");
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_width : 0;
}

u32 qmRenderTargets::GetRenderTargetHeight(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), "renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID]",
                   "qmRenderTargets::GetRenderTargetHeight(ERROR) Render Target does not exist.");
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_height : 0;
}

IDirect3DSurface9* qmRenderTargets::GetRenderTargetSurface(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), "renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID]",
                   "qmRenderTargets::GetRenderTargetSurface(ERROR) Render Target does not exist.");
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_surface : NULL;
}
