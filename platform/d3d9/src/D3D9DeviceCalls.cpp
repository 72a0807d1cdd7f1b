// The calls of the Direct3D 9 interface over the device: Direct3DCreate9(Ex),
// the Direct3D object with device creation on a window, and the
// IDirect3DDevice9 methods. They record state on d3d9::Device (D3D9Device.cpp
// turns it into GL at a draw or clear) and hand out held objects.
//
// Sections:
//   entry points and the Direct3D object
//                             Direct3DCreate9(Ex), device creation on a window
//   device methods            resources, shaders, scene and Present, Clear,
//                             state, draws and copies
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "D3D9Internal.h"

using namespace d3d9;

// ---------------------------------------------------------------- entry points and the Direct3D object

namespace {

// The object handed out by Direct3DCreate9 and Direct3DCreate9Ex. Its only state is which of the
// two entry points made it.
class Direct3D final : public IDirect3D9Ex {
public:
    explicit Direct3D(bool extended) : m_extended(extended) {}
    // True only for objects made by Direct3DCreate9Ex.
    bool m_extended;
};

// Keeps the GL driver libraries loaded until the process ends. The driver's
// state outlives every device; unloading it when the window system shuts down
// would run its teardown after ours and strand its allocations.
int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*)
{
    // This is a dl_iterate_phdr callback that runs once per loaded object. RTLD_NOLOAD never loads
    // anything new; it only returns a handle to a library that is already mapped. RTLD_NODELETE
    // then marks that library so it is never unmapped.
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                 std::strstr(name, "libEGL_mesa") || std::strstr(name, "libGLX_mesa")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Returning 0 keeps dl_iterate_phdr walking the rest of the loaded objects.
    return 0;
}

void PinDriverLibraries()
{
    // The walk happens once per process, however many devices are created or on however many
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { dl_iterate_phdr(PinDriverLibrary, nullptr); });
}

