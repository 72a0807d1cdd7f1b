// The engine's texture: a device texture in the default pool plus, while it
// is being filled, a system-memory copy that the CPU writes and that is then
// uploaded once.
//
// Textures are created and filled on any thread: directly (Init with
// pixels), level by level (InitMipLevels), or by the decompress job from an
// LZ container (InitCompressed, e.g. the image of a ".tex" file). A texture
// counts as ready once uploaded; the render side calls Finish on first use.
// Release runs on the render or release-list thread only (the game thread
// hands textures to qmRenderReleaseCommands::ReleaseTexture).
//
// ".tex" files (little-endian): u32 pixel format, u32 width, u32 height,
// 20 bytes not read, then the image as one LZ container: rows of blocks, top
// first, tightly packed.
#pragma once

#include <atomic>

#include "base/qmTypes.h"

class IDirect3DBaseTexture9;
struct granny_texture;

enum qmPixelFormat : u32 {
    QM_ARGB = 0,
    QM_ARGB_SRGB = 1,
    QM_ARGB_SWIZZLED = 2,
    QM_ARGB_SRGB_SWIZZLED = 3,
    QM_DXT1 = 4,
    QM_DXT5 = 5,
    QM_XRGB = 6,
    QM_A8R8 = 7,
    QM_BYTE = 8,
    QM_F32 = 9,
    QM_PIXELFORMAT_COUNT = 10,
};

// What a ".tex" file holds, once checked.
struct qmTexFileInfo {
    u32 pixelFormat;
    u32 width;
    u32 height;
    const void* container;  // the LZ container at offset 32
    u32 containerSize;      // bytes from offset 32 to the end of the file
};

class qmTexture {
public:
    struct Format {
        u32 blockSize;
        u32 bytesPerBlock;
        u32 d3dFormat;
    };
    static const Format s_formats[QM_PIXELFORMAT_COUNT];

    enum Flags : u32 {
        kFlag_NormalMap = 1,
    };
    // The largest width or height (keeps every image size inside 32 bits).
    static constexpr u32 kMaxSize = 16384;
    // The largest width, height or depth of a volume texture.
    static constexpr u32 kMaxVolumeSize = 512;
    static constexpr u32 kTexHeaderSize = 32;

    qmTexture();
    ~qmTexture();
    qmTexture(const qmTexture&) = delete;
    qmTexture& operator=(const qmTexture&) = delete;

    // Creates the device texture, a volume texture when depth > 1 (a
    // request for several levels creates one level) and, with pixels (rows
    // of blocks, top first; a volume's slices one after the other), fills
    // and uploads it. Ready afterwards. Sizes that are not whole blocks (or
    // beyond kMaxSize, kMaxVolumeSize for volumes, or a depth of 0),
    // unknown or swizzled formats and an Init while decompressing are
    // reported and create nothing.
    void Init(const void* pixels, u32 width, u32 height, u32 depth, u32 pixelFormat, u32 mipLevels,
              const char* debugName);
    // Fills every stored level from the level pointers and uploads.
    void InitMipLevels(const void* const* levels);
    // Init without pixels, then has the decompress job fill the locked
    // system texture from the container; ready after Finish once the job is
    // done. A container that is damaged, or whose size is not the image
    // size, is reported and not queued (false): the texture stays blank and
    // finishes as usual.
    bool InitCompressed(const void* container, u32 size, u32 width, u32 height, u32 depth, u32 pixelFormat,
                        u32 mipLevels, const char* debugName);

    // Creates and fills the texture from a model file's texture: DXT1 or
    // DXT5 blocks as they are (S3TC sub-formats 1 and 3), anything else
    // converted to 32-bit colour (QM_ARGB with alpha, else QM_XRGB) with a
    // warning. The debug name is kept, not copied (null: the texture's
    // source name). A texture that is not one colour image, or whose pixels
    // are missing or short, is reported and left blank.
    void InitFromGranny(const granny_texture* grannyTexture, const char* debugName = nullptr);

