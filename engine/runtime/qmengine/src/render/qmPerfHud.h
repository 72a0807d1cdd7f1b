// qmPerfHud: the engine's on-screen performance display, drawn in the
// "Engine HUD" pass. Each frame it builds marked-up text with the gameplay
// and render frame rates, the heap fill (every 30 updates), the load of each
// processor, the slab pools' fill (with "Engine Sub-heaps") and the user
// markers that engine code set during the frame, and a bar graph of the last
// 350 gameplay and render frame times (whole milliseconds, at most 50).
//
// User markers live in 32 slots under the marker lock and may be set from
// any thread: time markers (BeginTimeMarker/EndTimeMarker sum the seconds of
// every measured section of the frame), integer markers and percentage
// markers. A marker's name is the caller's text (kept, not copied). An
// unknown name, a marker ended twice or a 33rd marker is reported and
// changes nothing.
//
// The switches are the "PerfHUD|" tweaks; mip levels, wireframe and shading
// are only stored here and read by the renderer. Everything but the markers
// is game-thread only. One instance exists (GetInstance); the static marker
// calls go to it.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"
#include "render/qmRenderObject.h"
#include "render/qmVertexTypes.h"

class qmCamera;
class qmRenderPass;
class qmTextComponent;
template <typename TVertex>
class qmVertexBuffer;
namespace win32 {
class ProcessorIdleMonitor;
}

class qmPerfHud : public qmRenderObject {
public:
    static constexpr u32 kMaxMarkers = 32;
    static constexpr u32 kGraphSamples = 350;
    static constexpr u32 kFpsSamples = 10;
    static constexpr u32 kMaxGraphMs = 50;
    static constexpr u32 kFirstShownUpdate = 10;
    static constexpr u32 kMemoryLinePeriod = 30;
    static constexpr u32 kMaxSlowness = 60;
    static constexpr u32 kMaxProcessors = 64;
    // 350 columns x 2 lines x 2 vertices, 3 scale lines x 2, 3 safe-frame
    // rectangles x 8.
    static constexpr u32 kVertexCount = 1430;
    static constexpr u32 kSafeFrameVertices = 24;
    static constexpr u32 kTextCapacity = 4096;
    static constexpr u32 kLineCapacity = 512;

    struct UserMarker {
        enum Type : u32 { TYPE_TIME = 0, TYPE_INT = 3, TYPE_PERCENT = 5 };
        const char* m_name;  // null: a free slot
        u32 m_nameLength;
        u32 m_type;
        u64 m_value;  // start ticks, the integer, or the fraction's bits
        f32 m_total;  // seconds a time marker summed this frame
        u8 m_active;
    };

    // What one update measures: the gameplay frame's work time, and the
    // render manager's frame time while it runs.
    struct FrameTimes {
        f32 m_gameFrameTime;
        f32 m_renderFrameTime;
        bool m_renderRunning;
        bool m_pal;  // the render device presents at 50 Hz
    };

    qmPerfHud();
    ~qmPerfHud() override;

    // Creates the text, the graph's vertex buffer and the "PerfHUD|" tweaks
    // (skipped without a tweak manager).
    void Init(qmRenderPass* pass);
    // Once per frame on the game thread: the frame's work time; the render
    // side's time comes from the render manager.
    void Update(f32 gameFrameTime);
    void Update(const FrameTimes& times);
    // Deletes the text and the vertex buffer (through the release list).
    void Shutdown();
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // ---------------------------------------------------------------- markers
    void BeginMarker(const char* name);
    void EndMarker(const char* name);
    void SetInt(const char* name, s32 value);
    void SetPercent(const char* name, f32 fraction);
    // The same, on the one instance.
    static void BeginTimeMarker(const char* name) { GetInstance().BeginMarker(name); }
    static void EndTimeMarker(const char* name) { GetInstance().EndMarker(name); }
    static void SetIntMarker(const char* name, s32 value) { GetInstance().SetInt(name, value); }
    static void SetPercentMarker(const char* name, f32 fraction) { GetInstance().SetPercent(name, fraction); }

    // ---------------------------------------------------------------- switches
    static qmPerfHud& GetInstance();
    static bool IsEnabled() { return GetInstance().m_enabled != 0; }
    static bool IsShowMipLevels() { return GetInstance().m_showMipLevels != 0; }
    static bool IsShowWireframe() { return GetInstance().m_showWireframe != 0; }
    static bool IsShowShading() { return GetInstance().m_showShading != 0; }
    // Whether the display is up this frame (enabled, past the first updates).
    bool IsShown() const { return m_shown != 0; }
    void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
    void SetEngineSubHeaps(bool on) { m_engineSubHeaps = on ? 1 : 0; }
    void SetShowMipLevels(bool on) { m_showMipLevels = on ? 1 : 0; }
    void SetShowWireframe(bool on) { m_showWireframe = on ? 1 : 0; }
    void SetShowShading(bool on) { m_showShading = on ? 1 : 0; }
    void SetShowSafeFrame(bool on) { m_showSafeFrame = on ? 1 : 0; }

