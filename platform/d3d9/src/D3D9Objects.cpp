// Reference counting, formats, windows and the resources of the device.
//
// Resources keep their contents in CPU memory: locks write there from any
// thread, and the GL object is made or filled on the device thread the next
// time it is used. GL objects released off that thread are queued on the
// context and deleted by its next Drain.
//
// Sections:
//   reference counting         AddRef and Release, resources holding the context
//   formats                    the format table, row and level sizes
//   context                    deferred GL deletions and Drain
//   windows and entry points   HWND wrapping and resolving, entry-point switches,
//                              attribute locations
//   surfaces                   render buffers, off-screen surfaces, LockRect
//   textures                   TextureStore (creation, dirty regions, upload), 2D and
//                              volume textures
//   buffers                    vertex and index buffers, declarations, queries,
//                              the swap chain
#include <SDL2/SDL.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "D3D9DxtDecode.h"
#include "D3D9Internal.h"

// ---------------------------------------------------------------- reference counting

ULONG IUnknownD3D9::AddRef()
{
    // fetch_add returns the count before the increment, so adding one gives the new count: a count
    // of 1 becomes 2, and 2 is returned.
    return m_refs.fetch_add(1) + 1;
}

// The count left after the decrement is saved in a local before any delete. Returning it reads
// nothing from the freed object. Only the call that takes the count from 1 to 0 deletes the
// object.
ULONG IUnknownD3D9::Release()
{
    ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Each resource holds a reference on its context, so the context and its queues of deferred GL
// deletions outlive every resource that may queue into them. A null context takes no reference,
// and the destructor then gives none back.
IDirect3DResource9::IDirect3DResource9(d3d9::Context* context) : m_context(context)
{
    if (m_context)
        m_context->AddRef();
}

// Gives back the reference taken by the constructor. Derived destructors have already run by now,
// so anything they queued on the context is in place before this reference goes.
IDirect3DResource9::~IDirect3DResource9()
{
    if (m_context)
        m_context->Release();
}

namespace d3d9 {

// ---------------------------------------------------------------- formats

namespace {
// Only wraps four values in braces as a swizzle initialiser. It is undefined right after the table
// so the name does not leak.
#define SWZ(r, g, b, a) {r, g, b, a}
const GLint kSwizzleRGBA[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
// Each row gives the D3D format, the GL internal format, an sRGB internal format (0 where there is
// none), the pixel format and type for uploads (0 for compressed rows), the block edge in texels,
// and the bytes per block. The eighth column is the compressed flag. The next two are set only on
// the depth rows: both on D24S8, the first only on D16. GL_BGRA with unsigned bytes reads memory
// as B, G, R, A, which is the little-endian byte order of A8R8G8B8.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 1, 4, false, false, false,
     SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 1, 4, false, false, false,
     SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ONE)},
    {D3DFMT_L8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, 1, 1, false, false, false, SWZ(GL_RED, GL_RED, GL_RED, GL_ONE)},
    {D3DFMT_A8L8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, 1, 2, false, false, false,
     SWZ(GL_RED, GL_RED, GL_RED, GL_GREEN)},
    {D3DFMT_R32F, GL_R32F, 0, GL_RED, GL_FLOAT, 1, 4, false, false, false, SWZ(GL_RED, GL_ONE, GL_ONE, GL_ONE)},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, 1, 8, false, false, false,
     SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, 4, 8, true, false,
     false, SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, 4, 16, true, false,
     false, SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 1, 4, false, true, true,
     SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, 2, false, true, false,
     SWZ(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA)},
};
#undef SWZ
}  // namespace

