// The table of off-screen render targets, addressed by id 0..15 (-1 is the
// back buffer).
#pragma once

#include "core/qmSingleton.h"
#include "core/qmTypes.h"

class IDirect3DSurface9;
class IDirect3DTexture9;

#define MAX_NUM_RENDERTARGETS 16

class qmRenderTarget {
public:
    qmRenderTarget();
    void Init(u32 width, u32 height, u32 formatIndex, bool separateSurface);
    // Copies a separate surface into the texture; nothing otherwise.
    void ResolveRenderTarget(u32 slot, u8 flag);
    void Release();

    u32 m_separateSurface;
    u32 m_width;
    u32 m_height;
    IDirect3DSurface9* m_surface;
    IDirect3DTexture9* m_texture;
};

class qmRenderTargets : public qmSingleton<qmRenderTargets> {
public:
    qmRenderTargets();
    ~qmRenderTargets();

    // The id of a new target in the first free slot; 0 after a report when
    // all slots are in use.
    s32 CreateRenderTarget(u32 width, u32 height, u32 formatIndex, bool separateSurface);
    u32 GetRenderTargetWidth(s32 renderTargetID);
    u32 GetRenderTargetHeight(s32 renderTargetID);
    IDirect3DSurface9* GetRenderTargetSurface(s32 renderTargetID);
    bool Exists(s32 renderTargetID) const;
    qmRenderTarget* GetRenderTarget(s32 renderTargetID);

    u8 m_usedRenderTarget[MAX_NUM_RENDERTARGETS];
    qmRenderTarget m_renderTargets[MAX_NUM_RENDERTARGETS];
};
