// A hidden engine-style window (through the window layer) for render device
// tests, with the command-line options the device reads; a render device on
// it, and the release list run as its job would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/qmCommandLine.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderReleaseCommands.h"
#include "support/D3D9TestDevice.h"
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

// A render device on the window (made and checked).
inline void OpenRenderDevice(const RenderTestWindow& window, std::unique_ptr<qmRenderDevice>& device)
{
    ASSERT_NE(window.window, nullptr);
    device.reset(new qmRenderDevice());
    ASSERT_NE(device->GetD3DDevice(), nullptr);
}

// The release-list job's part, run here: everything handed over for release
// goes, and the list starts afresh.
inline void RunReleaseList()
{
    qmRenderCommandList& releases = qmRenderReleaseCommands::GetCurrentList();
    releases.Execute();
    releases.Reset(true);
}

// A window and a render device on it, made for each test.
class RenderDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenRenderDevice(window, device)); }
    void TearDown() override { device.reset(); }

    RenderTestWindow window;
    std::unique_ptr<qmRenderDevice> device;
};