// A linear search of the static table. The pointer stays valid for the whole run, and formats not
// in the table give nullptr.
const FormatInfo* FindFormat(D3DFORMAT format)
{
    (void)kSwizzleRGBA;
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// Rounds the width up to whole blocks. DXT1 at width 10 gives (10+3)/4 = 3 blocks × 8 = 24 bytes.
// A8R8G8B8 at width 10 has one-texel blocks, which gives 40 bytes.
UINT RowBytes(const FormatInfo& info, UINT width)
{
    return (width + info.blockSize - 1) / info.blockSize * info.bytesPerBlock;
}

// The number of block rows: DXT at height 10 gives 3. Uncompressed formats have one-texel blocks,
// so the result is the height itself.
UINT LevelRows(const FormatInfo& info, UINT height)
{
    return (height + info.blockSize - 1) / info.blockSize;
}

// The packed size of a level with no padding between rows. DXT5 at 8×8 gives 2 blocks × 16 bytes ×
// 2 rows = 64 bytes.
UINT LevelBytes(const FormatInfo& info, UINT width, UINT height)
{
    return RowBytes(info, width) * LevelRows(info, height);
}

// ---------------------------------------------------------------- context

void Context::Release()
{
    // fetch_sub returns the previous count, so a result of 1 means this call dropped the last
    // reference.
    if (m_refs.fetch_sub(1) == 1)
        delete this;
}

// Names are queued under m_lock, so a resource may go from any thread. The GL delete waits for
// Drain on the device thread. A zero name means no GL object was ever made, and nothing is queued
// for it.
void Context::DeleteTexture(GLuint name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_deadTextures.push_back(name);
}

void Context::DeleteBuffer(GLuint name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_deadBuffers.push_back(name);
}

void Context::DeleteRenderbuffer(GLuint name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_deadRenderbuffers.push_back(name);
}

void Context::DeleteSync(GLsync sync)
{
    if (!sync)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_deadSyncs.push_back(sync);
}

// The id is queued even when no GL shader was made (name zero), so TakeDeadShaderIds reports every
// shader that went, compiled or not.
void Context::DeleteShader(GLuint name, uint64_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (name)
        m_deadShaders.push_back(name);
    m_deadShaderIds.push_back(id);
}

// Swapping under the lock hands each id out once and leaves the queue empty for later deletions.
std::vector<uint64_t> Context::TakeDeadShaderIds()
{
    std::vector<uint64_t> ids;
    std::lock_guard<std::mutex> guard(m_lock);
    ids.swap(m_deadShaderIds);
    return ids;
}

// All queues are swapped out under m_lock, and the GL calls run after the lock is released. Other
// threads can therefore keep queueing while the deletions run, and GL work never holds the mutex.
bool Context::Drain()
{
    std::vector<GLuint> textures, buffers, renderbuffers;
    std::vector<GLsync> syncs;
    std::vector<GLuint> shaders;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        shaders.swap(m_deadShaders);
        textures.swap(m_deadTextures);
        buffers.swap(m_deadBuffers);
        renderbuffers.swap(m_deadRenderbuffers);
        syncs.swap(m_deadSyncs);
    }
    // Only the device thread may make GL calls.
    if (!OnThread())
        return false;
    if (!textures.empty())
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    if (!buffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    if (!renderbuffers.empty())
        glDeleteRenderbuffers(static_cast<GLsizei>(renderbuffers.size()), renderbuffers.data());
    for (GLsync sync : syncs)
        glDeleteSync(sync);
    // Programs linked with a shader keep it alive in GL until they go too.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    // True only when textures or renderbuffers were deleted. Buffers, syncs and shaders do not
    // change the result.
    return !textures.empty() || !renderbuffers.empty();
}

// ---------------------------------------------------------------- windows and entry points

namespace {
// Maps handles handed out by WrapWindow to their SDL windows. It also holds an optional resolver
// for other handles and the counter for the next handle. Every field is read and written under
// lock.
struct WindowRegistry {
    std::mutex lock;
    std::map<HWND, SDL_Window*> wrapped;
    WindowResolver resolver = nullptr;
    // The counter starts at 0x1000 and steps by 0x10. With the low bit set, the handles run
    // 0x1001, 0x1011, 0x1021 and so on.
    uintptr_t next = 0x1000;
};
// A function-local static is built on first use, and C++11 makes that first construction
// thread-safe.
WindowRegistry& Windows()
{
    static WindowRegistry registry;
    return registry;
}

// Both switches start on and are read by GetEntryPoint under lock.
struct EntryPoints {
    std::mutex lock;
    bool create9 = true;
    bool create9Ex = true;
};
EntryPoints& Entries()
{
    static EntryPoints entries;
    return entries;
}
}  // namespace

// Passing nullptr makes ResolveWindow fall back to win32::GetSDLWindow for handles it did not
// wrap.
void SetWindowResolver(WindowResolver resolver)
{
    std::lock_guard<std::mutex> guard(Windows().lock);
    Windows().resolver = resolver;
}

// Searches the values first, so wrapping the same SDL window twice returns the same handle. A null
// window gets no handle.
HWND WrapWindow(SDL_Window* window)
{
    if (!window)
        return nullptr;
    WindowRegistry& registry = Windows();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto& entry : registry.wrapped)
        if (entry.second == window)
            return entry.first;
    // Handles of this layer are small odd numbers never used as addresses.
    HWND handle = reinterpret_cast<HWND>(registry.next | 1u);
    // The counter only grows, so a handle freed by UnwrapWindow is never handed out again for
    // another window.
    registry.next += 0x10;
    registry.wrapped[handle] = window;
    return handle;
}

// Erasing by key does nothing for an unknown handle. The SDL window itself is left alone.
void UnwrapWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(Windows().lock);
    Windows().wrapped.erase(window);
}

// Wrapped handles resolve from the map. For any other handle the resolver is copied under the lock
// and called after the lock is released. std::mutex is not recursive, so this lets a resolver call
// back into WrapWindow or UnwrapWindow.
SDL_Window* ResolveWindow(HWND window)
{
    if (!window)
        return nullptr;
    WindowResolver resolver;
    {
        WindowRegistry& registry = Windows();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = registry.wrapped.find(window);
        if (found != registry.wrapped.end())
            return found->second;
        resolver = registry.resolver;
    }
    return resolver ? resolver(window) : win32::GetSDLWindow(window);
}

// Only the two creation functions can be returned, and each only while its switch is on. Any other
// name, or a switched-off one, gives nullptr.
void* GetEntryPoint(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> guard(Entries().lock);
    if (std::strcmp(name, "Direct3DCreate9") == 0 && Entries().create9)
        return reinterpret_cast<void*>(&Direct3DCreate9);
    if (std::strcmp(name, "Direct3DCreate9Ex") == 0 && Entries().create9Ex)
        return reinterpret_cast<void*>(&Direct3DCreate9Ex);
    return nullptr;
}

// Names other than the two creation functions are ignored.
void SetEntryPointAvailable(const char* name, bool available)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(Entries().lock);
    if (std::strcmp(name, "Direct3DCreate9") == 0)
        Entries().create9 = available;
    else if (std::strcmp(name, "Direct3DCreate9Ex") == 0)
        Entries().create9Ex = available;
}

// Every usage and index pair maps to a fixed GL attribute slot. Slots 0–6 go to the single-index
// usages, TEXCOORD 0–7 to slots 7–14, and COLOR 1 to slot 15, so they all fit in 16 slots.
// TEXCOORD index 3 gives 7+3 = 10. Every other pair gives -1.
int AttributeLocation(BYTE usage, BYTE usageIndex)
{
    switch (usage) {
    case D3DDECLUSAGE_POSITION: return usageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? 3 : -1;
    case D3DDECLUSAGE_COLOR: return usageIndex == 0 ? 4 : (usageIndex == 1 ? 15 : -1);
    case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? 5 : -1;
    case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? 6 : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? 7 + usageIndex : -1;
    default: return -1;
    }
}

// ---------------------------------------------------------------- surfaces

