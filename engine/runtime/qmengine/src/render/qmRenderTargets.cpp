/*
 * Manages a fixed table of off-screen Direct3D 9 render targets, indexed by id, each made of a
 * texture plus the surface that is drawn into. CreateRenderTarget claims the first free slot and
 * Init builds the device objects for it. CreateRenderTargets turns descriptors into pixel sizes
 * with GetDescSize and RoundSize, then creates the targets in order. A slot's used flag is set
 * before Init runs, so a target whose device objects failed still exists with its size and null
 * pointers. Lookups go through Exists, and the destructor unbinds and releases every slot.
 */
#include "render/qmRenderTargets.h"

#include <cstring>

#include "base/qmAssert.h"
#include "d3d9/D3D9.h"
#include "render/qmRenderDevice.h"

namespace {

// Indexed by formatIndex. Init checks the index against kNumRenderTargetFormats before it reads
// this table.
const D3DFORMAT kRenderTargetFormats[kNumRenderTargetFormats] = {
    D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8};

const char* const kMissingTargetText = "renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID]";

// trunc(value + 0.5), kept inside the u32 range.
u32 RoundSize(f32 value)
{
    // Adding 0.5 and truncating rounds halves up: 0.25 * 1366 = 341.5 becomes 342. The negated
    // comparison also sends NaN to 0, and values at or above the threshold saturate to 0xFFFFFFFF
    // instead of overflowing the cast.
    const f32 rounded = value + 0.5f;
    if (!(rounded > 0.0f))
        return 0;
    if (rounded >= 4294967040.0f)
        return 0xFFFFFFFFu;
    return static_cast<u32>(rounded);
}

}  // namespace

// Ids 0..5: quarter, two full-size, two quarter, and quarter-width full-height.
const qmRenderTargetDesc qmRenderTargets::s_engineRenderTargets[kNumEngineRenderTargets] = {
    {0, 0, 0, 0.25f, 0.25f, 0, 0}, {0, 0, 0, 1.0f, 1.0f, 0, 0},   {0, 0, 0, 1.0f, 1.0f, 0, 0},
    {0, 0, 0, 0.25f, 0.25f, 0, 0}, {0, 0, 0, 0.25f, 0.25f, 0, 0}, {0, 0, 0, 0.25f, 1.0f, 0, 0},
};

// ---------------------------------------------------------------- one target

qmRenderTarget::qmRenderTarget()
    : m_separateSurface(0), m_width(0), m_height(0), m_surface(nullptr), m_texture(nullptr)
{
}

void qmRenderTarget::Init(u32 width, u32 height, u32 formatIndex, bool separateSurface)
{
    // Size and flag are stored before any device call, so the width and height getters report the
    // requested size even when creation below fails.
    m_separateSurface = separateSurface ? 1 : 0;
    m_width = width;
    m_height = height;
    QM_ASSERT_MSG(formatIndex < kNumRenderTargetFormats, "qmRenderTarget::Init(ERROR) Unknown format index %u\n",
                  formatIndex);
    IDirect3DDevice9* d3d = qmRenderDevice::PeekD3DDevice();
    // Without a device, or with a bad index, texture and surface stay null; the assertion above
    // reports only the bad index.
    if (!d3d || formatIndex >= kNumRenderTargetFormats)
        return;
    const D3DFORMAT format = kRenderTargetFormats[formatIndex];
    HRESULT result =
        d3d->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_texture, nullptr);
    QM_ASSERT_MSG(result == D3D_OK, "qmRenderTarget::Init(ERROR) Could not create render target\n");
    if (result != D3D_OK) {
        // The surface keeps the null it had from construction or from Release, so the object is
        // left with no device objects.
        m_texture = nullptr;
        return;
    }
    // A separate surface is a plain render target that ResolveRenderTarget later copies into the
    // texture. Otherwise drawing goes straight into the texture's level 0.
    if (separateSurface) {
        result = d3d->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface, nullptr);
        QM_ASSERT_MSG(result == D3D_OK, "qmRenderTarget::Init(ERROR) Could not create surface\n");
    } else {
        // GetSurfaceLevel adds a reference to the level, which Release later drops along with the
        // texture's own reference.
        result = m_texture->GetSurfaceLevel(0, &m_surface);
        QM_ASSERT_MSG(result == D3D_OK, "qmRenderTarget::Init(ERROR) Could not retrive surface\n");
    }
    if (result != D3D_OK)
        m_surface = nullptr;
}

