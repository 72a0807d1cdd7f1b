// Concrete objects behind the Direct3D 9 shaped interfaces.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "d3d9/D3D9.h"
#include "d3d9/D3D9ShaderData.h"

struct SDL_Window;

namespace d3d9 {

// How a Direct3D format is stored in GL.
struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum srgbInternalFormat;  // 0 when the format has no sRGB form
    GLenum pixelFormat;         // upload/read format (0 for compressed)
    GLenum pixelType;
    UINT blockSize;             // pixels per block side (4 for DXT)
    UINT bytesPerBlock;
    bool compressed;
    bool depth;
    bool stencil;
    GLint swizzle[4];
};
const FormatInfo* FindFormat(D3DFORMAT format);
// Bytes of one row of blocks and of a whole level of the given size.
UINT RowBytes(const FormatInfo& info, UINT width);
UINT LevelBytes(const FormatInfo& info, UINT width, UINT height);
UINT LevelRows(const FormatInfo& info, UINT height);

// The device's shared state: the GL context, its thread, and the GL objects
// released elsewhere that its thread deletes next time it runs.
class Context {
public:
    Context() = default;
    void AddRef() { m_refs.fetch_add(1); }
    void Release();

    bool OnThread() const { return m_alive.load() && std::this_thread::get_id() == m_thread; }
    uint64_t NewId() { return m_nextId.fetch_add(1) + 1; }

    // Any thread: queue a GL object for deletion (dropped once the context is gone).
    void DeleteTexture(GLuint name);
    void DeleteBuffer(GLuint name);
    void DeleteRenderbuffer(GLuint name);
    void DeleteSync(GLsync sync);
    // A shader's GL object and its id (programs linked with it go too).
    void DeleteShader(GLuint name, uint64_t id);
    // Device thread: the ids of shaders deleted since the last call.
    std::vector<uint64_t> TakeDeadShaderIds();
    // Device thread: delete what was queued. True when surfaces or textures
    // went away (framebuffers built over them must be rebuilt).
    bool Drain();

    std::atomic<bool> m_alive{false};
    std::thread::id m_thread;
    bool m_srgbDecode = false;
    bool m_s3tc = false;

private:
    std::atomic<int> m_refs{1};
    std::atomic<uint64_t> m_nextId{0};
    std::mutex m_lock;
    std::vector<GLuint> m_deadTextures;
    std::vector<GLuint> m_deadBuffers;
    std::vector<GLuint> m_deadRenderbuffers;
    std::vector<GLsync> m_deadSyncs;
    std::vector<GLuint> m_deadShaders;
    std::vector<uint64_t> m_deadShaderIds;
};

class Texture;

class Surface final : public IDirect3DSurface9 {
public:
    enum Kind { kRenderbuffer, kTextureLevel, kSystem };
    Surface(Context* context, Kind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~Surface() override;

    // Device thread: the GL renderbuffer (created on first use).
    GLuint Renderbuffer();
    // Attaches this surface to the framebuffer bound to target.
    void Attach(GLenum target, GLenum attachment);
    bool IsAttachable() const { return m_kind != kSystem; }
    void Resize(UINT width, UINT height);

    Kind m_kind;
    UINT m_width, m_height;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    const FormatInfo* m_info;
    uint64_t m_id;
    GLuint m_renderbuffer = 0;
    // Texture level surfaces: owned by the texture; their references count on it.
    Texture* m_parent = nullptr;
    UINT m_level = 0;
    // System-memory surfaces.
    std::vector<uint8_t> m_data;
    UINT m_pitch = 0;
    bool m_locked = false;
};

// The storage of a 2D or volume texture: its levels in system memory (a
// system-memory texture, or uploads waiting for the device thread) and the
// GL texture of a default-pool one.
//
// A system-memory texture keeps, per level, the region written since the
// last UpdateTexture (the whole texture when new; locks without
// D3DLOCK_NO_DIRTY_UPDATE or D3DLOCK_READONLY and AddDirtyRect add to it).
// UpdateTexture copies only those regions into the default-pool texture,
// which holds them until its device thread uploads them. A new
// system-memory texture reads as zero; texels no lock has reached yet are
// known zero and not copied one by one.
class TextureStore {
public:
    TextureStore(Context* context, GLenum target, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool);
    ~TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    // A box of one level's texels: left and top on whole blocks, right and
    // bottom on whole blocks or the level's edge; empty without extent.
    struct Region {
        UINT left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
        bool Empty() const { return right <= left || bottom <= top || back <= front; }
    };