Surface::Surface(Context* context, Kind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : IDirect3DSurface9(kind == kTextureLevel ? nullptr : context),
      m_kind(kind),
      m_width(width),
      m_height(height),
      m_format(format),
      m_usage(usage),
      m_pool(pool),
      m_info(FindFormat(format)),
      m_id(context->NewId())
{
    // Only system-memory surfaces keep a CPU copy: zeroed, packed, and with a pitch equal to one
    // row of blocks. Surfaces of other kinds, or with an unknown format, hold no bytes.
    if (kind == kSystem && m_info) {
        m_pitch = RowBytes(*m_info, width);
        m_data.assign(LevelBytes(*m_info, width, height), 0);
    }
}

// Texture-level surfaces pass a null context to their base, so they queue nothing here. For the
// other kinds, a zero renderbuffer is ignored by DeleteRenderbuffer.
Surface::~Surface()
{
    if (m_context)
        m_context->DeleteRenderbuffer(m_renderbuffer);
}

// The GL storage is made on the first call, which must come from the device thread. It is sized
// from the current width and height, and the new renderbuffer is left bound to GL_RENDERBUFFER.
// Texture-level and system surfaces, and unknown formats, give 0.
GLuint Surface::Renderbuffer()
{
    if (m_kind != kRenderbuffer || !m_info)
        return 0;
    if (!m_renderbuffer) {
        glGenRenderbuffers(1, &m_renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, m_info->internalFormat, static_cast<GLsizei>(m_width),
                              static_cast<GLsizei>(m_height));
    }
    return m_renderbuffer;
}

// If the renderbuffer already exists, glRenderbufferStorage reallocates it at the new size and its
// contents become undefined. If it does not exist yet, Renderbuffer uses the new size when it
// first makes it.
void Surface::Resize(UINT width, UINT height)
{
    m_width = width;
    m_height = height;
    if (m_renderbuffer) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, m_info->internalFormat, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
    }
}

// Attaches to whatever framebuffer is bound to target. Renderbuffers are made on demand. Texture
// levels attach their parent's texture at m_level, and Name may create or upload that texture
// first. System surfaces attach nothing.
void Surface::Attach(GLenum target, GLenum attachment)
{
    if (m_kind == kRenderbuffer)
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, Renderbuffer());
    else if (m_kind == kTextureLevel && m_parent)
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, m_parent->Name(),
                               static_cast<GLint>(m_level));
}

}  // namespace d3d9

using namespace d3d9;

// A texture level has no count of its own: it forwards to its texture, so the level lives exactly
// as long as the texture, which deletes it in its destructor. The value returned is the texture's
// count.
ULONG IDirect3DSurface9::AddRef()
{
    Surface* self = static_cast<Surface*>(this);
    if (self->m_kind == Surface::kTextureLevel && self->m_parent)
        return self->m_parent->AddRef();
    return IUnknownD3D9::AddRef();
}

// The forwarded Release may delete the texture, and with it this surface, so nothing after the
// return may touch self.
ULONG IDirect3DSurface9::Release()
{
    Surface* self = static_cast<Surface*>(this);
    if (self->m_kind == Surface::kTextureLevel && self->m_parent)
        return self->m_parent->Release();
    return IUnknownD3D9::Release();
}

// Reports the values stored at creation. The type is D3DRTYPE_SURFACE for every kind, texture
// levels included.
HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    Surface* self = static_cast<Surface*>(this);
    desc->Format = self->m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = self->m_usage;
    desc->Pool = self->m_pool;
    desc->Width = self->m_width;
    desc->Height = self->m_height;
    return D3D_OK;
}

namespace {
// Gives a pointer into a packed level. The rectangle must lie inside the level and start on block
// boundaries, but its right and bottom edges may stop short of a block edge. For DXT1, 16 wide,
// the pitch is 32. A rectangle at (8,4) gives block row 1 and block column 2, so base + 32 + 2×8 =
// base + 48.
HRESULT LockMemory(uint8_t* base, UINT pitch, const FormatInfo& info, UINT width, UINT height, const RECT* rect,
                   D3DLOCKED_RECT* locked)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    UINT x = 0, y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            static_cast<UINT>(rect->right) > width || static_cast<UINT>(rect->bottom) > height ||
            rect->left % info.blockSize || rect->top % info.blockSize)
            return D3DERR_INVALIDCALL;
        x = static_cast<UINT>(rect->left);
        y = static_cast<UINT>(rect->top);
    }
    // The pitch is that of the whole level, whatever the rectangle, so callers step from one block
    // row to the next with it.
    locked->Pitch = static_cast<INT>(pitch);
    locked->pBits = base + (y / info.blockSize) * pitch + (x / info.blockSize) * info.bytesPerBlock;
    return D3D_OK;
}
}  // namespace

// Texture levels hand the lock to their parent. Otherwise only a system surface with a known
// format can be locked, and only once at a time.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    Surface* self = static_cast<Surface*>(this);
    if (self->m_kind == Surface::kTextureLevel && self->m_parent)
        return self->m_parent->LockRect(self->m_level, locked, rect, flags);
    if (self->m_kind != Surface::kSystem || !self->m_info || self->m_locked)
        return D3DERR_INVALIDCALL;
    HRESULT result =
        LockMemory(self->m_data.data(), self->m_pitch, *self->m_info, self->m_width, self->m_height, rect, locked);
    if (result == D3D_OK)
        self->m_locked = true;
    return result;
}

