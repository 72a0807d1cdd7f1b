// A Direct3D 9 shaped device drawn with OpenGL 3.3 core through SDL2.
//
// Objects are reference counted (AddRef/Release; every Create/Get hands out a
// reference). The thread that creates the device owns its GL context: state
// setting, drawing, clears, queries and presentation run there and fail with
// D3DERR_INVALIDCALL elsewhere. Resources (buffers, textures, surfaces,
// declarations) may be created, locked and released from any thread; their GL
// objects are made, filled and deleted on the device thread when next used.
//
// Conventions of this device:
// - Every colour surface is stored top row first, so texture coordinates of
//   rendered and uploaded images agree (v = 0 is the top row). Present copies
//   the back buffer to the window.
// - Clip space is Direct3D's (depth 0..1, pixel centres on integers).
//   Programs call dx_ToGL(position) for gl_Position.
// - Vertex elements feed attribute locations by usage (d3d9::AttributeLocation);
//   an element whose usage repeats an earlier one of its declaration feeds
//   nothing.
// - Volume textures are read through a sampler3D of the sampler's name
//   (s0..s15), 2D textures through a sampler2D; a unit holds the texture
//   last set on it, of either kind. D3DSAMP_ADDRESSW addresses the depth.
// - Present fills the window's alpha with 1: the window shows colour only.
// - Shaders are GLSL with a constant table (d3d9/D3D9ShaderData.h), compiled
//   when created; a vertex and a pixel shader set together are linked on
//   their first draw. Drawing with only one of the two set is refused.
// - Without a program set, a built-in program draws: position transformed by
//   vertex constants c0..c3 (rows), coloured by the COLOR element (white
//   without one) times sampler 0's texture when the declaration has TEXCOORD0
//   and a texture is bound.
#pragma once

#include <atomic>

#include "d3d9/D3D9Types.h"

struct SDL_Window;

namespace d3d9 {
class Context;
}

class IDirect3DDevice9;

// Reference counting shared by every object of the device.
class IUnknownD3D9 {
public:
    virtual ULONG AddRef();
    virtual ULONG Release();

protected:
    IUnknownD3D9() = default;
    virtual ~IUnknownD3D9() = default;
    IUnknownD3D9(const IUnknownD3D9&) = delete;
    IUnknownD3D9& operator=(const IUnknownD3D9&) = delete;

private:
    std::atomic<ULONG> m_refs{1};
};

class IDirect3DResource9 : public IUnknownD3D9 {
protected:
    explicit IDirect3DResource9(d3d9::Context* context);
    ~IDirect3DResource9() override;
    d3d9::Context* m_context;  // holds one reference on the device's shared state
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    // A texture level's surface counts its references on the texture.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    // System-memory surfaces only.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

// What 2D and volume textures share: their levels and their kind.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    DWORD GetLevelCount();
    // D3DRTYPE_TEXTURE or D3DRTYPE_VOLUMETEXTURE.
    D3DRESOURCETYPE GetType() const { return m_type; }

protected:
    IDirect3DBaseTexture9(d3d9::Context* context, D3DRESOURCETYPE type) : IDirect3DResource9(context), m_type(type) {}

private:
    D3DRESOURCETYPE m_type;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    // System-memory textures only; rect null locks the whole level.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    // Adds rect of level 0 (null: the whole texture), and the texels of the
    // smaller levels under it, to what the next UpdateTexture copies from
    // this system-memory texture (other pools: no effect). A rect outside
    // level 0 or without extent is refused.
    HRESULT AddDirtyRect(const RECT* rect);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);

protected:
    explicit IDirect3DTexture9(d3d9::Context* context) : IDirect3DBaseTexture9(context, D3DRTYPE_TEXTURE) {}
};

// A stack of equally sized slices (sampled in three dimensions). A level
// halves width, height and depth (each at least 1); slices of a level lie
// one after the other, rows top first.
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    // System-memory textures only; box null locks the whole level. A box
    // must lie inside the level and start on whole blocks.
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
    HRESULT UnlockBox(UINT level);

protected:
    explicit IDirect3DVolumeTexture9(d3d9::Context* context) : IDirect3DBaseTexture9(context, D3DRTYPE_VOLUMETEXTURE) {}
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // size 0 locks from offset to the end.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DVertexDeclaration9 : public IDirect3DResource9 {
public:
    // With elements null only the count (end marker included) is returned.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DQuery9 : public IDirect3DResource9 {