    // Level or region storage. Zeroed blocks of a megabyte and more are
    // mapped fresh from the system, whose pages read as zero until written,
    // so no clearing pass touches them. Allocation failure throws
    // std::bad_alloc, as the containers do.
    class Bytes {
    public:
        Bytes() = default;
        Bytes(size_t size, bool zeroed);
        ~Bytes() { Free(); }
        Bytes(Bytes&& other) noexcept;
        Bytes& operator=(Bytes&& other) noexcept;
        Bytes(const Bytes&) = delete;
        Bytes& operator=(const Bytes&) = delete;
        uint8_t* get() const { return m_data; }

    private:
        void Free();
        uint8_t* m_data = nullptr;
        size_t m_mapped = 0;  // bytes mapped; 0 for heap storage
    };

    // Device thread: the GL texture, created and filled with pending data.
    // The texture bound to the active unit stays bound.
    GLuint Name();

    UINT LevelWidth(UINT level) const;
    UINT LevelHeight(UINT level) const;
    UINT LevelDepth(UINT level) const;
    // Bytes of one slice of a level, and of the whole level.
    UINT SliceBytes(UINT level) const;
    UINT LevelSize(UINT level) const;
    // The format GL stores: compressed formats are decoded where GL cannot
    // hold them (volumes, contexts without S3TC).
    bool StoresCompressed() const;

    Region WholeLevel(UINT level) const;
    // A box of texels of a level (right, bottom, back exclusive) rounded out
    // to whole blocks and cut to the level.
    Region BlockRegion(UINT level, UINT left, UINT top, UINT front, UINT right, UINT bottom, UINT back) const;
    // Bytes of a region's blocks packed: rows of its width, slices after
    // each other.
    size_t RegionBytes(const Region& region) const;
    // With m_lock held: a lock of a system-memory texture's level (flags as
    // LockRect's) widens what it may have written and, unless read-only or
    // D3DLOCK_NO_DIRTY_UPDATE, its dirty region.
    void AddLocked(UINT level, const Region& region, DWORD flags);
    // With m_lock held: widens a level's dirty region to take in region.
    void AddDirty(UINT level, const Region& region);
    // With both locks held: a default-pool texture takes the dirty region of
    // a level of a system-memory texture of its size and format into its
    // pending upload.
    void TakeDirty(const TextureStore& source, UINT level);

    Context* m_store;  // not counted: the owning resource holds the reference
    GLenum m_target;   // GL_TEXTURE_2D or GL_TEXTURE_3D
    UINT m_width, m_height, m_depth, m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    const FormatInfo* m_info;
    uint64_t m_id;
    GLuint m_texture = 0;
    bool m_srgb = false;  // stored in an sRGB format (read decoded when the sampler asks)