// Shared body of CreateDevice and CreateDeviceEx. It checks the parameters, holds the window and
// makes a GL 3.3 core context on it, then builds the Device. On success it writes the back buffer
// the device settled on back into the caller's struct. The out pointer is cleared first, so every
// failure path leaves null behind.
HRESULT CreateDeviceCommon(UINT adapter, D3DDEVTYPE type, HWND focusWindow, D3DPRESENT_PARAMETERS* parameters,
                           bool extended, Device** out)
{
    *out = nullptr;
    // Only the default adapter, the HAL device type and windowed mode are taken; anything else is
    // refused before any window or GL work.
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !parameters || !parameters->Windowed)
        return D3DERR_INVALIDCALL;
    // The only back buffer formats accepted are the two 8-bit-per-channel RGB formats and
    // D3DFMT_UNKNOWN.
    if (parameters->BackBufferFormat != D3DFMT_A8R8G8B8 && parameters->BackBufferFormat != D3DFMT_X8R8G8B8 &&
        parameters->BackBufferFormat != D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    // The device window in the parameters wins; the focus window is used only when the parameters
    // name none.
    HWND handle = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    SDL_Window* window = ResolveWindow(handle);
    // The device keeps its window's SDL window alive while its context may
    // draw into it, even past DestroyWindow; the device's end lets it go.
    if (!window || !win32::HoldSDLWindow(window))
        return D3DERR_INVALIDCALL;
    // These SDL attributes apply to contexts created after they are set, so they must come before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext glContext = SDL_GL_CreateContext(window);
    // The window hold taken above is dropped on this failure path, so a failed creation does not
    // keep the SDL window alive.
    if (!glContext) {
        win32::ReleaseSDLWindow(window);
        return D3DERR_NOTAVAILABLE;
    }
    // RTLD_NOLOAD can only pin libraries already mapped, so the pin runs once a context exists
    // rather than earlier.
    PinDriverLibraries();
    // epoxy_gl_version reports the current context's version as major*10+minor, so 3.3 reads as
    // 33. A context that came back older than that is refused, and both the context and the window
    // hold are let go.
    if (epoxy_gl_version() < 33) {
        SDL_GL_DeleteContext(glContext);
        win32::ReleaseSDLWindow(window);
        return D3DERR_NOTAVAILABLE;
    }
    // D3DPRESENT_INTERVAL_IMMEDIATE turns vsync off; every other interval waits for one vertical
    // blank.
    SDL_GL_SetSwapInterval(parameters->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    Context* context = new Context();
    // The context records the thread that created it, and marks itself alive.
    context->m_thread = std::this_thread::get_id();
    context->m_alive = true;
    Device* device = new Device(context, window, glContext, *parameters, extended);
    // Once constructed, the device owns the context and the window hold. A failed Init is
    // therefore undone through Release rather than here.
    if (!device->Init()) {
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The caller's struct gets the back buffer size and format the device holds after Init. This
    // matters where the request was open-ended, as with D3DFMT_UNKNOWN.
    parameters->BackBufferWidth = device->m_parameters.BackBufferWidth;
    parameters->BackBufferHeight = device->m_parameters.BackBufferHeight;
    parameters->BackBufferFormat = device->m_parameters.BackBufferFormat;
    *out = device;
    return D3D_OK;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    // A mismatched SDK version yields no object at all.
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new Direct3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out)
{
    // Unlike Direct3DCreate9, this reports failure through the HRESULT. A version mismatch gives
    // D3DERR_NOTAVAILABLE with *out left null.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (sdkVersion != D3D_SDK_VERSION)
        return D3DERR_NOTAVAILABLE;
    *out = new Direct3D(true);
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    // behaviorFlags is not looked at. *device is always written, null on any failure, because
    // CreateDeviceCommon clears its out pointer first.
    if (!device)
        return D3DERR_INVALIDCALL;
    Device* created = nullptr;
    HRESULT result = CreateDeviceCommon(adapter, type, focusWindow, parameters, false, &created);
    *device = created;
    return result;
}

HRESULT IDirect3D9Ex::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                     D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                                     IDirect3DDevice9Ex** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // A fullscreen display mode is refused, since only windowed devices are made.
    if (fullscreenMode)
        return D3DERR_INVALIDCALL;
    Device* created = nullptr;
    HRESULT result = CreateDeviceCommon(adapter, type, focusWindow, parameters, true, &created);
    *device = created;
    return result;
}

// ---------------------------------------------------------------- device methods

#define SELF Device* self = static_cast<Device*>(this)

// Depth-stencil surfaces are GL renderbuffers in the default pool. The format must be a depth
// format, and multisampling and sharing are refused. quality and discard are not looked at.
HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || !info->depth || width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE || shared)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(self->m_context, Surface::kRenderbuffer, width, height, format, D3DUSAGE_DEPTHSTENCIL,
                           D3DPOOL_DEFAULT);
    return D3D_OK;
}

// Render targets are colour renderbuffers. Depth and compressed formats are refused, and lockable
// is not looked at.
HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || info->compressed || width == 0 || height == 0 ||
        multiSample != D3DMULTISAMPLE_NONE || shared)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(self->m_context, Surface::kRenderbuffer, width, height, format, D3DUSAGE_RENDERTARGET,
                           D3DPOOL_DEFAULT);
    return D3D_OK;
}

