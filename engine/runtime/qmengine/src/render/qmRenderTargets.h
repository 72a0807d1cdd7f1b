// The table of off-screen render targets, addressed by id 0..15 (-1 is the
// back buffer).
//
// Created with the render manager; the engine's six targets are created once
// in each table from their descriptors when the render passes are set up,
// after the device exists, and no target is created or destroyed while
// frames run.
// Sizes are read by the game thread, surfaces and textures by the render
// thread. A target whose device resources could not be made keeps its slot
// (ids stay as the descriptors give them) with null surface and texture.
#pragma once

#include "base/qmSingleton.h"
#include "base/qmTypes.h"

class IDirect3DSurface9;
class IDirect3DTexture9;

#define MAX_NUM_RENDERTARGETS 16

// Render-target formats by index: A8R8G8B8, A8R8G8B8, X8R8G8B8,
// A16B16G16R16F, A8R8G8B8.
static const u32 kNumRenderTargetFormats = 5;

class qmRenderTarget {
public:
    qmRenderTarget();
    // A one-level render-target texture, and either a separate render-target
    // surface of the same size and format or the texture's top level.
    void Init(u32 width, u32 height, u32 formatIndex, bool separateSurface);
    // Copies a separate surface into the texture; nothing otherwise. The slot
    // and flag are not used.
    void ResolveRenderTarget(u32 slot, u8 flag);
    // Surface, then texture.
    void Release();

    u32 m_separateSurface;
    u32 m_width;
    u32 m_height;
    IDirect3DSurface9* m_surface;
    IDirect3DTexture9* m_texture;
};

// A target descriptor: sizes are in pixels when absolute, else fractions of
// the render size.
struct qmRenderTargetDesc {
    u32 reserved0;
    u8 absoluteSize;
    u8 separateSurface;
    f32 width;
    f32 height;
    u32 formatIndex;
    u32 reserved1;
};

class qmRenderTargets : public qmSingleton<qmRenderTargets> {
public:
    static const u32 kNumEngineRenderTargets = 6;
    static const qmRenderTargetDesc s_engineRenderTargets[kNumEngineRenderTargets];

    qmRenderTargets();
    // Unbinds the device's colour slots, then releases every target, last first.
    ~qmRenderTargets();

    // The id of a new target in the first free slot; 0 after a report when
    // all slots are in use.
    s32 CreateRenderTarget(u32 width, u32 height, u32 formatIndex, bool separateSurface);
    // The pixel size a descriptor gives for a render size (rounded to nearest).
    static void GetDescSize(const qmRenderTargetDesc& desc, u32 renderWidth, u32 renderHeight, u32* width,
                            u32* height);
    // Creates the descriptors' targets in order, sized against the render
    // size; returns the id of the first.
    s32 CreateRenderTargets(const qmRenderTargetDesc* descs, u32 count, u32 renderWidth, u32 renderHeight);
    // The engine's six targets (ids 0..5 in a fresh table), sized against the
    // device's render size (not the back buffer's).
    void CreateEngineRenderTargets();
    // Whether this table has made the engine's targets (a table made with a
    // later device has not, even when the passes are already configured).
    bool HasEngineRenderTargets() const { return m_engineTargetsCreated; }

    // A missing target reports and gives 0 (null).
    u32 GetRenderTargetWidth(s32 renderTargetID);
    u32 GetRenderTargetHeight(s32 renderTargetID);
    IDirect3DSurface9* GetRenderTargetSurface(s32 renderTargetID);
    // Id -1 gives the back-buffer size; a missing target reports and gives 0 x 0.
    void GetRenderTargetSize(s32 renderTargetID, u32* width, u32* height);

    bool Exists(s32 renderTargetID) const;
    // The record of a used slot, else null (no report).
    qmRenderTarget* GetRenderTarget(s32 renderTargetID);

    u8 m_usedRenderTarget[MAX_NUM_RENDERTARGETS];
    qmRenderTarget m_renderTargets[MAX_NUM_RENDERTARGETS];
    bool m_engineTargetsCreated;
};
