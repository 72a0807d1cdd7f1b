// qmRenderDevice: the only object that talks to the Direct3D 9 device.
//
// Created and destroyed on the render thread, where every method that
// touches the device runs (normally from qmRenderCommandList::Execute). The
// game thread only reads the list indices, the sizes and the present mode.
// A device whose creation failed stays usable as an object: every device
// operation on it does nothing.
#pragma once

#include "base/qmSingleton.h"
#include "base/qmTypes.h"
#include "d3d9/D3D9.h"

class qmVertexBufferBase;
class qmIndexBuffer;
class qmTexture;
struct qmShaderProgram;
class qmShaderData;

class qmRenderDevice : public qmSingleton<qmRenderDevice> {
public:
    static const u32 kNumVertexIds = 26;
    static const u32 kNumRenderTargetSlots = 4;
    static const u32 kNumVertexSamplers = 4;
    static const u32 kVramHeapSize = 261095424u;  // 249 MiB
    static const u32 kVramHeapAlign = 1024u;

    // Display modes.
    enum { kDisplay1080p = 0, kDisplay720p = 1, kDisplay480p = 3 };
    // Present modes: 1 and 2 keep at least 1/60 s or 1/50 s between presents.
    enum { kPresentUnpaced = 0, kPresent60Hz = 1, kPresent50Hz = 2 };

    // The clock that paces Present (the performance counter and Sleep by
    // default; tests install their own).
    struct Clock {
        u64 (*counter)(void* user);
        u64 (*frequency)(void* user);
        void (*sleep)(void* user, u32 milliseconds);
        void* user;
    };
    static void SetPresentClock(const Clock* clock);  // null restores the default

    // The window the device presents to: the engine window (handed over by
    // the shell when it creates it) unless one was set (command 45, or before
    // construction).
    static void SetWindow(HWND window);
    static void SetEngineWindow(HWND window);
    static HWND GetWindow();

    qmRenderDevice();
    ~qmRenderDevice();

    void Init();
    void Shutdown();

    void BeginScene();
    void EndScene();
    void Present();

    // Clears of the whole target. Colours are ARGB words.
    void Clear(u32 colour, f32 depth, u32 stencil);
    void ClearColor(u32 colour);
    void ClearDepth(f32 depth, u32 stencil);
    void SetViewport(u16 x, u16 y, u16 width, u16 height, f32 minDepth, f32 maxDepth);

    void SetDepthWrite(u8 flag);
    void SetColorWrite(u8 alpha, u8 red, u8 green, u8 blue);
    void SetDepthTest(u8 flag);
    void SetDepthFunc(u32 function);
    void SetAlphaTest(u32 function, u32 reference);
    void SetBlendEnable(u8 flag);
    void SetBlendFunc(u32 source, u32 destination, u32 sourceAlpha, u32 destinationAlpha);
    void SetCullMode(u32 mode);
    void SetStencilEnable(u8 flag);
    void SetStencilState(f32 reference, u32 mask, u32 function, u32 fail, u32 depthFail, u32 pass);
    void SetWireframe(u8 flag);

    void SetIndexSource(qmIndexBuffer* indexBuffer);
    void SetStreamSource(qmVertexBufferBase* vertexBuffer);
    void SetInstancedStreamSources(qmVertexBufferBase* geometryBuffer, qmVertexBufferBase* instanceBuffer,
                                   u32 instanceCount, u32 firstInstance);
    void SetCombinedVertexDeclarations(u32 geometryId, u32 instanceId);
    void ClearStreamSources();

    void SetVertexShaderConstantB(u32 mask, u32 count);
    void SetVertexShaderConstantF(u32 start, const f32* values, u32 count);
    void SetPixelShaderConstantF(u32 start, const f32* values, u32 count);
    // One register from a packed ARGB colour, as (r, g, b, a) in 0..1.
    void SetPixelShaderColor(u32 start, u32 colour);

    void SetTexture(u32 sampler, qmTexture* texture);
    void SetTextureRT(u32 sampler, s32 renderTargetID);
    void ClearTexture(u32 sampler);
    void SetVertexTexture(u32 sampler, qmTexture* texture);
    void ClearVertexTexture(u32 sampler);
    void SetTextureAddress(u32 sampler, u32 u, u32 v);

