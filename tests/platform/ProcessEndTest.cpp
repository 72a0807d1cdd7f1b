// How a process winds down before it exits: video shuts down (windows, the GL
// library, SDL, and with them the GL driver's worker threads), and a thread
// handle waited on stands for a thread that has ended altogether.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "d3d9/D3D9.h"
#include "support/DebugOutputCapture.h"
#include "win32/Win32.h"

namespace {

// Threads of this process, as the kernel lists them.
int ThreadCount()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

bool ThreadExists(DWORD id) { return access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0; }

int g_shutdownDestroys = 0;

LRESULT CountShutdownDestroys(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ++g_shutdownDestroys;
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of the layer's own, and a device on it that clears and presents.
class VideoShutdownTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_shutdownDestroys = 0;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CountShutdownDestroys;
        wc.lpszClassName = "ShutdownTestClass";
        RegisterClassA(&wc);  // a second registration is refused, the first stays
    }
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
        win32::ShutdownVideo();
        UnregisterClassA("ShutdownTestClass", nullptr);
    }
    HWND OpenWindow()
    {
        return CreateWindowExA(0, "ShutdownTestClass", "shutdown", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                               nullptr, nullptr, nullptr);
    }
    // A device on m_window that has cleared and presented one frame.
    void OpenDeviceAndDraw()
    {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 48;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, 0, &pp, &m_device), D3D_OK);
        ASSERT_EQ(Draw(), D3D_OK);
    }
    HRESULT Draw()
    {
        const HRESULT cleared = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        return cleared == D3D_OK ? m_device->Present(nullptr, nullptr, nullptr, nullptr) : cleared;
    }
    void CloseDevice()
    {
        m_device->Release();
        m_device = nullptr;
        m_d3d->Release();
        m_d3d = nullptr;
    }

    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

}  // namespace

TEST_F(VideoShutdownTest, EndsTheDriverThreadsAndOpenWindowsThenVideoStartsAgain)
{
    ASSERT_TRUE(win32::ShutdownVideo());  // whatever earlier tests started
    // A sanitizer's runtime may start a helper thread of its own with the
    // process's first new thread; one thread made and joined first lets it.
    std::thread([] {}).join();
    const int baseline = ThreadCount();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_shutdownDestroys = 0;
        m_window = OpenWindow();
        ASSERT_NE(m_window, nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenDeviceAndDraw());
        CloseDevice();

        // The window is still open: the shutdown destroys it as DestroyWindow
        // would, and the driver's threads are gone with the video.
        EXPECT_TRUE(win32::ShutdownVideo());
        EXPECT_EQ(g_shutdownDestroys, 1);
        EXPECT_FALSE(IsWindow(m_window));
        EXPECT_EQ(win32::GetSDLWindow(m_window), nullptr);
        EXPECT_EQ(ThreadCount(), baseline);
        m_window = nullptr;
    }
}

TEST_F(VideoShutdownTest, RefusedWhileADeviceHoldsItsWindowOrOffTheVideoThread)
{
    m_window = OpenWindow();
    ASSERT_NE(m_window, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenDeviceAndDraw());
    {
        DebugOutputCapture output;
        EXPECT_FALSE(win32::ShutdownVideo());
        EXPECT_NE(output.Text().find("win32::ShutdownVideo(ERROR) 1 window(s) still held by a renderer"),
                  std::string::npos)
            << output.Text();
        output.Clear();

        bool offThread = true;
        std::thread other([&] { offThread = win32::ShutdownVideo(); });
        other.join();
        EXPECT_FALSE(offThread);
        EXPECT_NE(output.Text().find("win32::ShutdownVideo(ERROR) Not the video thread"), std::string::npos)
            << output.Text();
    }
    // Nothing was taken away: the window and the device go on as before.
    EXPECT_TRUE(IsWindow(m_window));
    EXPECT_EQ(g_shutdownDestroys, 0);
    EXPECT_EQ(Draw(), D3D_OK);

    CloseDevice();
    EXPECT_TRUE(win32::ShutdownVideo());
    EXPECT_EQ(g_shutdownDestroys, 1);
    m_window = nullptr;
}

namespace {

// Set by the thread-local below as the last thing its thread does.
std::atomic<bool> g_exitPathDone{false};

struct SlowThreadExit {
    ~SlowThreadExit()
    {
        // Long enough that a wait returning at the entry's end would see the
        // exit path still running.
        Sleep(50);
        g_exitPathDone.store(true);
    }
};

DWORD EndWithASlowExitPath(LPVOID)
{
    static thread_local SlowThreadExit slow;
    (void)&slow;
    return 7;
}

}  // namespace

TEST(Win32Thread, AWaitReturnsOnceTheThreadHasEndedAltogether)
{
    for (int waiters : {1, 3}) {
        SCOPED_TRACE(waiters);
        g_exitPathDone.store(false);
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, EndWithASlowExitPath, nullptr, 0, &id);
        ASSERT_NE(thread, nullptr);
        // Every waiter, the one that joins and those that come meanwhile,
        // returns only once the thread's exit path has run and the thread
        // is gone.
        std::atomic<int> sawEnded{0};
        std::thread others[3];
        for (int i = 1; i < waiters; ++i)
            others[i] = std::thread([&] {
                if (WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 && g_exitPathDone.load())
                    sawEnded.fetch_add(1);
            });
        if (WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 && g_exitPathDone.load())
            sawEnded.fetch_add(1);
        for (int i = 1; i < waiters; ++i)
            others[i].join();
        EXPECT_EQ(sawEnded.load(), waiters);
        EXPECT_FALSE(ThreadExists(id));
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        CloseHandle(thread);
    }
}