namespace {
// The number of upcoming CreateOffscreenPlainSurface calls that must fail with E_OUTOFMEMORY.
std::atomic<UINT> s_offscreenFailures{0};

// Takes one of the failures FailOffscreenSurfaceCreations asked for.
bool TakeOffscreenFailure()
{
    // On failure, compare_exchange_weak reloads left with the current count, so the loop retries
    // against fresh values until it either decrements or sees 0. Starting from 2, one call stores
    // 1 and returns true; at 0, it returns false without writing.
    UINT left = s_offscreenFailures.load();
    while (left && !s_offscreenFailures.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}
}  // namespace

void d3d9::FailOffscreenSurfaceCreations(UINT count)
{
    // The count replaces any failures still pending rather than adding to them.
    s_offscreenFailures.store(count);
}

// Offscreen plain surfaces live only in system memory, as CPU-side kSystem surfaces. Depth formats
// and other pools are refused.
HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* shared)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || pool != D3DPOOL_SYSTEMMEM || shared)
        return D3DERR_INVALIDCALL;
    // A failure requested through FailOffscreenSurfaceCreations is taken before any allocation, so
    // it consumes one count per call that got this far.
    if (TakeOffscreenFailure())
        return E_OUTOFMEMORY;
    // A surface too large to allocate becomes E_OUTOFMEMORY instead of an exception escaping the
    // interface call.
    try {
        *surface = new Surface(self->m_context, Surface::kSystem, width, height, format, 0, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Creates a 2D texture in the default or system memory pool, at most 16384 on a side. levels 0
// asks for the full mip chain, and more levels than the chain has are refused.
HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    SELF;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || shared || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    // Render-target textures must be in the default pool and in an uncompressed format.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || info->compressed))
        return D3DERR_INVALIDCALL;
    // The chain counts halvings of the larger side down to 1. For 256x64 that is 256, 128, 64, 32,
    // 16, 8, 4, 2, 1, which gives 9 levels.
    UINT chain = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return D3DERR_INVALIDCALL;
    *texture = new Texture(self->m_context, width, height, levels, usage, format, pool);
    return D3D_OK;
}

// Creates a 3D texture up to 2048 in each dimension. Render-target and depth usages are refused,
// and the pool must be default or system memory.
HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                              HANDLE* shared)
{
    SELF;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const UINT kMaxVolumeSize = 2048;
    const FormatInfo* info = FindFormat(format);
    if (!info || info->depth || width == 0 || height == 0 || depth == 0 || shared || width > kMaxVolumeSize ||
        height > kMaxVolumeSize || depth > kMaxVolumeSize || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    // Compressed volumes are whole blocks in width and height.
    if (info->compressed && (width % info->blockSize || height % info->blockSize))
        return D3DERR_INVALIDCALL;
    // One level is at most 2^32 - 1 bytes.
    if (static_cast<uint64_t>(LevelBytes(*info, width, height)) * depth > 0xFFFFFFFFull)
        return D3DERR_INVALIDCALL;
    // The chain follows the largest of the three sides. For 64x32x8 that is 64 down to 1, giving 7
    // levels.
    UINT chain = 1;
    for (UINT size = std::max({width, height, depth}); size > 1; size >>= 1)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return D3DERR_INVALIDCALL;
    *texture = new VolumeTexture(self->m_context, width, height, depth, levels, usage, format, pool);
    return D3D_OK;
}

// Only fvf 0 is taken, so vertex layouts always come from declarations. The pool is checked but
// not passed on to the buffer.
HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || fvf != 0 || shared || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED &&
                                              pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(self->m_context, length, usage);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Indices are 16-bit or 32-bit only.
    if (length == 0 || shared || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(self->m_context, length, usage, format);
    return D3D_OK;
}

// Copies a declaration after checking it.
HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    SELF;
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!elements)
        return D3DERR_INVALIDCALL;
    UINT count = 0;
    // The element list ends at the entry whose Stream is 0xFF. At most MAXD3DDECLLENGTH elements
    // may come before it, each on a stream below kStreams with a type ElementFormat knows. A list
    // holding only the end marker is refused.
    while (elements[count].Stream != 0xFF) {
        const D3DVERTEXELEMENT9& element = elements[count];
        AttributeFormat format;
        if (count >= MAXD3DDECLLENGTH || element.Stream >= kStreams || !ElementFormat(element.Type, &format))
            return D3DERR_INVALIDCALL;
        ++count;
    }
    if (count == 0)
        return D3DERR_INVALIDCALL;
    *declaration = new VertexDeclaration(self->m_context, elements, count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    // The type check makes both objects the same kind of texture. The store checks then require a
    // system memory source and a default pool destination with matching format and sizes. The
    // source must also have at least as many levels as the destination.
    if (!source || !destination || source == destination || source->GetType() != destination->GetType())
        return D3DERR_INVALIDCALL;
    TextureStore* from = StoreOf(source);
    TextureStore* to = StoreOf(destination);
    if (from->m_pool != D3DPOOL_SYSTEMMEM || to->m_pool != D3DPOOL_DEFAULT || from->m_format != to->m_format ||
        from->m_width != to->m_width || from->m_height != to->m_height || from->m_depth != to->m_depth ||
        from->m_levels < to->m_levels)
        return D3DERR_INVALIDCALL;
    // Only what was written since the last update is copied; the source
    // starts clean again.
    std::scoped_lock guard(from->m_lock, to->m_lock);
    for (UINT level = 0; level < to->m_levels; ++level)
        to->TakeDirty(*from, level);
    // Every source level is marked clean, including levels beyond the destination's count that
    // were not copied.
    for (TextureStore::Region& dirty : from->m_levelDirty)
        dirty = TextureStore::Region{};
    return D3D_OK;
}

