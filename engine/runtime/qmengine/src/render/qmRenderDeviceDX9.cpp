// qmRenderDevice over the Direct3D 9 device (render thread; see
// qmRenderDevice.h).
//
// Init carves the VRAM heap once, picks the render size (1080p, -720p,
// -480p) and the back buffer size (the window's client area unless -720p or
// -480p), creates the device on its window (SetWindow's, else the engine
// window; the extended device when its entry point exists), the
// depth/stencil surface and the vertex declarations of the 26 vertex ids,
// and sets the default sampler states.
// Present optionally paces presents to 60 or 50 Hz on a replaceable clock.
//
// Sections:
//   vertex layouts                the declaration and stride of every vertex id
//   pacing clock and window       the present clock, the window the device uses
//   life cycle                    construction, Init, Shutdown
//   frame                         back buffer, scenes, pacing, Present, clears,
//                                 viewport
//   render states                 depth, colour writes, alpha test, blending,
//                                 culling, stencil, wireframe
//   streams                       index source, vertex streams, combined declarations
//   constants                     vertex and pixel shader constants
//   textures                      pixel and vertex samplers, sRGB, addressing
//   drawing                       DrawPrimitive, DrawIndexedPrimitive
//   render targets                setting, applying and resolving targets
//   shaders                       setting and forgetting shader programs
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderTargets.h"
#include "render/qmShaderData.h"
#include "render/qmShaderProgram.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "win32/Win32.h"

