/*
 * Wraps a Direct3D 9 texture as a default-pool device texture plus a system-memory staging texture
 * made on demand: pixels are written into the locked staging texture, and Upload copies it to the
 * device texture with UpdateTexture. Init sets size and format and creates the device texture;
 * callers then fill it through Lock, InitMipLevels or InitCompressed, and Finish unlocks, uploads
 * and marks it ready. InitCompressed hands an LZ container to a decompress job that writes into
 * the still-locked staging memory and clears the decompressing state from its callback; Finish and
 * Release do nothing until then. A process-wide counter tracks pending decompressions, and one
 * spin lock serialises flag changes on every texture.
 */
#include "render/qmTexture.h"

#include <atomic>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9.h"
#include "granny/granny.h"
#include "jobs/qmDecompressJob.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "qmLZBlock.h"
#include "render/private/qmRenderThreadCheck.h"
#include "render/qmRenderDevice.h"
#include "win32/Sync.h"

// Per pixel format: the edge of one block in pixels, the bytes of one block and the Direct3D
// format; DXT1 packs 4 x 4 pixels into 8 bytes, DXT5 into 16, and the others use one pixel per
// block.
const qmTexture::Format qmTexture::s_formats[QM_PIXELFORMAT_COUNT] = {
    {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8},
    {4, 8, D3DFMT_DXT1},     {4, 16, D3DFMT_DXT5},    {1, 4, D3DFMT_X8R8G8B8}, {1, 2, D3DFMT_A8L8},
    {1, 1, D3DFMT_L8},       {1, 4, D3DFMT_R32F},
};

// Counts InitCompressed requests, across all textures, whose callback has not yet run.
std::atomic<s32> qmTexture::s_numDecompressing{0};

// What the decompress job's callback needs to finish a texture.
struct qmTexture::Completion {
    qmTexture* texture;
    // Nonzero when the locked rows are not packed tightly; the job then decompresses into its own
    // buffer and the callback copies it row by row.
    u8 repack;
    u8* bits;
    u32 pitch;
    // For a flat texture this is pitch x rowsPerSlice, so the same slice arithmetic serves both
    // texture kinds.
    u32 slicePitch;
    u32 rowSize;
    u32 rowsPerSlice;
    // Block rows over all slices: rowsPerSlice x depth.
    u32 rows;
};

namespace {
// Shared by SetFlags on every texture; 1 while a thread holds it.
std::atomic<s32> s_flagsLock{0};
// Console colour of warnings (yellow).
constexpr u32 kWarningColour = 0xFFFFFF00u;

}  // namespace

qmTexture::qmTexture()
    : m_debugName(nullptr),
      m_texture(nullptr),
      m_systemTexture(nullptr),
      m_pitch(0),
      m_width(0),
      m_height(0),
      m_pixelFormat(0),
      m_depth(1),
      m_levels(0),
      m_flags(0),
      m_ready(0),
      m_decompressing(0),
      m_srgb(0),
      m_locked(0),
      m_slicePitch(0)
{
}

qmTexture::~qmTexture()
{
    // A texture destroyed mid-decompression would have the job write into
    // freed memory; the owner must wait (the level loader does).
    QM_ASSERT(!IsDecompressing());
    if (m_systemTexture)
        m_systemTexture->Release();
    if (m_texture)
        m_texture->Release();
}

u64 qmTexture::CalcImageSize(u32 pixelFormat, u32 width, u32 height)
{
    if (pixelFormat >= QM_PIXELFORMAT_COUNT)
        return 0;
    const Format& f = s_formats[pixelFormat];
    // Counts whole blocks: a 256 x 128 DXT1 image is 64 x 32 blocks of 8 bytes, 16384 bytes; as
    // A8R8G8B8 it is 256 x 128 x 4 = 131072. An unknown format gives 0.
    return static_cast<u64>(width / f.blockSize) * (height / f.blockSize) * f.bytesPerBlock;
}