// Shared body of CreateVertexShader and CreatePixelShader. The data is parsed, its stage is
// checked against the requested one, and its GL source is compiled. The new object then gets the
// compiled shader and the constant table that came with the data.
template <typename Object>
static HRESULT CreateShaderObject(Device* self, ShaderStage stage, const void* function, UINT size, Object** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    ShaderDataView view;
    std::string error;
    // Enter comes before any parsing or GL compile, so a refused Enter does no work.
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    if (!ReadShaderData(function, size, &view, &error)) {
        std::fprintf(stderr, "d3d9: shader data refused: %s\n", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    // Vertex data passed to CreatePixelShader, or the reverse, is refused here rather than failing
    // later at link time.
    if (view.stage != stage) {
        std::fprintf(stderr, "d3d9: shader data of the other stage\n");
        return D3DERR_INVALIDCALL;
    }
    GLuint compiled = CompileShaderBody(stage, view.source, view.sourceSize);
    if (!compiled)
        return D3DERR_INVALIDCALL;
    Object* object = new Object(self->m_context);
    object->m_stage.m_shader = compiled;
    object->m_stage.m_constants = std::move(view.constants);
    *shader = object;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const void* function, UINT size, IDirect3DVertexShader9** shader)
{
    SELF;
    VertexShader* created = nullptr;
    // A null out pointer is passed on as null, so the template's own check refuses it.
    HRESULT result = CreateShaderObject(self, kShaderStage_Vertex, function, size, shader ? &created : nullptr);
    if (shader)
        *shader = created;
    return result;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const void* function, UINT size, IDirect3DPixelShader9** shader)
{
    SELF;
    PixelShader* created = nullptr;
    HRESULT result = CreateShaderObject(self, kShaderStage_Pixel, function, size, shader ? &created : nullptr);
    if (shader)
        *shader = created;
    return result;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    // Assign stores the shader in the device's vertex slot; null is passed on as given.
    // D3D9Device.cpp reads the slot at the next draw.
    Assign(self->m_vertexShader, static_cast<VertexShader*>(shader));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader)
{
    SELF;
    if (!shader)
        return D3DERR_INVALIDCALL;
    // HandOut fills the out pointer from the device's current slot.
    return HandOut(shader, self->m_vertexShader);
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_pixelShader, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader)
{
    SELF;
    if (!shader)
        return D3DERR_INVALIDCALL;
    return HandOut(shader, self->m_pixelShader);
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    SELF;
    if (!query)
        return D3DERR_INVALIDCALL;
    *query = nullptr;
    // Only event queries are made; every other type reports D3DERR_NOTAVAILABLE with *query left
    // null.
    if (type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    *query = new Query(self->m_context);
    return D3D_OK;
}

UINT IDirect3DDevice9::GetNumberOfSwapChains()
{
    // The device has a single swap chain, the one made with it.
    return 1;
}

HRESULT IDirect3DDevice9::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    SELF;
    if (!swapChain)
        return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index != 0 || !self->m_swapChain)
        return D3DERR_INVALIDCALL;
    // The caller gets its own reference and must release it.
    self->m_swapChain->AddRef();
    *swapChain = self->m_swapChain;
    return D3D_OK;
}

// Rebuilds the back buffer for new windowed parameters and returns all recorded state to its
// defaults. A new device window is held before the old one is released, and the context is made
// current on it.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    SELF;
    if (!parameters || !parameters->Windowed || !self->Enter())
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS previous = self->m_parameters;
    // The previous parameters are kept so a failed window lookup or back buffer rebuild can put
    // them back.
    self->m_parameters = *parameters;
    if (parameters->hDeviceWindow) {
        SDL_Window* window = ResolveWindow(parameters->hDeviceWindow);
        if (!window || !win32::HoldSDLWindow(window)) {
            self->m_parameters = previous;
            return D3DERR_INVALIDCALL;
        }
        if (window != self->m_window)
            SDL_GL_MakeCurrent(window, self->m_glContext);
        win32::ReleaseSDLWindow(self->m_window);
        self->m_window = window;
    }
    // When the new back buffer cannot be made, the old parameters are restored and the old back
    // buffer is rebuilt. State is reset anyway, so the device is left usable even though the call
    // fails.
    if (!self->CreateBackBuffer()) {
        self->m_parameters = previous;
        self->CreateBackBuffer();
        self->ResetState();
        return D3DERR_INVALIDCALL;
    }
    self->ResetState();
    *parameters = self->m_parameters;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    SELF;
    // Scenes do not nest: BeginScene inside a scene, or EndScene outside one, is refused.
    if (!self->Enter() || self->m_inScene)
        return D3DERR_INVALIDCALL;
    self->m_inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    SELF;
    if (!self->Enter() || !self->m_inScene)
        return D3DERR_INVALIDCALL;
    self->m_inScene = false;
    // glFlush sends the scene's queued GL commands to the driver without waiting for them to
    // finish.
    glFlush();
    return D3D_OK;
}

