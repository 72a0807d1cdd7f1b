// Movie writers: VP8 frames in an IVF file (libvpx's encoder) and soundtracks
// as MP3 (libsndfile's MPEG writer), and the demo clip made with both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bvtools {

// One colour in BT.601 with video levels (luma 16..235, chroma 16..240),
// rounded to the nearest level.
void RgbToYuv601(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v);

// Paints frame `index` as width x height RGB triplets, rows top first.
typedef std::function<void(uint32_t index, uint8_t* rgb)> MoviePainter;

// Encodes frameCount frames (even width and height) at fps frames a second
// into an IVF file: rate fps, scale 1, frame i stamped i. False with the
// error when the encoder refuses.
bool EncodeIvf(uint32_t width, uint32_t height, uint32_t fps, uint32_t frameCount, const MoviePainter& paint,
               std::vector<uint8_t>& ivf, std::string& error);

// Mono samples in [-1, 1] at rate as an MP3 file.
bool EncodeMp3(const std::vector<float>& samples, int rate, std::vector<uint8_t>& mp3, std::string& error);

// The demo clip: 320 x 180 at 30 frames a second, 75 frames (2.5 s). The
// first kDemoSolidFrames frames are the solid brass colour; the rest a brass
// gradient that slides to the left and brightens. Its soundtrack: 2.5 s of a
// soft two-note chord at 44.1 kHz.
struct DemoClip {
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 180;
    static constexpr uint32_t kFps = 30;
    static constexpr uint32_t kFrames = 75;
    static constexpr uint32_t kSolidFrames = 15;
    static constexpr uint8_t kBrass[3] = {200, 150, 50};
    static constexpr int kSoundRate = 44100;
    static constexpr uint32_t kSoundFrames = 110250;
};
bool MakeDemoClip(std::vector<uint8_t>& ivf, std::vector<uint8_t>& mp3, std::string& error);

}  // namespace bvtools
