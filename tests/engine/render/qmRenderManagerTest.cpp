/*
 * Exercises the render manager's frame loop through a harness that runs the render thread. The
 * game fills one of two command lists per frame and the render thread executes it. Each frame's
 * release list runs only after a GPU wait, and both kinds of list are rewound afterwards. Mark
 * callbacks record events into a Trail, and gates can hold the render thread inside a callback so
 * the test can act at a known point. The GPU poll and timeout are process-wide hooks: tests that
 * change them restore them through GpuWaitScope, and s_gpuTrail is the shared sink for the
 * recording poll.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RenderThreadHarness.h"
#include "base/qmSystem.h"
#include "render/qmRenderReleaseCommands.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"

namespace {

// A trail entry recorded by a command list callback.
struct Mark {
    Trail* trail;
    std::string event;
    TestGate* gate = nullptr;     // passed before the event is recorded
    TestGate* entered = nullptr;  // opened before passing the gate
};
// Opens entered first so the test knows the render thread is inside this callback, then blocks on
// the gate, so the event reaches the trail only after the test lets it through.
void AddMark(void* argument)
{
    Mark* mark = static_cast<Mark*>(argument);
    if (mark->entered)
        mark->entered->Open();
    if (mark->gate)
        mark->gate->Pass();
    mark->trail->Add(mark->event);
}

// Writes a clear of the whole back buffer to the colour.
void ClearBackBuffer(qmRenderCommandList& list, u32 colour)
{
    const s32 backBuffer[4] = {-1, -1, -1, -1};
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    list.SetRenderTargets(backBuffer);
    list.ApplyRenderTargets();
    // The viewport is sized to the whole back buffer, so the clear covers every pixel, including
    // the one ProbeFrame reads.
    list.SetViewport(0, 0, static_cast<u16>(device->GetBackBufferWidth()),
                     static_cast<u16>(device->GetBackBufferHeight()), 0.0f, 1.0f);
    list.ClearColor(colour);
}

// What the render thread saw while it executed one frame's list.
struct FrameProbe {
    // Neither 0 nor 1, so a probe whose callback never ran fails the index check instead of
    // matching by chance.
    u32 renderIndex = 99;
    u32 pixel = 0;
    u64 thread = 0;
    u64 renderThreadId = 0;
};
void ProbeFrame(void* argument)
{
    FrameProbe* probe = static_cast<FrameProbe*>(argument);
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    probe->renderIndex = device->GetRenderListIndex();
    // The probe is queued after the clear in the same list, so the first back-buffer pixel should
    // already hold that frame's colour, alpha included.
    probe->pixel = ReadSurface(device->GetD3DDevice(), device->GetBackBufferSurface())[0];
    probe->thread = qmSystem::GetCurrentThreadId();
    probe->renderThreadId = qmRenderManager::GetThreadId();
}

// A heap object whose destruction is recorded.
struct Tracked {
    Tracked(Trail* t, const char* e) : trail(t), event(e) {}
    // Recording in the destructor puts the moment the release path deletes the object into the
    // trail.
    virtual ~Tracked() { trail->Add(event); }
    Trail* trail;
    std::string event;
};

// GPU waits recorded in the trail; the frame's wait is the n-th "gpu".
Trail* s_gpuTrail = nullptr;
HRESULT RecordingPoll(IDirect3DQuery9* query)
{
    // Only a finished query (S_OK) adds "gpu", so each completed frame wait adds exactly one
    // entry, in frame order.
    HRESULT result = query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (result == S_OK && s_gpuTrail)
        s_gpuTrail->Add("gpu");
    return result;
}
// NeverDone keeps the wait pending until the timeout, and Lost makes the query fail at once.
HRESULT NeverDone(IDirect3DQuery9*) { return S_FALSE; }
HRESULT Lost(IDirect3DQuery9*) { return D3DERR_DEVICELOST; }

// Restores the GPU wait after a test changed it.
struct GpuWaitScope {
    // Runs even when an ASSERT leaves the test early, so later tests get the default poll and
    // timeout back.
    ~GpuWaitScope()
    {
        qmRenderManager::SetGpuQueryPoll(nullptr);
        qmRenderManager::SetGpuWaitTimeout(qmRenderManager::kDefaultGpuWaitTimeoutMs);
        s_gpuTrail = nullptr;
    }
};

}  // namespace

TEST(RenderManager, FramesAlternateListsAndEachDrawsItsOwnClear)
{
    RenderThreadHarness harness;
    const u32 colours[4] = {0xFF204060u, 0xFF8000C0u, 0xFF00FF00u, 0xFFFFFFFFu};
    FrameProbe probes[4];
    u32 gameIndices[4] = {};
    for (int frame = 0; frame < 4; ++frame) {
        harness.GameFrame([&](qmRenderCommandList& list, u32 gameIndex) {
            gameIndices[frame] = gameIndex;
            ClearBackBuffer(list, colours[frame]);
            list.AddCallback(ProbeFrame, &probes[frame]);
        });
    }
    harness.Drain();

    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        // Frames 0, 1, 2, 3 get game indices 0, 1, 0, 1.
        EXPECT_EQ(gameIndices[frame], static_cast<u32>(frame & 1));
        EXPECT_EQ(probes[frame].renderIndex, gameIndices[frame]);
        EXPECT_EQ(probes[frame].pixel, colours[frame]);
        EXPECT_EQ(probes[frame].thread, probes[frame].renderThreadId);
        EXPECT_NE(probes[frame].thread, qmSystem::GetCurrentThreadId());
    }
    // Executed lists are rewound for the game's next use.
    EXPECT_EQ(qmRenderCommandList::GetRenderList(0).GetBytesWritten(), 0u);
    EXPECT_EQ(qmRenderCommandList::GetRenderList(1).GetBytesWritten(), 0u);
    // The manager has measured a nonzero GPU time for the frames drawn.
    EXPECT_GT(harness.Manager()->GetGpuFrameTime(), 0.0f);

    harness.Quit();
    EXPECT_FALSE(qmRenderManager::IsRunning());
    EXPECT_EQ(qmRenderManager::GetThreadId(), qmRenderManager::kNoThread);
    EXPECT_EQ(qmRenderManagerHelper::GetThreadId(), qmRenderManager::kNoThread);
    EXPECT_EQ(qmRenderDevice::PeekSingleton(), nullptr);
}

TEST(RenderManager, ReleasesRunAfterTheGpuAndTheGameStaysAtMostTwoFramesAhead)
{
    // Declared before the harness so it is destroyed after it, restoring the hooks only once the
    // render thread has stopped.
    GpuWaitScope scope;
    Trail trail;
    s_gpuTrail = &trail;
    // Installed before the harness exists so the render thread polls through it from the first
    // frame.
    qmRenderManager::SetGpuQueryPoll(RecordingPoll);
    RenderThreadHarness harness;

    TestGate releaseGate, drawnB;
    Mark drawA{&trail, "draw A"}, drawBMark{&trail, "draw B"};
    Mark releaseA{&trail, "release A", &releaseGate}, releaseB{&trail, "release B"};
    struct Signal {
        TestGate* gate;
        static void Run(void* argument) { static_cast<Signal*>(argument)->gate->Open(); }
    } signalB{&drawnB};
    u64 releaseThread = 0;

    harness.GameFrame([&](qmRenderCommandList& list, u32) {
        list.AddCallback(AddMark, &drawA);
        qmRenderReleaseCommands::GetCurrentList().AddCallback(AddMark, &releaseA);
        qmRenderReleaseCommands::GetCurrentList().AddCallback(
            [](void* out) { *static_cast<u64*>(out) = qmSystem::GetCurrentThreadId(); }, &releaseThread);
        qmRenderReleaseCommands::ReleaseGenericData(QM_NEW(g_engineHeap) Tracked(&trail, "free A"), false);
    });
    harness.GameFrame([&](qmRenderCommandList& list, u32) {
        list.AddCallback(AddMark, &drawBMark);
        // Runs after draw B is recorded, so once drawnB passes, the render thread is known to be
        // executing frame B.
        list.AddCallback(Signal::Run, &signalB);
        qmRenderReleaseCommands::GetCurrentList().AddCallback(AddMark, &releaseB);
    });

    // The render thread draws frame B while the release-list job is held in
    // frame A's list; the game may not begin a third frame.
    drawnB.Pass();
    // The slot for a third frame is still taken while release A blocks on releaseGate, and opening
    // the gate lets release A finish.
    EXPECT_FALSE(harness.FrameSemaphore().TryWait());
    releaseGate.Open();
    harness.FrameSemaphore().Wait();
    // Gives back the slot just taken, so the harness's later frames and Drain are not left one
    // short.
    harness.FrameSemaphore().Release(1);
    harness.Drain();

    // IndexOf("gpu", n) finds the n-th "gpu" entry, so gpuA and gpuB are the waits of frames A and
    // B.
    const int a = trail.IndexOf("draw A"), gpuA = trail.IndexOf("gpu", 0), relA = trail.IndexOf("release A");
    const int b = trail.IndexOf("draw B"), gpuB = trail.IndexOf("gpu", 1), relB = trail.IndexOf("release B");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_LT(a, gpuA);
    EXPECT_LT(gpuA, relA);
    EXPECT_LT(relA, trail.IndexOf("free A"));
    EXPECT_LT(b, gpuB);
    EXPECT_LT(gpuB, relB);
    EXPECT_LT(relA, relB);
    harness.Quit();
    // The release callback ran, and not on the test's own thread.
    EXPECT_NE(releaseThread, 0u);
    EXPECT_NE(releaseThread, qmSystem::GetCurrentThreadId());
}

TEST(RenderManager, QuitOvertakesAWaitingFrameWithoutLosingItsMessageOrReleases)
{
    Trail trail;
    RenderThreadHarness harness;
    const u32 messagesBefore = RenderThreadHarness::LiveMessages();
    TestGate holdA, drawingA;
    // drawA opens drawingA and then holds the render thread inside frame A until holdA opens.
    Mark drawA{&trail, "draw A", &holdA, &drawingA}, drawB{&trail, "draw B"};

    harness.GameFrame([&](qmRenderCommandList& list, u32) { list.AddCallback(AddMark, &drawA); });
    harness.GameFrame([&](qmRenderCommandList& list, u32) {
        list.AddCallback(AddMark, &drawB);
        qmRenderReleaseCommands::ReleaseGenericData(QM_NEW(g_engineHeap) Tracked(&trail, "free B"), false);
    });

    // Frame B's message waits while A is drawn; the quit message goes ahead.
    drawingA.Pass();
    harness.MarkQuit();
    qmRenderManager* manager = harness.Manager();
    // Quit is called from another thread because the test thread must stay free to open holdA
    // while the quit is pending.
    std::thread quitter([manager] { manager->Quit(); });
    // Two queued messages means frame B's message and the quit message are both waiting behind the
    // held frame A.
    PumpUntil([&] { return manager->GetMessageQueue().GetCount() == 2; });
    holdA.Open();
    quitter.join();
    manager->WaitUntilDone();

    // Frame B was never drawn, yet its release still freed the object, every message was freed and
    // all four lists were rewound.
    EXPECT_EQ(trail.IndexOf("draw B"), -1);
    EXPECT_NE(trail.IndexOf("draw A"), -1);
    EXPECT_NE(trail.IndexOf("free B"), -1);
    EXPECT_EQ(RenderThreadHarness::LiveMessages(), messagesBefore);
    EXPECT_EQ(qmRenderCommandList::GetReleaseList(0).GetBytesWritten(), 0u);
    EXPECT_EQ(qmRenderCommandList::GetReleaseList(1).GetBytesWritten(), 0u);
    EXPECT_EQ(qmRenderCommandList::GetRenderList(0).GetBytesWritten(), 0u);
    EXPECT_EQ(qmRenderCommandList::GetRenderList(1).GetBytesWritten(), 0u);
}

TEST(RenderManager, OtherMessagesAreHandledOrReportedAndTheLoopGoesOn)
{
    struct Case {
        u32 type;
        bool reported;
    } cases[] = {
        {99, true},
        {qmRenderManagerHelper::kMessageReleaseList, true},
        {qmRenderManager::kMessageReset, false},
    };
    RenderThreadHarness harness;
    const u32 messagesBefore = RenderThreadHarness::LiveMessages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        AssertRecorder rec;
        Trail trail;
        Mark drawn{&trail, "drawn"};
        // Posted before the frame, so the render thread meets it ahead of the frame's own message.
        harness.Manager()->GetMessageQueue().Post(qmRenderManager::AllocMessage(c.type, 50));
        harness.GameFrame([&](qmRenderCommandList& list, u32) { list.AddCallback(AddMark, &drawn); });
        harness.Drain();
        EXPECT_EQ(rec.Saw("qmRenderManager::ProcessFrame(ERROR) Unknown message type"), c.reported);
        EXPECT_EQ(rec.Count(), c.reported ? 1u : 0u) << (rec.Count() ? rec.Reports()[0].message : "");
        // The frame after the odd message is still drawn, so the loop keeps going after reporting.
        EXPECT_NE(trail.IndexOf("drawn"), -1);
        EXPECT_EQ(RenderThreadHarness::LiveMessages(), messagesBefore);
    }
}

TEST(RenderManager, GpuWaitGivesUpWithAReportInsteadOfHanging)
{
    struct Case {
        const char* name;
        qmRenderManager::GpuQueryPoll poll;
        const char* report;
    } cases[] = {
        {"never done", NeverDone, "GPU did not finish the frame within 1 ms"},
        {"device lost", Lost, "GPU event query failed"},
    };
    GpuWaitScope scope;
    RenderThreadHarness harness;
    // Set after the harness starts; the scope restores the default timeout at the end.
    qmRenderManager::SetGpuWaitTimeout(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder rec;
        Trail trail;
        Mark released{&trail, "released"};
        qmRenderManager::SetGpuQueryPoll(c.poll);
        harness.GameFrame([&](qmRenderCommandList&, u32) {
            qmRenderReleaseCommands::GetCurrentList().AddCallback(AddMark, &released);
        });
        harness.Drain();
        EXPECT_TRUE(rec.Saw(c.report));
        // The release list still runs after the GPU wait gives up.
        EXPECT_NE(trail.IndexOf("released"), -1);
    }
}

TEST(RenderManager, ServicesLiveAsLongAsTheDeviceAndGateReadiness)
{
    // Static so the captureless lambdas in Services can reach them.
    static Trail* trail;
    static std::atomic<bool> shadersLoaded;
    Trail events;
    trail = &events;
    shadersLoaded = false;
    static const qmRenderManager::Services services = {
        [] { trail->Add(qmRenderDevice::PeekSingleton() ? "create with device" : "create without device"); },
        [] { trail->Add(qmRenderDevice::PeekSingleton() ? "release with device" : "release without device"); },
        []() -> bool { return shadersLoaded.load(); },
        nullptr,
    };
    qmRenderManager::SetServices(&services);
    // Shaders count as loaded only once the manager runs, so the harness constructor must wait for
    // IsReady to become true.
    std::thread loader([] {
        while (!qmRenderManager::IsRunning())
            Sleep(1);
        shadersLoaded = true;
    });
    {
        RenderThreadHarness harness;  // waits for IsReady
        EXPECT_TRUE(shadersLoaded);
        loader.join();
    }
    qmRenderManager::SetServices(nullptr);
    // The create service ran after the device existed and the release service ran before it went
    // away.
    EXPECT_EQ(events.Get(), (std::vector<std::string>{"create with device", "release with device"}));
    // Readiness does not outlive the manager's shutdown.
    EXPECT_FALSE(qmRenderManager::IsReady());
}