// Copies the back buffer to the window and swaps. source, destination and dirtyRegion are not
// looked at. A window passed here is held only for the length of the call, and the context is
// moved back to the device window afterwards.
HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    SDL_Window* target = self->m_window;
    if (window) {
        target = ResolveWindow(window);
        if (!target || !win32::HoldSDLWindow(target))
            return D3DERR_INVALIDCALL;
    }
    if (target != self->m_window || SDL_GL_GetCurrentWindow() != target)
        SDL_GL_MakeCurrent(target, self->m_glContext);
    Surface* back = self->m_swapChain->m_backBuffer;
    // The back buffer is read through helper framebuffer 0 and drawn into framebuffer 0, the
    // window's own.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    back->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test and colour mask left by draws would otherwise clip or mask the blit.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(target, &width, &height);
    GLint bw = static_cast<GLint>(back->m_width), bh = static_cast<GLint>(back->m_height);
    // The destination Y runs from height to 0, which flips the image between the top-left origin
    // of Direct3D and the bottom-left origin of GL. Nearest filtering is used when sizes match; an
    // 800x600 back buffer in a 1600x1200 drawable is scaled with linear filtering.
    glBlitFramebuffer(0, 0, bw, bh, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                      (bw == width && bh == height) ? GL_NEAREST : GL_LINEAR);
    // The window shows colour only: a window system that blends windows by
    // their alpha must not see through a frame whose alpha was left at 0.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    const GLfloat opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, opaque);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SDL_GL_SwapWindow(target);
    if (target != self->m_window)
        SDL_GL_MakeCurrent(self->m_window, self->m_glContext);
    if (window)
        win32::ReleaseSDLWindow(target);
    return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::PresentEx(const RECT* source, const RECT* destination, HWND window,
                                      const void* dirtyRegion, DWORD flags)
{
    // flags are not looked at; PresentEx behaves as Present.
    return Present(source, destination, window, dirtyRegion);
}

