/*
 * Wraps one libvpx VP8 decoding context. Init allocates and initialises it, replacing any earlier
 * one. Decode feeds one compressed frame, and GetPlanes then exposes pointers into the image
 * libvpx decoded. Destroy, also run by the destructor, tears the context down and frees it. Every
 * call other than Init returns false until a context is live.
 */
#include "framework/qmVp8Decoder.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

bool qmVp8Decoder::Init()
{
    // Re-initialising first releases a live context, so a second Init does not leak the first one.
    Destroy();
    m_context = static_cast<vpx_codec_ctx*>(QM_ALLOC(s_miscHeap, sizeof(vpx_codec_ctx_t)));
    if (!m_context)
        return false;
    vpx_codec_dec_cfg_t config = {};
    config.threads = 6;
    config.w = 1280;
    config.h = 720;
    const vpx_codec_err_t result = vpx_codec_dec_init(m_context, vpx_codec_vp8_dx(), &config, 0);
    QM_ASSERT_MSG(result == VPX_CODEC_OK, "vpx_codec_dec_init failed, error code %u [0x%08X]",
                  static_cast<u32>(result), static_cast<u32>(result));
    if (result != VPX_CODEC_OK) {
        // Initialisation failed, so only the memory is freed; vpx_codec_destroy is not called.
        QM_FREE(m_context);
        m_context = nullptr;
        return false;
    }
    return true;
}

void qmVp8Decoder::Destroy()
{
    if (!m_context)
        return;
    vpx_codec_destroy(m_context);
    QM_FREE(m_context);
    m_context = nullptr;
}

bool qmVp8Decoder::Decode(const u8* bytes, u32 size)
{
    if (!m_context)
        return false;
    const vpx_codec_err_t result = vpx_codec_decode(m_context, bytes, size, nullptr, 0);
    QM_ASSERT_MSG(result == VPX_CODEC_OK, "vpx_codec_decode failed, error code %u [0x%08X]",
                  static_cast<u32>(result), static_cast<u32>(result));
    return result == VPX_CODEC_OK;
}

bool qmVp8Decoder::GetPlanes(Planes& planes)
{
    if (!m_context)
        return false;
    // A fresh iterator fetches the first frame from the last decode.
    vpx_codec_iter_t iter = nullptr;
    vpx_image_t* image = vpx_codec_get_frame(m_context, &iter);
    // Frames that are missing, not I420, or have a zero display size are rejected and leave planes
    // unwritten.
    if (!image || image->fmt != VPX_IMG_FMT_I420 || image->d_w == 0 || image->d_h == 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        planes.plane[i] = image->planes[i];
        planes.stride[i] = image->stride[i];
    }
    planes.width = image->w;
    planes.height = image->h;
    planes.displayWidth = image->d_w;
    planes.displayHeight = image->d_h;
    return true;
}