namespace {

// ---------------------------------------------------------------- vertex layouts

#define QM_POS {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}
// QM_EL builds one element on stream 0 with the default method. Every table below uses stream 0;
// SetCombinedVertexDeclarations moves the instance half of a merged pair to stream 1. QM_POS is
// always a three-float position at offset 0, so each layout that starts with it puts its next
// element at offset 12.
#define QM_EL(offset, type, usage, index) {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index}
// The half-float macros take 8 bytes for four components and 4 bytes for two, which is how the
// offsets in the tables step.
#define QM_F16N(offset) QM_EL(offset, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_NORMAL, 0)
#define QM_F16T(offset) QM_EL(offset, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_TANGENT, 0)
#define QM_F16B(offset) QM_EL(offset, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_BINORMAL, 0)
#define QM_F16UV(offset, index) QM_EL(offset, D3DDECLTYPE_FLOAT16_2, D3DDECLUSAGE_TEXCOORD, index)
#define QM_COLOR(offset) QM_EL(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0)
// One blend entry is two elements over 8 bytes: four normalized byte weights at offset, then four
// byte indices at offset + 4. kDecl18 thus runs position 0..12, blend 12..20, normal 20..28,
// texture coordinate 28..32.
#define QM_BLEND(offset)                                                  \
    QM_EL(offset, D3DDECLTYPE_UBYTE4N, D3DDECLUSAGE_BLENDWEIGHT, 0),      \
        QM_EL(offset + 4, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0)
// Each table must end with this marker. CreateVertexDeclaration reads up to it, and GetDeclaration
// counts it in the element count that SetCombinedVertexDeclarations works with.
#define QM_END D3DDECL_END()

// The position of each table in kVertexLayouts is its vertex id, so the numbering here must match
// that list.
const D3DVERTEXELEMENT9 kDecl0[] = {QM_POS, QM_END};
const D3DVERTEXELEMENT9 kDecl1[] = {QM_EL(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl2[] = {QM_EL(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl3[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0), QM_COLOR(20),
                                    QM_END};
const D3DVERTEXELEMENT9 kDecl4[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl5[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl6[] = {QM_EL(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl7[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl8[] = {QM_POS, QM_F16N(12), QM_F16UV(20, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl9[] = {QM_POS, QM_F16N(12), QM_COLOR(20), QM_F16UV(24, 0), QM_END};
// Worked layout: a 12-byte position, then normal, tangent and binormal at 8 bytes each (12, 20,
// 28), then a two-component texture coordinate at 36..40, which gives stride 40 in kVertexLayouts.
const D3DVERTEXELEMENT9 kDecl10[] = {QM_POS, QM_F16N(12), QM_F16T(20), QM_F16B(28), QM_F16UV(36, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl11[] = {QM_POS,      QM_F16N(12),     QM_F16T(20), QM_F16B(28),
                                     QM_COLOR(36), QM_F16UV(40, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl12[] = {QM_POS, QM_COLOR(12), QM_END};
const D3DVERTEXELEMENT9 kDecl13[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0), QM_COLOR(24),
                                     QM_END};
const D3DVERTEXELEMENT9 kDecl14[] = {QM_POS,
                                     QM_EL(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0),
                                     QM_EL(24, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0),
                                     QM_EL(36, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0),
                                     QM_COLOR(48),
                                     QM_END};
const D3DVERTEXELEMENT9 kDecl15[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
// The only table with no position element. Its last element is four floats at offset 68, which
// gives stride 84.
const D3DVERTEXELEMENT9 kDecl16[] = {QM_EL(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 1),
                                     QM_EL(16, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 2),
                                     QM_COLOR(32),
                                     QM_EL(36, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_NORMAL, 0),
                                     QM_EL(52, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0),
                                     QM_EL(68, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 3),
                                     QM_END};
const D3DVERTEXELEMENT9 kDecl17[] = {QM_POS, QM_EL(12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl18[] = {QM_POS, QM_BLEND(12), QM_F16N(20), QM_F16UV(28, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl19[] = {QM_POS,      QM_BLEND(12), QM_F16N(20), QM_F16T(28),
                                     QM_F16B(36), QM_F16UV(44, 0), QM_END};
const D3DVERTEXELEMENT9 kDecl20[] = {QM_POS, QM_BLEND(12), QM_F16N(20), QM_F16UV(28, 0), QM_F16UV(32, 1), QM_END};
const D3DVERTEXELEMENT9 kDecl21[] = {QM_POS,      QM_BLEND(12),    QM_F16N(20),     QM_F16T(28),
                                     QM_F16B(36), QM_F16UV(44, 0), QM_F16UV(48, 1), QM_END};
const D3DVERTEXELEMENT9 kDecl22[] = {QM_POS, QM_F16N(12), QM_F16UV(20, 0), QM_F16UV(24, 1), QM_END};
const D3DVERTEXELEMENT9 kDecl23[] = {QM_POS,          QM_F16N(12),     QM_F16T(20), QM_F16B(28),
                                     QM_F16UV(36, 0), QM_F16UV(40, 1), QM_END};
const D3DVERTEXELEMENT9 kDecl24[] = {QM_POS, QM_F16N(12), QM_COLOR(20), QM_F16UV(24, 0), QM_F16UV(28, 1), QM_END};
const D3DVERTEXELEMENT9 kDecl25[] = {QM_POS,      QM_F16N(12),     QM_F16T(20),     QM_F16B(28),
                                     QM_COLOR(36), QM_F16UV(40, 0), QM_F16UV(44, 1), QM_END};

// Pairs a declaration with its byte stride. The stride is written by hand and not computed from
// the elements, so a table edit must also update its stride.
struct VertexLayout {
    const D3DVERTEXELEMENT9* elements;
    u32 stride;
};
// Indexed by vertex id. The entry count must equal kNumVertexIds, because Init and GetVertexStride
// index it by every id below that count. Each stride is where the last element ends; for example
// kDecl3 has position 0..12, two floats 12..20 and colour 20..24, so stride 24.
const VertexLayout kVertexLayouts[qmRenderDevice::kNumVertexIds] = {
    {kDecl0, 12},  {kDecl1, 12},  {kDecl2, 16},  {kDecl3, 24},  {kDecl4, 20},  {kDecl5, 28},  {kDecl6, 12},
    {kDecl7, 24},  {kDecl8, 24},  {kDecl9, 28},  {kDecl10, 40}, {kDecl11, 44}, {kDecl12, 16}, {kDecl13, 28},
    {kDecl14, 52}, {kDecl15, 24}, {kDecl16, 84}, {kDecl17, 28}, {kDecl18, 32}, {kDecl19, 48}, {kDecl20, 36},
    {kDecl21, 52}, {kDecl22, 28}, {kDecl23, 44}, {kDecl24, 32}, {kDecl25, 48},
};

// ---------------------------------------------------------------- pacing clock and window

u64 DefaultCounter(void*)
{
    // Ticks of the performance counter. The default clock functions ignore the user pointer.
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return static_cast<u64>(value.QuadPart);
}

// Ticks per second. PacePresent divides this once by 1000 and once by 60 or 50.
u64 DefaultFrequency(void*)
{
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<u64>(value.QuadPart);
}

// A 0 ms sleep only gives up the time slice. This is what the pacing loop passes when less than
// one millisecond remains.
void DefaultSleep(void*, u32 milliseconds)
{
    Sleep(milliseconds);
}

// kDefaultClock is what SetPresentClock(null) puts back.
const qmRenderDevice::Clock kDefaultClock = {DefaultCounter, DefaultFrequency, DefaultSleep, nullptr};
// The clock and the two window handles are file-level state shared by every device instance, not
// per-object members.
qmRenderDevice::Clock s_clock = kDefaultClock;
HWND s_window = nullptr;
HWND s_engineWindow = nullptr;

// One slot per ordered (geometry, instance) pair: 26 * 26 = 676 entries, indexed geometryId * 26 +
// instanceId.
const u32 kCombinedCount = qmRenderDevice::kNumVertexIds * qmRenderDevice::kNumVertexIds;

}  // namespace

void qmRenderDevice::SetPresentClock(const Clock* clock)
{
    // The clock is copied by value, so the caller's struct need not outlive the call. Rates that
    // PacePresent already computed from the old clock are kept.
    s_clock = clock ? *clock : kDefaultClock;
}

void qmRenderDevice::SetWindow(HWND window)
{
    // Takes precedence over the engine window in GetWindow. Passing null falls back to the engine
    // window again.
    s_window = window;
}

void qmRenderDevice::SetEngineWindow(HWND window)
{
    s_engineWindow = window;
}

HWND qmRenderDevice::GetWindow()
{
    // This is the window Init creates the device on, Present presents to, and Shutdown posts
    // WM_CLOSE to.
    return s_window ? s_window : s_engineWindow;
}

u32 qmRenderDevice::GetVertexStride(u32 vertexId)
{
    // Ids outside the table give stride 0 instead of reading past the end.
    return vertexId < kNumVertexIds ? kVertexLayouts[vertexId].stride : 0;
}

// ---------------------------------------------------------------- life cycle

qmRenderDevice::qmRenderDevice()
    : m_renderListIndex(1),
      m_gameListIndex(0),
      m_reserved0(0),
      m_displayMode(kDisplay1080p),
      m_renderWidth(1920),
      m_renderHeight(1080),
      m_reserved1(0),
      m_textMode(0),
      m_backBufferWidth(0),
      m_backBufferHeight(0),
      m_presentMode(kPresent60Hz),
      m_storedRenderTargets{-1, -1, -1, -1},
      m_currentRenderTargets{-1, -1, -1, -1},
      m_reservedByte(0),
      m_extendedDevice(0),
      m_d3d(nullptr),
      m_d3dDevice(nullptr),
      m_vertexDeclarations(nullptr),
      m_combinedVertexDeclarations(nullptr),
      m_backBufferSurface(nullptr),
      m_storedSurfaces{nullptr, nullptr, nullptr, nullptr},
      m_depthStencilSurface(nullptr),
      m_swapChain(nullptr),
      m_extraClearFlags(0),
      m_currentShader(nullptr),
      m_currentVertexShader(nullptr),
      m_currentPixelShader(nullptr),
      m_ticksPerMillisecond(0),
      m_ticksPerFrame(0),
      m_lastPresent(0),
      m_shutDown(false)
{
    // Zeroed before Init so the structure is defined even when Init returns early; Init zeroes it
    // and fills it again.
    std::memset(&m_presentParameters, 0, sizeof(m_presentParameters));
    // All setup happens in the constructor. A failed creation leaves m_d3dDevice null, so Ready()
    // is false, instead of throwing.
    Init();
}

qmRenderDevice::~qmRenderDevice()
{
    // Shutdown checks m_shutDown, so an explicit Shutdown before destruction is not repeated here.
    Shutdown();
}

void qmRenderDevice::Init()
{
    // The VRAM heap lives in engine heap slot 3; it is made once per process
    // and kept by later devices.
    if (!g_vramHeap) {
        // Placement new builds the heap object inside the storage qmMemory returns for the slot.
        // With no slot, g_vramHeap stays null and the next Init tries again.
        qmHeap* slot = qmMemory::GetHeap(qmMemory::kVramHeap);
        if (slot)
            g_vramHeap = new (slot) qmHeap(kVramHeapSize, "VRAM", kVramHeapAlign);
    }

    // The render size follows the first option found, testing 720p before 480p. With both options
    // given, rendering is 1280x720 while the back buffer below, which tests 480p first, is
    // 640x480.
    if (qmCommandLine::HasOption("720p")) {
        m_displayMode = kDisplay720p;
        m_renderWidth = 1280;
        m_renderHeight = 720;
    } else if (qmCommandLine::HasOption("480p")) {
        m_displayMode = kDisplay480p;
        m_renderWidth = 640;
        m_renderHeight = 480;
    } else {
        m_displayMode = kDisplay1080p;
        m_renderWidth = 1920;
        m_renderHeight = 1080;
    }

    // Read before either branch, because both the client rectangle and the device creation need
    // it.
    HWND window = GetWindow();
    if (qmCommandLine::HasOption("480p")) {
        m_backBufferWidth = 640;
        m_backBufferHeight = 480;
    } else if (qmCommandLine::HasOption("720p")) {
        m_backBufferWidth = 1280;
        m_backBufferHeight = 720;
    } else {
        // Without a size option the back buffer matches the window. A 1600x900 client area gives a
        // 1600x900 back buffer while rendering stays 1920x1080.
        RECT client = {0, 0, 0, 0};
        BOOL success = GetClientRect(window, &client);
        QM_ASSERT(success == TRUE);
        m_backBufferWidth = static_cast<u32>(client.right - client.left);
        m_backBufferHeight = static_cast<u32>(client.bottom - client.top);
    }

    std::memset(&m_presentParameters, 0, sizeof(m_presentParameters));
    m_presentParameters.BackBufferWidth = m_backBufferWidth;
    m_presentParameters.BackBufferHeight = m_backBufferHeight;
    m_presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    m_presentParameters.BackBufferCount = 1;
    m_presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.hDeviceWindow = window;
    m_presentParameters.Windowed = TRUE;
    // No automatic depth buffer. Init creates one at the render size below and binds it itself.
    m_presentParameters.EnableAutoDepthStencil = FALSE;
    // Presents do not wait for vertical sync; any throttling is done on the CPU by PacePresent.
    m_presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    typedef HRESULT (*Create9ExFunction)(UINT, IDirect3D9Ex**);
    typedef IDirect3D9* (*Create9Function)(UINT);
    const DWORD behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    // The extended entry point is looked up at run time, so the same code also runs where only
    // Direct3DCreate9 exists.
    Create9ExFunction create9Ex = reinterpret_cast<Create9ExFunction>(d3d9::GetEntryPoint("Direct3DCreate9Ex"));
    if (create9Ex) {
        IDirect3D9Ex* d3dEx = nullptr;
        HRESULT result = create9Ex(D3D_SDK_VERSION, &d3dEx);
        QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::Init(Error): Direct3DCreate9 unsuccessful\n");
        // Each early return from here on leaves m_d3dDevice null, which turns every device method
        // into a no-op. An object already created stays in m_d3d for Shutdown to release.
        if (result != S_OK || !d3dEx)
            return;
        m_d3d = d3dEx;
        IDirect3DDevice9Ex* deviceEx = nullptr;
        result = d3dEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour, &m_presentParameters,
                                       nullptr, &deviceEx);
        QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::Init(Error): CreateDevice unsuccessful\n");
        if (result != S_OK || !deviceEx)
            return;
        m_d3dDevice = deviceEx;
        // Present checks this flag to choose PresentEx over Present.
        m_extendedDevice = 1;
    } else {
        Create9Function create9 = reinterpret_cast<Create9Function>(d3d9::GetEntryPoint("Direct3DCreate9"));
        m_d3d = create9 ? create9(D3D_SDK_VERSION) : nullptr;
        QM_ASSERT_TEXT(m_d3d != nullptr, "m_d3d != NULL",
                       "qmRenderDevice::Init(Error): Direct3DCreate9 unsuccessful\n");
        if (!m_d3d)
            return;
        HRESULT result = m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour,
                                             &m_presentParameters, &m_d3dDevice);
        QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::Init(Error): CreateDevice unsuccessful\n");
        // The pointer is nulled on failure so that Ready() stays false whatever CreateDevice wrote
        // to it.
        if (result != S_OK || !m_d3dDevice) {
            m_d3dDevice = nullptr;
            return;
        }
    }

    // The depth/stencil surface uses the render size, not the back buffer size. Its 24-bit depth
    // and 8-bit stencil are what the stencil states below act on.
    HRESULT result = m_d3dDevice->CreateDepthStencilSurface(m_renderWidth, m_renderHeight, D3DFMT_D24S8,
                                                            D3DMULTISAMPLE_NONE, 0, FALSE, &m_depthStencilSurface,
                                                            nullptr);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::Init(Error): Could not create depth/stencil surface\n");
    // If creation failed, no depth/stencil surface is bound, but the rest of the setup still runs.
    if (result == S_OK)
        m_d3dDevice->SetDepthStencilSurface(m_depthStencilSurface);
    QM_ASSERT(m_d3dDevice->GetNumberOfSwapChains() == 1);
    // The swap chain reference is kept for FetchBackBuffer, which takes the back buffer from it at
    // the start of each scene.
    m_d3dDevice->GetSwapChain(0, &m_swapChain);

    // Both tables come from the engine heap. Without that heap they stay null, and
    // GetVertexDeclaration returns null for every id.
    if (g_engineHeap) {
        m_vertexDeclarations = static_cast<IDirect3DVertexDeclaration9**>(
            QM_ALLOC(g_engineHeap, kNumVertexIds * sizeof(IDirect3DVertexDeclaration9*)));
        m_combinedVertexDeclarations = static_cast<IDirect3DVertexDeclaration9**>(
            QM_ALLOC(g_engineHeap, kCombinedCount * sizeof(IDirect3DVertexDeclaration9*)));
    }
    QM_ASSERT_TEXT(m_vertexDeclarations != nullptr && m_combinedVertexDeclarations != nullptr,
                   "m_vertexDeclarations != NULL && m_combinedVertexDeclarations != NULL");
    // One declaration per vertex id, created up front. A failed one stays null, and
    // SetStreamSource then binds a null declaration for that id.
    if (m_vertexDeclarations) {
        for (u32 id = 0; id < kNumVertexIds; ++id) {
            m_vertexDeclarations[id] = nullptr;
            result = m_d3dDevice->CreateVertexDeclaration(kVertexLayouts[id].elements, &m_vertexDeclarations[id]);
            QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::Init(ERROR) Vertex description[%i] is invalid\n",
                          static_cast<int>(id));
        }
    }
    if (m_combinedVertexDeclarations) {
        // Combined declarations are built on first use by SetCombinedVertexDeclarations; a zero
        // entry means the pair has not been built yet.
        std::memset(m_combinedVertexDeclarations, 0, kCombinedCount * sizeof(IDirect3DVertexDeclaration9*));
        qmHeap::SetAllocName(m_combinedVertexDeclarations, "Combined Vertex Declarations");
    }

    // Per-frame state is set here as well as in the constructor, so the list indices always start
    // as game 0, render 1 after Init.
    m_backBufferSurface = nullptr;
    m_extraClearFlags = 0;
    m_gameListIndex = 0;
    m_renderListIndex = 1;
    for (u32 slot = 0; slot < 4; ++slot)
        m_currentRenderTargets[slot] = -1;

    // All 16 pixel samplers get linear filtering with wrap addressing. SetTextureAddress later
    // changes the addressing per sampler.
    for (DWORD sampler = 0; sampler < 16; ++sampler) {
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    // Vertex texture samplers are numbered from D3DVERTEXTEXTURESAMPLER0. They get point sampling,
    // no mipmaps and clamped addressing.
    for (DWORD index = 0; index < kNumVertexSamplers; ++index) {
        DWORD sampler = D3DVERTEXTEXTURESAMPLER0 + index;
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Separate alpha blending is switched on once, so the alpha factors that SetBlendFunc sets
    // take effect.
    m_d3dDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    // Alpha testing starts off, and nothing in this file turns it back on. SetAlphaTest only sets
    // its function and reference.
    m_d3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

void qmRenderDevice::Shutdown()
{
    // Makes Shutdown safe to call twice; the destructor calls it again after any explicit call.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Texture stage 0 and the vertex declaration are unbound before the declarations are released
    // below.
    if (m_d3dDevice) {
        m_d3dDevice->SetTexture(0, nullptr);
        m_d3dDevice->SetVertexDeclaration(nullptr);
    }
    if (m_vertexDeclarations) {
        for (u32 id = 0; id < kNumVertexIds; ++id)
            if (m_vertexDeclarations[id])
                m_vertexDeclarations[id]->Release();
        QM_FREE(m_vertexDeclarations);
        m_vertexDeclarations = nullptr;
    }
    if (m_combinedVertexDeclarations) {
        for (u32 i = 0; i < kCombinedCount; ++i)
            if (m_combinedVertexDeclarations[i])
                m_combinedVertexDeclarations[i]->Release();
        QM_FREE(m_combinedVertexDeclarations);
        m_combinedVertexDeclarations = nullptr;
    }
    for (IDirect3DSurface9*& surface : m_storedSurfaces)
        surface = nullptr;  // borrowed from the render targets and the back buffer
    // Returns the single reference that FetchBackBuffer holds.
    if (m_backBufferSurface) {
        m_backBufferSurface->Release();
        m_backBufferSurface = nullptr;
    }
    if (m_swapChain) {
        m_swapChain->Release();
        m_swapChain = nullptr;
    }
    if (m_depthStencilSurface) {
        m_depthStencilSurface->Release();
        m_depthStencilSurface = nullptr;
    }
    // The device is released after every resource made from it, and the Direct3D object is
    // released last.
    if (m_d3dDevice) {
        m_d3dDevice->Release();
        m_d3dDevice = nullptr;
    }
    if (m_d3d) {
        m_d3d->Release();
        m_d3d = nullptr;
    }
    // Runs after all releases, including when device creation had failed.
    PostMessageA(GetWindow(), WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------- frame

IDirect3DSurface9* qmRenderDevice::FetchBackBuffer()
{
    // One reference a frame: the previous frame's is returned first.
    if (m_backBufferSurface) {
        // Each GetBackBuffer call adds a reference, so the previous one is released first and at
        // most one is held at a time.
        m_backBufferSurface->Release();
        m_backBufferSurface = nullptr;
    }
    // Without a swap chain, m_backBufferSurface stays null and the render-target code leaves slot
    // 0 as it is.
    if (!m_swapChain)
        return nullptr;
    HRESULT result = m_swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_backBufferSurface);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::BeginScene(ERROR) Could not get back buffer\n");
    // Keeps the member null on failure, so SetRenderTarget and SetRenderTargets see no surface.
    if (result != S_OK)
        m_backBufferSurface = nullptr;
    return m_backBufferSurface;
}

void qmRenderDevice::BeginScene()
{
    if (!Ready())
        return;
    // Taken at the start of each scene, so that SetRenderTarget(-1, 0) or SetRenderTargets can
    // return slot 0 to the current back buffer. The returned pointer is not needed here.
    FetchBackBuffer();
    m_d3dDevice->BeginScene();
}

void qmRenderDevice::EndScene()
{
    if (!Ready())
        return;
    m_d3dDevice->EndScene();
}

void qmRenderDevice::PacePresent()
{
    // In unpaced mode m_lastPresent is not updated. After a switch back to a paced mode, the first
    // paced present measures from an old time and so does not wait.
    if (m_presentMode != kPresent60Hz && m_presentMode != kPresent50Hz)
        return;
    // The first paced present only computes the rates and records the time, because there is no
    // earlier present to wait from. The rates are computed once, from the mode in force then. A
    // 10,000,000 Hz counter gives 10,000 ticks per millisecond and 166,666 ticks per frame at 60
    // Hz (200,000 at 50 Hz).
    if (m_ticksPerFrame == 0) {
        u64 frequency = s_clock.frequency(s_clock.user);
        m_ticksPerMillisecond = frequency / 1000;
        m_ticksPerFrame = frequency / (m_presentMode == kPresent50Hz ? 50 : 60);
        // A counter slower than 1000 Hz would give 0 here and a division by zero in the sleep
        // below.
        if (m_ticksPerMillisecond == 0)
            m_ticksPerMillisecond = 1;
    } else {
        // Example: last present at tick 1,000,000 with 166,666 ticks per frame gives target
        // 1,166,666. At now = 1,100,000 the loop sleeps 66,666 / 10,000 = 6 ms, then reads the
        // counter again and sleeps 0 ms until the target has passed.
        u64 target = m_lastPresent + m_ticksPerFrame;
        u64 now = s_clock.counter(s_clock.user);
        while (now < target) {
            s_clock.sleep(s_clock.user, static_cast<u32>((target - now) / m_ticksPerMillisecond));
            now = s_clock.counter(s_clock.user);
        }
    }
    // The time is taken after the wait, so the next interval is measured from when this present
    // was allowed to go.
    m_lastPresent = s_clock.counter(s_clock.user);
}

void qmRenderDevice::Present()
{
    if (!Ready())
        return;
    PacePresent();
    HWND window = GetWindow();
    // Both calls present the whole back buffer to the window GetWindow returns now, which may
    // differ from the one the device was created with.
    if (m_extendedDevice)
        static_cast<IDirect3DDevice9Ex*>(m_d3dDevice)->PresentEx(nullptr, nullptr, window, nullptr, 0);
    else
        m_d3dDevice->Present(nullptr, nullptr, window, nullptr);
}

// Always clears colour, depth and stencil, whatever m_extraClearFlags holds.
void qmRenderDevice::Clear(u32 colour, f32 depth, u32 stencil)
{
    if (!Ready())
        return;
    HRESULT result = m_d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour,
                                        depth, stencil);
    QM_ASSERT(result == S_OK);
}

void qmRenderDevice::ClearColor(u32 colour)
{
    if (!Ready())
        return;
    // When depth testing is on (see SetDepthTest), m_extraClearFlags adds the depth buffer, which
    // is then cleared to 0.0. The stencil is never cleared here.
    HRESULT result = m_d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | m_extraClearFlags, colour, 0.0f, 0);
    QM_ASSERT(result == S_OK);
}

void qmRenderDevice::ClearDepth(f32 depth, u32 stencil)
{
    if (!Ready())
        return;
    // The flags already include the depth buffer, so m_extraClearFlags adds nothing to this call.
    HRESULT result =
        m_d3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL | m_extraClearFlags, 0, depth, stencil);
    QM_ASSERT(result == S_OK);
}

void qmRenderDevice::SetViewport(u16 x, u16 y, u16 width, u16 height, f32 minDepth, f32 maxDepth)
{
    if (!Ready())
        return;
    // The fields follow D3DVIEWPORT9 order: X, Y, Width, Height, MinZ, MaxZ.
    D3DVIEWPORT9 viewport = {x, y, width, height, minDepth, maxDepth};
    HRESULT result = m_d3dDevice->SetViewport(&viewport);
    QM_ASSERT(result == S_OK);
}

// ---------------------------------------------------------------- render states

void qmRenderDevice::SetDepthWrite(u8 flag)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, flag ? TRUE : FALSE);
}

void qmRenderDevice::SetColorWrite(u8 alpha, u8 red, u8 green, u8 blue)
{
    if (!Ready())
        return;
    // Each non-zero byte enables its channel. For example (1, 1, 1, 0) writes alpha, red and green
    // but not blue.
    DWORD mask = (alpha ? D3DCOLORWRITEENABLE_ALPHA : 0) | (red ? D3DCOLORWRITEENABLE_RED : 0) |
                 (green ? D3DCOLORWRITEENABLE_GREEN : 0) | (blue ? D3DCOLORWRITEENABLE_BLUE : 0);
    m_d3dDevice->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
}

void qmRenderDevice::SetDepthTest(u8 flag)
{
    if (!Ready())
        return;
    m_d3dDevice->SetRenderState(D3DRS_ZENABLE, flag ? D3DZB_TRUE : D3DZB_FALSE);
    // Keeps ClearColor in step with the depth test: while depth testing is on, a colour clear also
    // clears depth.
    if (flag)
        m_extraClearFlags |= D3DCLEAR_ZBUFFER;
    else
        m_extraClearFlags &= ~D3DCLEAR_ZBUFFER;
}

void qmRenderDevice::SetDepthFunc(u32 function)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_ZFUNC, function);
}

void qmRenderDevice::SetAlphaTest(u32 function, u32 reference)
{
    if (!Ready())
        return;
    m_d3dDevice->SetRenderState(D3DRS_ALPHAFUNC, function);
    m_d3dDevice->SetRenderState(D3DRS_ALPHAREF, reference);
}

void qmRenderDevice::SetBlendEnable(u8 flag)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, flag ? TRUE : FALSE);
}

void qmRenderDevice::SetBlendFunc(u32 source, u32 destination, u32 sourceAlpha, u32 destinationAlpha)
{
    if (!Ready())
        return;
    // The colour factors and the separate alpha factors both apply because Init enabled separate
    // alpha blending.
    m_d3dDevice->SetRenderState(D3DRS_SRCBLEND, source);
    m_d3dDevice->SetRenderState(D3DRS_DESTBLEND, destination);
    m_d3dDevice->SetRenderState(D3DRS_SRCBLENDALPHA, sourceAlpha);
    m_d3dDevice->SetRenderState(D3DRS_DESTBLENDALPHA, destinationAlpha);
}

void qmRenderDevice::SetCullMode(u32 mode)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_CULLMODE, mode);
}

void qmRenderDevice::SetStencilEnable(u8 flag)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_STENCILENABLE, flag ? TRUE : FALSE);
}

void qmRenderDevice::SetStencilState(f32 reference, u32 mask, u32 function, u32 fail, u32 depthFail, u32 pass)
{
    if (!Ready())
        return;
    // The float reference is truncated toward zero: 3.7 gives 3, and -1.0 gives 0xFFFFFFFF.
    m_d3dDevice->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(static_cast<s32>(reference)));
    m_d3dDevice->SetRenderState(D3DRS_STENCILMASK, mask);
    // The same mask limits both the stencil comparison and the stencil bits that get written.
    m_d3dDevice->SetRenderState(D3DRS_STENCILWRITEMASK, mask);
    m_d3dDevice->SetRenderState(D3DRS_STENCILFUNC, function);
    m_d3dDevice->SetRenderState(D3DRS_STENCILFAIL, fail);
    m_d3dDevice->SetRenderState(D3DRS_STENCILZFAIL, depthFail);
    m_d3dDevice->SetRenderState(D3DRS_STENCILPASS, pass);
}

void qmRenderDevice::SetWireframe(u8 flag)
{
    if (Ready())
        m_d3dDevice->SetRenderState(D3DRS_FILLMODE, flag ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

// ---------------------------------------------------------------- streams

IDirect3DVertexDeclaration9* qmRenderDevice::GetVertexDeclaration(u32 vertexId) const
{
    // Null when Init could not allocate the table, when the id is past the table, or when that
    // id's declaration failed to create.
    return (m_vertexDeclarations && vertexId < kNumVertexIds) ? m_vertexDeclarations[vertexId] : nullptr;
}

IDirect3DVertexDeclaration9* qmRenderDevice::GetCombinedVertexDeclaration(u32 geometryId, u32 instanceId) const
{
    if (!m_combinedVertexDeclarations || geometryId >= kNumVertexIds || instanceId >= kNumVertexIds)
        return nullptr;
    // Stays null until SetCombinedVertexDeclarations has built this pair.
    return m_combinedVertexDeclarations[geometryId * kNumVertexIds + instanceId];
}

void qmRenderDevice::SetIndexSource(qmIndexBuffer* indexBuffer)
{
    QM_ASSERT_MSG(indexBuffer, "qmRenderDevice::SetIndexSource(ERROR) NULL cannot be used\n");
    if (!indexBuffer)
        return;
    // IsNull is checked even when asserts are compiled out, so an invalid buffer leaves the
    // previous indices bound.
    QM_ASSERT_MSG(indexBuffer->IsNull() == false, "qmRenderDevice::SetIndexSource(ERROR) Invalid index buffer\n");
    if (indexBuffer->IsNull() || !Ready())
        return;
    HRESULT result = m_d3dDevice->SetIndices(indexBuffer->GetDeviceBuffer());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetIndexSource(ERROR) SetIndices unsuccessful\n");
}

void qmRenderDevice::SetStreamSource(qmVertexBufferBase* vertexBuffer)
{
    QM_ASSERT_MSG(vertexBuffer, "qmRenderDevice::SetStreamSource(ERROR) NULL cannot be used\n");
    if (!vertexBuffer)
        return;
    // Ids past the table are refused as well as the invalid id.
    QM_ASSERT_TEXT(vertexBuffer->GetVertexId() < kNumVertexIds, "vertexBuffer->GetVertexId() < QM_VERTEX_INVALID",
                   "qmRenderDevice::SetStreamSource(ERROR) Invalid vertex buffer ID\n");
    // Only stream 0 is set, always at offset 0. The stride comes from the buffer itself, not from
    // kVertexLayouts.
    if (vertexBuffer->GetVertexId() >= kNumVertexIds || !Ready())
        return;
    // The declaration for the buffer's vertex id is bound before the stream.
    HRESULT result = m_d3dDevice->SetVertexDeclaration(GetVertexDeclaration(vertexBuffer->GetVertexId()));
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetStreamSource(ERROR) SetVertexDeclaration unsuccessful\n");
    result = m_d3dDevice->SetStreamSource(0, vertexBuffer->GetDeviceBuffer(), 0, vertexBuffer->GetStride());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetStreamSource(ERROR) SetStreamSource unsuccessful\n");
}

void qmRenderDevice::SetInstancedStreamSources(qmVertexBufferBase* geometryBuffer, qmVertexBufferBase* instanceBuffer,
                                               u32 instanceCount, u32 firstInstance)
{
    QM_ASSERT_MSG(geometryBuffer && instanceBuffer, "qmRenderDevice::SetStreamSource(ERROR) NULL cannot be used\n");
    if (!geometryBuffer || !instanceBuffer)
        return;
    QM_ASSERT_TEXT(geometryBuffer->GetVertexId() < kNumVertexIds, "geometryBuffer->GetVertexId() < QM_VERTEX_INVALID",
                   "qmRenderDevice::SetInstancedStreamSources(ERROR) Invalid vertex buffer ID\n");
    QM_ASSERT_TEXT(instanceBuffer->GetVertexId() < kNumVertexIds, "instanceBuffer->GetVertexId() < QM_VERTEX_INVALID",
                   "qmRenderDevice::SetInstancedStreamSources(ERROR) Invalid vertex buffer ID\n");
    if (geometryBuffer->GetVertexId() >= kNumVertexIds || instanceBuffer->GetVertexId() >= kNumVertexIds || !Ready())
        return;
    // Binds the declaration that reads geometry from stream 0 and instance data from stream 1,
    // building it on first use.
    SetCombinedVertexDeclarations(geometryBuffer->GetVertexId(), instanceBuffer->GetVertexId());
    HRESULT result = m_d3dDevice->SetStreamSource(0, geometryBuffer->GetDeviceBuffer(), 0, geometryBuffer->GetStride());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetInstancedStreamSources(ERROR) SetStreamSource unsuccessful\n");
    // The instance stream starts firstInstance records in: firstInstance 10 with stride 84 starts
    // at byte 840.
    result = m_d3dDevice->SetStreamSource(1, instanceBuffer->GetDeviceBuffer(),
                                          firstInstance * instanceBuffer->GetStride(), instanceBuffer->GetStride());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetInstancedStreamSources(ERROR) SetStreamSource unsuccessful\n");
    // Stream 0's indexed geometry is drawn instanceCount times, and stream 1 below moves one
    // record per instance. ClearStreamSources sets both frequencies back to 1.
    result = m_d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | instanceCount);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetInstancedStreamSources(ERROR) SetStreamSourceFreq unsuccessful\n");
    result = m_d3dDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetInstancedStreamSources(ERROR) SetStreamSourceFreq unsuccessful\n");
}

void qmRenderDevice::SetCombinedVertexDeclarations(u32 geometryId, u32 instanceId)
{
    if (!Ready() || !m_combinedVertexDeclarations || geometryId >= kNumVertexIds || instanceId >= kNumVertexIds)
        return;
    // A reference into the table, so a newly created declaration is stored in place. The pair (4,
    // 16) uses entry 4 * 26 + 16 = 120.
    IDirect3DVertexDeclaration9*& entry = m_combinedVertexDeclarations[geometryId * kNumVertexIds + instanceId];
    if (!entry) {
        // Room for two full declarations that share one end marker: up to MAXD3DDECLLENGTH + 1
        // geometry entries plus MAXD3DDECLLENGTH instance entries.
        D3DVERTEXELEMENT9 elements[2 * MAXD3DDECLLENGTH + 1];
        UINT geometryCount = 0, instanceCount = 0;
        IDirect3DVertexDeclaration9* geometry = GetVertexDeclaration(geometryId);
        IDirect3DVertexDeclaration9* instance = GetVertexDeclaration(instanceId);
        // Called with a null array, GetDeclaration only reports the element count.
        if (geometry)
            geometry->GetDeclaration(nullptr, &geometryCount);
        if (instance)
            instance->GetDeclaration(nullptr, &instanceCount);
        // Both counts include their end marker.
        if (geometryCount > 0 && instanceCount > 0 && geometryCount <= MAXD3DDECLLENGTH + 1 &&
            instanceCount <= MAXD3DDECLLENGTH + 1) {
            geometry->GetDeclaration(elements, &geometryCount);
            // The instance elements are copied over the geometry's end marker, so the merged array
            // ends with the instance's marker.
            instance->GetDeclaration(elements + geometryCount - 1, &instanceCount);
            // Example: geometry id 4 has 3 entries (position, texture coordinate, end) and
            // instance id 16 has 7. The instance entries land at 2..8, and the loop sets stream 1
            // on 2..7, leaving the end marker at 8.
            for (UINT i = geometryCount - 1; i < geometryCount - 1 + instanceCount - 1; ++i)
                elements[i].Stream = 1;
        } else {
            // If either declaration is missing or too long, an empty declaration is created and
            // cached for the pair.
            elements[0] = D3DVERTEXELEMENT9 D3DDECL_END();
        }
        HRESULT result = m_d3dDevice->CreateVertexDeclaration(elements, &entry);
        QM_ASSERT_MSG(result == S_OK,
                      "qmRenderDevice::SetCombinedVertexDeclarations(ERROR) Vertex description is invalid\n");
        if (result != S_OK) {
            // A failed pair stays null, so the next call for it tries to build it again.
            entry = nullptr;
            return;
        }
    }
    HRESULT result = m_d3dDevice->SetVertexDeclaration(entry);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetCombinedVertexDeclarations(ERROR) SetVertexDeclaration unsuccessful\n");
}

void qmRenderDevice::ClearStreamSources()
{
    if (!Ready())
        return;
    // Undoes the instancing frequencies that SetInstancedStreamSources set, then unbinds the
    // indices and both streams.
    m_d3dDevice->SetStreamSourceFreq(0, 1);
    m_d3dDevice->SetStreamSourceFreq(1, 1);
    m_d3dDevice->SetIndices(nullptr);
    m_d3dDevice->SetStreamSource(0, nullptr, 0, 0);
    m_d3dDevice->SetStreamSource(1, nullptr, 0, 0);
}

// ---------------------------------------------------------------- constants

void qmRenderDevice::SetVertexShaderConstantB(u32 mask, u32 count)
{
    if (!Ready())
        return;
    BOOL values[32];
    // At most 32 boolean registers are written, starting at register 0, and bit i of mask gives
    // register i. For example mask 5 with count 3 gives {1, 0, 1}.
    u32 n = count < 32 ? count : 32;
    for (u32 i = 0; i < n; ++i)
        values[i] = (mask >> i) & 1u;
    HRESULT result = m_d3dDevice->SetVertexShaderConstantB(0, values, n);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetVertexShaderConstantB(ERROR) SetVertexShaderConstantB unsuccessful\n");
}

void qmRenderDevice::SetVertexShaderConstantF(u32 start, const f32* values, u32 count)
{
    if (!Ready())
        return;
    // count is in four-float registers, so values must hold 4 * count floats.
    HRESULT result = m_d3dDevice->SetVertexShaderConstantF(start, values, count);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetVertexShaderConstantF(ERROR) SetVertexShaderConstantF unsuccessful\n");
}

void qmRenderDevice::SetPixelShaderConstantF(u32 start, const f32* values, u32 count)
{
    if (!Ready())
        return;
    HRESULT result = m_d3dDevice->SetPixelShaderConstantF(start, values, count);
    QM_ASSERT_MSG(result == S_OK,
                  "qmRenderDevice::SetPixelShaderConstantF(ERROR) SetPixelShaderConstantF unsuccessful\n");
}

void qmRenderDevice::SetPixelShaderColor(u32 start, u32 colour)
{
    // The ARGB word is reordered to (r, g, b, a) in 0..1: 0x80FF4000 gives (1.0, 0.251, 0.0,
    // 0.502).
    const f32 values[4] = {static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f,
                           static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f, static_cast<f32>(colour & 0xFFu) / 255.0f,
                           static_cast<f32>((colour >> 24) & 0xFFu) / 255.0f};
    SetPixelShaderConstantF(start, values, 1);
}

// ---------------------------------------------------------------- textures

void qmRenderDevice::SetSRGBRead(u32 sampler, bool srgb)
{
    // Its callers check Ready() first; this method does not check it.
    m_d3dDevice->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, srgb ? TRUE : FALSE);
}

void qmRenderDevice::SetTexture(u32 sampler, qmTexture* texture)
{
    QM_ASSERT_MSG(texture,
                  "qmRenderDevice::SetTexture(ERROR) NULL cannot be used, if you want to unset texture units use "
                  "ClearTexture\n");
    if (!texture || !Ready())
        return;
    HRESULT result = m_d3dDevice->SetTexture(sampler, texture->GetDeviceTexture());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetTexture(ERROR) SetTexture unsuccessful\n");
    // The sampler's sRGB reading follows the texture bound to it, so binding a non-sRGB texture
    // turns it off again.
    SetSRGBRead(sampler, texture->IsSRGB());
}

void qmRenderDevice::SetTextureRT(u32 sampler, s32 renderTargetID)
{
    qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
    // A missing render target manager counts as a missing target. The check also applies when
    // asserts are compiled out.
    bool exists = targets && targets->Exists(renderTargetID);
    QM_ASSERT_TEXT(exists,
                   "renderTargetID < MAX_NUM_RENDERTARGETS && g_renderTargets.m_usedRenderTarget[renderTargetID]",
                   "qmRenderDevice::SetTextureRT(ERROR) Render Target does not exist, if you want to unset texture "
                   "units use ClearTexture\n");
    if (!exists || !Ready())
        return;
    HRESULT result = m_d3dDevice->SetTexture(sampler, targets->GetRenderTarget(renderTargetID)->m_texture);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetTexture(ERROR) SetTexture unsuccessful\n");
    // Render target textures are always read without sRGB conversion.
    SetSRGBRead(sampler, false);
}

void qmRenderDevice::ClearTexture(u32 sampler)
{
    if (!Ready())
        return;
    HRESULT result = m_d3dDevice->SetTexture(sampler, nullptr);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::ClearTexture(ERROR) ClearTexture unsuccessful\n");
}

void qmRenderDevice::SetVertexTexture(u32 sampler, qmTexture* texture)
{
    QM_ASSERT_MSG(texture,
                  "qmRenderDevice::SetVertexTexture(ERROR) NULL cannot be used, if you want to unset texture units "
                  "use ClearVertexTexture\n");
    // Vertex samplers are 0..3 here and are offset to the device's vertex sampler numbers below.
    // sRGB reading is not changed for them.
    QM_ASSERT(sampler < kNumVertexSamplers);
    if (!texture || sampler >= kNumVertexSamplers || !Ready())
        return;
    HRESULT result = m_d3dDevice->SetTexture(D3DVERTEXTEXTURESAMPLER0 + sampler, texture->GetDeviceTexture());
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::SetVertexTexture(ERROR) SetTexture unsuccessful\n");
}

void qmRenderDevice::ClearVertexTexture(u32 sampler)
{
    QM_ASSERT(sampler < kNumVertexSamplers);
    if (sampler >= kNumVertexSamplers || !Ready())
        return;
    HRESULT result = m_d3dDevice->SetTexture(D3DVERTEXTEXTURESAMPLER0 + sampler, nullptr);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::ClearVertexTexture(ERROR) ClearTexture unsuccessful\n");
}

void qmRenderDevice::SetTextureAddress(u32 sampler, u32 u, u32 v)
{
    if (!Ready())
        return;
    // sampler goes to the device unchecked, as a pixel sampler number; u and v are
    // D3DTEXTUREADDRESS values.
    m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, u);
    m_d3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, v);
}

// ---------------------------------------------------------------- drawing

void qmRenderDevice::DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount)
{
    QM_ASSERT(primitiveCount > 0);
    // A zero count is refused even when asserts are compiled out, so no empty draw reaches the
    // device.
    if (primitiveCount == 0 || !Ready())
        return;
    HRESULT result = m_d3dDevice->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(type), startVertex, primitiveCount);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::DrawPrimitive(ERROR) DrawPrimitive unsuccessful\n");
}

void qmRenderDevice::DrawIndexedPrimitive(u32 type, u32 vertexCount, u32 startIndex, u32 primitiveCount)
{
    QM_ASSERT(primitiveCount > 0);
    if (primitiveCount == 0 || !Ready())
        return;
    // Base vertex and minimum index are fixed at 0, so indices address vertices from the start of
    // the stream, and vertexCount covers vertices 0..vertexCount-1.
    HRESULT result = m_d3dDevice->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(type), 0, 0, vertexCount,
                                                       startIndex, primitiveCount);
    QM_ASSERT_MSG(result == S_OK, "qmRenderDevice::DrawIndexedPrimitive(ERROR) DrawIndexedPrimitive unsuccessful\n");
}

