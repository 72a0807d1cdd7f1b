// A hidden window on the headless video driver and a device over it, for the
// tests of the Direct3D 9 shaped device; and what tests of that device and of
// the engine's render device over it share: reading a surface back, comparing
// colours, the colours drawn with, the position-colour vertex with its
// declaration and vertex program, the identity matrix for c0..c3, and shader
// data blocks.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/D3D9.h"
#include "d3d9/D3D9ShaderData.h"

// Pixels of a surface as 32-bit ARGB words, row 0 at the top.
inline std::vector<D3DCOLOR> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    std::vector<D3DCOLOR> pixels(desc.Width * desc.Height, 0);
    IDirect3DSurface9* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        device->GetRenderTargetData(surface, copy) == D3D_OK) {
        D3DLOCKED_RECT locked;
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[y * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            desc.Width * 4);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    return pixels;
}

// True when every channel of a is within tolerance of b's (GL drivers may
// round blends and decoded thirds either way).
inline bool ColourNear(D3DCOLOR a, D3DCOLOR b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > tolerance || cb - ca > tolerance)
            return false;
    }
    return true;
}

// Colours the tests draw and clear with (ARGB words); the clear colour is none
// of the others.
inline constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
inline constexpr D3DCOLOR kClearColour = 0xFF102030u;

// Rows of the identity matrix, for c0..c3 of the vertex programs.
inline const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A position and a colour a vertex, with its declaration.
struct PosColor {
    float x, y, z;
    D3DCOLOR color;
};

inline const D3DVERTEXELEMENT9 kPosColorDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

struct D3D9TestWindow {
    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;

    explicit D3D9TestWindow(int width = 64, int height = 48)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        window = SDL_CreateWindow("d3d9 test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window)
            hwnd = d3d9::WrapWindow(window);
    }
    ~D3D9TestWindow()
    {
        if (hwnd)
            d3d9::UnwrapWindow(hwnd);
        if (window)
            SDL_DestroyWindow(window);
        // Video stays initialised until the test main shuts it down
        // (win32::ShutdownVideo) at the end of the program.
    }
};

// Creates a device with a D24S8 depth-stencil surface bound.
struct D3D9TestDevice {
    D3D9TestWindow window;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DVertexDeclaration9* posColorDecl = nullptr;
    UINT width, height;

    D3D9TestDevice(UINT w = 64, UINT h = 48) : window(static_cast<int>(w), static_cast<int>(h)), width(w), height(h)
    {
        if (!window.hwnd)
            return;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window.hwnd;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.hwnd,
                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device) != D3D_OK)
            return;
        device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
        device->SetDepthStencilSurface(depth);
    }
    ~D3D9TestDevice()
    {
        if (posColorDecl)
            posColorDecl->Release();
        if (depth)
            depth->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
    bool Ok() const { return device != nullptr; }

    // The state of a flat frame: the identity matrix in c0..c3, the
    // position-colour declaration (kept with the device) and no culling.
    HRESULT BindPosColorFrame()
    {
        device->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        if (!posColorDecl) {
            const HRESULT result = device->CreateVertexDeclaration(kPosColorDecl, &posColorDecl);
            if (result != D3D_OK)
                return result;
        }
        device->SetVertexDeclaration(posColorDecl);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return D3D_OK;
    }

    // Pixels of a render target (by default the back buffer), row 0 at the top.
    std::vector<D3DCOLOR> Read(IDirect3DSurface9* target = nullptr)
    {
        IDirect3DSurface9* surface = target;
        if (!surface)
            device->GetRenderTarget(0, &surface);
        else
            surface->AddRef();
        std::vector<D3DCOLOR> pixels = ReadSurface(device, surface);
        surface->Release();
        return pixels;
    }
    D3DCOLOR Pixel(const std::vector<D3DCOLOR>& pixels, UINT x, UINT y) const { return pixels[y * width + x]; }
};

#define D3D9_REQUIRE_DEVICE(dev)                                                  \
    do {                                                                          \
        ASSERT_NE((dev).window.window, nullptr) << "no window: " << SDL_GetError(); \
        ASSERT_TRUE((dev).Ok()) << "device creation failed";                      \
    } while (0)

// A vertex program for it: the position through the matrix in c0..c3 (rows),
// the colour passed on.
inline const char* const kPosColorVertexBody = R"(
layout(location = 0) in vec4 a_position;
layout(location = 4) in vec4 a_color;
out vec4 v_color;
void main()
{
    vec4 p = vec4(a_position.xyz, 1.0);
    gl_Position = dx_ToGL(vec4(dot(dx_VC[0], p), dot(dx_VC[1], p), dot(dx_VC[2], p), dot(dx_VC[3], p)));
    v_color = a_color;
}
)";

// The shader data block of a program (and its constant table).
inline std::vector<uint8_t> ShaderBlock(d3d9::ShaderStage stage, const std::string& source,
                                        const std::vector<d3d9::ShaderConstant>& constants = {})
{
    std::vector<uint8_t> block;
    std::string error;
    EXPECT_TRUE(d3d9::WriteShaderData(stage, source, constants, &block, &error)) << error;
    return block;
}