u32 qmTexture::CalcRowSize(u32 pixelFormat, u32 width)
{
    if (pixelFormat >= QM_PIXELFORMAT_COUNT)
        return 0;
    // Bytes of one block row: a 256-wide DXT5 row is 64 blocks x 16 = 1024 bytes.
    return width / s_formats[pixelFormat].blockSize * s_formats[pixelFormat].bytesPerBlock;
}

u32 qmTexture::CalcMemNeeded() const
{
    // Covers every slice of the top level only; mip levels are not counted.
    return static_cast<u32>(CalcImageSize(m_pixelFormat, m_width, m_height) * m_depth);
}

u32 qmTexture::GetNumDecompressing()
{
    return static_cast<u32>(s_numDecompressing.load(std::memory_order_acquire));
}

bool qmTexture::CheckFormat(u32 width, u32 height, u32 depth, u32 pixelFormat)
{
    // Each check asserts and then also returns false, so a build without asserts still refuses the
    // texture.
    QM_ASSERT_MSG(pixelFormat < QM_PIXELFORMAT_COUNT, "qmTexture::Init(ERROR) Unknown pixel format %u\n", pixelFormat);
    if (pixelFormat >= QM_PIXELFORMAT_COUNT)
        return false;
    QM_ASSERT_TEXT(pixelFormat != QM_ARGB_SWIZZLED, "pixelFormat != QM_ARGB_SWIZZLED",
                   "qmTexture::Init(ERROR) : Swizzled textures are not supported on PC.");
    QM_ASSERT_TEXT(pixelFormat != QM_ARGB_SRGB_SWIZZLED, "pixelFormat != QM_ARGB_SRGB_SWIZZLED",
                   "qmTexture::Init(ERROR) : Swizzled textures are not supported on PC.");
    if (pixelFormat == QM_ARGB_SWIZZLED || pixelFormat == QM_ARGB_SRGB_SWIZZLED)
        return false;
    QM_ASSERT(width % s_formats[ pixelFormat ].blockSize == 0);
    QM_ASSERT(height % s_formats[ pixelFormat ].blockSize == 0);
    if (width % s_formats[pixelFormat].blockSize || height % s_formats[pixelFormat].blockSize)
        return false;
    QM_ASSERT_MSG(width > 0 && height > 0 && width <= kMaxSize && height <= kMaxSize,
                  "qmTexture::Init(ERROR) Texture size %u x %u is outside 1..%u\n", width, height, kMaxSize);
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
        return false;
    // A flat texture passes with depth 1 at any allowed size; depth 0 fails, and any depth above 1
    // needs all three edges within kMaxVolumeSize.
    const bool volumeFits =
        depth == 1 || (depth > 1 && width <= kMaxVolumeSize && height <= kMaxVolumeSize && depth <= kMaxVolumeSize);
    QM_ASSERT_MSG(volumeFits, "qmTexture::Init(ERROR) Volume texture size %u x %u x %u is outside 1..%u\n", width,
                  height, depth, kMaxVolumeSize);
    return volumeFits;
}

// Creates a volume texture when the depth exceeds 1, else a flat one, with usage 0 in the given
// pool; the pool decides whether this is the device texture or the staging copy. On failure the
// out pointer is left null.
bool qmTexture::CreateDeviceTexture(u32 pool, u32 levels, IDirect3DBaseTexture9** texture) const
{
    *texture = nullptr;
    IDirect3DDevice9* d3d = qmRenderDevice::PeekD3DDevice();
    if (!d3d)
        return false;
    const D3DFORMAT format = static_cast<D3DFORMAT>(s_formats[m_pixelFormat].d3dFormat);
    HRESULT result;
    if (m_depth > 1) {
        IDirect3DVolumeTexture9* volume = nullptr;
        result = d3d->CreateVolumeTexture(m_width, m_height, m_depth, levels, 0, format, static_cast<D3DPOOL>(pool),
                                          &volume, nullptr);
        *texture = result == S_OK ? volume : nullptr;
    } else {
        IDirect3DTexture9* flat = nullptr;
        result = d3d->CreateTexture(m_width, m_height, levels, 0, format, static_cast<D3DPOOL>(pool), &flat, nullptr);
        *texture = result == S_OK ? flat : nullptr;
    }
    return *texture != nullptr;
}