    std::mutex m_lock;
    // A system-memory texture: each level whole. A default-pool one: the
    // blocks of m_levelHeld[level], packed, while the level is pending.
    std::vector<Bytes> m_levelData;
    std::vector<Region> m_levelDirty;
    std::vector<Region> m_levelWritten;  // system memory: what locks have reached; zero outside
    std::vector<Region> m_levelHeld;
    std::vector<bool> m_levelPending;
    bool m_pending = false;
    std::vector<bool> m_levelLocked;

private:
    void Create();
    void Upload();
};

// The storage behind any texture the device handed out (null for null).
TextureStore* StoreOf(IDirect3DBaseTexture9* texture);

class Texture final : public IDirect3DTexture9, public TextureStore {
public:
    Texture(Context* context, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    std::vector<Surface*> m_surfaces;  // level surfaces, made on request
};

class VolumeTexture final : public IDirect3DVolumeTexture9, public TextureStore {
public:
    VolumeTexture(Context* context, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool);
};

class Buffer {
public:
    void Init(UINT length) { m_data.assign(length, 0); }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    // Device thread: binds to target, creating and uploading as needed.
    void Bind(Context* context, GLenum target);
    void Free(Context* context);

    std::vector<uint8_t> m_data;
    GLuint m_buffer = 0;
    std::mutex m_lock;
    bool m_locked = false;
    UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
    bool m_created = false;
};

class VertexBuffer final : public IDirect3DVertexBuffer9 {
public:
    VertexBuffer(Context* context, UINT length, DWORD usage);
    ~VertexBuffer() override;
    Buffer m_buffer;
    DWORD m_usage;
};

class IndexBuffer final : public IDirect3DIndexBuffer9 {
public:
    IndexBuffer(Context* context, UINT length, DWORD usage, D3DFORMAT format);
    ~IndexBuffer() override;
    Buffer m_buffer;
    DWORD m_usage;
    D3DFORMAT m_format;
};

class VertexDeclaration final : public IDirect3DVertexDeclaration9 {
public:
    VertexDeclaration(Context* context, const D3DVERTEXELEMENT9* elements, UINT count);
    std::vector<D3DVERTEXELEMENT9> m_elements;  // without the end marker
    bool m_hasColor = false;
    bool m_hasTexcoord0 = false;
};

class Query final : public IDirect3DQuery9 {
public:
    explicit Query(Context* context) : IDirect3DQuery9(context) {}
    ~Query() override;
    GLsync m_sync = nullptr;
};

class Device;

class SwapChain final : public IDirect3DSwapChain9 {
public:
    SwapChain(Context* context, Device* device) : IDirect3DSwapChain9(context), m_device(device) {}
    ~SwapChain() override;
    Device* m_device;
    Surface* m_backBuffer = nullptr;
};

// A compiled stage (CreateVertexShader / CreatePixelShader).
class Shader {
public:
    GLuint m_shader = 0;
    uint64_t m_id = 0;
    std::vector<ShaderConstant> m_constants;
};

class VertexShader final : public IDirect3DVertexShader9 {
public:
    explicit VertexShader(Context* context) : IDirect3DVertexShader9(context) { m_stage.m_id = context->NewId(); }
    ~VertexShader() override { m_context->DeleteShader(m_stage.m_shader, m_stage.m_id); }
    Shader m_stage;
};

class PixelShader final : public IDirect3DPixelShader9 {
public:
    explicit PixelShader(Context* context) : IDirect3DPixelShader9(context) { m_stage.m_id = context->NewId(); }
    ~PixelShader() override { m_context->DeleteShader(m_stage.m_shader, m_stage.m_id); }
    Shader m_stage;
};

// A linked program and the uniform layout every program follows.
struct Program {
    GLuint program = 0;
    GLint posFix = -1;
    GLint bools = -1;
    GLint useTexture0 = -1;
    GLint alphaTest = -1;
};
bool BuildBuiltInProgram(Program* program);
void DestroyProgram(Program* program);
// Device thread: compiles a shader body behind the stage's prelude (0 and
// the compiler's log printed on failure).
GLuint CompileShaderBody(ShaderStage stage, const char* body, size_t size);
// Links two compiled stages; false (log printed) when they do not link.
bool LinkProgram(GLuint vertexShader, GLuint pixelShader, Program* program);

static const UINT kVertexConstantCount = 392;
static const UINT kPixelConstantCount = 224;
static const UINT kBoolConstantCount = 16;
static const UINT kPixelSamplers = 16;
static const UINT kVertexSamplers = 4;
static const UINT kSamplerSlots = kPixelSamplers + kVertexSamplers;
static const UINT kStreams = 8;
static const UINT kRenderTargets = 4;

class Device final : public IDirect3DDevice9Ex {
public:
    Device(Context* context, SDL_Window* window, void* glContext, const D3DPRESENT_PARAMETERS& parameters,
           bool extended);
    ~Device() override;
    bool Init();