// Only clears the flag: locked writes went straight into m_data, so there is nothing to copy back.
HRESULT IDirect3DSurface9::UnlockRect()
{
    Surface* self = static_cast<Surface*>(this);
    if (self->m_kind == Surface::kTextureLevel && self->m_parent)
        return self->m_parent->UnlockRect(self->m_level);
    if (!self->m_locked)
        return D3DERR_INVALIDCALL;
    self->m_locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------- textures

namespace d3d9 {

namespace {
// Gives the glGetIntegerv query that reads the texture bound to target. Any target other than 3D
// maps to the 2D query.
GLenum BindingOf(GLenum target)
{
    return target == GL_TEXTURE_3D ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D;
}
}  // namespace

// Every per-level vector gets one slot per level. Only system-memory textures get level bytes
// here. Other pools start with empty buffers, which TakeDirty later fills with just the region it
// takes.
TextureStore::TextureStore(Context* context, GLenum target, UINT width, UINT height, UINT depth, UINT levels,
                           DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : m_store(context),
      m_target(target),
      m_width(width),
      m_height(height),
      m_depth(depth),
      m_levels(levels),
      m_usage(usage),
      m_format(format),
      m_pool(pool),
      m_info(FindFormat(format)),
      m_id(context->NewId())
{
    m_levelData.resize(levels);
    m_levelDirty.resize(levels);
    m_levelWritten.resize(levels);
    m_levelHeld.resize(levels);
    m_levelPending.assign(levels, false);
    m_levelLocked.assign(levels, false);
    // A new system-memory texture reads as zero and is dirty throughout.
    if (pool == D3DPOOL_SYSTEMMEM)
        for (UINT level = 0; level < levels; ++level) {
            m_levelData[level] = Bytes(LevelSize(level), true);
            m_levelDirty[level] = WholeLevel(level);
        }
    // 8-bit colour textures that are read, not drawn into, keep an sRGB
    // store so a sampler can read them decoded.
    m_srgb = context->m_srgbDecode && m_info->srgbInternalFormat && !(usage & D3DUSAGE_RENDERTARGET);
}

// The GL texture goes through the context's queue, since the texture may be released off the
// device thread. A zero name queues nothing.
TextureStore::~TextureStore()
{
    if (m_store)
        m_store->DeleteTexture(m_texture);
}

// The shift halves each level, and the max stops it at one texel. Width 100 gives 12 at level 3,
// and 1 from level 7 on.
UINT TextureStore::LevelWidth(UINT level) const
{
    return std::max(1u, m_width >> level);
}

UINT TextureStore::LevelHeight(UINT level) const
{
    return std::max(1u, m_height >> level);
}

UINT TextureStore::LevelDepth(UINT level) const
{
    return std::max(1u, m_depth >> level);
}

// A volume of L8 at 8×8×4 has, at level 1, a 4×4 slice of 16 bytes. LevelSize multiplies by the
// depth of 2 for 32 bytes.
UINT TextureStore::SliceBytes(UINT level) const
{
    return LevelBytes(*m_info, LevelWidth(level), LevelHeight(level));
}

UINT TextureStore::LevelSize(UINT level) const
{
    return SliceBytes(level) * LevelDepth(level);
}

// DXT blocks stay compressed in GL only for 2D textures and only when the context's m_s3tc is set.
// Otherwise Create allocates RGBA storage and Upload decodes the blocks.
bool TextureStore::StoresCompressed() const
{
    return m_info->compressed && m_store->m_s3tc && m_target == GL_TEXTURE_2D;
}

TextureStore::Region TextureStore::WholeLevel(UINT level) const
{
    return Region{0, 0, 0, LevelWidth(level), LevelHeight(level), LevelDepth(level)};
}

// Widens a region to whole blocks so that compressed data is always copied and uploaded in full
// blocks. Right and bottom round up but stop at the level edge. For DXT1 at width 10, left 5 and
// right 7 give 4 to 8, and right 9 gives min(12, 10) = 10. The rounding runs in 64 bits, so values
// near the UINT limit do not wrap.
TextureStore::Region TextureStore::BlockRegion(UINT level, UINT left, UINT top, UINT front, UINT right, UINT bottom,
                                               UINT back) const
{
    const uint64_t block = m_info->blockSize;
    const auto roundUp = [block](UINT value, UINT edge) {
        return static_cast<UINT>(std::min<uint64_t>((value + block - 1) / block * block, edge));
    };
    Region region;
    region.left = static_cast<UINT>(left / block * block);
    region.top = static_cast<UINT>(top / block * block);
    region.front = front;
    region.right = roundUp(right, LevelWidth(level));
    region.bottom = roundUp(bottom, LevelHeight(level));
    region.back = std::min(back, LevelDepth(level));
    return region.Empty() ? Region{} : region;
}

// The packed size of a region. LevelBytes rounds edges that are not block-aligned at the level
// border up to whole blocks.
size_t TextureStore::RegionBytes(const Region& region) const
{
    if (region.Empty())
        return 0;
    return static_cast<size_t>(LevelBytes(*m_info, region.right - region.left, region.bottom - region.top)) *
           (region.back - region.front);
}

namespace {
// Zeroed buffers of 1 MiB or more come from anonymous mmap, whose pages the kernel zero-fills when
// first touched. Smaller ones come from calloc.
const size_t kMappedBytes = size_t(1) << 20;
}  // namespace

// A size of zero leaves the buffer empty. Unzeroed memory comes from malloc with unspecified
// contents. Any failure throws std::bad_alloc. A nonzero m_mapped marks mmap memory and keeps its
// length for munmap.
TextureStore::Bytes::Bytes(size_t size, bool zeroed)
{
    if (size == 0)
        return;
    if (zeroed && size >= kMappedBytes) {
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<uint8_t*>(mapped);
        m_mapped = size;
        return;
    }
    m_data = static_cast<uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
    if (!m_data)
        throw std::bad_alloc();
}

// The source is left empty, so only one owner ever frees the memory.
TextureStore::Bytes::Bytes(Bytes&& other) noexcept : m_data(other.m_data), m_mapped(other.m_mapped)
{
    other.m_data = nullptr;
    other.m_mapped = 0;
}

// Free clears this object's fields first, so after the swaps the source holds nothing. Moving a
// buffer into itself changes nothing.
TextureStore::Bytes& TextureStore::Bytes::operator=(Bytes&& other) noexcept
{
    if (this != &other) {
        Free();
        std::swap(m_data, other.m_data);
        std::swap(m_mapped, other.m_mapped);
    }
    return *this;
}

// Memory goes back the way it was taken: munmap with the mapped length, or free, which does
// nothing for nullptr.
void TextureStore::Bytes::Free()
{
    if (m_mapped)
        munmap(m_data, m_mapped);
    else
        std::free(m_data);
    m_data = nullptr;
    m_mapped = 0;
}

namespace {
// The smallest region holding both.
TextureStore::Region Union(const TextureStore::Region& a, const TextureStore::Region& b)
{
    // An empty side returns the other unchanged, so an empty default region never pulls the bounds
    // toward zero. For example, {0,0,0,4,4,1} with {8,8,0,12,12,1} gives {0,0,0,12,12,1}, which
    // includes texels in neither.
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return TextureStore::Region{std::min(a.left, b.left),   std::min(a.top, b.top),       std::min(a.front, b.front),
                                std::max(a.right, b.right), std::max(a.bottom, b.bottom), std::max(a.back, b.back)};
}

// The texels in both (empty when they do not meet).
TextureStore::Region Intersection(const TextureStore::Region& a, const TextureStore::Region& b)
{
    // {0,0,0,8,8,1} with {4,4,0,12,12,1} gives {4,4,0,8,8,1}. Regions that do not meet produce
    // inverted bounds, which collapse to the empty Region.
    TextureStore::Region both{std::max(a.left, b.left),   std::max(a.top, b.top),       std::max(a.front, b.front),
                              std::min(a.right, b.right), std::min(a.bottom, b.bottom), std::min(a.back, b.back)};
    return both.Empty() ? TextureStore::Region{} : both;
}

// Edges are inclusive on both sides, so a region contains itself.
bool Contains(const TextureStore::Region& outer, const TextureStore::Region& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.front >= outer.front &&
           inner.right <= outer.right && inner.bottom <= outer.bottom && inner.back <= outer.back;
}

// Copies the blocks of part from a buffer holding region `from` of a level
// (packed) to one holding region `to`; both regions contain part.
void CopyBlocks(const FormatInfo& info, const uint8_t* source, const TextureStore::Region& from, uint8_t* target,
                const TextureStore::Region& to, const TextureStore::Region& part)
{
    // Offsets are taken relative to each buffer's own region. Take L8 with from = a 16-wide whole
    // level, to = {4,2,0,12,10,1} (row 8), and part = {6,3,0,10,5,1}. Then in = source + 3×16 + 6
    // = +54, out = target + 1×8 + 2 = +10, and 2 rows of 4 bytes are copied with strides 16 and 8.
    if (part.Empty())
        return;
    const size_t fromRow = RowBytes(info, from.right - from.left), toRow = RowBytes(info, to.right - to.left);
    const size_t fromSlice = fromRow * LevelRows(info, from.bottom - from.top);
    const size_t toSlice = toRow * LevelRows(info, to.bottom - to.top);
    const size_t rowBytes = RowBytes(info, part.right - part.left);
    const UINT rows = LevelRows(info, part.bottom - part.top);
    const UINT block = info.blockSize;
    for (UINT z = part.front; z < part.back; ++z) {
        const uint8_t* in = source + (z - from.front) * fromSlice + (part.top - from.top) / block * fromRow +
                            (part.left - from.left) / block * info.bytesPerBlock;
        uint8_t* out = target + (z - to.front) * toSlice + (part.top - to.top) / block * toRow +
                       (part.left - to.left) / block * info.bytesPerBlock;
        // When the part spans full rows in both buffers, its rows lie back to back in each, and
        // the whole slice goes in one memcpy.
        if (rowBytes == fromRow && rowBytes == toRow) {
            std::memcpy(out, in, rowBytes * rows);
            continue;
        }
        for (UINT row = 0; row < rows; ++row)
            std::memcpy(out + row * toRow, in + row * fromRow, rowBytes);
    }
}
}  // namespace

// Read-only locks change nothing. m_levelWritten grows on every writable lock, even with
// D3DLOCK_NO_DIRTY_UPDATE, because TakeDirty uses it to know which source texels may be nonzero.
// The dirty region grows only without that flag.
void TextureStore::AddLocked(UINT level, const Region& region, DWORD flags)
{
    if (flags & D3DLOCK_READONLY)
        return;
    m_levelWritten[level] = Union(m_levelWritten[level], region);
    if (!(flags & D3DLOCK_NO_DIRTY_UPDATE))
        AddDirty(level, region);
}

void TextureStore::AddDirty(UINT level, const Region& region)
{
    m_levelDirty[level] = Union(m_levelDirty[level], region);
}

// Takes the dirty region of a level from a system-memory source, whose buffer is read as a packed
// whole level. It keeps only the region to upload, in m_levelData and m_levelHeld. There are three
// cases: the new region fits inside what is already pending; it replaces what is pending; or the
// two are merged into their bounding box.
void TextureStore::TakeDirty(const TextureStore& source, UINT level)
{
    const Region dirty = source.m_levelDirty[level];
    if (dirty.Empty())
        return;
    const uint8_t* from = source.m_levelData[level].get();
    const Region whole = source.WholeLevel(level);
    const Region written = source.m_levelWritten[level];
    // Fills a new buffer holding region with the source's texels; those no
    // lock has reached are zero already.
    const auto fresh = [&](const Region& region) {
        // Texels outside the source's written region are still zero there, so a zeroed buffer with
        // only the written overlap copied holds the same bytes. Large buffers come from mmap and
        // leave their untouched pages unfilled.
        const bool zeroed = !Contains(written, region);
        Bytes bytes(RegionBytes(region), zeroed);
        CopyBlocks(*m_info, from, whole, bytes.get(), region, zeroed ? Intersection(region, written) : region);
        return bytes;
    };
    const Region held = m_levelHeld[level];
    Bytes& data = m_levelData[level];
    // The new dirty region lies inside the pending one, so its blocks are copied into the existing
    // buffer in place.
    if (m_levelPending[level] && Contains(held, dirty)) {
        CopyBlocks(*m_info, from, whole, data.get(), held, dirty);
    } else if (!m_levelPending[level] || Contains(dirty, held)) {
        data = fresh(dirty);
        m_levelHeld[level] = dirty;
    } else {
        // Both uploads go as their bounding box: texels between them come
        // from the source, the earlier update's stay as they were taken.
        const Region merged = Union(held, dirty);
        Bytes joined = fresh(merged);
        CopyBlocks(*m_info, data.get(), held, joined.get(), merged, held);
        CopyBlocks(*m_info, from, whole, joined.get(), merged, dirty);
        data = std::move(joined);
        m_levelHeld[level] = merged;
    }
    // Both the per-level flag and the store-wide flag must be set, because Name checks only
    // m_pending and Upload then walks the levels.
    m_levelPending[level] = true;
    m_pending = true;
}

// Creates and fills the GL texture only on the device thread and only for D3DPOOL_DEFAULT. In
// every other case it returns the current name, which is 0 if none was ever made. m_pending is
// read under m_lock, the mutex Upload holds while clearing it.
GLuint TextureStore::Name()
{
    if (!m_store || !m_store->OnThread() || m_pool != D3DPOOL_DEFAULT)
        return m_texture;
    bool pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending = m_pending;
    }
    if (m_texture && !pending)
        return m_texture;
    // Creating and filling bind the texture: the unit keeps what it had, so
    // the device's record of bound textures stays true.
    GLint previous = 0;
    // The current binding is saved so the unit can be put back after Create and Upload bind this
    // texture.
    glGetIntegerv(BindingOf(m_target), &previous);
    if (!m_texture)
        Create();
    Upload();
    glBindTexture(m_target, static_cast<GLuint>(previous));
    return m_texture;
}

// Allocates every level at its full size, with the texture bound (Name restores the binding
// afterwards). MAX_LEVEL is levels - 1, so sampling never reaches levels that were not allocated.
// The swizzle lets samplers see the D3D channel layout: L8 as grey, and X8R8G8B8 with alpha one.
void TextureStore::Create()
{
    glGenTextures(1, &m_texture);
    glBindTexture(m_target, m_texture);
    glTexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_levels) - 1);
    glTexParameteriv(m_target, GL_TEXTURE_SWIZZLE_RGBA, m_info->swizzle);
    GLenum internal = m_srgb ? m_info->srgbInternalFormat : m_info->internalFormat;
    // Compressed formats that GL will not store compressed are held as RGBA8, or as sRGB RGBA8
    // when m_srgb is set.
    GLenum decoded = m_srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    for (UINT level = 0; level < m_levels; ++level) {
        GLsizei w = static_cast<GLsizei>(LevelWidth(level)), h = static_cast<GLsizei>(LevelHeight(level));
        GLsizei d = static_cast<GLsizei>(LevelDepth(level));
        GLint l = static_cast<GLint>(level);
        if (m_target == GL_TEXTURE_3D) {
            if (m_info->compressed)
                glTexImage3D(GL_TEXTURE_3D, l, static_cast<GLint>(decoded), w, h, d, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
            else
                glTexImage3D(GL_TEXTURE_3D, l, static_cast<GLint>(internal), w, h, d, 0, m_info->pixelFormat,
                             m_info->pixelType, nullptr);
        } else if (StoresCompressed()) {
            // A compressed level is given zeroed blocks of exactly its compressed size, because
            // glCompressedTexImage2D takes the byte count along with the data.
            std::vector<uint8_t> zero(SliceBytes(level), 0);
            glCompressedTexImage2D(GL_TEXTURE_2D, l, internal, w, h, 0, static_cast<GLsizei>(zero.size()),
                                   zero.data());
        } else if (m_info->compressed) {
            // Without S3TC the blocks are decoded on upload.
            glTexImage2D(GL_TEXTURE_2D, l, static_cast<GLint>(decoded), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        } else {
            glTexImage2D(GL_TEXTURE_2D, l, static_cast<GLint>(internal), w, h, 0, m_info->pixelFormat,
                         m_info->pixelType, nullptr);
        }
    }
}

// Sends each pending level's held region into the bound texture under m_lock. It then frees that
// level's CPU bytes and clears its held region, so a default-pool texture keeps no CPU copy once
// its data is in GL.
void TextureStore::Upload()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pending)
        return;
    glBindTexture(m_target, m_texture);
    GLenum internal = m_srgb ? m_info->srgbInternalFormat : m_info->internalFormat;
    for (UINT level = 0; level < m_levels; ++level) {
        if (!m_levelPending[level])
            continue;
        // Only the region UpdateTexture took goes up; the rest of the level
        // keeps what it had.
        const Region& region = m_levelHeld[level];
        // BlockRegion made x and y block-aligned. The width and height may end short of a block
        // edge only at the level border.
        const GLint x = static_cast<GLint>(region.left), y = static_cast<GLint>(region.top);
        const GLint z = static_cast<GLint>(region.front);
        const GLsizei w = static_cast<GLsizei>(region.right - region.left);
        const GLsizei h = static_cast<GLsizei>(region.bottom - region.top);
        const GLsizei d = static_cast<GLsizei>(region.back - region.front);
        const GLint l = static_cast<GLint>(level);
        const uint8_t* data = m_levelData[level].get();
        if (StoresCompressed()) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, l, x, y, w, h, internal,
                                      static_cast<GLsizei>(RegionBytes(region)), data);
        } else if (m_info->compressed) {
            // Decoded slice by slice.
            const size_t sliceBytes = LevelBytes(*m_info, static_cast<UINT>(w), static_cast<UINT>(h));
            const size_t rgbaBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
            std::vector<uint8_t> rgba(rgbaBytes * static_cast<size_t>(d));
            bool decodedAll = true;
            for (GLsizei slice = 0; decodedAll && slice < d; ++slice)
                decodedAll = DecodeDxt(m_format, data + sliceBytes * static_cast<size_t>(slice), sliceBytes,
                                       static_cast<UINT>(w), static_cast<UINT>(h),
                                       rgba.data() + rgbaBytes * static_cast<size_t>(slice));
            if (decodedAll) {
                if (m_target == GL_TEXTURE_3D)
                    glTexSubImage3D(GL_TEXTURE_3D, l, x, y, z, w, h, d, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                else
                    glTexSubImage2D(GL_TEXTURE_2D, l, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            }
        } else if (m_target == GL_TEXTURE_3D) {
            glTexSubImage3D(GL_TEXTURE_3D, l, x, y, z, w, h, d, m_info->pixelFormat, m_info->pixelType, data);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, l, x, y, w, h, m_info->pixelFormat, m_info->pixelType, data);
        }
        m_levelPending[level] = false;
        m_levelHeld[level] = Region{};
        m_levelData[level] = Bytes();
    }
    m_pending = false;
}

