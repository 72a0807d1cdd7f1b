// WAV, Ogg Vorbis and FLAC from memory through libsndfile's virtual I/O.
#include <sndfile.h>

#include <cstdint>
#include <cstring>

#include "FmodDecode.h"

namespace FmodDecode {

namespace {

// A read-only file over bytes in memory.
struct MemoryFile {
    // Borrowed bytes, neither owned nor copied. The caller's buffer must stay valid until
    // DecodeSndfile returns, because the SndHandle closes the library file there.
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user)
{
    return static_cast<MemoryFile*>(user)->size;
}

// A target outside 0..size is refused with -1 and the position is left unchanged; the end itself
// is allowed. With size 100 and position 40, SEEK_CUR +60 lands on 100, while +61 and -41 both
// fail.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file.position;
    else if (whence == SEEK_END)
        base = file.size;
    else if (whence != SEEK_SET)
        return -1;
    // Checked before the sum is formed, so it cannot overflow.
    if (offset > file.size - base || offset < -base)
        return -1;
    file.position = base + offset;
    return file.position;
}

// Copies at most the bytes left and advances by that much, so a read at the end returns 0, which
// libsndfile takes as end of file. With size 100 at position 90, a request for 32 yields 10.
sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user)
{
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    if (count <= 0)
        return 0;
    const sf_count_t left = file.size - file.position;
    const sf_count_t n = count < left ? count : left;
    if (n > 0)
        std::memcpy(ptr, file.data + file.position, static_cast<size_t>(n));
    file.position += n;
    return n;
}

// Writes are refused with 0 bytes, since the file is opened for reading only.
sf_count_t MemoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t MemoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

// Closes the libsndfile handle on every return path of DecodeSndfile.
struct SndHandle {
    SNDFILE* file = nullptr;
    ~SndHandle()
    {
        if (file)
            sf_close(file);
    }
};

}  // namespace

Result DecodeSndfile(const unsigned char* data, size_t size, Pcm& out)
{
    // out is cleared first, so every failure leaves it empty.
    out = Pcm();
    // The upper bound keeps the size representable as sf_count_t, with headroom for the seek
    // arithmetic.
    if (!data || size == 0 || size > static_cast<size_t>(INT64_MAX / 2))
        return Result::kNotAudio;
    MemoryFile memory;
    memory.data = data;
    memory.size = static_cast<sf_count_t>(size);
    SF_VIRTUAL_IO io = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info = {};
    SndHandle handle;
    handle.file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!handle.file)
        return Result::kNotAudio;
    // Only mono or stereo at 1..384000 Hz is accepted.
    if ((info.channels != 1 && info.channels != 2) || info.samplerate <= 0 || info.samplerate > 384000)
        return Result::kNotAudio;
    if (info.frames > static_cast<sf_count_t>(kMaxFrames))
        return Result::kTooLong;
    out.rate = info.samplerate;
    out.channels = info.channels;
    // The frame count in the header may be wrong in a damaged file: read
    // until the library stops, never past kMaxFrames.
    float buffer[4096];
    // Frames per read scale with the channel count so one read always fits the 4096 floats: 4096
    // frames for mono, 2048 for stereo.
    const sf_count_t framesPerRead = static_cast<sf_count_t>(sizeof(buffer) / sizeof(float)) / info.channels;
    for (;;) {
        const sf_count_t got = sf_readf_float(handle.file, buffer, framesPerRead);
        if (got <= 0)
            break;
        // Checked before appending, so a file over kMaxFrames is dropped whole rather than
        // truncated.
        if (out.FrameCount() + static_cast<size_t>(got) > kMaxFrames)
            return out = Pcm(), Result::kTooLong;
        for (sf_count_t f = 0; f < got; ++f) {
            const float left = buffer[f * info.channels];
            // Mono is duplicated to both sides, so out.stereo is always interleaved left, right.
            const float right = info.channels == 2 ? buffer[f * 2 + 1] : left;
            out.stereo.push_back(left);
            out.stereo.push_back(right);
        }
    }
    if (out.FrameCount() == 0)
        return out = Pcm(), Result::kNotAudio;
    return Result::kOk;
}

Result DecodeAny(const unsigned char* data, size_t size, Pcm& out)
{
    // Only these three magic tags go to libsndfile. Anything else, including null or data under
    // four bytes, goes to DecodeMpeg.
    if (data && size >= 4 &&
        (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "OggS", 4) == 0 || std::memcmp(data, "fLaC", 4) == 0))
        return DecodeSndfile(data, size, out);
    return DecodeMpeg(data, size, out);
}

}  // namespace FmodDecode