// Locks one level of the staging texture and records its row pitch, plus the slice pitch for a
// volume texture (0 for a flat one), which the copy loops use as strides. Returns null, after the
// assert, when there is no staging texture or the lock fails.
void* qmTexture::LockSystemLevel(u32 level, const char* failure)
{
    HRESULT result = D3DERR_INVALIDCALL;
    void* bits = nullptr;
    if (m_systemTexture && m_systemTexture->GetType() == D3DRTYPE_VOLUMETEXTURE) {
        D3DLOCKED_BOX locked;
        result = static_cast<IDirect3DVolumeTexture9*>(m_systemTexture)->LockBox(level, &locked, nullptr, 0);
        if (result == S_OK) {
            bits = locked.pBits;
            m_pitch = static_cast<u32>(locked.RowPitch);
            m_slicePitch = static_cast<u32>(locked.SlicePitch);
        }
    } else if (m_systemTexture) {
        D3DLOCKED_RECT locked;
        result = static_cast<IDirect3DTexture9*>(m_systemTexture)->LockRect(level, &locked, nullptr, 0);
        if (result == S_OK) {
            bits = locked.pBits;
            m_pitch = static_cast<u32>(locked.Pitch);
            m_slicePitch = 0;
        }
    }
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "%s", failure);
    return result == S_OK ? bits : nullptr;
}

// Unlocks the same level through the interface matching the staging texture's type.
void qmTexture::UnlockSystemLevel(u32 level)
{
    HRESULT result = D3DERR_INVALIDCALL;
    if (m_systemTexture && m_systemTexture->GetType() == D3DRTYPE_VOLUMETEXTURE)
        result = static_cast<IDirect3DVolumeTexture9*>(m_systemTexture)->UnlockBox(level);
    else if (m_systemTexture)
        result = static_cast<IDirect3DTexture9*>(m_systemTexture)->UnlockRect(level);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Unlock(ERROR) Could not unlock system texture\n");
}

void qmTexture::Init(const void* pixels, u32 width, u32 height, u32 depth, u32 pixelFormat, u32 mipLevels,
                     const char* debugName)
{
    QM_ASSERT_TEXT(!IsDecompressing(), "!m_decompressing");
    // A job still writing into the staging memory would lose it to the releases below.
    if (IsDecompressing())
        return;
    QM_ASSERT_TEXT(mipLevels == 1 || pixels == nullptr, "mipLevels == 1 || pixels == NULL",
                   "Use InitMipLevels() to initialize mip mapped texture data.");
    if (!CheckFormat(width, height, depth, pixelFormat))
        return;
    const Format& format = s_formats[pixelFormat];
    // A texture initialised again gives up what it had.
    if (m_systemTexture) {
        m_systemTexture->Release();
        m_systemTexture = nullptr;
    }
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
    m_debugName = debugName;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_pixelFormat = pixelFormat;
    // Only one level is kept when more are asked for; mipLevels 0 stays 0, and InitMipLevels then
    // does nothing.
    m_levels = mipLevels > 1 ? 1 : mipLevels;
    m_srgb = 0;
    // Cleared before anything can fail, so an early return below leaves the texture not ready.
    m_ready.store(0, std::memory_order_relaxed);
    m_locked = 0;
    // Without a device the size and format are still recorded, but no texture is made.
    if (!qmRenderDevice::PeekD3DDevice())
        return;
    const bool created = CreateDeviceTexture(D3DPOOL_DEFAULT, m_levels, &m_texture);
    QM_ASSERT_TEXT(created, "result == S_OK", "qmTexture::qmTexture(ERROR) Could not create device texture\n");
    if (!created)
        return;
    // Only a single-level texture takes pixels here; mipmapped data goes through InitMipLevels.
    if (pixels && m_levels == 1) {
        u8* bits = static_cast<u8*>(Lock());
        if (!bits)
            return;
        const u32 rowBytes = CalcRowSize(pixelFormat, width);
        const u32 rows = height / format.blockSize;
        const size_t sliceBytes = static_cast<size_t>(rowBytes) * rows;
        const size_t slicePitch = depth > 1 ? m_slicePitch : static_cast<size_t>(m_pitch) * rows;
        const u8* source = static_cast<const u8*>(pixels);
        // Fast path when the driver's pitches equal the packed layout; otherwise rows are copied
        // one by one, e.g. a 100-pixel A8R8G8B8 row of 400 bytes into a 512-byte pitch.
        if (m_pitch == rowBytes && slicePitch == sliceBytes) {
            std::memcpy(bits, pixels, sliceBytes * depth);
        } else {
            for (u32 slice = 0; slice < depth; ++slice)
                for (u32 row = 0; row < rows; ++row)
                    std::memcpy(bits + slice * slicePitch + static_cast<size_t>(row) * m_pitch,
                                source + slice * sliceBytes + static_cast<size_t>(row) * rowBytes, rowBytes);
        }
        Unlock();
        Upload();
    }
    // Reached with or without pixels, so a texture set up empty is ready at once; InitCompressed
    // clears this again.
    m_ready.store(1, std::memory_order_release);
}

