// qmPerfHud: the per-frame text and graph of the performance display, its
// user markers and the processor counters it reads.
#include "render/qmPerfHud.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "d3d9/D3D9Types.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmCamera2D.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderObjectAnim2d.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmScreenMetrics.h"
#include "render/qmShaders.h"
#include "render/qmTextComponent.h"
#include "render/qmVertexBuffer.h"
#include "tweak/qmTweakManager.h"
#include "win32/ProcessorIdle.h"
#include "win32/Sync.h"

namespace {

constexpr const char* kFontName = "_fonts:inconsolata.otf";
constexpr u32 kFontPixelSize = 18;
constexpr u32 kTextLayoutFlags = 34;  // right-aligned, bottom-aligned
constexpr u32 kColourProgram = 4;     // the vertex colour
constexpr f32 kUnitsPerPixel = qmScreenMetrics::kUnitsPerPixel;
constexpr f32 kHalfWidthPixels = 960.0f;
constexpr f32 kHalfHeightPixels = 540.0f;
// The text's corner, pixels in from the screen's bottom-right corner, and
// the room the graph (up to 100 pixels) keeps below it.
constexpr f32 kMarginPixels = 25.5f;
constexpr f32 kGraphRoomPixels = 110.0f;
// Three horizontal scale lines, two vertices each.
constexpr u32 kScaleLineVertices = 6;
// Each column is two vertical line segments, one per timing, so four vertices.
constexpr u32 kColumnVertices = qmPerfHud::kGraphSamples * 4;

// Index-matched with kSlabMarkerSlabs: entry i names the marker that shows slab i's fill, and the
// static_assert keeps the two counts equal.
const char* const kSlabMarkerNames[] = {"fontGlyphs",         "fontFormatLines",   "fontFormatResults",
                                        "fileHandles",        "smallStrings",      "animModelInstances",
                                        "animMeshInstances",  "renderMeshes",      "grooveTiles",
                                        "granny128",          "granny256",         "cachedTex",
                                        "genericMessages"};
const u32 kSlabMarkerSlabs[] = {qmEngineHeaps::kFontGlyphs,         qmEngineHeaps::kFontFormatLines,
                                qmEngineHeaps::kFontFormatResults,  qmEngineHeaps::kFileHandles,
                                qmEngineHeaps::kSmallStrings,       qmEngineHeaps::kAnimModelInstances,
                                qmEngineHeaps::kAnimMeshInstances,  qmEngineHeaps::kRenderMeshes,
                                qmEngineHeaps::kGrooveTiles,        qmEngineHeaps::kGranny128,
                                qmEngineHeaps::kGranny256,          qmEngineHeaps::kCachedTextures,
                                qmEngineHeaps::kGenericMessages};
static_assert(sizeof(kSlabMarkerNames) / sizeof(kSlabMarkerNames[0]) ==
              sizeof(kSlabMarkerSlabs) / sizeof(kSlabMarkerSlabs[0]));

// The display's text is shown as it stands (not translated).
class qmPerfHudPassThrough : public qmStringFilter {
public:
    void Filter(qmString& out, const char* in) override { out.Set(in); }
};
qmPerfHudPassThrough s_perfHudPassThrough;

// The engine's own processor counters, started on first use.
win32::ProcessorIdleMonitor* s_cpuMonitor = nullptr;
HANDLE s_cpuEvent = nullptr;  // "CpuMon"
bool s_cpuStarted = false;
// Set after a failed start so the HUD stops trying to create its own monitor.
bool s_cpuUnavailable = false;

void SetPerfHudVertex(qmVertexPosColor& v, f32 x, f32 y, u32 colour)
{
    v.x = x;
    v.y = y;
    v.z = 0.0f;
    v.color = colour;
}

// The half-extents in units of what an orthographic camera shows (the 1920 x
// 1080 virtual screen for any other camera).
void GetPerfHudHalfExtents(const qmCamera* camera, f32& halfWidth, f32& halfHeight)
{
    halfWidth = kHalfWidthPixels * kUnitsPerPixel;
    halfHeight = kHalfHeightPixels * kUnitsPerPixel;
    // An orthographic projection's x and y scale entries are the inverse half-extents, so a scale
    // of 0.001 gives a half-width of 1000 units. A perspective camera, a null camera or a
    // non-positive entry keeps the virtual-screen default.
    if (camera && !camera->IsPerspective() && camera->m_projection.m[0] > 0.0f && camera->m_projection.m[5] > 0.0f) {
        halfWidth = 1.0f / camera->m_projection.m[0];
        halfHeight = 1.0f / camera->m_projection.m[5];
    }
}

// Builds a uniform x/y scale with the translation in elements 3 and 7, the fourth entry of the
// first two rows.
void WriteScaleTranslate(f32* m, f32 scale, f32 tx, f32 ty)
{
    for (u32 i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = scale;
    m[5] = scale;
    m[10] = 1.0f;
    m[15] = 1.0f;
    m[3] = tx;
    m[7] = ty;
}

}  // namespace

qmPerfHud& qmPerfHud::GetInstance()
{
    // One instance, built on the first call.
    static qmPerfHud s_instance;
    return s_instance;
}

// The HUD starts enabled with every other tweak off.
qmPerfHud::qmPerfHud()
    : qmRenderObject(0),
      m_enabled(1),
      m_engineSubHeaps(0),
      m_gpuStats(0),
      m_showMipLevels(0),
      m_showWireframe(0),
      m_showShading(0),
      m_showSafeFrame(0),
      m_shown(0),
      m_renderPass(nullptr),
      m_vertexBuffer(nullptr),
      m_camera(nullptr),
      m_fpsIndex(0),
      m_gameSlowness(0),
      m_renderSlowness(0),
      m_memoryLineLength(0),
      m_memoryLineAge(0),
      m_processorLineLength(0),
      m_cpuMonitor(nullptr),
      m_cpuEvent(nullptr),
      m_cpuFirstSampleSkipped(0),
      m_updateCount(0),
      m_textLength(0),
      m_textComponent(nullptr)
{
    memset(&m_gameGraph, 0, sizeof(m_gameGraph));
    memset(&m_renderGraph, 0, sizeof(m_renderGraph));
    memset(m_gameFps, 0, sizeof(m_gameFps));
    memset(m_renderFps, 0, sizeof(m_renderFps));
    memset(m_markers, 0, sizeof(m_markers));
    m_memoryLine[0] = '\0';
    m_processorLine[0] = '\0';
    m_text[0] = '\0';
    memset(m_vertices, 0, sizeof(m_vertices));
}

qmPerfHud::~qmPerfHud()
{
    // The one instance outlives the render side; its device objects were
    // handed back by Shutdown.
    if (m_renderPass && m_renderPass->IsMember(this))
        m_renderPass->RemoveRenderObject(this);
}

// ------------------------------------------------------------------ lifetime

void qmPerfHud::Init(qmRenderPass* pass)
{
    m_renderPass = pass;
    // The text component and vertex buffer are made only once, so a second Init keeps them and
    // only takes the new pass.
    if (!m_textComponent) {
        // Hidden until the first update that shows the HUD, with a black shadow at 1.5, 1.5.
        m_textComponent = QM_NEW(g_engineHeap) qmTextComponent(pass, kFontName, kFontPixelSize, 0xFFFFFFFFu, "",
                                                             false, 0.0f, 0.0f, 0, kTextLayoutFlags);
        m_textComponent->SetVisible(false);
        m_textComponent->SetShadow(0xFF000000u, 1.5f, 1.5f);
    }
    if (!m_vertexBuffer) {
        m_vertexBuffer = QM_NEW(g_engineHeap)
            qmVertexBuffer<qmVertexPosColor>(kVertexCount, qmVertexBufferBase::kUsageDynamic, "qmPerfHud");
    }
    // A pass still on the default camera gets the 2D camera, which spans the
    // 1920 x 1080 screen in world units.
    if (pass && pass->GetCamera() == &qmRenderPass::GetDefaultCamera()) {
        m_camera = &qmCamera2D::GetInstance();
        pass->SetCamera(m_camera);
    }
    // The pass queries the wireframe switch through this static function.
    qmRenderPasses::SetWireframeQuery(&qmPerfHud::IsShowWireframe);
    RegisterTweaks();
}

void qmPerfHud::Shutdown()
{
    // Hide runs first, while m_renderPass is still set, so the HUD leaves its pass. The tweak
    // names removed next must match those RegisterTweaks adds.
    Hide();
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
        for (const char* name : {"Enabled", "Engine Sub-heaps", "GPU Stats", "Show Mip Levels", "Show Wireframe",
                                 "Show Shading", "Show Safe Frame"})
            tweaks->Remove("PerfHUD", name);
    }
    // The pass's camera is cleared only if it is still the one Init set.
    if (m_renderPass && m_camera && m_renderPass->GetCamera() == m_camera)
        m_renderPass->SetCamera(nullptr);
    if (m_textComponent) {
        QM_DELETE(m_textComponent);
        m_textComponent = nullptr;
    }
    m_camera = nullptr;
    if (m_vertexBuffer) {
        // The vertex buffer goes through the deferred release commands rather than being deleted
        // here.
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_vertexBuffer, false);
        m_vertexBuffer = nullptr;
    }
    // Only the monitor and event the HUD made for itself are stopped and closed; one given through
    // SetProcessorMonitor is left untouched.
    if (s_cpuMonitor) {
        s_cpuMonitor->Stop();
        QM_DELETE(s_cpuMonitor);
        s_cpuMonitor = nullptr;
    }
    if (s_cpuEvent) {
        CloseHandle(s_cpuEvent);
        s_cpuEvent = nullptr;
    }
    // Clearing the started flag lets a later update start a new monitor. s_cpuUnavailable is not
    // cleared, so after a failed start none is tried again.
    s_cpuStarted = false;
    m_cpuFirstSampleSkipped = 0;
    m_renderPass = nullptr;
}

