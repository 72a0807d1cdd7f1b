#include "render/qmTexture.h"

#include <cstring>

#include "core/qmAssert.h"
#include "core/qmDecompressJob.h"
#include "core/qmHeap.h"
#include "core/qmMemory.h"
#include "core/qmSystem.h"
#include "d3d9/D3D9.h"
#include "qmLZBlock.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderThreadCheck.h"
#include "win32/Sync.h"

const qmTexture::Format qmTexture::s_formats[QM_PIXELFORMAT_COUNT] = {
    {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8}, {1, 4, D3DFMT_A8R8G8B8},
    {4, 8, D3DFMT_DXT1},     {4, 16, D3DFMT_DXT5},    {1, 4, D3DFMT_X8R8G8B8}, {1, 2, D3DFMT_A8L8},
    {1, 1, D3DFMT_L8},       {1, 4, D3DFMT_R32F},
};

s32 qmTexture::s_numDecompressing = 0;

// What the decompress job's callback needs to finish a texture.
struct qmTexture::Completion {
    qmTexture* texture;
    u8 repack;
    u8* bits;
    u32 pitch;
    u32 rowSize;
    u32 rows;
};

namespace {
s32 s_flagsLock = 0;

IDirect3DDevice9* Device()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device ? device->GetD3DDevice() : NULL;
}

u32 ReadU32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}
}  // namespace

qmTexture::qmTexture()
    : m_debugName(NULL),
      m_texture(NULL),
      m_systemTexture(NULL),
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
      m_locked(0)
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
    return static_cast<u64>(width / f.blockSize) * (height / f.blockSize) * f.bytesPerBlock;
}

u32 qmTexture::CalcRowSize(u32 pixelFormat, u32 width)
{
    if (pixelFormat >= QM_PIXELFORMAT_COUNT)
        return 0;
    return width / s_formats[pixelFormat].blockSize * s_formats[pixelFormat].bytesPerBlock;
}

u32 qmTexture::CalcMemNeeded() const
{
    return static_cast<u32>(CalcImageSize(m_pixelFormat, m_width, m_height));
}

u32 qmTexture::GetNumDecompressing()
{
    return static_cast<u32>(__atomic_load_n(&s_numDecompressing, __ATOMIC_ACQUIRE));
}

bool qmTexture::CheckFormat(u32 width, u32 height, u32 depth, u32 pixelFormat)
{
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
    QM_ASSERT_MSG(depth == 1, "qmTexture::Init(ERROR) Volume textures (depth %u) are not supported by this device\n",
                  depth);
    return depth == 1;
}

void qmTexture::Init(const void* pixels, u32 width, u32 height, u32 depth, u32 pixelFormat, u32 mipLevels,
                     const char* debugName)
{
    QM_ASSERT(!m_decompressing);
    if (IsDecompressing())
        return;
    QM_ASSERT_TEXT(mipLevels == 1 || pixels == NULL, "mipLevels == 1 || pixels == NULL",
                   "Use InitMipLevels() to initialize mip mapped texture data.");
    if (!CheckFormat(width, height, depth, pixelFormat))
        return;
    const Format& format = s_formats[pixelFormat];
    // A texture initialised again gives up what it had.
    if (m_systemTexture) {
        m_systemTexture->Release();
        m_systemTexture = NULL;
    }
    if (m_texture) {
        m_texture->Release();
        m_texture = NULL;
    }
    m_debugName = debugName;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_pixelFormat = pixelFormat;
    m_levels = mipLevels > 1 ? 1 : mipLevels;
    m_srgb = 0;
    m_ready = 0;
    m_locked = 0;
    IDirect3DDevice9* d3d = Device();
    if (!d3d)
        return;
    HRESULT result = d3d->CreateTexture(width, height, m_levels, 0, static_cast<D3DFORMAT>(format.d3dFormat),
                                        D3DPOOL_DEFAULT, &m_texture, NULL);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::qmTexture(ERROR) Could not create device texture\n");
    if (result != S_OK) {
        m_texture = NULL;
        return;
    }
    if (pixels && m_levels == 1) {
        u8* bits = static_cast<u8*>(Lock());
        if (!bits)
            return;
        const u32 rowBytes = CalcRowSize(pixelFormat, width);
        const u32 rows = height / format.blockSize;
        if (m_pitch == rowBytes) {
            std::memcpy(bits, pixels, static_cast<size_t>(rowBytes) * rows);
        } else {
            const u8* source = static_cast<const u8*>(pixels);
            for (u32 row = 0; row < rows; ++row)
                std::memcpy(bits + static_cast<size_t>(row) * m_pitch, source + static_cast<size_t>(row) * rowBytes,
                            rowBytes);
        }
        Unlock();
        Upload();
    }
    __atomic_store_n(&m_ready, 1, __ATOMIC_RELEASE);
}