// Clears the bound render targets, depth and stencil. Either the whole viewport is cleared, or
// each given rectangle clipped to it.
HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil)
{
    SELF;
    // rects may be null only when count is 0, and at least one of the three clear flags must be
    // set.
    if (!self->Enter() || (count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    Surface* depth = self->m_depthStencil;
    if ((flags & D3DCLEAR_ZBUFFER) && !depth)
        return D3DERR_INVALIDCALL;
    // A stencil clear needs a depth surface whose format has stencil bits.
    if ((flags & D3DCLEAR_STENCIL) && (!depth || !depth->m_info->stencil))
        return D3DERR_INVALIDCALL;
    // BindTargets puts the device's render targets and depth surface on the framebuffer the clears
    // below write to.
    if (!self->BindTargets())
        return D3DERR_INVALIDCALL;
    // Clears ignore the write masks and cover the viewport (or the given
    // rectangles inside it).
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFu);
    glEnable(GL_SCISSOR_TEST);
    const D3DVIEWPORT9& vp = self->m_viewport;
    D3DRECT whole = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                     static_cast<LONG>(vp.Y + vp.Height)};
    // With count 0, one pass clears the whole viewport rectangle.
    UINT rectCount = count ? count : 1;
    // D3DCOLOR is packed ARGB, so red is bits 16-23 and alpha is bits 24-31. 0x80FF0000 becomes
    // red 1, green 0, blue 0 and alpha 128/255, about 0.502.
    const float colour[4] = {static_cast<float>((color >> 16) & 0xFFu) / 255.0f,
                             static_cast<float>((color >> 8) & 0xFFu) / 255.0f,
                             static_cast<float>(color & 0xFFu) / 255.0f,
                             static_cast<float>((color >> 24) & 0xFFu) / 255.0f};
    // Only the low 8 bits of the stencil value are used.
    GLint stencilValue = static_cast<GLint>(stencil & 0xFFu);
    for (UINT r = 0; r < rectCount; ++r) {
        D3DRECT rect = count ? rects[r] : whole;
        // Each rectangle is clipped to the viewport, and one that ends up empty is skipped. With a
        // viewport of 0,0 to 640,480, the rect -10,-10 to 100,50 clears 0,0 to 100,50.
        LONG x1 = std::max(rect.x1, whole.x1), y1 = std::max(rect.y1, whole.y1);
        LONG x2 = std::min(rect.x2, whole.x2), y2 = std::min(rect.y2, whole.y2);
        if (x2 <= x1 || y2 <= y1)
            continue;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        // Only render target slots holding a surface are cleared.
        if (flags & D3DCLEAR_TARGET)
            for (UINT i = 0; i < kRenderTargets; ++i)
                if (self->m_renderTargets[i])
                    glClearBufferfv(GL_COLOR, static_cast<GLint>(i), colour);
        // When both depth and stencil are cleared, they go in one combined depth-stencil clear.
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, stencilValue);
        else if (flags & D3DCLEAR_ZBUFFER)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (flags & D3DCLEAR_STENCIL)
            glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
    glDisable(GL_SCISSOR_TEST);
    // Any GL error raised since the last check turns the call into D3DERR_INVALIDCALL.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    SELF;
    if (!viewport || !self->Enter())
        return D3DERR_INVALIDCALL;
    // The viewport is stored as given, without range checks. Clear and draws read it later.
    self->m_viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    SELF;
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = self->m_viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    SELF;
    // Render states are an array indexed by the state value, bounded by D3D9_RENDERSTATE_COUNT.
    // Getters skip Enter and only read the recorded value.
    if (state >= D3D9_RENDERSTATE_COUNT || !self->Enter())
        return D3DERR_INVALIDCALL;
    self->m_renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    SELF;
    if (!value || state >= D3D9_RENDERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = self->m_renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    SELF;
    // SlotOfSampler turns the sampler number into an index into the device's sampler arrays, or a
    // negative value when there is none.
    int slot = Device::SlotOfSampler(sampler);
    if (slot < 0 || type >= D3D9_SAMPLERSTATE_COUNT || !self->Enter())
        return D3DERR_INVALIDCALL;
    self->m_samplerStates[slot][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (!value || slot < 0 || type >= D3D9_SAMPLERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = self->m_samplerStates[slot][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    SELF;
    // Slot 0 may not be emptied. Other slots take null to unbind.
    if (index >= kRenderTargets || (index == 0 && !surface) || !self->Enter())
        return D3DERR_INVALIDCALL;
    Surface* target = static_cast<Surface*>(surface);
    // A target must be a surface that can be attached to a framebuffer and must have a colour
    // format.
    if (target && (!target->IsAttachable() || !target->m_info || target->m_info->depth))
        return D3DERR_INVALIDCALL;
    Assign(self->m_renderTargets[index], target);
    // Setting target 0 resets the viewport to the whole surface with depth 0 to 1. A 1024x768
    // target gives 0, 0, 1024, 768.
    if (index == 0)
        self->m_viewport = D3DVIEWPORT9{0, 0, target->m_width, target->m_height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    SELF;
    if (!surface || index >= kRenderTargets)
        return D3DERR_INVALIDCALL;
    *surface = self->m_renderTargets[index];
    // An empty slot reports D3DERR_NOTAVAILABLE with *surface null. Otherwise the caller gets its
    // own reference.
    if (!*surface)
        return D3DERR_NOTAVAILABLE;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Surface* depth = static_cast<Surface*>(surface);
    // Null unbinds the depth surface; a non-null surface must have a depth format.
    if (depth && (!depth->m_info || !depth->m_info->depth))
        return D3DERR_INVALIDCALL;
    Assign(self->m_depthStencil, depth);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    SELF;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = self->m_depthStencil;
    if (!*surface)
        return D3DERR_NOTAVAILABLE;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (slot < 0 || !self->Enter())
        return D3DERR_INVALIDCALL;
    // Only default pool textures are bound for sampling; system memory textures reach the GPU
    // through UpdateTexture.
    if (texture && StoreOf(texture)->m_pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    Assign(self->m_textures[slot], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture)
{
    SELF;
    int slot = Device::SlotOfSampler(sampler);
    if (!texture || slot < 0)
        return D3DERR_INVALIDCALL;
    return HandOut(texture, self->m_textures[slot]);
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_declaration, static_cast<VertexDeclaration*>(declaration));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    SELF;
    if (!declaration)
        return D3DERR_INVALIDCALL;
    return HandOut(declaration, self->m_declaration);
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    SELF;
    if (stream >= kStreams || !self->Enter())
        return D3DERR_INVALIDCALL;
    Device::Stream& slot = self->m_streams[stream];
    Assign(slot.buffer, static_cast<VertexBuffer*>(buffer));
    // Unbinding a stream also zeroes its offset and stride, so GetStreamSource reports 0 for both.
    slot.offset = buffer ? offset : 0;
    slot.stride = buffer ? stride : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    SELF;
    if (stream >= kStreams || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    const Device::Stream& slot = self->m_streams[stream];
    *offset = slot.offset;
    *stride = slot.stride;
    return HandOut(buffer, slot.buffer);
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting)
{
    SELF;
    if (stream >= kStreams || !self->Enter())
        return D3DERR_INVALIDCALL;
    // A stream cannot be both indexed and instance data. Instance data cannot sit on stream 0, and
    // the count bits under kStreamFrequencyMask must not be 0.
    bool indexed = (setting & D3DSTREAMSOURCE_INDEXEDDATA) != 0;
    bool instance = (setting & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
    if ((indexed && instance) || (instance && stream == 0) || (setting & kStreamFrequencyMask) == 0)
        return D3DERR_INVALIDCALL;
    self->m_streams[stream].frequency = setting;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    SELF;
    if (stream >= kStreams || !setting)
        return D3DERR_INVALIDCALL;
    *setting = self->m_streams[stream].frequency;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    SELF;
    if (!self->Enter())
        return D3DERR_INVALIDCALL;
    Assign(self->m_indices, static_cast<IndexBuffer*>(buffer));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    SELF;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    return HandOut(buffer, self->m_indices);
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count)
{
    SELF;
    // start is checked against the limit first, so kBoolConstantCount - start cannot wrap. With a
    // limit of 16, start 14 and count 3 is refused because 3 > 2. Each value is stored as 0 or 1.
    if (!values || start > kBoolConstantCount || count > kBoolConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        self->m_boolConstants[start + i] = values[i] ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* values, UINT count)
{
    SELF;
    if (!values || start > kVertexConstantCount || count > kVertexConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    // Each register is four floats, so register start begins at float start*4. The dirty flag
    // tells the next draw to upload the vertex constants.
    std::memcpy(&self->m_vertexConstants[start * 4], values, count * 4 * sizeof(float));
    self->m_vertexConstantsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* values, UINT count)
{
    SELF;
    if (!values || start > kPixelConstantCount || count > kPixelConstantCount - start || !self->Enter())
        return D3DERR_INVALIDCALL;
    // The pixel constant store is laid out the same way and has its own dirty flag.
    std::memcpy(&self->m_pixelConstants[start * 4], values, count * 4 * sizeof(float));
    self->m_pixelConstantsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float* values, UINT count)
{
    SELF;
    // Getters read back what was last set, with the same bounds check, and skip Enter.
    if (!values || start > kVertexConstantCount || count > kVertexConstantCount - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(values, &self->m_vertexConstants[start * 4], count * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float* values, UINT count)
{
    SELF;
    if (!values || start > kPixelConstantCount || count > kPixelConstantCount - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(values, &self->m_pixelConstants[start * 4], count * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // A non-indexed draw passes no base vertex or start index; startVertex goes last.
    return static_cast<Device*>(this)->DrawCommon(type, primitiveCount, false, 0, 0, startVertex);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                               UINT vertexCount, UINT startIndex, UINT primitiveCount)
{
    // minIndex and vertexCount are not passed on; baseVertex and startIndex are.
    return static_cast<Device*>(this)->DrawCommon(type, primitiveCount, true, baseVertex, startIndex, 0);
}

// Copies a colour rectangle between two attachable surfaces through the two helper framebuffers.
// The filter is linear only for D3DTEXF_LINEAR and nearest for every other value.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* destination, const RECT* destinationRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    SELF;
    Surface* from = static_cast<Surface*>(source);
    Surface* to = static_cast<Surface*>(destination);
    // Copying a surface onto itself, or either side having a depth format, is refused.
    if (!from || !to || from == to || !self->Enter() || !from->IsAttachable() || !to->IsAttachable() ||
        !from->m_info || !to->m_info || from->m_info->depth || to->m_info->depth)
        return D3DERR_INVALIDCALL;
    RECT src = sourceRect ? *sourceRect
                          : RECT{0, 0, static_cast<LONG>(from->m_width), static_cast<LONG>(from->m_height)};
    RECT dst = destinationRect ? *destinationRect
                               : RECT{0, 0, static_cast<LONG>(to->m_width), static_cast<LONG>(to->m_height)};
    // A rectangle must be non-empty and lie within its surface. Right and bottom are exclusive, so
    // 0,0,640,480 fits a 640x480 surface.
    auto inside = [](const RECT& r, const Surface* s) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
               r.right <= static_cast<LONG>(s->m_width) && r.bottom <= static_cast<LONG>(s->m_height);
    };
    if (!inside(src, from) || !inside(dst, to))
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    from->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, self->m_blitFramebuffers[1]);
    to->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    // The scissor test and colour mask left by draws would otherwise clip or mask the blit.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, dst.top, dst.right, dst.bottom,
                      GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Leave the helper framebuffers holding nothing, so a later release of
    // either surface cannot leave them pointing at it.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

// Reads a render target back into a system memory surface of the same format and size. That
// surface must not be locked while its bytes are written.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    SELF;
    Surface* from = static_cast<Surface*>(renderTarget);
    Surface* to = static_cast<Surface*>(destination);
    if (!from || !to || !self->Enter() || !from->IsAttachable() || to->m_kind != Surface::kSystem || to->m_locked ||
        from->m_format != to->m_format || from->m_width != to->m_width || from->m_height != to->m_height ||
        !from->m_info || from->m_info->compressed || from->m_info->depth)
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, self->m_blitFramebuffers[0]);
    from->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // glReadPixels writes the whole surface into the destination's byte store, in the pixel format
    // and type of the source format.
    glReadPixels(0, 0, static_cast<GLsizei>(from->m_width), static_cast<GLsizei>(from->m_height),
                 from->m_info->pixelFormat, from->m_info->pixelType, to->m_data.data());
    // The read framebuffer is emptied afterwards, so it keeps no attachment of the source surface.
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}