void qmRenderTarget::ResolveRenderTarget(u32 slot, u8 flag)
{
    (void)slot;
    (void)flag;
    IDirect3DDevice9* d3d = qmRenderDevice::PeekD3DDevice();
    // Only targets with a separate surface need a copy; a shared target already renders into its
    // texture.
    if (!m_separateSurface || !m_texture || !m_surface || !d3d)
        return;
    IDirect3DSurface9* level = nullptr;
    // The level reference taken here is dropped at the end, whether or not StretchRect succeeded.
    HRESULT result = m_texture->GetSurfaceLevel(0, &level);
    QM_ASSERT_MSG(result == D3D_OK, "qmRenderTarget::ResolveRenderTarget(ERROR) Could not retrive surface\n");
    if (result != D3D_OK || !level)
        return;
    result = d3d->StretchRect(m_surface, nullptr, level, nullptr, D3DTEXF_NONE);
    QM_ASSERT_MSG(result == D3D_OK, "qmRenderTarget::ResolveRenderTarget(ERROR) Retrieve Render Target Data\n");
    level->Release();
}

void qmRenderTarget::Release()
{
    // The surface is released before the texture; for a shared target it is a reference to the
    // texture's top level.
    if (m_surface) {
        m_surface->Release();
        m_surface = nullptr;
    }
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
}

// ---------------------------------------------------------------- the table

qmRenderTargets::qmRenderTargets() : m_engineTargetsCreated(false)
{
    // All slots start free; each record's constructor already set null pointers and zero sizes.
    std::memset(m_usedRenderTarget, 0, sizeof(m_usedRenderTarget));
}

qmRenderTargets::~qmRenderTargets()
{
    // Binding id -1 to colour slots 0..3 comes first, so no slot still refers to a target whose
    // surface is released below.
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (device)
        for (s32 slot = 0; slot < 4; ++slot)
            device->SetRenderTarget(-1, slot);
    // Every slot is released whether or not it is marked used; Release on an unused slot finds
    // null pointers and does nothing.
    for (s32 id = MAX_NUM_RENDERTARGETS - 1; id >= 0; --id)
        m_renderTargets[id].Release();
}

s32 qmRenderTargets::CreateRenderTarget(u32 width, u32 height, u32 formatIndex, bool separateSurface)
{
    for (s32 id = 0; id < MAX_NUM_RENDERTARGETS; ++id) {
        if (m_usedRenderTarget[id])
            continue;
        // First fit: a fresh table hands out 0, 1, 2 and so on in order, which is what gives the
        // engine's six targets ids 0..5.
        m_usedRenderTarget[id] = 1;
        m_renderTargets[id].Init(width, height, formatIndex, separateSurface);
        return id;
    }
    QM_ASSERT_MSG(0, "qmRenderTargets::CreateRenderTarget(ERROR): Maximum Number of Render Targets has been reached");
    return 0;
}

void qmRenderTargets::GetDescSize(const qmRenderTargetDesc& desc, u32 renderWidth, u32 renderHeight, u32* width,
                                  u32* height)
{
    // Absolute sizes are pixels, so 256.0 gives 256. Relative sizes are fractions of the render
    // size, so 0.25 x 0.25 at 1280 x 720 gives 320 x 180.
    if (desc.absoluteSize) {
        *width = RoundSize(desc.width);
        *height = RoundSize(desc.height);
    } else {
        *width = RoundSize(desc.width * static_cast<f32>(renderWidth));
        *height = RoundSize(desc.height * static_cast<f32>(renderHeight));
    }
}

