// qmVp8Decoder: a libvpx VP8 decoder context and the image it decoded last.
// The context lives in the Miscellaneous heap; up to six decoder threads of
// libvpx's own.
#pragma once

#include "base/qmTypes.h"

struct vpx_codec_ctx;
struct vpx_image;

class qmVp8Decoder {
public:
    // The three 8-bit planes of a decoded image (U and V of half width and
    // height, rounded up), rows `stride` bytes apart.
    struct Planes {
        const u8* plane[3];
        s32 stride[3];
        u32 width;          // of the Y plane as decoded (the buffer)
        u32 height;
        u32 displayWidth;   // of the picture shown
        u32 displayHeight;
    };

    qmVp8Decoder() = default;
    ~qmVp8Decoder() { Destroy(); }
    qmVp8Decoder(const qmVp8Decoder&) = delete;
    qmVp8Decoder& operator=(const qmVp8Decoder&) = delete;

    // Allocates and initialises the context (vpx_codec_dec_init); a failure
    // is reported as "vpx_codec_dec_init failed, error code %u [0x%08X]".
    bool Init();
    void Destroy();
    bool IsLive() const { return m_context != nullptr; }

    // Decodes one frame; a failure is reported as "vpx_codec_decode failed,
    // error code %u [0x%08X]".
    bool Decode(const u8* bytes, u32 size);
    // The frame the last Decode gave (vpx_codec_get_frame); false when it gave
    // none or it is not 8-bit 4:2:0.
    bool GetPlanes(Planes& planes);

private:
    vpx_codec_ctx* m_context = nullptr;
};