// ---------------------------------------------------------------- render targets

void qmRenderDevice::SetRenderTarget(s32 renderTargetID, s32 renderTargetIndex)
{
    QM_ASSERT_MSG(renderTargetIndex >= 0 && renderTargetIndex < 4,
                  "qmRenderDevice::SetRenderTarget(ERROR) renderTargetIndex must be less than 4");
    if (renderTargetIndex < 0 || renderTargetIndex >= 4)
        return;
    IDirect3DSurface9* surface = nullptr;
    // For slots 1..3, -1 leaves surface null, which unbinds that slot on the device.
    if (renderTargetID != -1) {
        qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
        bool exists = targets && targets->Exists(renderTargetID);
        QM_ASSERT_MSG(exists, "qmRenderDevice::SetRenderTarget(ERROR) Render Target does not exist");
        if (!exists)
            return;
        surface = targets->GetRenderTarget(renderTargetID)->m_surface;
    } else if (renderTargetIndex == 0) {
        // Slot 0 cannot be left without a target: -1 there is the back buffer.
        surface = m_backBufferSurface ? m_backBufferSurface : FetchBackBuffer();
    }
    // Recorded before the device checks, so ResolveRenderTargets and GetCurrentRenderTargetId see
    // the request even when nothing was bound.
    m_currentRenderTargets[renderTargetIndex] = renderTargetID;
    // Slot 0 is never bound to null: if there is no back buffer surface, the previous target
    // stays.
    if (!Ready() || (renderTargetIndex == 0 && !surface))
        return;
    m_d3dDevice->SetRenderTarget(static_cast<DWORD>(renderTargetIndex), surface);
}