void qmTexture::InitMipLevels(const void* const* levels)
{
    IDirect3DDevice9* d3d = Device();
    if (!levels || !d3d || !m_texture || m_levels == 0)
        return;
    if (!m_systemTexture) {
        HRESULT result =
            d3d->CreateTexture(m_width, m_height, m_levels, 0,
                               static_cast<D3DFORMAT>(s_formats[m_pixelFormat].d3dFormat), D3DPOOL_SYSTEMMEM,
                               &m_systemTexture, NULL);
        QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (result != S_OK) {
            m_systemTexture = NULL;
            return;
        }
    }
    const u32 block = s_formats[m_pixelFormat].blockSize;
    for (u32 level = 0; level < m_levels; ++level) {
        u32 w = m_width >> level, h = m_height >> level;
        w = w < block ? block : w;
        h = h < block ? block : h;
        D3DLOCKED_RECT locked;
        HRESULT result = m_systemTexture->LockRect(level, &locked, NULL, 0);
        QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not lock system texture\n");
        if (result != S_OK)
            return;
        const u32 rowBytes = CalcRowSize(m_pixelFormat, w);
        const u8* source = static_cast<const u8*>(levels[level]);
        if (source)
            for (u32 row = 0; row < h / block; ++row)
                std::memcpy(static_cast<u8*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                            source + static_cast<size_t>(row) * rowBytes, rowBytes);
        m_systemTexture->UnlockRect(level);
    }
    Upload();
}

bool qmTexture::InitCompressed(const void* container, u32 size, u32 width, u32 height, u32 depth, u32 pixelFormat,
                               u32 mipLevels, const char* debugName)
{
    Init(NULL, width, height, depth, pixelFormat, mipLevels, debugName);
    m_ready = 0;
    if (!m_texture)
        return false;
    const u64 imageSize = CalcImageSize(m_pixelFormat, m_width, m_height);
    qmLZContainer lz;
    qmLZResult opened = container ? lz.Open(container, size) : QMLZ_ERROR_TRUNCATED;
    QM_ASSERT_MSG(opened == QMLZ_OK && lz.GetDecompressedSize() == imageSize,
                  "qmTexture::InitCompressed(ERROR) '%s': the image data is damaged or not %llu bytes\n",
                  debugName ? debugName : "", static_cast<unsigned long long>(imageSize));
    if (opened != QMLZ_OK || lz.GetDecompressedSize() != imageSize)
        return false;

    u8* bits = static_cast<u8*>(Lock());
    if (!bits)
        return false;
    Completion* completion = static_cast<Completion*>(QM_ALLOC(g_engineHeap, sizeof(Completion)));
    if (!completion)
        return false;
    completion->texture = this;
    completion->bits = bits;
    completion->pitch = m_pitch;
    completion->rowSize = CalcRowSize(m_pixelFormat, m_width);
    completion->rows = m_height / s_formats[m_pixelFormat].blockSize;
    completion->repack = m_pitch != completion->rowSize;

    __atomic_store_n(&m_decompressing, 1, __ATOMIC_RELEASE);
    __atomic_add_fetch(&s_numDecompressing, 1, __ATOMIC_ACQ_REL);
    qmDecompressRequest request;
    request.dst = completion->repack ? NULL : bits;
    request.dstSize = completion->repack ? 0 : imageSize;
    request.src = container;
    request.srcSize = size;
    request.userData = completion;
    request.numContainers = 1;
    if (!qmDecompressJob::QueueRequest(request, &qmTexture::OnDecompressed, s_miscHeap)) {
        QM_FREE(completion);
        __atomic_store_n(&m_decompressing, 0, __ATOMIC_RELEASE);
        __atomic_sub_fetch(&s_numDecompressing, 1, __ATOMIC_ACQ_REL);
        return false;
    }
    return true;
}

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
                std::memcpy(completion->bits + static_cast<size_t>(row) * completion->pitch,
                            buffer + static_cast<size_t>(row) * completion->rowSize, completion->rowSize);
        if (info->firstDst)
            QM_FREE(info->firstDst);
    }
    qmTexture* texture = completion->texture;
    QM_FREE(completion);
    __atomic_store_n(&texture->m_decompressing, 0, __ATOMIC_RELEASE);
    __atomic_sub_fetch(&s_numDecompressing, 1, __ATOMIC_ACQ_REL);
}

void* qmTexture::Lock()
{
    IDirect3DDevice9* d3d = Device();
    if (!m_systemTexture) {
        if (!d3d || m_width == 0)
            return NULL;
        HRESULT result = d3d->CreateTexture(m_width, m_height, 1, 0,
                                            static_cast<D3DFORMAT>(s_formats[m_pixelFormat].d3dFormat),
                                            D3DPOOL_SYSTEMMEM, &m_systemTexture, NULL);
        QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (result != S_OK) {
            m_systemTexture = NULL;
            return NULL;
        }
    }
    D3DLOCKED_RECT locked;
    HRESULT result = m_systemTexture->LockRect(0, &locked, NULL, 0);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not lock system texture\n");
    if (result != S_OK)
        return NULL;
    m_locked = 1;
    m_pitch = static_cast<u32>(locked.Pitch);
    return locked.pBits;
}