void qmTexture::InitMipLevels(const void* const* levels)
{
    // Needs an earlier Init that created the device texture; levels must have m_levels entries.
    if (!levels || !qmRenderDevice::PeekD3DDevice() || !m_texture || m_levels == 0)
        return;
    if (!m_systemTexture) {
        // A staging texture already made by Lock, with one level, is reused as it is.
        const bool created = CreateDeviceTexture(D3DPOOL_SYSTEMMEM, m_levels, &m_systemTexture);
        QM_ASSERT_TEXT(created, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (!created)
            return;
    }
    const u32 block = s_formats[m_pixelFormat].blockSize;
    for (u32 level = 0; level < m_levels; ++level) {
        // Each level halves every edge, holding width and height at one block and depth at 1: a 64
        // x 64 DXT1 texture at level 5 is 2 x 2, raised to 4 x 4.
        u32 w = m_width >> level, h = m_height >> level, d = m_depth >> level;
        w = w < block ? block : w;
        h = h < block ? block : h;
        d = d < 1 ? 1 : d;
        u8* bits = static_cast<u8*>(LockSystemLevel(level, "qmTexture::Lock(ERROR) Could not lock system texture\n"));
        if (!bits)
            return;
        const u32 rowBytes = CalcRowSize(m_pixelFormat, w);
        const u32 rows = h / block;
        const size_t slicePitch = m_depth > 1 ? m_slicePitch : static_cast<size_t>(m_pitch) * rows;
        const u8* source = static_cast<const u8*>(levels[level]);
        // A null entry leaves that level as it was but still locks and unlocks it; source slices
        // are packed back to back without padding.
        if (source)
            for (u32 slice = 0; slice < d; ++slice)
                for (u32 row = 0; row < rows; ++row)
                    std::memcpy(bits + slice * slicePitch + static_cast<size_t>(row) * m_pitch,
                                source + (static_cast<size_t>(slice) * rows + row) * rowBytes, rowBytes);
        UnlockSystemLevel(level);
    }
    Upload();
}

bool qmTexture::InitCompressed(const void* container, u32 size, u32 width, u32 height, u32 depth, u32 pixelFormat,
                               u32 mipLevels, const char* debugName)
{
    // Init releases any earlier textures and, with no pixels, marks the texture ready; the next
    // line undoes that until Finish.
    Init(nullptr, width, height, depth, pixelFormat, mipLevels, debugName);
    m_ready.store(0, std::memory_order_relaxed);
    if (!m_texture)
        return false;
    const u64 imageSize = CalcImageSize(m_pixelFormat, m_width, m_height) * m_depth;
    qmLZContainer lz;
    // A null container is treated as a truncated one, so it fails the check below.
    qmLZResult opened = container ? lz.Open(container, size) : QMLZ_ERROR_TRUNCATED;
    QM_ASSERT_MSG(opened == QMLZ_OK && lz.GetDecompressedSize() == imageSize,
                  "qmTexture::InitCompressed(ERROR) '%s': the image data is damaged or not %llu bytes\n",
                  debugName ? debugName : "", static_cast<unsigned long long>(imageSize));
    // The container must unpack to exactly the top level's bytes for every slice; a damaged or
    // mismatched one fails before anything is locked.
    if (opened != QMLZ_OK || lz.GetDecompressedSize() != imageSize)
        return false;

    // The staging texture stays locked after this method returns; the job writes into it, and
    // Finish unlocks and uploads once decompression is over.
    u8* bits = static_cast<u8*>(Lock());
    if (!bits)
        return false;
    // Freed by OnDecompressed, or below if queueing fails.
    Completion* completion = static_cast<Completion*>(QM_ALLOC(g_engineHeap, sizeof(Completion)));
    if (!completion)
        return false;
    completion->texture = this;
    completion->bits = bits;
    completion->pitch = m_pitch;
    completion->rowSize = CalcRowSize(m_pixelFormat, m_width);
    completion->rowsPerSlice = m_height / s_formats[m_pixelFormat].blockSize;
    completion->rows = completion->rowsPerSlice * m_depth;
    completion->slicePitch = m_depth > 1 ? m_slicePitch : m_pitch * completion->rowsPerSlice;
    // Example: a 100-pixel A8R8G8B8 texture has 400-byte rows, so a 512-byte pitch sets repack.
    completion->repack =
        m_pitch != completion->rowSize || completion->slicePitch != completion->rowSize * completion->rowsPerSlice;

    // Raised before queueing so the callback, which may run on another thread at once, finds both
    // counters already up; undone below if the job is refused.
    m_decompressing.store(1, std::memory_order_release);
    s_numDecompressing.fetch_add(1, std::memory_order_acq_rel);
    qmDecompressRequest request;
    // With a null destination the job supplies its own buffer, which OnDecompressed copies from
    // and frees.
    request.dst = completion->repack ? nullptr : bits;
    request.dstSize = completion->repack ? 0 : imageSize;
    request.src = container;
    request.srcSize = size;
    request.userData = completion;
    request.numContainers = 1;
    if (!qmDecompressJob::QueueRequest(request, &qmTexture::OnDecompressed, s_miscHeap)) {
        QM_FREE(completion);
        m_decompressing.store(0, std::memory_order_release);
        s_numDecompressing.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

// Runs when the job is done. When repacking, packed source row r goes to slice r / rowsPerSlice,
// row r % rowsPerSlice: with 32 rows per slice, row 70 lands at 2 x slicePitch + 6 x pitch. Rows
// are copied only when the job succeeded and produced at least rows x rowSize bytes.
void qmTexture::OnDecompressed(qmDecompressInfo* info)
{
    Completion* completion = static_cast<Completion*>(info->userData);
    if (!completion)
        return;
    if (completion->repack) {
        const u8* buffer = static_cast<const u8*>(info->firstDst);
        const u64 needed = static_cast<u64>(completion->rowSize) * completion->rows;
        if (buffer && info->result == QMLZ_OK && info->decompressedSize >= needed)
            for (u32 row = 0; row < completion->rows; ++row)
                std::memcpy(completion->bits +
                                static_cast<size_t>(row / completion->rowsPerSlice) * completion->slicePitch +
                                static_cast<size_t>(row % completion->rowsPerSlice) * completion->pitch,
                            buffer + static_cast<size_t>(row) * completion->rowSize, completion->rowSize);
        if (info->firstDst)
            QM_FREE(info->firstDst);
    }
    // The texture pointer is read before the completion is freed; the flag is cleared last, with
    // release order, so a thread that reads it as 0 also sees the pixel writes.
    qmTexture* texture = completion->texture;
    QM_FREE(completion);
    texture->m_decompressing.store(0, std::memory_order_release);
    s_numDecompressing.fetch_sub(1, std::memory_order_acq_rel);
}

void* qmTexture::Lock()
{
    // The staging texture is made lazily with a single level; m_width 0 means Init has set no
    // size.
    if (!m_systemTexture) {
        if (!qmRenderDevice::PeekD3DDevice() || m_width == 0)
            return nullptr;
        const bool created = CreateDeviceTexture(D3DPOOL_SYSTEMMEM, 1, &m_systemTexture);
        QM_ASSERT_TEXT(created, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (!created)
            return nullptr;
    }
    void* bits = LockSystemLevel(0, "qmTexture::Lock(ERROR) Could not lock system texture\n");
    if (bits)
        m_locked = 1;
    return bits;
}

// Locks a block-aligned rectangle of level 0 of a flat texture: on DXT1, x = 6 is refused because
// 6 is not a multiple of 4. Every check also returns null in builds without asserts, and the
// 64-bit sums keep x + width from wrapping.
void* qmTexture::Lock(u32 x, u32 y, u32 width, u32 height)
{
    if (m_pixelFormat >= QM_PIXELFORMAT_COUNT)
        return nullptr;
    const u32 block = s_formats[m_pixelFormat].blockSize;
    QM_ASSERT(x % s_formats[ m_pixelFormat ].blockSize == 0);
    QM_ASSERT(y % s_formats[ m_pixelFormat ].blockSize == 0);
    QM_ASSERT(width % s_formats[ m_pixelFormat ].blockSize == 0);
    QM_ASSERT(height % s_formats[ m_pixelFormat ].blockSize == 0);
    QM_ASSERT_TEXT(m_depth == 1, "m_depth == 1", "3D Textures not supported");
    QM_ASSERT_MSG(static_cast<u64>(x) + width <= m_width && static_cast<u64>(y) + height <= m_height,
                  "qmTexture::Lock(ERROR) Rectangle outside the texture\n");
    if (x % block || y % block || width % block || height % block || m_depth != 1 ||
        static_cast<u64>(x) + width > m_width || static_cast<u64>(y) + height > m_height)
        return nullptr;
    if (!m_systemTexture) {
        if (!qmRenderDevice::PeekD3DDevice() || m_width == 0)
            return nullptr;
        const bool created = CreateDeviceTexture(D3DPOOL_SYSTEMMEM, 1, &m_systemTexture);
        QM_ASSERT_TEXT(created, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (!created)
            return nullptr;
    }
    RECT rect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                 static_cast<LONG>(y + height)};
    D3DLOCKED_RECT locked;
    HRESULT result = static_cast<IDirect3DTexture9*>(m_systemTexture)->LockRect(0, &locked, &rect, 0);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not lock system texture\n");
    if (result != S_OK)
        return nullptr;
    m_locked = 1;
    // Only the row pitch is updated; the slice pitch keeps its last value.
    m_pitch = static_cast<u32>(locked.Pitch);
    return locked.pBits;
}

void qmTexture::Unlock()
{
    // Does nothing when not locked, so a second call has no effect.
    if (!m_systemTexture || !m_locked)
        return;
    UnlockSystemLevel(0);
    m_locked = 0;
}

void qmTexture::Upload()
{
    IDirect3DDevice9* d3d = qmRenderDevice::PeekD3DDevice();
    if (!d3d || !m_systemTexture || !m_texture)
        return;
    // UpdateTexture copies the system-memory texture into the default-pool one.
    HRESULT result = d3d->UpdateTexture(m_systemTexture, m_texture);
    QM_ASSERT(result == D3D_OK);
}

void qmTexture::Finish()
{
    // Returns at once while decompression runs, so a loader can call Finish each frame until it
    // takes effect; once ready, further calls do nothing.
    if (IsReady() || IsDecompressing())
        return;
    Unlock();
    Upload();
    m_ready.store(1, std::memory_order_release);
}

void qmTexture::Release()
{
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsRenderOrReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId() || "
                   "qmSystem::GetCurrentThreadId() == qmRenderManager::GetThreadId()",
                   "qmTexture::Release(ERROR) Textures are released on the render thread\n");
    // A texture never created on the device has nothing to release.
    if (!m_texture)
        return;
    QM_ASSERT_TEXT(!IsDecompressing(), "!m_decompressing");
    if (IsDecompressing())
        return;  // the job still writes into the system texture
    QM_ASSERT(IsReady());
    // The staging copy is unlocked first if still locked, then released; m_locked is cleared so a
    // later Init starts unlocked.
    if (m_systemTexture) {
        if (m_locked)
            UnlockSystemLevel(0);
        m_systemTexture->Release();
        m_systemTexture = nullptr;
        m_locked = 0;
    }
    m_texture->Release();
    m_texture = nullptr;
}

// Release for callbacks that carry the texture as a void pointer; a null pointer is ignored.
void qmTexture::ReleaseCallback(void* texture)
{
    if (texture)
        static_cast<qmTexture*>(texture)->Release();
}

void qmTexture::SetFlags(u32 bits, bool set)
{
    s32 expected = 0;
    // On failure compare_exchange_strong writes the value it saw into expected, so it is reset to
    // 0 before the retry; SwitchToThread yields while another thread holds the lock.
    while (!s_flagsLock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        expected = 0;
        SwitchToThread();
    }
    u32 flags = m_flags.load(std::memory_order_relaxed);
    // Example: flags 0x1 with bits 0x4 set gives 0x5; clearing 0x4 again gives 0x1.
    flags = set ? (flags | bits) : (flags & ~bits);
    m_flags.store(flags, std::memory_order_release);
    s_flagsLock.store(0, std::memory_order_release);
}

bool qmTexture::ParseTexFile(const void* data, u64 size, qmTexFileInfo& info, const char* name)
{
    const char* shown = name ? name : "";
    // The header holds the pixel format, width and height as little-endian 32-bit words at offsets
    // 0, 4 and 8; the LZ container starts at kTexHeaderSize.
    if (!data || size < kTexHeaderSize) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' is shorter than its %u-byte header\n", shown,
                             kTexHeaderSize);
        return false;
    }
    const u8* bytes = static_cast<const u8*>(data);
    info.pixelFormat = qmReadU32(bytes);
    info.width = qmReadU32(bytes + 4);
    info.height = qmReadU32(bytes + 8);
    info.container = bytes + kTexHeaderSize;
    // Held at 0xFFFFFFFF so a container of 4 GiB or more does not wrap the 32-bit size.
    info.containerSize = size - kTexHeaderSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(size - kTexHeaderSize);
    const u32 f = info.pixelFormat;
    if (f >= QM_PIXELFORMAT_COUNT || f == QM_ARGB_SWIZZLED || f == QM_ARGB_SRGB_SWIZZLED) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' has the unusable pixel format %u\n", shown, f);
        return false;
    }
    const u32 block = s_formats[f].blockSize;
    // The same size rules as CheckFormat for a flat texture; no depth is read from the file.
    if (info.width == 0 || info.height == 0 || info.width > kMaxSize || info.height > kMaxSize ||
        info.width % block || info.height % block) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' has the unusable size %u x %u\n", shown, info.width,
                             info.height);
        return false;
    }
    qmLZContainer lz;
    qmLZResult result = lz.Open(info.container, info.containerSize);
    if (result != QMLZ_OK) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s': %s\n", shown, qmLZResultText(result));
        return false;
    }
    // The container must unpack to exactly one flat image, e.g. 16384 bytes for a 256 x 128 DXT1
    // texture.
    if (lz.GetDecompressedSize() != CalcImageSize(f, info.width, info.height)) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' holds %u image bytes, its size needs %llu\n", shown,
                             lz.GetDecompressedSize(),
                             static_cast<unsigned long long>(CalcImageSize(f, info.width, info.height)));
        return false;
    }
    return true;
}