    // Sets the defaults of a new or reset device.
    void ResetState();
    bool CreateBackBuffer();
    // Device thread: makes the GL state match the device state for a draw.
    bool ApplyForDraw();
    bool BindTargets();
    void ApplyRenderStates();
    void ApplySamplers(const Program& program);
    bool ApplyVertexInput(UINT instanceCount, bool* instanced);
    GLuint FramebufferFor(Surface* const* colours, Surface* depth);
    void FlushFramebuffers();
    // Device thread with the device's context current.
    bool Enter();
    static int SlotOfSampler(DWORD sampler);
    HRESULT DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed, INT baseVertex, UINT startIndex,
                       UINT startVertex);

    Context* m_context;
    SDL_Window* m_window;
    void* m_glContext;
    D3DPRESENT_PARAMETERS m_parameters;
    bool m_extended;
    SwapChain* m_swapChain = nullptr;
    Surface* m_autoDepth = nullptr;

    DWORD m_renderStates[D3D9_RENDERSTATE_COUNT];
    DWORD m_samplerStates[kSamplerSlots][D3D9_SAMPLERSTATE_COUNT];
    IDirect3DBaseTexture9* m_textures[kSamplerSlots];
    Surface* m_renderTargets[kRenderTargets];
    Surface* m_depthStencil = nullptr;
    VertexDeclaration* m_declaration = nullptr;
    struct Stream {
        VertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        UINT frequency = 1;
    } m_streams[kStreams];
    IndexBuffer* m_indices = nullptr;
    float m_vertexConstants[kVertexConstantCount * 4];
    float m_pixelConstants[kPixelConstantCount * 4];
    GLint m_boolConstants[kBoolConstantCount];
    bool m_vertexConstantsDirty = true;
    bool m_pixelConstantsDirty = true;
    D3DVIEWPORT9 m_viewport;
    bool m_inScene = false;

    // GL objects.
    Program m_builtIn;
    VertexShader* m_vertexShader = nullptr;
    PixelShader* m_pixelShader = nullptr;
    // Linked pairs by (vertex shader id, pixel shader id); a pair that does
    // not link keeps an empty program so it is not tried again.
    std::map<std::pair<uint64_t, uint64_t>, Program> m_programs;
    // The program a draw uses: the built-in one without shaders, null when
    // only one stage is set or the pair does not link.
    const Program* CurrentProgram();
    void ForgetDeadShaders();
    GLuint m_vao = 0;
    GLuint m_constantBuffers[2] = {0, 0};
    GLuint m_samplers[kSamplerSlots];
    GLuint m_blitFramebuffers[2] = {0, 0};
    std::map<std::array<uint64_t, kRenderTargets + 1>, GLuint> m_framebuffers;
    GLuint m_boundTextures[kSamplerSlots];
    GLenum m_boundTargets[kSamplerSlots];
};

// Stream-source frequency settings keep their count in the low 30 bits.
const UINT kStreamFrequencyMask = 0x3FFFFFFFu;

// The GL vertex attribute format of a declaration element type; false for a
// type the device does not draw.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};
bool ElementFormat(BYTE type, AttributeFormat* out);

// Replaces a held object, keeping the reference counts right.
template <typename T>
void Assign(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Hands a held object out with a reference of the caller's own.
template <typename Out, typename Held>
HRESULT HandOut(Out** out, Held* held)
{
    *out = held;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

}  // namespace d3d9
