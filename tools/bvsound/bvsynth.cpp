// bvsynth: writes the demo's own sound samples, synthesised, so no sound
// file is kept in the source tree.
//
//   bvsynth <folder>
//   bvsynth --sample <name> <file>     one of them (e.g. sfx/blip.wav) to <file>
//
// writes <folder>/sfx/blip.wav (a 120 ms beep), <folder>/sfx/chime.wav (a
// 0.9 s three-note chime, both 16-bit mono WAV) and <folder>/music/demoloop.ogg
// (a 16 s stereo Ogg Vorbis loop that ends where it starts). The output is
// the same on every run.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The sample rate of every file. Lengths are given in milliseconds and turned into frames with
// this rate, so changing it keeps durations the same.
constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// interleaved holds channels floats per frame. The parent folders are created first, the file is
// opened in format, Vorbis quality is set, and all frames are written at once.
bool Write(const std::filesystem::path& path, const std::vector<float>& interleaved, int channels, int format)
{
    std::error_code ec;
    // Errors here are ignored; a folder that could not be made shows up as the sf_open failure
    // below.
    std::filesystem::create_directories(path.parent_path(), ec);
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!file) {
        // With no handle, sf_strerror(nullptr) gives the error of the failed open.
        std::fprintf(stderr, "bvsynth: cannot write %s: %s\n", path.string().c_str(), sf_strerror(nullptr));
        return false;
    }
    // The quality is only set for Vorbis output and is sent before any frame is written.
    if (format & SF_FORMAT_VORBIS) {
        double quality = 0.4;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    }
    // Floats divided by channels: DemoLoop's 1411200 floats over 2 channels give 705600 frames.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    // The file is closed before the count is checked, so a short write does not leave it open.
    sf_close(file);
    if (written != frames) {
        std::fprintf(stderr, "bvsynth: short write of %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// 44100 * 120 / 1000 = 5292 frames of an 880 Hz sine at amplitude 0.5. It has a 4 ms linear attack
// and a 20 ms linear release, so it starts at exactly 0 and ends near 0.
std::vector<float> Blip()
{
    const int frames = kRate * 120 / 1000;
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.004);
        const double release = std::min(1.0, (static_cast<double>(frames - i) / kRate) / 0.02);
        out[static_cast<size_t>(i)] = static_cast<float>(0.5 * attack * release * std::sin(kTwoPi * 880.0 * t));
    }
    return out;
}

// 39690 frames. Three notes start 0.08 s apart, each with a 3 ms attack and an exp(-5u) decay.
// Three terms of at most 1 each, scaled by 0.25, keep the peak at or below 0.75, and a 50 ms
// release closes the file.
std::vector<float> Chime()
{
    const int frames = kRate * 900 / 1000;
    const double notes[3] = {1046.5, 1318.5, 1568.0};
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int n = 0; n < 3; ++n) {
            const double start = n * 0.08;
            // A note that has not started yet adds nothing, so the first 80 ms hold one note and
            // the next 80 ms hold two.
            if (t < start)
                continue;
            const double u = t - start;
            v += std::exp(-u * 5.0) * std::min(1.0, u / 0.003) * std::sin(kTwoPi * notes[n] * u);
        }
        const double release = std::min(1.0, (static_cast<double>(frames - i) / kRate) / 0.05);
        out[static_cast<size_t>(i)] = static_cast<float>(0.25 * v * release);
    }
    return out;
}

// A tune of sixteen half-second notes played twice, the second time an
// octave up, over a bass of four notes; each note fades in and out so the
// loop's end meets its start.
std::vector<float> DemoLoop()
{
    const double melody[16] = {523.25, 622.25, 698.46, 783.99, 932.33, 783.99, 698.46, 622.25,
                               523.25, 466.16, 392.00, 466.16, 523.25, 622.25, 523.25, 392.00};
    const double bass[4] = {130.81, 116.54, 103.83, 98.00};
    // 22050 frames per half-second note; 32 notes make 705600 frames, or 16 s.
    const int noteFrames = kRate / 2;
    const int frames = noteFrames * 32;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The note index wraps after 16, so the tune repeats; from the 17th note onward the pitch
        // is doubled.
        const int note = (i / noteFrames) % 16;
        const double octave = i / noteFrames >= 16 ? 2.0 : 1.0;
        const double u = static_cast<double>(i % noteFrames) / kRate;
        // A 10 ms rise, then exp(-4u) decay, then a 10 ms fall that reaches near 0 at u = 0.5, so
        // every note starts and ends silent.
        const double envelope = std::min(1.0, u / 0.01) * std::exp(-u * 4.0) * std::min(1.0, (0.5 - u) / 0.01);
        const double pitch = melody[note] * octave;
        // The lead is the note plus its second harmonic at 0.3 of its level.
        const double lead = envelope * (std::sin(kTwoPi * pitch * u) + 0.3 * std::sin(kTwoPi * 2 * pitch * u));
        // One bar is 8 notes, or 4 s. The 32 notes make bars 0 to 3, which exactly cover the four
        // bass entries.
        const int bar = i / (noteFrames * 8);
        const double b = static_cast<double>(i % (noteFrames * 8)) / kRate;
        // The bass fades in and out over 20 ms at each bar's edges, so bass notes do not click
        // against each other.
        const double bassEnvelope = std::min(1.0, b / 0.02) * std::min(1.0, (4.0 - b) / 0.02);
        const double low = bassEnvelope * std::sin(kTwoPi * bass[bar] * b);
        // The left and right channels mix lead and bass in different amounts. The peak stays under
        // 0.5 (0.22 * 1.3 + 0.2 = 0.486).
        out[static_cast<size_t>(i) * 2] = static_cast<float>(0.22 * lead + 0.2 * low);
        out[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(0.16 * lead + 0.24 * low);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // The mono effects are 16-bit PCM WAV and the stereo music is Ogg Vorbis.
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    // --sample needs an exact sample name and writes it to any path given.
    if (argc == 4 && std::string(argv[1]) == "--sample") {
        const std::string name = argv[2];
        const std::filesystem::path out(argv[3]);
        if (name == "sfx/blip.wav")
            return Write(out, Blip(), 1, wav) ? 0 : 1;
        if (name == "sfx/chime.wav")
            return Write(out, Chime(), 1, wav) ? 0 : 1;
        if (name == "music/demoloop.ogg")
            return Write(out, DemoLoop(), 2, ogg) ? 0 : 1;
        std::fprintf(stderr, "bvsynth: no sample \"%s\" (sfx/blip.wav, sfx/chime.wav, music/demoloop.ogg)\n",
                     name.c_str());
        // Exit code 2 marks usage errors; 1 marks a failed write.
        return 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bvsynth <folder> | bvsynth --sample <name> <file>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // && stops at the first failed write, so the later files are not written.
    const bool ok = Write(folder / "sfx" / "blip.wav", Blip(), 1, wav) &&
                    Write(folder / "sfx" / "chime.wav", Chime(), 1, wav) &&
                    Write(folder / "music" / "demoloop.ogg", DemoLoop(), 2, ogg);
    return ok ? 0 : 1;
}