    // The processor counters: null uses the engine's own, started on first
    // use; tests hand in one they feed, with the event it signals.
    void SetProcessorMonitor(win32::ProcessorIdleMonitor* monitor, void* event);

    // ---------------------------------------------------------------- reading
    const char* GetText() const { return m_text; }
    const char* GetMemoryLine() const { return m_memoryLine; }
    const char* GetProcessorLine() const { return m_processorLine; }
    const qmVertexPosColor* GetVertices() const { return m_vertices; }
    u32 GetUpdateCount() const { return m_updateCount; }
    qmTextComponent* GetTextComponent() const { return m_textComponent; }
    // The newest stored sample of each graph ring (milliseconds).
    u32 GetNewestGameSample() const { return m_gameGraph.m_samples[m_gameGraph.m_newest]; }
    u32 GetNewestRenderSample() const { return m_renderGraph.m_samples[m_renderGraph.m_newest]; }

    // ---------------------------------------------------------------- pieces
    // A frame time as a graph sample: whole milliseconds, 50 for 50 or more
    // and for negative times.
    static u32 ToGraphMs(f32 seconds);
    // The frame-rate colour from a slowness counter (0xRRGGBB): white,
    // through yellow, to red as the counter rises.
    static u32 SlownessColour(u32 counter);
    // The heap-fill colour (0xRRGGBB): white up to half full, then through
    // yellow to red.
    static u32 FillColour(f32 fraction);
    // A slowness counter after one update showing fps.
    static u32 NextSlowness(u32 counter, s32 fps);

private:
    struct GraphRing {
        u32 m_newest;
        u32 m_next;
        u32 m_samples[kGraphSamples];
    };

    UserMarker* FindMarker(const char* name);
    UserMarker* FindOrTakeMarker(const char* name);
    // An integer or percentage marker: found or taken, then set and active.
    void SetValueMarker(const char* name, u64 value, u32 type);
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendSlabMarkers();
    void AppendFrameRates(const FrameTimes& times);
    void BuildGraph();
    void BuildMemoryLine();
    void UpdateProcessorLine();
    void AppendUserMarkers();
    void RegisterTweaks();
    void Hide();

    // Switches.
    u8 m_enabled;
    u8 m_engineSubHeaps;
    u8 m_gpuStats;
    u8 m_showMipLevels;
    u8 m_showWireframe;
    u8 m_showShading;
    u8 m_showSafeFrame;
    u8 m_shown;

    qmRenderPass* m_renderPass;
    qmVertexBuffer<qmVertexPosColor>* m_vertexBuffer;
    qmCamera* m_camera;  // the 2D camera when Init gave it to the pass (not owned)
    GraphRing m_gameGraph;
    GraphRing m_renderGraph;
    f32 m_gameFps[kFpsSamples];
    f32 m_renderFps[kFpsSamples];
    u32 m_fpsIndex;
    u32 m_gameSlowness;
    u32 m_renderSlowness;

    qmCriticalSection m_markerLock;
    UserMarker m_markers[kMaxMarkers];

    char m_memoryLine[kLineCapacity];
    u32 m_memoryLineLength;
    u32 m_memoryLineAge;
    char m_processorLine[kLineCapacity];
    u32 m_processorLineLength;
    win32::ProcessorIdleMonitor* m_cpuMonitor;
    void* m_cpuEvent;
    u8 m_cpuFirstSampleSkipped;

    u32 m_updateCount;
    u32 m_textLength;
    char m_text[kTextCapacity];
    qmTextComponent* m_textComponent;
    qmVertexPosColor m_vertices[kVertexCount];
};

// A time marker over a scope.
class qmPerfHudScopedMarker {
public:
    explicit qmPerfHudScopedMarker(const char* name) : m_name(name) { qmPerfHud::BeginTimeMarker(name); }
    ~qmPerfHudScopedMarker() { qmPerfHud::EndTimeMarker(m_name); }
    qmPerfHudScopedMarker(const qmPerfHudScopedMarker&) = delete;
    qmPerfHudScopedMarker& operator=(const qmPerfHudScopedMarker&) = delete;

private:
    const char* m_name;
};