// TextureStore is a second base of both concrete textures. The pointer is therefore cast down to
// the concrete class first and then converted to the base. Every type other than a volume texture
// is taken as a Texture.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_VOLUMETEXTURE)
        return static_cast<VolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(texture));
    return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
}

// One empty slot per level. GetSurfaceLevel fills each slot on first request.
Texture::Texture(Context* context, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DTexture9(context), TextureStore(context, GL_TEXTURE_2D, width, height, 1, levels, usage, format, pool)
{
    m_surfaces.assign(levels, nullptr);
}

// The level surfaces are deleted directly, not released: their counts forward to this texture,
// which is already going.
Texture::~Texture()
{
    for (Surface* surface : m_surfaces)
        delete surface;
}

VolumeTexture::VolumeTexture(Context* context, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : IDirect3DVolumeTexture9(context),
      TextureStore(context, GL_TEXTURE_3D, width, height, depth, levels, usage, format, pool)
{
}

}  // namespace d3d9

DWORD IDirect3DBaseTexture9::GetLevelCount()
{
    return StoreOf(this)->m_levels;
}

// Only system-memory textures have level bytes to lock, and each level can be locked once at a
// time. LockMemory checks the rectangle, including negatives, before the casts below. The region
// added is block-aligned and one slice deep.
HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    Texture* self = static_cast<Texture*>(this);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (self->m_pool != D3DPOOL_SYSTEMMEM || level >= self->m_levels || self->m_levelLocked[level])
        return D3DERR_INVALIDCALL;
    HRESULT result = LockMemory(self->m_levelData[level].get(), RowBytes(*self->m_info, self->LevelWidth(level)),
                                *self->m_info, self->LevelWidth(level), self->LevelHeight(level), rect, locked);
    if (result != D3D_OK)
        return result;
    self->m_levelLocked[level] = true;
    self->AddLocked(level,
                    rect ? self->BlockRegion(level, static_cast<UINT>(rect->left), static_cast<UINT>(rect->top), 0,
                                             static_cast<UINT>(rect->right), static_cast<UINT>(rect->bottom), 1)
                         : self->WholeLevel(level),
                    flags);
    return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    Texture* self = static_cast<Texture*>(this);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (level >= self->m_levels || !self->m_levelLocked[level])
        return D3DERR_INVALIDCALL;
    self->m_levelLocked[level] = false;
    return D3D_OK;
}

