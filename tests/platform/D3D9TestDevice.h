// A hidden window on the headless video driver and a device over it, for the
// tests of the Direct3D 9 shaped device.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9/D3D9.h"

// Holds an SDL window and the HWND wrapped around it. On any failure the handle, and possibly the
// window, stays null, which D3D9_REQUIRE_DEVICE reports.
struct D3D9TestWindow {
    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;

    explicit D3D9TestWindow(int width = 64, int height = 48)
    {
        // The last argument 0 keeps a driver already named in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        // The window is placed at 0, 0 with the OpenGL flag and is never shown.
        window = SDL_CreateWindow("d3d9 test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window)
            hwnd = d3d9::WrapWindow(window);
    }
    ~D3D9TestWindow()
    {
        // The handle is unwrapped before the SDL window it refers to is destroyed.
        if (hwnd)
            d3d9::UnwrapWindow(hwnd);
        if (window)
            SDL_DestroyWindow(window);
        // Video stays initialised for the whole test program: the GL driver it
        // loaded keeps its state until the process ends.
    }
};

// Creates a device with a D24S8 depth-stencil surface bound.
struct D3D9TestDevice {
    // Declared first, so it is destroyed last, after the destructor body has released the device
    // that draws into it.
    D3D9TestWindow window;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* depth = nullptr;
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
        // If creation fails, device stays null, Ok() reports false and no depth surface is made.
        if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.hwnd,
                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device) != D3D_OK)
            return;
        device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
        device->SetDepthStencilSurface(depth);
    }
    ~D3D9TestDevice()
    {
        if (depth)
            depth->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
    bool Ok() const { return device != nullptr; }

    // Pixels of a render target as 32-bit ARGB words, row 0 at the top.
    std::vector<D3DCOLOR> Read(IDirect3DSurface9* target = nullptr)
    {
        // GetRenderTarget returns a surface with a reference added. A target passed by the caller
        // gets AddRef, so the single Release at the end balances both paths.
        IDirect3DSurface9* surface = target;
        if (!surface)
            device->GetRenderTarget(0, &surface);
        else
            surface->AddRef();
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        std::vector<D3DCOLOR> pixels(desc.Width * desc.Height, 0);
        IDirect3DSurface9* copy = nullptr;
        // If the copy surface cannot be made, filled or locked, the vector is returned all zero.
        if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr) == D3D_OK &&
            device->GetRenderTargetData(surface, copy) == D3D_OK) {
            D3DLOCKED_RECT locked;
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                // Each row is copied on its own because Pitch may exceed Width × 4.
                for (UINT y = 0; y < desc.Height; ++y)
                    std::memcpy(&pixels[y * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                                desc.Width * 4);
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        surface->Release();
        return pixels;
    }
    // Indexes by the device's width. On a 64×48 target the middle, (32, 24), is word 24 × 64 + 32
    // = 1568.
    D3DCOLOR Pixel(const std::vector<D3DCOLOR>& pixels, UINT x, UINT y) const { return pixels[y * width + x]; }
};

// The ASSERT macros leave only the enclosing function, so inside SetUp they end the set-up with a
// fatal failure and gtest skips the test body.
#define D3D9_REQUIRE_DEVICE(dev)                                                  \
    do {                                                                          \
        ASSERT_NE((dev).window.window, nullptr) << "no window: " << SDL_GetError(); \
        ASSERT_TRUE((dev).Ok()) << "device creation failed";                      \
    } while (0)

// A position and a colour a vertex, with its declaration.
struct PosColor {
    // Three floats at offset 0 and the colour at offset 12 give a 16-byte stride, matching
    // kPosColorDecl.
    float x, y, z;
    D3DCOLOR color;
};

inline const D3DVERTEXELEMENT9 kPosColorDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};
