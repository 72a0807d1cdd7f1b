// qmFoundationJob: the long-lived job that runs the game. One worker of the
// job pool runs it once: start-up of the engine services in a fixed order
// (Init), the frame loop until the pool shuts down (RunLoop), then the orderly
// shutdown of the same services (Shutdown). Its thread is the game thread.
//
// The game plugs in through three callbacks written before the pool starts:
// init (near the end of Init), update (once per live frame) and shutdown
// (first thing in Shutdown).
//
// Pacing: the frame semaphore starts at 2; the game waits on it once per frame
// and the render side releases it once per finished frame, so the game is
// never more than two frames ahead.
#pragma once

#include <atomic>

#include "base/qmCircularArray.h"
#include "base/qmSemaphore.h"
#include "base/qmTypes.h"
#include "jobs/qmJob.h"
#include "memory/qmHeapStack.h"
#include "render/qmRenderTransferList.h"
#include "render/qmShaderManager.h"

class qmController;
class qmInput;
class qmMouse;

class qmFoundationJob : public qmJob {
public:
    // The one foundation job: reports "s_singleton != NULL" when there is
    // none. PeekSingleton does not report. (Registered by the constructor
    // itself, once the object is a foundation job.)
    static qmFoundationJob* GetSingleton();
    static qmFoundationJob* PeekSingleton() { return s_singleton.load(std::memory_order_acquire); }

    typedef void (*GameCallback)();
    // The game's start-up: false when it cannot complete (start-up then
    // fails; the game's shutdown callback still runs).
    typedef bool (*InitCallback)();
    // Called on the game thread at the end of every frame of the loop, with
    // the frame's number (from 0) and its game-thread work time in seconds
    // (GetFrameWorkTime). For measurements: soak runs, profilers.
    typedef void (*FrameObserver)(u32 frame, f32 workSeconds);
    // The front end's pause query: true while the platform interrupts the game.
    typedef bool (*PauseQuery)();

    static const u32 kFrameTimeRingSize = 5;
    static constexpr float kMinFrameTime = 1.0f / 60.0f;  // 0.016666668
    static constexpr float kMaxFrameTime = 1.0f / 30.0f;  // 0.033333335

    // For any core, priority 0. Leaves the Miscellaneous heap pushed on the
    // heap stack until Init pops it.
    qmFoundationJob();
    ~qmFoundationJob() override;

    // Init, then RunLoop, then Shutdown.
    void Run() override;

    // Start-up on the game thread. False when start-up cannot complete: a
    // start-up package, the engine text or localization string table, the
    // shader programs,
    // the button configuration or the game-state table failed to load, a wait passed the start-up limit
    // (qmWaitLimits), or the pool quit meanwhile. The failure is printed and
    // HasFailed() answers true.
    bool Init();
    // The frame loop; returns after the frame in which the quit flag was seen.
    void RunLoop();
    // Shutdown of the services, in order (whether or not Init completed);
    // sets the foundation-done event.
    void Shutdown();

    // Keeps the render side fed while the game thread waits for something.
    void IdleFrame();

    // The frame time every update receives: the mean of the last (up to) five
    // measured frame times, each clamped to [1/60, 1/30] s; with no measured
    // frame, the last frame time clamped.
    float GetFrameTime() const;
    // The frame time of the registered instance (1/60 s with none).
    static f32 CurrentFrameTime();
    // Puts a measured frame time into the ring (the oldest goes when full).
    void RecordFrameTime(float seconds);
    // Time from the frame-time measurement to the end of the frame's work.
    float GetFrameWorkTime() const { return m_frameWorkTime; }

    // Game callbacks (null = none).
    void SetInitCallback(InitCallback callback) { m_initCallback = callback; }
    void SetUpdateCallback(GameCallback callback) { m_updateCallback = callback; }
    void SetShutdownCallback(GameCallback callback) { m_shutdownCallback = callback; }
    // The pause query asked by the live steps of the frame loop (null = never paused).
    void SetPauseQuery(PauseQuery query) { m_pauseQuery = query; }

    // One observer for the whole program (null = none); any thread.
    static void SetFrameObserver(FrameObserver observer) { s_frameObserver.store(observer, std::memory_order_release); }

    void SetLoadGlobalPak(bool load) { m_loadGlobalPak = load ? 1 : 0; }
    void SetDebugTogglesEnabled(bool enabled) { m_debugToggles = enabled ? 1 : 0; }