// The rectangle is checked against level 0. Textures outside system memory accept it but record
// nothing.
HRESULT IDirect3DTexture9::AddDirtyRect(const RECT* rect)
{
    Texture* self = static_cast<Texture*>(this);
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
                 static_cast<UINT>(rect->right) > self->m_width || static_cast<UINT>(rect->bottom) > self->m_height))
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (self->m_pool != D3DPOOL_SYSTEMMEM)
        return D3D_OK;
    // The rectangle is of level 0; each smaller level takes the texels
    // covering it there.
    for (UINT level = 0; level < self->m_levels; ++level) {
        if (!rect) {
            self->AddDirty(level, self->WholeLevel(level));
            continue;
        }
        // Adding 2^level - 1 before shifting rounds right and bottom up. Take {5,5,11,11} at level
        // 2: left 5>>2 = 1 and right (11+3)>>2 = 3. Level texels 1–2 cover level-0 texels 4–11,
        // which include the rectangle.
        const UINT scale = (1u << level) - 1;
        self->AddDirty(level, self->BlockRegion(level, static_cast<UINT>(rect->left) >> level,
                                                static_cast<UINT>(rect->top) >> level, 0,
                                                (static_cast<UINT>(rect->right) + scale) >> level,
                                                (static_cast<UINT>(rect->bottom) + scale) >> level, 1));
    }
    return D3D_OK;
}

