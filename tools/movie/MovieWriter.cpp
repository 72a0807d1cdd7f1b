#include "movie/MovieWriter.h"

#include <sndfile.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bvtools {

namespace {

void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t Level(double value)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

bool DrainPackets(vpx_codec_ctx_t& codec, std::vector<uint8_t>& ivf, uint32_t& frames)
{
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        const size_t at = ivf.size();
        ivf.resize(at + 12 + pkt->data.frame.sz);
        PutU32(ivf, at, static_cast<uint32_t>(pkt->data.frame.sz));
        PutU32(ivf, at + 4, static_cast<uint32_t>(pkt->data.frame.pts));
        PutU32(ivf, at + 8, static_cast<uint32_t>(static_cast<uint64_t>(pkt->data.frame.pts) >> 32));
        std::memcpy(&ivf[at + 12], pkt->data.frame.buf, pkt->data.frame.sz);
        ++frames;
    }
    return true;
}

// A growing file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<uint8_t>* bytes;
    sf_count_t position;
};

sf_count_t MemLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? MemLength(user) : 0;
    if (base + offset < 0)
        return -1;
    f->position = base + offset;
    return f->position;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = MemLength(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f->position));
    if (n > 0)
        std::memcpy(ptr, f->bytes->data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return n;
}

sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const size_t end = static_cast<size_t>(f->position + count);
    if (end > f->bytes->size())
        f->bytes->resize(end);
    std::memcpy(f->bytes->data() + f->position, ptr, static_cast<size_t>(count));
    f->position += count;
    return count;
}

sf_count_t MemTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

}  // namespace

void RgbToYuv601(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    y = Level(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
    u = Level(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
    v = Level(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

bool EncodeIvf(uint32_t width, uint32_t height, uint32_t fps, uint32_t frameCount, const MoviePainter& paint,
               std::vector<uint8_t>& ivf, std::string& error)
{
    ivf.clear();
    if (width == 0 || height == 0 || width % 2 || height % 2 || width > 4096 || height > 4096 || fps == 0) {
        error = "the size must be even and at most 4096, the rate above 0";
        return false;
    }
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
        error = "no VP8 encoder configuration";
        return false;
    }
    cfg.g_w = width;
    cfg.g_h = height;
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = static_cast<int>(fps);
    cfg.rc_target_bitrate = 600;
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.kf_max_dist = 30;
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
        error = std::string("vpx_codec_enc_init: ") + vpx_codec_error(&codec);
        return false;
    }
    vpx_image_t image;
    if (!vpx_img_alloc(&image, VPX_IMG_FMT_I420, width, height, 1)) {
        vpx_codec_destroy(&codec);
        error = "vpx_img_alloc failed";
        return false;
    }

    ivf.assign(32, 0);
    std::memcpy(ivf.data(), "DKIF", 4);
    PutU16(ivf, 4, 0);
    PutU16(ivf, 6, 32);
    std::memcpy(ivf.data() + 8, "VP80", 4);
    PutU16(ivf, 12, width);
    PutU16(ivf, 14, height);
    PutU32(ivf, 16, fps);
    PutU32(ivf, 20, 1);

    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t written = 0;
    bool ok = true;
    for (uint32_t i = 0; i < frameCount && ok; ++i) {
        paint(i, rgb.data());
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                uint8_t yy, uu, vv;
                RgbToYuv601(p[0], p[1], p[2], yy, uu, vv);
                image.planes[0][y * image.stride[0] + x] = yy;
                // Chroma from the top-left pixel of each 2 x 2 block.
                if (x % 2 == 0 && y % 2 == 0) {
                    image.planes[1][(y / 2) * image.stride[1] + x / 2] = uu;
                    image.planes[2][(y / 2) * image.stride[2] + x / 2] = vv;
                }
            }
        }
        ok = vpx_codec_encode(&codec, &image, i, 1, 0, VPX_DL_GOOD_QUALITY) == VPX_CODEC_OK &&
             DrainPackets(codec, ivf, written);
    }
    if (ok)
        ok = vpx_codec_encode(&codec, nullptr, -1, 1, 0, VPX_DL_GOOD_QUALITY) == VPX_CODEC_OK &&
             DrainPackets(codec, ivf, written);
    if (!ok)
        error = std::string("vpx_codec_encode: ") + vpx_codec_error(&codec);
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
    if (!ok) {
        ivf.clear();
        return false;
    }
    PutU32(ivf, 24, written);
    return true;
}

bool EncodeMp3(const std::vector<float>& samples, int rate, std::vector<uint8_t>& mp3, std::string& error)
{
    mp3.clear();
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (!sf_format_check(&info)) {
        error = "this libsndfile cannot write MP3";
        return false;
    }
    SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    MemoryFile file = {&mp3, 0};
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) {
        error = std::string("sf_open_virtual: ") + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_writef_float(sf, samples.data(), count) == count;
    if (!ok)
        error = std::string("sf_writef_float: ") + sf_strerror(sf);
    sf_close(sf);
    if (!ok)
        mp3.clear();
    return ok && !mp3.empty();
}

bool MakeDemoClip(std::vector<uint8_t>& ivf, std::vector<uint8_t>& mp3, std::string& error)
{
    const MoviePainter paint = [](uint32_t index, uint8_t* rgb) {
        for (uint32_t y = 0; y < DemoClip::kHeight; ++y) {
            for (uint32_t x = 0; x < DemoClip::kWidth; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * DemoClip::kWidth + x) * 3];
                if (index < DemoClip::kSolidFrames) {
                    std::memcpy(p, DemoClip::kBrass, 3);
                    continue;
                }
                // A band of light that slides left over dark brass.
                const double t = static_cast<double>(index - DemoClip::kSolidFrames) / DemoClip::kFps;
                const double phase = (static_cast<double>(x) + 96.0 * t) / DemoClip::kWidth * 6.2831853;
                const double shade = 0.55 + 0.35 * std::sin(phase) + 0.1 * (1.0 - static_cast<double>(y) / DemoClip::kHeight);
                const double lift = std::min(1.0, 0.6 + 0.2 * t);
                p[0] = Level(std::min(255.0, 230.0 * shade * lift + 20.0));
                p[1] = Level(std::min(255.0, 170.0 * shade * lift + 10.0));
                p[2] = Level(std::min(255.0, 60.0 * shade * lift));
            }
        }
    };
    if (!EncodeIvf(DemoClip::kWidth, DemoClip::kHeight, DemoClip::kFps, DemoClip::kFrames, paint, ivf, error))
        return false;
    std::vector<float> samples(DemoClip::kSoundFrames);
    for (uint32_t i = 0; i < DemoClip::kSoundFrames; ++i) {
        const double t = static_cast<double>(i) / DemoClip::kSoundRate;
        const double envelope = std::min({1.0, t / 0.2, (2.5 - t) / 0.4});
        samples[i] = static_cast<float>(0.25 * std::max(0.0, envelope) *
                                        (std::sin(6.2831853 * 220.0 * t) + 0.6 * std::sin(6.2831853 * 330.0 * t)));
    }
    return EncodeMp3(samples, DemoClip::kSoundRate, mp3, error);
}

}  // namespace bvtools