void qmTexture::InitFromGranny(const granny_texture* grannyTexture, const char* debugName)
{
    QM_ASSERT(grannyTexture);
    if (!grannyTexture)
        return;
    // Without a debug name the texture's source file name is used, or an empty string.
    if (!debugName)
        debugName = grannyTexture->SourceFileName ? grannyTexture->SourceFileName : "";
    QM_ASSERT_TEXT(grannyTexture->TextureType == GrannyColorMapTextureType,
                   "grannyTexture->TextureType == GrannyColorMapTextureType");
    QM_ASSERT_TEXT(grannyTexture->ImageCount == 1, "grannyTexture->ImageCount == 1");
    // Only the first image is used; the asserts above only report other counts.
    if (grannyTexture->TextureType != GrannyColorMapTextureType || grannyTexture->ImageCount < 1 ||
        !grannyTexture->Images || grannyTexture->Width <= 0 || grannyTexture->Height <= 0)
        return;
    const u32 width = static_cast<u32>(grannyTexture->Width);
    const u32 height = static_cast<u32>(grannyTexture->Height);
    const granny_texture_image& image = grannyTexture->Images[0];

    const bool s3tc = grannyTexture->Encoding == GrannyS3TCTextureEncoding &&
                      (grannyTexture->SubFormat == GrannyS3TCSubFormatDXT1 ||
                       grannyTexture->SubFormat == GrannyS3TCSubFormatDXT5);
    if (s3tc) {
        const u32 format = grannyTexture->SubFormat == GrannyS3TCSubFormatDXT1 ? QM_DXT1 : QM_DXT5;
        QM_ASSERT_TEXT(image.MIPLevels && image.MIPLevelCount > 0, "image");
        if (!image.MIPLevels || image.MIPLevelCount <= 0)
            return;
        // Init keeps a single level even when the image has more, so only level 0 is copied below.
        Init(nullptr, width, height, 1, format, static_cast<u32>(image.MIPLevelCount), debugName);
        if (!m_texture || m_levels == 0)
            return;
        // Every level that is filled must hold its whole image.
        const void* levels[1] = {image.MIPLevels[0].PixelBytes};
        const u64 needed = CalcImageSize(format, width, height);
        // A negative byte count is rejected before the comparison, which is unsigned.
        const bool complete = levels[0] && image.MIPLevels[0].PixelByteCount >= 0 &&
                              static_cast<u64>(image.MIPLevels[0].PixelByteCount) >= needed;
        QM_ASSERT_MSG(complete, "qmTexture::InitFromGranny(ERROR) '%s': the image data is missing or short\n",
                      debugName);
        if (complete)
            InitMipLevels(levels);
        return;
    }

    // Worth seeing at once: the console opens (and reaches the debug output).
    qmConsole::PrintColor(kWarningColour, "Loading granny texture as raw RGBA! '%s'\n", debugName);
    qmConsole::Open();
    // Any other encoding is converted into the ARGB format, or XRGB when GrannyTextureHasAlpha
    // says there is no alpha.
    Init(nullptr, width, height, 1, GrannyTextureHasAlpha(grannyTexture) ? QM_ARGB : QM_XRGB, 1, debugName);
    if (!m_texture)
        return;
    void* bits = Lock();
    if (!bits)
        return;
    // The staging pitch is passed as the stride, so padded rows are filled correctly; BGRA byte
    // order matches the A8R8G8B8 layout in memory.
    const bool copied = GrannyCopyTextureImage(grannyTexture, 0, 0, GrannyBGRA8888PixelFormat, grannyTexture->Width,
                                               grannyTexture->Height, static_cast<granny_int32>(m_pitch), bits);
    QM_ASSERT_MSG(copied, "qmTexture::InitFromGranny(ERROR) '%s': the image could not be copied\n", debugName);
    Unlock();
    Upload();
}