// Each level's surface is made once, under m_lock, and reused after that. The AddRef counts on
// this texture for the caller, since the surface forwards its counts here. The caller's Release on
// the surface therefore releases the texture.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    Texture* self = static_cast<Texture*>(this);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (level >= self->m_levels)
        return D3DERR_INVALIDCALL;
    if (!self->m_surfaces[level]) {
        Surface* created =
            new Surface(self->m_store, Surface::kTextureLevel, self->LevelWidth(level), self->LevelHeight(level),
                        self->m_format, self->m_usage, self->m_pool);
        created->m_parent = self;
        created->m_level = level;
        self->m_surfaces[level] = created;
    }
    self->AddRef();
    *surface = self->m_surfaces[level];
    return D3D_OK;
}

// The box fields are unsigned, so only the order and the level bounds are checked. Front needs no
// block alignment because blocks span only width and height. SlicePitch is the packed size of one
// slice of the level.
HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    VolumeTexture* self = static_cast<VolumeTexture*>(this);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (!locked || self->m_pool != D3DPOOL_SYSTEMMEM || level >= self->m_levels || self->m_levelLocked[level])
        return D3DERR_INVALIDCALL;
    const FormatInfo& info = *self->m_info;
    const UINT width = self->LevelWidth(level), height = self->LevelHeight(level), depth = self->LevelDepth(level);
    UINT x = 0, y = 0, z = 0;
    if (box) {
        if (box->Right <= box->Left || box->Bottom <= box->Top || box->Back <= box->Front || box->Right > width ||
            box->Bottom > height || box->Back > depth || box->Left % info.blockSize || box->Top % info.blockSize)
            return D3DERR_INVALIDCALL;
        x = box->Left;
        y = box->Top;
        z = box->Front;
    }
    const UINT rowPitch = RowBytes(info, width), slicePitch = self->SliceBytes(level);
    locked->RowPitch = static_cast<INT>(rowPitch);
    locked->SlicePitch = static_cast<INT>(slicePitch);
    locked->pBits = self->m_levelData[level].get() + static_cast<size_t>(z) * slicePitch +
                    (y / info.blockSize) * rowPitch + (x / info.blockSize) * info.bytesPerBlock;
    self->m_levelLocked[level] = true;
    self->AddLocked(level,
                    box ? self->BlockRegion(level, box->Left, box->Top, box->Front, box->Right, box->Bottom, box->Back)
                        : self->WholeLevel(level),
                    flags);
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level)
{
    VolumeTexture* self = static_cast<VolumeTexture*>(this);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (level >= self->m_levels || !self->m_levelLocked[level])
        return D3DERR_INVALIDCALL;
    self->m_levelLocked[level] = false;
    return D3D_OK;
}

// ---------------------------------------------------------------- buffers

