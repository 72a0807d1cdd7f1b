// The sound decoders of the sound system: bytes in memory to whole PCM
// (MPEG audio through libmpg123, WAV/Ogg/FLAC through libsndfile).
#pragma once

#include <cstddef>
#include <vector>

namespace FmodDecode {

struct Pcm {
    int rate = 0;
    int channels = 0;             // of the source (1 or 2)
    std::vector<float> stereo;    // interleaved left/right, mono doubled
    size_t FrameCount() const { return stereo.size() / 2; }
};

// The longest sound kept (frames): one hour at 48 kHz.
static constexpr size_t kMaxFrames = static_cast<size_t>(48000) * 3600;

enum class Result { kOk, kNotAudio, kTooLong };

// Decodes MPEG audio (layers I to III) held in memory. Anything that yields
// no sample, changes format mid-stream or has more than two channels is
// kNotAudio; damage after good frames ends the sound there.
Result DecodeMpeg(const unsigned char* data, size_t size, Pcm& out);

// Decodes a WAV, Ogg Vorbis or FLAC file held in memory (libsndfile, read
// in place). More than two channels, a rate outside 1..384000 Hz or no
// frame at all is kNotAudio; a read that stops early ends the sound there.
Result DecodeSndfile(const unsigned char* data, size_t size, Pcm& out);

// By the first bytes: "RIFF", "OggS" and "fLaC" through libsndfile,
// anything else as MPEG audio.
Result DecodeAny(const unsigned char* data, size_t size, Pcm& out);

}  // namespace FmodDecode
