// A hidden engine-style window (through the window layer) for render device
// tests, with the command-line options the device reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/qmCommandLine.h"
#include "memory/qmMemory.h"
#include "render/qmRenderDevice.h"
#include "win32/Win32.h"

struct RenderTestWindow {
    HWND window = nullptr;

    RenderTestWindow(int width = 96, int height = 64)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qmMemory::Init();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "RenderTestClass";
        RegisterClassA(&wc);  // a second registration is refused, the first stays
        window = CreateWindowExA(0, "RenderTestClass", "render test", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        qmRenderDevice::SetWindow(window);
        SetOptions("");
    }
    ~RenderTestWindow()
    {
        SetOptions("");
        qmRenderDevice::SetWindow(nullptr);
        if (window && IsWindow(window))
            DestroyWindow(window);
    }
    // Replaces the command-line options (e.g. "-720p -480p").
    static void SetOptions(const char* options)
    {
        static char text[256];
        std::strncpy(text, options, sizeof(text) - 1);
        char* texts[1] = {text};
        qmCommandLine::Parse(1, texts);
    }
};

// Pixels of a surface as ARGB words, row 0 at the top.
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
                std::memcpy(&pixels[y * desc.Width], static_cast<const char*>(locked.pBits) + y * locked.Pitch,
                            desc.Width * 4);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    return pixels;
}

// A window and a render device on it, made for each test.
class RenderDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(window.window, nullptr);
        device.reset(new qmRenderDevice());
        ASSERT_NE(device->GetD3DDevice(), nullptr);
    }
    void TearDown() override { device.reset(); }

    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device;
};