    // Start-up state, read by the message pump on the main thread.
    bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Ends the loop after the current frame, or start-up at its next wait
    // (the pool's shutdown callback).
    void RequestQuit() { m_quit.store(true, std::memory_order_release); }
    bool IsQuitRequested() const { return m_quit.load(std::memory_order_acquire); }

    // The main window's close (the close box, SIGINT or SIGTERM; main
    // thread). While the frame loop runs, the first close is handed to the
    // game: the next frame raises the platform's quit-request callbacks
    // (type 3) on the game thread, or quits the pool when none is
    // registered; answers true then, and the window stays. During start-up
    // or shutdown, and for a second close, answers false: the window closes
    // at once. A game that has not begun to quit kCloseGraceMs after the
    // close is not waited for: the pool quits.
    static bool ForwardCloseRequest();
    static const u32 kCloseGraceMs = 1500;

    // Render side: one release per frame the GPU has finished.
    void ReleaseFrame();
    // The render side declares that it releases the frame semaphore itself;
    // until then the game thread releases it where it hands a frame over.
    void SetRenderSideReleasesFrames(bool releases) { m_renderSideReleases.store(releases, std::memory_order_release); }

    // The input manager (created by Init; reports "m_inputManager" when none)
    // and its controllers and mouse.
    qmInput* GetInputManager() const;
    qmController* GetController(u32 index) const;
    qmMouse* GetMouse() const;
    void SetInputSuspended(bool suspended);

    u64 GetGameThreadId() const { return m_gameThreadId; }
    // The pause state of the last frame.
    bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
    // Frames the loop has completed.
    u32 GetFrameCount() const { return m_frameCount.load(std::memory_order_acquire); }

    // Pool shutdown callback (dispatch thread), registered by the engine
    // before the pool starts: ends the game loop (or start-up), waits for the
    // game thread's shutdown, then stops the render manager and the file
    // system job. Each wait is bounded by the shut-down limit.
    static void OnPoolShutdown(void* user);

private:
    // A live step runs unless the front end reports a system interrupt.
    bool IsLive() const { return !m_pauseQuery || !m_pauseQuery(); }
    // Waits (running idle frames) until the package is mounted. False when it
    // failed to load or there is no file system.
    bool WaitForPackage(const char* path);
    void FailStartup();
    // Start-up waits: false once quit was asked for or the pool quits, or
    // (after a report naming what) once the start-up limit has passed.
    bool IsStartupAbandoned() const;
    bool KeepWaiting(const char* what);
    void ReportStartupWait(const char* what);
    static void StopFileSystem();

    // True once the render thread took over the frame hand-over.
    bool HasRenderThread() const;
    // Creates the input manager and waits until the first player's controller
    // has its button configuration; false (reported) when it failed.
    bool InitInput();
    // Alt+Enter on controller 0 toggles the fake full screen.
    void CheckFullScreenChord();

    // Longest wait for one idle frame's release by the render side.
    static const u32 kIdleFrameLimitMs = 500;

    u64 m_gameThreadId = 0;
    u64 m_startupTicks = 0;
    qmHeapStack m_heapStack;
    qmRenderTransferList m_transferList{qmRenderTransferList::kDefaultSize};
    qmInput* m_inputManager = nullptr;
    InitCallback m_initCallback = nullptr;
    GameCallback m_updateCallback = nullptr;
    GameCallback m_shutdownCallback = nullptr;
    PauseQuery m_pauseQuery = nullptr;
    u64 m_lastFrameTicks = 0;
    float m_lastFrameTime = 0.0f;
    u8 m_loadGlobalPak = 1;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_paused{false};
    u8 m_initCallbackRan = 0;
    float m_frameWorkTime = 0.0f;
    qmCircularArray<float, kFrameTimeRingSize> m_frameTimes;
    std::atomic<bool> m_quit{false};
    // A close handed to the game, and whether one ever was.
    std::atomic<bool> m_closeRequest{false};
    std::atomic<bool> m_closeForwarded{false};
    std::atomic<u64> m_closeTicks{0};
    std::atomic<bool> m_renderSideReleases{false};
    qmSemaphore m_frameSemaphore;
    u8 m_debugToggles = 1;
    std::atomic<u32> m_frameCount{0};
    // Hot reload of changed shaders, polled each frame.
    qmShaderManager m_shaderManager;

    static std::atomic<qmFoundationJob*> s_singleton;
    static std::atomic<FrameObserver> s_frameObserver;
};