void qmPerfHud::Hide()
{
    m_shown = 0;
    if (m_renderPass && m_renderPass->IsMember(this))
        m_renderPass->RemoveRenderObject(this);
    if (m_textComponent)
        m_textComponent->SetVisible(false);
}

void qmPerfHud::SetProcessorMonitor(win32::ProcessorIdleMonitor* monitor, void* event)
{
    // A given monitor takes precedence over the HUD's own; the processor line is emptied and the
    // next signalled sample is skipped again.
    m_cpuMonitor = monitor;
    m_cpuEvent = event;
    m_cpuFirstSampleSkipped = 0;
    m_processorLine[0] = '\0';
    m_processorLineLength = 0;
}

// ------------------------------------------------------------------ update

void qmPerfHud::Update(f32 gameFrameTime)
{
    FrameTimes times;
    times.m_gameFrameTime = gameFrameTime;
    times.m_renderRunning = qmRenderManager::IsRunning();
    qmRenderManager* manager = times.m_renderRunning ? qmRenderManager::PeekSingleton() : nullptr;
    times.m_renderRunning = manager != nullptr;
    // Without a running render manager the render time is a full second.
    times.m_renderFrameTime = manager ? manager->GetGpuFrameTime() : 1.0f;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    times.m_pal = device && device->GetPresentMode() == 2;
    Update(times);
}