namespace d3d9 {

// A size of zero means up to the end: length 100 and offset 40 give 60. Testing size > length -
// offset avoids the wrap that offset + size could cause. Writable locks widen the dirty byte
// range, which counts as empty when begin equals end.
HRESULT Buffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    UINT length = static_cast<UINT>(m_data.size());
    if (m_locked || offset > length || (size && size > length - offset))
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = length - offset;
    m_locked = true;
    if (!(flags & D3DLOCK_READONLY)) {
        if (m_dirtyBegin == m_dirtyEnd) {
            m_dirtyBegin = offset;
            m_dirtyEnd = offset + size;
        } else {
            m_dirtyBegin = std::min(m_dirtyBegin, offset);
            m_dirtyEnd = std::max(m_dirtyEnd, offset + size);
        }
    }
    *data = m_data.data() + offset;
    return D3D_OK;
}

// Writes already sit in m_data, so unlocking only clears the flag.
HRESULT Buffer::Unlock()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

// The first bind gives GL the whole CPU copy. Later binds send only the dirty span: with a range
// of 40 to 100, 60 bytes go at offset 40. m_lock keeps a concurrent Lock from moving the range
// during the upload. The buffer stays bound to target.
void Buffer::Bind(Context* context, GLenum target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_buffer)
        glGenBuffers(1, &m_buffer);
    glBindBuffer(target, m_buffer);
    if (!m_created) {
        glBufferData(target, static_cast<GLsizeiptr>(m_data.size()), m_data.data(), GL_DYNAMIC_DRAW);
        m_created = true;
        m_dirtyBegin = m_dirtyEnd = 0;
    } else if (m_dirtyEnd > m_dirtyBegin) {
        glBufferSubData(target, m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_data.data() + m_dirtyBegin);
        m_dirtyBegin = m_dirtyEnd = 0;
    }
}

// The name is queued for the context's Drain and cleared here. With no context nothing is queued.
void Buffer::Free(Context* context)
{
    if (context)
        context->DeleteBuffer(m_buffer);
    m_buffer = 0;
}

VertexBuffer::VertexBuffer(Context* context, UINT length, DWORD usage) : IDirect3DVertexBuffer9(context), m_usage(usage)
{
    m_buffer.Init(length);
}

VertexBuffer::~VertexBuffer()
{
    m_buffer.Free(m_context);
}

IndexBuffer::IndexBuffer(Context* context, UINT length, DWORD usage, D3DFORMAT format)
    : IDirect3DIndexBuffer9(context), m_usage(usage), m_format(format)
{
    m_buffer.Init(length);
}

IndexBuffer::~IndexBuffer()
{
    m_buffer.Free(m_context);
}

// count does not include the end marker, which GetDeclaration adds back. Only index 0 of COLOR and
// of TEXCOORD sets the two flags.
VertexDeclaration::VertexDeclaration(Context* context, const D3DVERTEXELEMENT9* elements, UINT count)
    : IDirect3DVertexDeclaration9(context), m_elements(elements, elements + count)
{
    for (const D3DVERTEXELEMENT9& element : m_elements) {
        if (element.Usage == D3DDECLUSAGE_COLOR && element.UsageIndex == 0)
            m_hasColor = true;
        if (element.Usage == D3DDECLUSAGE_TEXCOORD && element.UsageIndex == 0)
            m_hasTexcoord0 = true;
    }
}

// The fence is deleted through the context's queue, and a null fence is ignored there.
Query::~Query()
{
    if (m_context)
        m_context->DeleteSync(m_sync);
}

// Drops the reference the swap chain holds on its back buffer.
SwapChain::~SwapChain()
{
    if (m_backBuffer)
        m_backBuffer->Release();
}

}  // namespace d3d9

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return static_cast<VertexBuffer*>(this)->m_buffer.Lock(offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    return static_cast<VertexBuffer*>(this)->m_buffer.Unlock();
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return static_cast<IndexBuffer*>(this)->m_buffer.Lock(offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock()
{
    return static_cast<IndexBuffer*>(this)->m_buffer.Unlock();
}

// The count includes the D3DDECL_END terminator. With a null array only the count is written, so
// callers can ask for the size first and must supply room for that many.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    VertexDeclaration* self = static_cast<VertexDeclaration*>(this);
    UINT total = static_cast<UINT>(self->m_elements.size()) + 1;
    if (elements) {
        std::copy(self->m_elements.begin(), self->m_elements.end(), elements);
        elements[total - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
    }
    *count = total;
    return D3D_OK;
}

// Only D3DISSUE_END places a fence, and it replaces any earlier one, which is deleted at once
// since this runs on the device thread. Other flags do nothing.
HRESULT IDirect3DQuery9::Issue(DWORD flags)
{
    Query* self = static_cast<Query*>(this);
    if (!m_context || !m_context->OnThread())
        return D3DERR_INVALIDCALL;
    if (flags & D3DISSUE_END) {
        if (self->m_sync)
            glDeleteSync(self->m_sync);
        self->m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    return D3D_OK;
}

// With no fence issued the query reports done. A zero timeout makes glClientWaitSync a poll, and
// D3DGETDATA_FLUSH adds the flush bit so that the fence can signal. When done, TRUE is written if
// the buffer fits a BOOL.
HRESULT IDirect3DQuery9::GetData(void* data, DWORD size, DWORD flags)
{
    Query* self = static_cast<Query*>(this);
    if (!m_context || !m_context->OnThread())
        return D3DERR_INVALIDCALL;
    if (!self->m_sync)
        return S_OK;
    GLenum state = glClientWaitSync(self->m_sync, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    if (state == GL_TIMEOUT_EXPIRED)
        return S_FALSE;
    if (state == GL_WAIT_FAILED)
        return D3DERR_INVALIDCALL;
    if (data && size >= sizeof(BOOL))
        *static_cast<BOOL*>(data) = TRUE;
    return S_OK;
}

// Only back buffer 0 of mono type exists. The reference added belongs to the caller.
HRESULT IDirect3DSwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    SwapChain* self = static_cast<SwapChain*>(this);
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !self->m_backBuffer)
        return D3DERR_INVALIDCALL;
    self->m_backBuffer->AddRef();
    *surface = self->m_backBuffer;
    return D3D_OK;
}