void qmRenderDevice::SetRenderTargets(const s32 renderTargetIDs[4])
{
    // Only records the ids and surfaces; nothing reaches the device until ApplyRenderTargets, so
    // the two must be called in that order.
    qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
    for (u32 slot = 0; slot < 4; ++slot) {
        s32 id = renderTargetIDs[slot];
        IDirect3DSurface9* surface = nullptr;
        if (id == -1) {
            if (slot == 0)
                surface = m_backBufferSurface ? m_backBufferSurface : FetchBackBuffer();
        } else if (targets) {
            surface = targets->GetRenderTargetSurface(id);
        } else {
            QM_ASSERT_MSG(targets, "qmRenderTargets::GetRenderTargetSurface(ERROR) Render Target does not exist.");
        }
        m_storedRenderTargets[slot] = id;
        // Surfaces are kept without taking a reference, which is why Shutdown only clears them.
        m_storedSurfaces[slot] = surface;
    }
}

void qmRenderDevice::ApplyRenderTargets()
{
    for (u32 slot = 0; slot < 4; ++slot) {
        // Slot 0 keeps its target when no surface was found for it.
        if (Ready() && (slot != 0 || m_storedSurfaces[0]))
            m_d3dDevice->SetRenderTarget(slot, m_storedSurfaces[slot]);
        // The stored ids become current even where slot 0 kept its old surface.
        m_currentRenderTargets[slot] = m_storedRenderTargets[slot];
    }
}

