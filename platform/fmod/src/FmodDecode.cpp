/*
 * Decodes MPEG audio held in memory into whole interleaved stereo float PCM through libmpg123. The
 * library is set up once per process, while each call builds its own decoder handle, which a scope
 * guard closes and deletes on every return. The whole buffer is fed at once, then read until the
 * decoder needs more data, finishes or fails.
 */
#include "FmodDecode.h"

#include <mpg123.h>

#include <mutex>

namespace FmodDecode {

namespace {

void InitLibraryOnce()
{
    // call_once runs mpg123_init a single time even when several threads decode at once.
    static std::once_flag s_once;
    std::call_once(s_once, [] { mpg123_init(); });
}

struct Handle {
    mpg123_handle* h = nullptr;
    // Runs on each early return, so no path leaves the decoder open.
    ~Handle()
    {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

}  // namespace

Result DecodeMpeg(const unsigned char* data, size_t size, Pcm& out)
{
    out = Pcm();
    if (!data || size == 0)
        return Result::kNotAudio;
    InitLibraryOnce();
    Handle mh;
    int error = MPG123_OK;
    mh.h = mpg123_new(nullptr, &error);
    if (!mh.h)
        return Result::kNotAudio;
    mpg123_param(mh.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Float output at whatever rate and channel count the stream has.
    mpg123_format_none(mh.h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Only 32-bit float is enabled, for every rate and for mono or stereo, so the decoder must
    // output floats whatever the stream is.
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(mh.h) != MPG123_OK || mpg123_feed(mh.h, data, size) != MPG123_OK)
        return Result::kNotAudio;

    float buffer[4608];
    for (;;) {
        size_t done = 0;
        const int ret = mpg123_read(mh.h, buffer, sizeof(buffer), &done);
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mh.h, &rate, &channels, &encoding);
            // A later format with a different rate or channel count rejects the whole stream, not
            // just its tail.
            if ((out.rate != 0 && (out.rate != rate || out.channels != channels)) || (channels != 1 && channels != 2) ||
                encoding != MPG123_ENC_FLOAT_32 || rate <= 0)
                return out = Pcm(), Result::kNotAudio;
            out.rate = static_cast<int>(rate);
            out.channels = channels;
        }
        if (done > 0 && out.channels > 0) {
            // done counts bytes: 4096 bytes of stereo are 1024 floats, so 512 frames.
            const size_t samples = done / sizeof(float);
            const size_t frames = samples / static_cast<size_t>(out.channels);
            // Checked before appending, so out never holds more than kMaxFrames frames.
            if (out.FrameCount() + frames > kMaxFrames)
                return out = Pcm(), Result::kTooLong;
            for (size_t f = 0; f < frames; ++f) {
                const float left = buffer[f * out.channels];
                const float right = out.channels == 2 ? buffer[f * 2 + 1] : left;
                out.stereo.push_back(left);
                out.stereo.push_back(right);
            }
        }
        if (ret == MPG123_OK || ret == MPG123_NEW_FORMAT)
            continue;
        // MPG123_NEED_MORE (all of it was fed), MPG123_DONE or damage: the
        // sound ends here.
        break;
    }
    if (out.FrameCount() == 0 || out.rate == 0)
        return out = Pcm(), Result::kNotAudio;
    return Result::kOk;
}

}  // namespace FmodDecode