void* qmTexture::Lock(u32 x, u32 y, u32 width, u32 height)
{
    if (m_pixelFormat >= QM_PIXELFORMAT_COUNT)
        return NULL;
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
        return NULL;
    if (!m_systemTexture) {
        IDirect3DDevice9* d3d = Device();
        if (!d3d || m_width == 0)
            return NULL;
        HRESULT result = d3d->CreateTexture(m_width, m_height, 1, 0,
                                            static_cast<D3DFORMAT>(s_formats[m_pixelFormat].d3dFormat),
                                            D3DPOOL_SYSTEMMEM, &m_systemTexture, NULL);
        QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not create system texture\n");
        if (result != S_OK) {
            m_systemTexture = NULL;
            return NULL;
        }
    }
    RECT rect = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                 static_cast<LONG>(y + height)};
    D3DLOCKED_RECT locked;
    HRESULT result = m_systemTexture->LockRect(0, &locked, &rect, 0);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Lock(ERROR) Could not lock system texture\n");
    if (result != S_OK)
        return NULL;
    m_locked = 1;
    m_pitch = static_cast<u32>(locked.Pitch);
    return locked.pBits;
}

void qmTexture::Unlock()
{
    if (!m_systemTexture || !m_locked)
        return;
    HRESULT result = m_systemTexture->UnlockRect(0);
    QM_ASSERT_TEXT(result == S_OK, "result == S_OK", "qmTexture::Unlock(ERROR) Could not unlock system texture\n");
    m_locked = 0;
}

void qmTexture::Upload()
{
    IDirect3DDevice9* d3d = Device();
    if (!d3d || !m_systemTexture || !m_texture)
        return;
    HRESULT result = d3d->UpdateTexture(m_systemTexture, m_texture);
    QM_ASSERT(result == D3D_OK);
}

void qmTexture::Finish()
{
    if (IsReady() || IsDecompressing())
        return;
    Unlock();
    Upload();
    __atomic_store_n(&m_ready, 1, __ATOMIC_RELEASE);
}

void qmTexture::Release()
{
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsRenderOrReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId() || "
                   "qmSystem::GetCurrentThreadId() == qmRenderManager::GetThreadId()",
                   "qmTexture::Release(ERROR) Textures are released on the render thread\n");
    if (!m_texture)
        return;
    QM_ASSERT(!m_decompressing);
    if (IsDecompressing())
        return;  // the job still writes into the system texture
    QM_ASSERT(IsReady());
    if (m_systemTexture) {
        if (m_locked)
            m_systemTexture->UnlockRect(0);
        m_systemTexture->Release();
        m_systemTexture = NULL;
        m_locked = 0;
    }
    m_texture->Release();
    m_texture = NULL;
}

void qmTexture::ReleaseCallback(void* texture)
{
    if (texture)
        static_cast<qmTexture*>(texture)->Release();
}

void qmTexture::SetFlags(u32 bits, bool set)
{
    s32 expected = 0;
    while (!__atomic_compare_exchange_n(&s_flagsLock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        expected = 0;
        SwitchToThread();
    }
    u32 flags = m_flags;
    flags = set ? (flags | bits) : (flags & ~bits);
    __atomic_store_n(&m_flags, flags, __ATOMIC_RELEASE);
    __atomic_store_n(&s_flagsLock, 0, __ATOMIC_RELEASE);
}

bool qmTexture::ParseTexFile(const void* data, u64 size, qmTexFileInfo& info, const char* name)
{
    const char* shown = name ? name : "";
    if (!data || size < kTexHeaderSize) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' is shorter than its %u-byte header\n", shown,
                             kTexHeaderSize);
        return false;
    }
    const u8* bytes = static_cast<const u8*>(data);
    info.pixelFormat = ReadU32(bytes);
    info.width = ReadU32(bytes + 4);
    info.height = ReadU32(bytes + 8);
    info.container = bytes + kTexHeaderSize;
    info.containerSize = size - kTexHeaderSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(size - kTexHeaderSize);
    const u32 f = info.pixelFormat;
    if (f >= QM_PIXELFORMAT_COUNT || f == QM_ARGB_SWIZZLED || f == QM_ARGB_SRGB_SWIZZLED) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' has the unusable pixel format %u\n", shown, f);
        return false;
    }
    const u32 block = s_formats[f].blockSize;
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
    if (lz.GetDecompressedSize() != CalcImageSize(f, info.width, info.height)) {
        qmSystem::DebugPrint("qmTexture::ParseTexFile(ERROR) '%s' holds %u image bytes, its size needs %llu\n", shown,
                             lz.GetDecompressedSize(),
                             static_cast<unsigned long long>(CalcImageSize(f, info.width, info.height)));
        return false;
    }
    return true;
}