void qmRenderDevice::ResolveRenderTargets(u8 flag)
{
    qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
    // Nothing is resolved without a render target manager.
    if (!targets)
        return;
    for (u32 slot = 0; slot < 4; ++slot) {
        // Resolves the targets that are currently applied, not the stored set, passing each target
        // its slot and the flag. Slots holding -1 or an id with no target are skipped.
        s32 id = m_currentRenderTargets[slot];
        if (id == -1)
            continue;
        qmRenderTarget* target = targets->GetRenderTarget(id);
        if (target)
            target->ResolveRenderTarget(slot, flag);
    }
}

// ---------------------------------------------------------------- shaders

void qmRenderDevice::SetShader(const qmShaderProgram* program)
{
    // A null program leaves the bound shaders and the recorded program unchanged.
    if (!Ready() || !program)
        return;
    if (program->m_vertexShader) {
        HRESULT result = m_d3dDevice->SetVertexShader(program->m_vertexShader->GetVertexShader());
        QM_ASSERT_MSG(SUCCEEDED(result), "qmRenderDevice::SetShader(ERROR) SetVertexShader unsuccessful\n");
        // Recorded only when bound, so GetCurrentVertexShader keeps the previous shader when the
        // program has none.
        m_currentVertexShader = program->m_vertexShader;
    }
    if (program->m_pixelShader) {
        HRESULT result = m_d3dDevice->SetPixelShader(program->m_pixelShader->GetPixelShader());
        QM_ASSERT_MSG(SUCCEEDED(result), "qmRenderDevice::SetShader(ERROR) SetPixelShader unsuccessful\n");
        m_currentPixelShader = program->m_pixelShader;
    }
    // The program is recorded even when it has neither shader.
    m_currentShader = program;
}

void qmRenderDevice::ForgetShaderData(const qmShaderData* data)
{
    // Only the recorded pointers change. The shader stays bound on the device until the next
    // SetShader.
    if (m_currentVertexShader == data)
        m_currentVertexShader = nullptr;
    if (m_currentPixelShader == data)
        m_currentPixelShader = nullptr;
}

// No device state changes here. The bound shaders and the recorded program stay until the next
// SetShader.
void qmRenderDevice::UnsetShader(const qmShaderProgram* program)
{
    (void)program;
}
