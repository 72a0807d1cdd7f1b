// The engine's texture: a device texture in the default pool plus, while it
// is being filled, a system-memory copy that is uploaded once.
#pragma once

#include "core/qmTypes.h"

class IDirect3DTexture9;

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

class qmTexture {
public:
    struct Format {
        u32 blockSize;
        u32 bytesPerBlock;
        u32 d3dFormat;
    };
    static const Format s_formats[QM_PIXELFORMAT_COUNT];

    qmTexture();
    ~qmTexture();

    // Creates a one-level 2D texture and, with pixels (rows of blocks, top
    // first), fills and uploads it; ready afterwards.
    void Init(const void* pixels, u32 width, u32 height, u32 depth, u32 pixelFormat, u32 mipLevels,
              const char* debugName);
    // The whole level 0 of the system-memory copy (created on first use).
    void* Lock();
    void Unlock();
    void Upload();
    // Unlocks, uploads and marks ready unless ready or still decompressing.
    void Finish();
    void Release();

    bool IsReady() const { return m_ready != 0; }
    // The state byte after ready and decompressing: non-zero reads as sRGB.
    bool IsSRGB() const { return m_srgb != 0; }
    void SetSRGB(bool srgb) { m_srgb = srgb ? 1 : 0; }
    IDirect3DTexture9* GetDeviceTexture() const { return m_texture; }
    u32 GetWidth() const { return m_width; }
    u32 GetHeight() const { return m_height; }

private:
    const char* m_debugName;
    IDirect3DTexture9* m_texture;
    IDirect3DTexture9* m_systemTexture;
    u32 m_pitch;
    u32 m_width;
    u32 m_height;
    u32 m_pixelFormat;
    u32 m_depth;
    u32 m_levels;
    u32 m_flags;
    u8 m_ready;
    u8 m_decompressing;
    u8 m_srgb;
};