void qmPerfHud::Update(const FrameTimes& times)
{
    // The renderer's views follow the switches.
    qmRenderObjectGAnimMesh::SetShowMipLevels(m_showMipLevels != 0);
    qmRenderObjectGAnimMesh::SetShowShading(m_showShading != 0);
    qmRenderObjectAnim2d::SetShowShading(m_showShading != 0);
    // The HUD's own update time shows as the "PerfHUD" user marker.
    BeginMarker("PerfHUD");
    ++m_updateCount;
    // The HUD stays hidden until kFirstShownUpdate updates have passed, and whenever the Enabled
    // tweak is off.
    if (!m_enabled || m_updateCount < kFirstShownUpdate) {
        Hide();
        return;
    }
    if (m_renderPass && !m_renderPass->IsMember(this))
        m_renderPass->AddRenderObject(this);
    m_shown = 1;
    if (m_textComponent) {
        m_textComponent->SetVisible(true);
        // Bottom-right, above the graph.
        f32 halfWidth, halfHeight;
        GetPerfHudHalfExtents(m_renderPass ? m_renderPass->GetCamera() : nullptr, halfWidth, halfHeight);
        // The text's bottom-right corner sits 25.5 pixels in from the right edge and 25.5 + 110 =
        // 135.5 pixels up from the bottom, converted to camera units each update.
        m_textComponent->SetPosition(qmVec(halfWidth - kMarginPixels * kUnitsPerPixel,
                                           -halfHeight + (kMarginPixels + kGraphRoomPixels) * kUnitsPerPixel, 0.0f));
    }
    m_textLength = 0;
    m_text[0] = '\0';
    // The pass-through filter stays pushed for the whole text build and is popped before the text
    // is set.
    qmTextComponent::PushStringFilter(&s_perfHudPassThrough);

    // Slab fill markers are set before AppendUserMarkers runs, so they show in the same update.
    if (m_engineSubHeaps)
        AppendSlabMarkers();

    // Graph samples.
    const f32 renderTime = times.m_renderRunning ? times.m_renderFrameTime : 1.0f;
    GraphRing* rings[2] = {&m_gameGraph, &m_renderGraph};
    const u32 samples[2] = {ToGraphMs(times.m_gameFrameTime), ToGraphMs(renderTime)};
    for (u32 i = 0; i < 2; ++i) {
        // m_next is the slot to write. After the write it points at the oldest sample, which
        // BuildGraph draws first.
        rings[i]->m_samples[rings[i]->m_next] = samples[i];
        rings[i]->m_newest = rings[i]->m_next;
        rings[i]->m_next = (rings[i]->m_next + 1) % kGraphSamples;
    }

    AppendFrameRates(times);
    BuildGraph();

    // The memory line is rebuilt only every kMemoryLinePeriod updates, or while it is still empty;
    // between rebuilds the cached line is shown.
    if (++m_memoryLineAge >= kMemoryLinePeriod || m_memoryLineLength == 0) {
        m_memoryLineAge = 0;
        BuildMemoryLine();
    }
    // Passed through "%s" because the built line holds literal percent signs that would otherwise
    // be read as format specifiers.
    Append("%s", m_memoryLine);
    UpdateProcessorLine();
    Append("%s", m_processorLine);
    AppendUserMarkers();

    qmTextComponent::PopStringFilter();
    if (m_textComponent) {
        m_textComponent->SetTextIfChanged(m_text);
        m_textComponent->Update(1.0f / 60.0f);
    }
    EndMarker("PerfHUD");
}