s32 qmRenderTargets::CreateRenderTargets(const qmRenderTargetDesc* descs, u32 count, u32 renderWidth,
                                         u32 renderHeight)
{
    // Stays -1 only when descs is null or count is 0. Otherwise it is the first descriptor's id,
    // and later ids are simply the next free slots.
    s32 first = -1;
    for (u32 i = 0; descs && i < count; ++i) {
        u32 width = 0, height = 0;
        GetDescSize(descs[i], renderWidth, renderHeight, &width, &height);
        s32 id = CreateRenderTarget(width, height, descs[i].formatIndex, descs[i].separateSurface != 0);
        if (i == 0)
            first = id;
    }
    return first;
}

void qmRenderTargets::CreateEngineRenderTargets()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    QM_ASSERT_MSG(device, "qmRenderTargets::CreateEngineRenderTargets(ERROR) there is no render device\n");
    if (!device)
        return;
    // The flag is set before creation and stays set even if some targets' device objects fail.
    m_engineTargetsCreated = true;
    // At a 1280 x 720 render size, targets 0, 3 and 4 are 320 x 180, targets 1 and 2 are 1280 x
    // 720, and target 5 is 320 x 720.
    CreateRenderTargets(s_engineRenderTargets, kNumEngineRenderTargets, device->GetRenderWidth(),
                        device->GetRenderHeight());
}

bool qmRenderTargets::Exists(s32 renderTargetID) const
{
    // Negative ids, ids past the table and free slots all count as missing; -1 is not treated as
    // the back buffer here.
    return renderTargetID >= 0 && renderTargetID < MAX_NUM_RENDERTARGETS && m_usedRenderTarget[renderTargetID];
}

qmRenderTarget* qmRenderTargets::GetRenderTarget(s32 renderTargetID)
{
    return Exists(renderTargetID) ? &m_renderTargets[renderTargetID] : nullptr;
}

u32 qmRenderTargets::GetRenderTargetWidth(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), kMissingTargetText,
                   "qmRenderTargets::GetRenderTargetWidth(ERROR) Render Target does not exist.");
    // The check is repeated after the assertion, so the result never comes from a free or
    // out-of-range slot, whether or not the report stops execution.
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_width : 0;
}

u32 qmRenderTargets::GetRenderTargetHeight(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), kMissingTargetText,
                   "qmRenderTargets::GetRenderTargetHeight(ERROR) Render Target does not exist.");
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_height : 0;
}

IDirect3DSurface9* qmRenderTargets::GetRenderTargetSurface(s32 renderTargetID)
{
    QM_ASSERT_TEXT(Exists(renderTargetID), kMissingTargetText,
                   "qmRenderTargets::GetRenderTargetSurface(ERROR) Render Target does not exist.");
    // An existing target can still return null here when its device objects could not be made.
    return Exists(renderTargetID) ? m_renderTargets[renderTargetID].m_surface : nullptr;
}

void qmRenderTargets::GetRenderTargetSize(s32 renderTargetID, u32* width, u32* height)
{
    u32 w = 0, h = 0;
    // Id -1 needs the device for the back-buffer size; without a device the result is 0 x 0 with
    // no report.
    if (renderTargetID == -1) {
        qmRenderDevice* device = qmRenderDevice::PeekSingleton();
        if (device) {
            w = device->GetBackBufferWidth();
            h = device->GetBackBufferHeight();
        }
    } else if (Exists(renderTargetID)) {
        w = m_renderTargets[renderTargetID].m_width;
        h = m_renderTargets[renderTargetID].m_height;
    } else {
        QM_ASSERT_TEXT(false, kMissingTargetText);
    }
    // Either output pointer may be null, so a caller can ask for one dimension only.
    if (width)
        *width = w;
    if (height)
        *height = h;
}
