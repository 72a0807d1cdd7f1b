// A device outliving its window: the engine closes the window (WM_CLOSE ->
// DestroyWindow) while its render thread may still present into it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>

#include "d3d9/D3D9.h"
#include "win32/Win32.h"

namespace {

// Counts the WM_DESTROY messages that reach LifetimeProc. Each SetUp resets it.
int g_destroys = 0;

LRESULT LifetimeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ++g_destroys;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Each test gets one visible window of its own class, plus the SDL window behind it and that SDL
// window's id. This lets a test ask whether the SDL window still lives after its Win32 window is
// gone.
class WindowDeviceLifetimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_destroys = 0;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = LifetimeProc;
        wc.lpszClassName = "LifetimeTestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        m_window = CreateWindowExA(0, "LifetimeTestClass", "lifetime", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 64,
                                   48, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_sdl = win32::GetSDLWindow(m_window);
        // The id is kept because m_sdl may point at a freed window later. Looking up the id is
        // what tells whether the window still exists.
        m_sdlId = SDL_GetWindowID(m_sdl);
        ASSERT_NE(m_sdlId, 0u);
    }
    void TearDown() override
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        // Lets any frees queued for this thread run before the class is unregistered.
        Pump();
        UnregisterClassA("LifetimeTestClass", nullptr);
    }
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // True while the id still resolves to the same SDL window. A freed window's id no longer
    // resolves to it.
    bool SdlWindowAlive() const { return SDL_GetWindowFromID(m_sdlId) == m_sdl; }

    HWND m_window = nullptr;
    SDL_Window* m_sdl = nullptr;
    Uint32 m_sdlId = 0;
};

TEST_F(WindowDeviceLifetimeTest, DevicePresentsSafelyAfterItsWindowIsClosedAndFreesItAtItsEnd)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_window;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, 0, &pp, &device), D3D_OK);

    // The close goes through the queue, as the engine's does: the pump delivers WM_CLOSE, and the
    // default handling destroys the window.
    ASSERT_TRUE(PostMessageA(m_window, WM_CLOSE, 0, 0));
    Pump();
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(g_destroys, 1);
    EXPECT_EQ(win32::GetSDLWindow(m_window), nullptr);
    // The device's drawable stays, out of sight, for as long as it may draw.
    ASSERT_TRUE(SdlWindowAlive());
    EXPECT_NE(SDL_GetWindowFlags(m_sdl) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The closed window cannot be presented to by handle nor given a device.
    EXPECT_EQ(device->Present(nullptr, nullptr, m_window, nullptr), D3DERR_INVALIDCALL);
    IDirect3DDevice9* second = nullptr;
    EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, 0, &pp, &second), D3DERR_INVALIDCALL);

    // Releasing the device drops its hold on the SDL window, and here the window is freed, not at
    // the DestroyWindow above.
    device->Release();
    EXPECT_FALSE(SdlWindowAlive());
    d3d->Release();
}

TEST_F(WindowDeviceLifetimeTest, HoldReleasedOnAnotherThreadIsFreedByTheNextPump)
{
    // Two holds on one SDL window. Each release from another thread only drops a count, and the
    // free itself waits for a pump on this thread.
    ASSERT_TRUE(win32::HoldSDLWindow(m_sdl));
    ASSERT_TRUE(win32::HoldSDLWindow(m_sdl));
    ASSERT_TRUE(DestroyWindow(m_window));
    EXPECT_FALSE(win32::HoldSDLWindow(m_sdl));  // destroyed windows take no new holds
    std::thread([this] { win32::ReleaseSDLWindow(m_sdl); }).join();
    Pump();
    EXPECT_TRUE(SdlWindowAlive());  // one hold left
    std::thread([this] { win32::ReleaseSDLWindow(m_sdl); }).join();
    EXPECT_TRUE(SdlWindowAlive());  // SDL windows are freed by the video thread only
    Pump();
    EXPECT_FALSE(SdlWindowAlive());
}

TEST_F(WindowDeviceLifetimeTest, WindowWithoutHoldsIsFreedByDestroyWindow)
{
    ASSERT_TRUE(win32::HoldSDLWindow(m_sdl));
    win32::ReleaseSDLWindow(m_sdl);
    // No hold is left, so DestroyWindow frees the SDL window at once, without a pump.
    ASSERT_TRUE(DestroyWindow(m_window));
    EXPECT_FALSE(SdlWindowAlive());
}

}  // namespace