    void DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount);
    void DrawIndexedPrimitive(u32 type, u32 vertexCount, u32 startIndex, u32 primitiveCount);

    void SetRenderTarget(s32 renderTargetID, s32 renderTargetIndex);
    void SetRenderTargets(const s32 renderTargetIDs[4]);
    void ApplyRenderTargets();
    void ResolveRenderTargets(u8 flag);

    // Binds the program's vertex shader and pixel shader, each when present
    // (an absent one leaves the bound one), and records them and the program
    // as current. UnsetShader does nothing on this device.
    void SetShader(const qmShaderProgram* program);
    void UnsetShader(const qmShaderProgram* program);
    const qmShaderProgram* GetCurrentShader() const { return m_currentShader; }
    const qmShaderData* GetCurrentVertexShader() const { return m_currentVertexShader; }
    const qmShaderData* GetCurrentPixelShader() const { return m_currentPixelShader; }
    // Shader data going away stops being recorded as current.
    void ForgetShaderData(const qmShaderData* data);

    // Frame hand-over indices (0 or 1).
    u32 GetRenderListIndex() const { return m_renderListIndex; }
    u32 GetGameListIndex() const { return m_gameListIndex; }
    void ToggleRenderListIndex() { m_renderListIndex ^= 1u; }
    void ToggleGameListIndex() { m_gameListIndex ^= 1u; }

    u32 GetDisplayMode() const { return m_displayMode; }
    u32 GetRenderWidth() const { return m_renderWidth; }
    u32 GetRenderHeight() const { return m_renderHeight; }
    u32 GetTextMode() const { return m_textMode; }
    u32 GetBackBufferWidth() const { return m_backBufferWidth; }
    u32 GetBackBufferHeight() const { return m_backBufferHeight; }
    u32 GetPresentMode() const { return m_presentMode; }
    void SetPresentMode(u32 mode) { m_presentMode = mode; }
    s32 GetCurrentRenderTargetId(u32 slot) const { return slot < 4 ? m_currentRenderTargets[slot] : -1; }
    s32 GetStoredRenderTargetId(u32 slot) const { return slot < 4 ? m_storedRenderTargets[slot] : -1; }
    u32 GetExtraClearFlags() const { return m_extraClearFlags; }
    bool IsExtendedDevice() const { return m_extendedDevice != 0; }

    IDirect3DDevice9* GetD3DDevice() const { return m_d3dDevice; }
    // The device of the render device that exists, or null.
    static IDirect3DDevice9* PeekD3DDevice()
    {
        qmRenderDevice* device = PeekSingleton();
        return device ? device->GetD3DDevice() : nullptr;
    }
    IDirect3DSurface9* GetDepthStencilSurface() const { return m_depthStencilSurface; }
    IDirect3DSurface9* GetBackBufferSurface() const { return m_backBufferSurface; }
    IDirect3DVertexDeclaration9* GetVertexDeclaration(u32 vertexId) const;
    IDirect3DVertexDeclaration9* GetCombinedVertexDeclaration(u32 geometryId, u32 instanceId) const;
    static u32 GetVertexStride(u32 vertexId);

private:
    bool Ready() const { return m_d3dDevice != nullptr; }
    void PacePresent();
    IDirect3DSurface9* FetchBackBuffer();
    void SetSRGBRead(u32 sampler, bool srgb);

    u32 m_renderListIndex;
    u32 m_gameListIndex;
    u32 m_reserved0;
    u32 m_displayMode;
    u32 m_renderWidth;
    u32 m_renderHeight;
    u32 m_reserved1;
    u32 m_textMode;
    u32 m_backBufferWidth;
    u32 m_backBufferHeight;
    u32 m_presentMode;
    s32 m_storedRenderTargets[4];
    s32 m_currentRenderTargets[4];
    u8 m_reservedByte;
    u8 m_extendedDevice;
    IDirect3D9* m_d3d;
    IDirect3DDevice9* m_d3dDevice;
    IDirect3DVertexDeclaration9** m_vertexDeclarations;
    IDirect3DVertexDeclaration9** m_combinedVertexDeclarations;
    IDirect3DSurface9* m_backBufferSurface;
    IDirect3DSurface9* m_storedSurfaces[4];
    D3DPRESENT_PARAMETERS m_presentParameters;
    IDirect3DSurface9* m_depthStencilSurface;
    IDirect3DSwapChain9* m_swapChain;
    u32 m_extraClearFlags;
    const qmShaderProgram* m_currentShader;
    const qmShaderData* m_currentVertexShader;
    const qmShaderData* m_currentPixelShader;

    // Present pacing.
    u64 m_ticksPerMillisecond;
    u64 m_ticksPerFrame;
    u64 m_lastPresent;
    bool m_shutDown;
};