public:
    HRESULT Issue(DWORD flags);
    // S_OK once the GPU has passed the issued point, S_FALSE before.
    HRESULT GetData(void* data, DWORD size, DWORD flags);

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

// Compiled GLSL stages (CreateVertexShader / CreatePixelShader). Released
// from any thread; the device thread deletes their GL objects.
class IDirect3DVertexShader9 : public IDirect3DResource9 {
protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DPixelShader9 : public IDirect3DResource9 {
protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DSwapChain9 : public IDirect3DResource9 {
public:
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);

protected:
    using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DDevice9 : public IUnknownD3D9 {
public:
    // Resources (any thread).
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);
    // System memory only (D3DPOOL_SYSTEMMEM): a surface GetRenderTargetData
    // fills and LockRect reads, rows top first at the locked pitch. Storage
    // that cannot be had is E_OUTOFMEMORY.
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    // Volume textures are read only (no render-target use); sizes up to
    // 2048 on each side. Compressed formats are stored decoded.
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    // Copies what was written to a system-memory texture's levels since its
    // last update (each level's dirty region) into a default-pool texture of
    // the same kind, size and format, and clears the dirty regions.
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);

    // Device thread.
    // Shaders from a shader data block of size bytes whose stage matches;
    // a block that fails its checks or a body that does not compile is
    // refused with D3DERR_INVALIDCALL.
    HRESULT CreateVertexShader(const void* function, UINT size, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const void* function, UINT size, IDirect3DPixelShader9** shader);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader);
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);
    UINT GetNumberOfSwapChains();
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain);
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion);
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting);
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT GetIndices(IDirect3DIndexBuffer9** buffer);
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count);
    HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count);
    HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count);
    HRESULT GetVertexShaderConstantF(UINT start, float* values, UINT count);
    HRESULT GetPixelShaderConstantF(UINT start, float* values, UINT count);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter);
    // Reads a render-target surface (a target, a render-target texture's
    // level or the back buffer) into a system-memory surface of its size and
    // format, top row first; refused while that surface is locked.
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);

protected:
    IDirect3DDevice9() = default;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
public:
    HRESULT PresentEx(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion,
                      DWORD flags);

protected:
    IDirect3DDevice9Ex() = default;
};

class IDirect3D9 : public IUnknownD3D9 {
public:
    // One adapter, the hardware device type, windowed presentation only.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);

protected:
    IDirect3D9() = default;
};

class IDirect3D9Ex : public IDirect3D9 {
public:
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                           IDirect3DDevice9Ex** device);

protected:
    IDirect3D9Ex() = default;
};

// The entry points. Null / a failure code for a wrong SDK version.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out);

namespace d3d9 {
// Looks up an entry point by name ("Direct3DCreate9", "Direct3DCreate9Ex"),
// as a program would in the loaded library; null for any other name or one
// withheld with SetEntryPointAvailable.
void* GetEntryPoint(const char* name);
// Withholds (false) or offers again an entry point (tests of the fallback).
void SetEntryPointAvailable(const char* name, bool available);

// The next count calls of CreateOffscreenPlainSurface (any device) fail
// with E_OUTOFMEMORY, as they do when system memory runs out (tests of a
// caller's retry); 0 cancels the failures still to come.
void FailOffscreenSurfaceCreations(UINT count);

// Devices created while this is false store DXT1/DXT5 textures decoded to
// RGBA8, as they do on GL contexts without S3TC support (tests of that path).
void SetCompressedTexturesAllowed(bool allowed);

// Window handles. A handle is resolved to the SDL window (created with
// SDL_WINDOW_OPENGL) behind it: first among the windows wrapped here (made
// outside the window layer, as in tests), then by the installed resolver,
// else by the window layer (win32::GetSDLWindow).
typedef SDL_Window* (*WindowResolver)(HWND window);
void SetWindowResolver(WindowResolver resolver);
HWND WrapWindow(SDL_Window* window);
void UnwrapWindow(HWND window);
SDL_Window* ResolveWindow(HWND window);

// GL attribute location fed by a vertex element of this usage and index; -1
// when the pair has no location.
int AttributeLocation(BYTE usage, BYTE usageIndex);
}  // namespace d3d9