    // The whole level 0 of the system-memory copy (created on first use;
    // a volume's slices follow each other, GetSlicePitch bytes apart); null
    // after a report on failure.
    void* Lock();
    // A sub-rectangle of level 0, in whole blocks (2D textures only).
    void* Lock(u32 x, u32 y, u32 width, u32 height);
    void Unlock();
    void Upload();
    // Unlocks, uploads and marks ready unless ready or still decompressing.
    void Finish();
    // Render or release-list thread.
    void Release();
    static void ReleaseCallback(void* texture);

    bool IsReady() const { return m_ready.load(std::memory_order_acquire) != 0; }
    bool IsDecompressing() const { return m_decompressing.load(std::memory_order_acquire) != 0; }
    // The state byte after ready and decompressing: non-zero reads as sRGB.
    bool IsSRGB() const { return m_srgb != 0; }
    void SetSRGB(bool srgb) { m_srgb = srgb ? 1 : 0; }
    // Sets or clears bits of the flags word (under a process-wide lock).
    void SetFlags(u32 bits, bool set);
    u32 GetFlags() const { return m_flags.load(std::memory_order_acquire); }

    // A 2D texture, or a volume texture when the depth is above 1.
    IDirect3DBaseTexture9* GetDeviceTexture() const { return m_texture; }
    u32 GetWidth() const { return m_width; }
    u32 GetHeight() const { return m_height; }
    u32 GetDepth() const { return m_depth; }
    u32 GetPixelFormat() const { return m_pixelFormat; }
    u32 GetLevelCount() const { return m_levels; }
    u32 GetPitch() const { return m_pitch; }
    u32 GetSlicePitch() const { return m_slicePitch; }
    const char* GetDebugName() const { return m_debugName; }

    // Bytes of level 0 (all slices of a volume).
    u32 CalcMemNeeded() const;
    // (width / block) x (height / block) x bytes per block; 0 for an
    // unknown format.
    static u64 CalcImageSize(u32 pixelFormat, u32 width, u32 height);
    static u32 CalcRowSize(u32 pixelFormat, u32 width);

    // Textures whose decompression is under way (all threads).
    static u32 GetNumDecompressing();

    // Checks a ".tex" file of size bytes: header present, a known
    // non-swizzled format, width and height non-zero whole blocks of at most
    // kMaxSize, and an LZ container at offset 32 that lies inside the file
    // and decompresses to exactly the image size. A bad file is reported
    // ("qmTexture::ParseTexFile(ERROR) ...") and gives false.
    static bool ParseTexFile(const void* data, u64 size, qmTexFileInfo& info, const char* name);

private:
    struct Completion;
    static void OnDecompressed(struct qmDecompressInfo* info);
    bool CheckFormat(u32 width, u32 height, u32 depth, u32 pixelFormat);
    // Creates a device (D3DPOOL_DEFAULT) or system-memory texture of this
    // texture's size, format and the given level count.
    bool CreateDeviceTexture(u32 pool, u32 levels, IDirect3DBaseTexture9** texture) const;
    // Locks / unlocks a whole level of the system-memory texture.
    void* LockSystemLevel(u32 level, const char* failure);
    void UnlockSystemLevel(u32 level);

    const char* m_debugName;
    IDirect3DBaseTexture9* m_texture;
    IDirect3DBaseTexture9* m_systemTexture;
    u32 m_pitch;
    u32 m_width;
    u32 m_height;
    u32 m_pixelFormat;
    u32 m_depth;
    u32 m_levels;
    std::atomic<u32> m_flags;
    std::atomic<u8> m_ready;
    std::atomic<u8> m_decompressing;
    u8 m_srgb;
    u8 m_locked;
    u32 m_slicePitch;

    static std::atomic<s32> s_numDecompressing;
};