void qmPerfHud::Append(const char* format, ...)
{
    // A full buffer drops further text.
    if (m_textLength + 1 >= kTextCapacity)
        return;
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(m_text + m_textLength, kTextCapacity - m_textLength, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted. When that does not fit, the text was cut and the
    // length is pinned at kTextCapacity - 1. For example, with 6 bytes left and 10 wanted, 5
    // characters and a NUL are written.
    if (written > 0)
        m_textLength = written < static_cast<int>(kTextCapacity - m_textLength) ? m_textLength + written
                                                                               : kTextCapacity - 1;
}

void qmPerfHud::AppendSlabMarkers()
{
    for (u32 i = 0; i < sizeof(kSlabMarkerSlabs) / sizeof(kSlabMarkerSlabs[0]); ++i) {
        const u32 slots = qmEngineHeaps::GetSlabSlotCount(kSlabMarkerSlabs[i]);
        const qmSlabAllocatorBase* slab = qmEngineHeaps::GetSlab(kSlabMarkerSlabs[i]);
        // Fill is live slots over slot count; a missing slab or zero slots shows 0%.
        const f32 fraction = slab && slots ? static_cast<f32>(slab->GetLiveCount()) / static_cast<f32>(slots) : 0.0f;
        SetPercent(kSlabMarkerNames[i], fraction);
    }
}

// ------------------------------------------------------------------ pieces

u32 qmPerfHud::ToGraphMs(f32 seconds)
{
    const f32 ms = seconds * 1000.0f;
    // NaN and negative times fail the first test and, like times at or past kMaxGraphMs, draw as
    // kMaxGraphMs. Other times are truncated to whole milliseconds, so 0.0167 s gives 16.
    if (!(ms >= 0.0f) || ms >= static_cast<f32>(kMaxGraphMs))
        return kMaxGraphMs;
    return static_cast<u32>(ms);
}

u32 qmPerfHud::SlownessColour(u32 counter)
{
    // Counter 0 gives white (0xFFFFFF). As the counter rises, blue falls first (counter 10: a =
    // 200, blue 55), then green (counter 13: a = 260, green 255 ^ 5 = 250). From counter 26 on (a
    // = 520) the colour is pure red.
    const u32 a = counter * 20;
    const u32 green = a < 255 ? 0xFFu : a < 509 ? (255u ^ ((a + 1) & 0xFFu)) : 0u;
    const u32 blue = a < 255 ? (255u ^ a) : 0u;
    return 0xFF0000u | (green << 8) | blue;
}

u32 qmPerfHud::FillColour(f32 fraction)
{
    // Fractions up to one half, and NaN, are white.
    if (!(fraction > 0.5f))
        return 0xFFFFFFu;
    // Between one half and one, blue fades and then green. 0.6 gives a = 102, colour 0xFFFF99;
    // 0.75 gives t = 255, yellow 0xFFFF00; 1.0 gives t = 510 and red 0xFF0000. Larger fractions
    // stay red.
    const f32 scaled = (fraction - 0.5f) * 2.0f * 510.0f;
    const s32 t = scaled < 1020.0f ? static_cast<s32>(scaled) : 1020;
    const s32 a = t < 0 ? 0 : t > 255 ? 255 : t;
    s32 green = 255 - (t - a);
    green = green < 0 ? 0 : green;
    return 0xFF0000u | (static_cast<u32>(green) << 8) | static_cast<u32>(255 - a);
}

u32 qmPerfHud::NextSlowness(u32 counter, s32 fps)
{
    // Each update under 60 fps raises the counter by one, up to kMaxSlowness; each at 60 or more
    // lowers it by two, so the colour recovers twice as fast as it warms.
    if (fps < 60)
        return counter < kMaxSlowness ? counter + 1 : kMaxSlowness;
    return counter >= 2 ? counter - 2 : 0;
}

void qmPerfHud::AppendFrameRates(const FrameTimes& times)
{
    // A zero or negative time counts as 0 fps.
    const f32 game = times.m_gameFrameTime > 0.0f ? 1.0f / times.m_gameFrameTime : 0.0f;
    const f32 render =
        times.m_renderRunning && times.m_renderFrameTime > 0.0f ? 1.0f / times.m_renderFrameTime : 0.0f;
    m_gameFps[m_fpsIndex] = game;
    m_renderFps[m_fpsIndex] = render;
    // The mean covers all kFpsSamples slots, including the zeroed ones before the ring has filled
    // once, so the first readings show low.
    m_fpsIndex = (m_fpsIndex + 1) % kFpsSamples;
    f32 gameSum = 0.0f, renderSum = 0.0f;
    for (u32 i = 0; i < kFpsSamples; ++i) {
        gameSum += m_gameFps[i];
        renderSum += m_renderFps[i];
    }
    // Shown values stay within what %3d was made for.
    const f32 gameMean = std::ceil(gameSum / kFpsSamples), renderMean = std::ceil(renderSum / kFpsSamples);
    const s32 gameShown = gameMean < 9999.0f ? static_cast<s32>(gameMean) : 9999;
    const s32 renderShown = renderMean < 9999.0f ? static_cast<s32>(renderMean) : 9999;
    m_gameSlowness = NextSlowness(m_gameSlowness, gameShown);
    m_renderSlowness = NextSlowness(m_renderSlowness, renderShown);
    // Colours use the text component's <f color=...> markup; the slowness counters are advanced
    // before they colour the rates.
    Append("fps [ gameplay: <f color=0x%06x>%3d</f> | render: <f color=0x%06x>%3d</f> ]%s\n",
           SlownessColour(m_gameSlowness), gameShown, SlownessColour(m_renderSlowness), renderShown,
           times.m_pal ? " [PAL]" : "");
}

void qmPerfHud::BuildGraph()
{
    qmVertexPosColor* v = m_vertices;
    // Oldest sample at the left edge, newest at the right.
    for (u32 column = 0; column < kGraphSamples; ++column) {
        // Starting at m_next, the oldest slot, puts column 0 at the left. Column x runs from
        // -kGraphSamples up to -1, so the graph's right edge ends on the text corner.
        const u32 slot = (m_gameGraph.m_next + column) % kGraphSamples;
        const u32 t = m_gameGraph.m_samples[slot];
        const u32 u = m_renderGraph.m_samples[slot];
        // Both bars start at 0. The longer one is drawn first in blue and the shorter in green on
        // top, so both stay visible; heights are 2 units per ms before Pack's scaling.
        const u32 longer = t > u ? t : u;
        const u32 shorter = t > u ? u : t;
        const f32 x = -static_cast<f32>(kGraphSamples) + static_cast<f32>(column);
        SetPerfHudVertex(*v++, x, 0.0f, 0xFF0000FFu);
        SetPerfHudVertex(*v++, x, 2.0f * static_cast<f32>(longer), 0xFF0000FFu);
        SetPerfHudVertex(*v++, x, 0.0f, 0xFF00FF00u);
        SetPerfHudVertex(*v++, x, 2.0f * static_cast<f32>(shorter), 0xFF00FF00u);
    }
    for (u32 i = 1; i <= 3; ++i) {
        // Scale lines at heights 10, 20 and 30, that is 5, 10 and 15 ms, in half-transparent
        // yellow.
        const f32 y = 10.0f * static_cast<f32>(i);
        SetPerfHudVertex(*v++, -static_cast<f32>(kGraphSamples), y, 0x7FFFFF00u);
        SetPerfHudVertex(*v++, 0.0f, y, 0x7FFFFF00u);
    }
    // Safe frames, in pixels about the screen centre.
    const f32 fractions[3] = {0.9f, 0.85f, 0.8f};
    const u32 colours[3] = {0xFFFF0000u, 0xFFFF7F00u, 0xFFFFFF00u};
    for (u32 r = 0; r < 3; ++r) {
        // Each frame is 90, 85 or 80 percent of the 960 x 540 half-screen (864 x 486 for the outer
        // one), drawn as four edges that close the rectangle.
        const f32 hx = kHalfWidthPixels * fractions[r], hy = kHalfHeightPixels * fractions[r];
        const f32 corners[5][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
        for (u32 e = 0; e < 4; ++e) {
            SetPerfHudVertex(*v++, corners[e][0], corners[e][1], colours[r]);
            SetPerfHudVertex(*v++, corners[e + 1][0], corners[e + 1][1], colours[r]);
        }
    }
    static_assert(kColumnVertices + kScaleLineVertices + kSafeFrameVertices == kVertexCount);
    if (m_vertexBuffer) {
        if (qmVertexPosColor* out = m_vertexBuffer->LockVertices(0)) {
            // The whole vertex array is copied each update, safe-frame lines included, whether
            // they are drawn or not.
            memcpy(out, m_vertices, sizeof(m_vertices));
            m_vertexBuffer->Unlock();
        }
    }
}

void qmPerfHud::BuildMemoryLine()
{
    // Fill is allocated bytes over heap size; an uninitialised memory system, an uninitialised
    // heap or a zero-size heap shows 0%.
    const u32 heaps[6] = {qmMemory::kEngineHeap, qmMemory::kMiscHeap,  qmMemory::kSoundHeap,
                          qmMemory::kPhysicsHeap, qmMemory::kLuaHeap, qmMemory::kNetHeap};
    f32 fraction[6];
    for (u32 i = 0; i < 6; ++i) {
        const qmHeap* heap = qmMemory::IsInitialised() ? qmMemory::GetHeap(heaps[i]) : nullptr;
        fraction[i] = heap && heap->IsInitialised() && heap->GetSize()
                          ? static_cast<f32>(heap->GetAllocatedBytes()) / static_cast<f32>(heap->GetSize())
                          : 0.0f;
    }
    const int n = snprintf(
        m_memoryLine, kLineCapacity,
        "mem [ engine: <f color=0x%06x>%2.0f%%</f> | misc: <f color=0x%06x>%2.0f%%</f> | sound: <f "
        "color=0x%06x>%2.0f%%</f> | physics: <f color=0x%06x>%2.0f%%</f> | lua: <f color=0x%06x>%2.0f%%</f> | "
        "network: <f color=0x%06x>%2.0f%%</f> ]\n",
        FillColour(fraction[0]), fraction[0] * 100.0f, FillColour(fraction[1]), fraction[1] * 100.0f,
        FillColour(fraction[2]), fraction[2] * 100.0f, FillColour(fraction[3]), fraction[3] * 100.0f,
        FillColour(fraction[4]), fraction[4] * 100.0f, FillColour(fraction[5]), fraction[5] * 100.0f);
    // The clamped length also tells Update that a line was built.
    m_memoryLineLength = n > 0 ? (n < static_cast<int>(kLineCapacity) ? n : kLineCapacity - 1) : 0;
}

void qmPerfHud::UpdateProcessorLine()
{
    // A monitor given through SetProcessorMonitor is used as is; without one, the HUD starts its
    // own once and reuses it.
    win32::ProcessorIdleMonitor* monitor = m_cpuMonitor;
    HANDLE event = m_cpuEvent;
    if (!monitor) {
        if (s_cpuUnavailable)
            return;
        if (!s_cpuStarted) {
            // The flag is set before the attempt, so a failing start is not repeated on each
            // update.
            s_cpuStarted = true;
            // An auto-reset event, so each signalled sample is consumed by the poll below.
            s_cpuEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            QM_ASSERT_TEXT(s_cpuEvent != INVALID_HANDLE_VALUE && s_cpuEvent != nullptr,
                           "s_event != INVALID_HANDLE_VALUE && s_event != NULL");
            if (!s_cpuEvent) {
                s_cpuUnavailable = true;
                return;
            }
            s_cpuMonitor = g_engineHeap ? QM_NEW(g_engineHeap) win32::ProcessorIdleMonitor() : nullptr;
            if (!s_cpuMonitor || !s_cpuMonitor->Start(s_cpuEvent)) {
                QM_DELETE(s_cpuMonitor);
                s_cpuMonitor = nullptr;
                s_cpuUnavailable = true;
                return;
            }
        }
        monitor = s_cpuMonitor;
        event = s_cpuEvent;
    }
    // A zero-timeout poll: without a new sample the previous line stays as it was.
    if (!monitor || !event || WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
        return;
    // The first signalled sample after a start, a Shutdown or a SetProcessorMonitor is dropped,
    // leaving the line unchanged.
    if (!m_cpuFirstSampleSkipped) {
        m_cpuFirstSampleSkipped = 1;
        return;
    }
    double idle[kMaxProcessors];
    // Load is 100 minus idle, so idle 75 prints " 25%"; when no processors are reported the line
    // stays unchanged.
    u32 count = monitor->GetIdlePercent(idle, kMaxProcessors);
    count = count < kMaxProcessors ? count : kMaxProcessors;
    if (count == 0)
        return;
    u32 length = 0;
    int n = snprintf(m_processorLine, kLineCapacity, "cpu [");
    length = n > 0 ? static_cast<u32>(n) : 0;
    for (u32 i = 0; i < count && length + 1 < kLineCapacity; ++i) {
        n = snprintf(m_processorLine + length, kLineCapacity - length, " %2.0f%%", 100.0 - idle[i]);
        // A cut write pins length at kLineCapacity - 1, which ends the loop.
        length = n > 0 && length + n < kLineCapacity ? length + n : kLineCapacity - 1;
    }
    if (length + 1 < kLineCapacity) {
        n = snprintf(m_processorLine + length, kLineCapacity - length, " ]\n");
        length = n > 0 && length + n < kLineCapacity ? length + n : kLineCapacity - 1;
    }
    m_processorLineLength = length;
}

// ------------------------------------------------------------------ markers

qmPerfHud::UserMarker* qmPerfHud::FindMarker(const char* name)
{
    // Names match by length and bytes, not by pointer, so a different buffer with the same text
    // finds the same marker.
    const size_t length = strlen(name);
    for (u32 i = 0; i < kMaxMarkers; ++i) {
        UserMarker& marker = m_markers[i];
        if (marker.m_name && marker.m_nameLength == length && memcmp(marker.m_name, name, length) == 0)
            return &marker;
    }
    return nullptr;
}

qmPerfHud::UserMarker* qmPerfHud::FindOrTakeMarker(const char* name)
{
    if (UserMarker* marker = FindMarker(name))
        return marker;
    // Free slots are taken from the last one down; with every slot in use it returns null, which
    // callers assert on.
    for (u32 i = kMaxMarkers; i-- > 0;) {
        if (!m_markers[i].m_name) {
            UserMarker& marker = m_markers[i];
            // The caller's pointer is kept, not a copy, so the name must stay valid while the
            // marker exists.
            marker.m_name = name;
            marker.m_nameLength = static_cast<u32>(strlen(name));
            marker.m_total = 0.0f;
            marker.m_active = 0;
            return &marker;
        }
    }
    return nullptr;
}

void qmPerfHud::BeginMarker(const char* name)
{
    QM_ASSERT_TEXT(name, "name");
    if (!name)
        return;
    // All marker reads and writes go through m_markerLock.
    qmScopedCriticalSection lock(m_markerLock);
    UserMarker* marker = FindOrTakeMarker(name);
    QM_ASSERT(marker);
    if (!marker)
        return;
    // m_value holds the start ticks. m_total is not cleared here, so several begin/end pairs
    // within one update add up.
    marker->m_value = qmSystem::GetTicks();
    marker->m_type = UserMarker::TYPE_TIME;
    marker->m_active = 1;
}

void qmPerfHud::EndMarker(const char* name)
{
    QM_ASSERT_TEXT(name, "name");
    if (!name)
        return;
    // The time is taken before the lock, so waiting for the lock is not counted.
    const u64 now = qmSystem::GetTicks();
    qmScopedCriticalSection lock(m_markerLock);
    UserMarker* marker = FindMarker(name);
    QM_ASSERT(marker);
    if (!marker)
        return;
    QM_ASSERT_TEXT(marker->m_active, "marker->active");
    QM_ASSERT_TEXT(marker->m_type == UserMarker::TYPE_TIME, "marker->type == UserMarker::TYPE_TIME");
    if (!marker->m_active || marker->m_type != UserMarker::TYPE_TIME)
        return;
    marker->m_total += qmSystem::TicksToSeconds(marker->m_value, now);
    marker->m_active = 0;
}

void qmPerfHud::SetInt(const char* name, s32 value)
{
    // Sign-extended into the 64-bit slot; AppendUserMarkers narrows it back through s64 to s32.
    SetValueMarker(name, static_cast<u64>(static_cast<s64>(value)), UserMarker::TYPE_INT);
}

void qmPerfHud::SetPercent(const char* name, f32 fraction)
{
    u32 bits = 0;
    // The float's bits are stored via memcpy and read back the same way in AppendUserMarkers.
    memcpy(&bits, &fraction, sizeof(bits));
    SetValueMarker(name, bits, UserMarker::TYPE_PERCENT);
}

void qmPerfHud::SetValueMarker(const char* name, u64 value, u32 type)
{
    QM_ASSERT_TEXT(name, "name");
    if (!name)
        return;
    qmScopedCriticalSection lock(m_markerLock);
    UserMarker* marker = FindOrTakeMarker(name);
    QM_ASSERT(marker);
    if (!marker)
        return;
    marker->m_value = value;
    marker->m_type = type;
    // Active marks the value to be shown; AppendUserMarkers clears it after one showing.
    marker->m_active = 1;
}

void qmPerfHud::AppendUserMarkers()
{
    Append("user markers ");
    u32 shown = 0, lineBreaks = 0;
    {
        qmScopedCriticalSection lock(m_markerLock);
        for (u32 i = 0; i < kMaxMarkers; ++i) {
            UserMarker& marker = m_markers[i];
            if (!marker.m_name)
                continue;
            // Markers go eight to a bracketed line, so the ninth starts a second line.
            if (shown == 0) {
                Append("[ ");
            } else if (shown % 8 == 0) {
                Append(" ]\n[ ");
                ++lineBreaks;
            } else {
                Append(" | ");
            }
            ++shown;
            Append("%.*s: ", static_cast<int>(marker.m_nameLength), marker.m_name);
            switch (marker.m_type) {
            case UserMarker::TYPE_TIME:
                // Timed markers show this update's total in milliseconds.
                Append("%.2fms", marker.m_total * 1000.0f);
                break;
            case UserMarker::TYPE_INT:
                Append("%d", static_cast<s32>(static_cast<s64>(marker.m_value)));
                // Int and percent markers are shown once and then freed unless set again before
                // the next update.
                marker.m_active = 0;
                break;
            default: {
                f32 fraction = 0.0f;
                const u32 bits = static_cast<u32>(marker.m_value);
                memcpy(&fraction, &bits, sizeof(fraction));
                Append("%.0f%%", fraction * 100.0f);
                marker.m_active = 0;
                break;
            }
            }
            marker.m_total = 0.0f;
            // A timed marker still between BeginMarker and EndMarker stays; an ended one is freed
            // here and taken again by its next BeginMarker.
            if (!marker.m_active)
                marker.m_name = nullptr;
        }
    }
    Append(" ]");
    // Pads to three line breaks in all, so with up to four lines of markers the text keeps the
    // same height. For example, 10 markers give one break plus two padding newlines.
    for (u32 i = lineBreaks; i < 3; ++i)
        Append("\n");
}

// ------------------------------------------------------------------ drawing

void qmPerfHud::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    if (!m_vertexBuffer)
        return;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    qmShaderProgram* shader = qmShaders::GetProgram(kColourProgram);
    // The graph's right edge and base sit at the text's corner.
    f32 world[16];
    f32 halfWidth, halfHeight;
    GetPerfHudHalfExtents(camera, halfWidth, halfHeight);
    // Scale kUnitsPerPixel lets the graph's vertices be given in pixels. The translation puts
    // pixel (0, 0), the graph's bottom-right, 25.5 pixels in from the screen's bottom-right
    // corner.
    WriteScaleTranslate(world, kUnitsPerPixel, halfWidth - kMarginPixels * kUnitsPerPixel,
                        -halfHeight + kMarginPixels * kUnitsPerPixel);
    qmMatrix44 worldMatrix;
    memcpy(worldMatrix.m, world, sizeof(world));
    qmMatrix44 worldViewProjection;
    qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, worldMatrix);
    list.SetShader(shader);
    list.SetStreamSource(m_vertexBuffer);
    list.ClearTexture(0);
    list.SetCullMode(D3DCULL_NONE);
    list.SetBlendEnable(1);
    list.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO);
    // The four rows of the world-view-projection matrix go to vertex constants 0 to 3.
    list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
    // Draws every vertex pair as a line except the 12 safe-frame lines, leaving 2 * kGraphSamples
    // column lines plus 3 scale lines.
    list.DrawPrimitive(D3DPT_LINELIST, 0, kVertexCount / 2 - 12);
    if (m_showSafeFrame) {
        // The safe frames are in pixels of the 1920 x 1080 screen.
        WriteScaleTranslate(world, halfWidth / kHalfWidthPixels, 0.0f, 0.0f);
        // halfWidth / 960 maps a screen pixel to camera units, centred with no translation.
        memcpy(worldMatrix.m, world, sizeof(world));
        qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, worldMatrix);
        list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
        // Starts at the first safe-frame vertex and draws 3 frames of 4 edges.
        list.DrawPrimitive(D3DPT_LINELIST, kVertexCount - kSafeFrameVertices, 12);
    }
    list.UnsetShader(shader);
    // The pass's blend and cull states are restored, since the ones set above would otherwise stay
    // on the list.
    if (pass) {
        const qmRenderStateBlock& block = pass->GetStateBlock();
        list.SetBlendEnable(block.m_blendEnable);
        list.SetBlendFunc(block.m_srcBlend, block.m_destBlend, block.m_srcBlendAlpha, block.m_destBlendAlpha);
        list.SetCullMode(block.m_cullMode);
    }
}

void qmPerfHud::RegisterTweaks()
{
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (!tweaks)
        return;
    // Each flag points straight at its member, so a tweak change takes effect on the next update;
    // the names must match Shutdown's list.
    tweaks->AddFlag("PerfHUD", "Enabled", &m_enabled, nullptr);
    tweaks->AddFlag("PerfHUD", "Engine Sub-heaps", &m_engineSubHeaps, nullptr);
    tweaks->AddFlag("PerfHUD", "GPU Stats", &m_gpuStats, nullptr);
    tweaks->AddFlag("PerfHUD", "Show Mip Levels", &m_showMipLevels, nullptr);
    tweaks->AddFlag("PerfHUD", "Show Wireframe", &m_showWireframe, nullptr);
    tweaks->AddFlag("PerfHUD", "Show Shading", &m_showShading, nullptr);
    tweaks->AddFlag("PerfHUD", "Show Safe Frame", &m_showSafeFrame, nullptr);
}
