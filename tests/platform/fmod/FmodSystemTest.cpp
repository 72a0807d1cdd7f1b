// The sound system: MP3 sounds from memory, channels and their handles, and
// the mixer, deterministically without a device (NOSOUND_NRT) and on SDL's
// dummy audio driver. The test MP3s come from the movie writer's encoder.
#include <gtest/gtest.h>

#include <fmod/fmod.hpp>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "movie/MovieWriter.h"

namespace {

constexpr int kRate = 44100;

std::vector<uint8_t> SineMp3(double hz, double amplitude, size_t frames)
{
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * hz * static_cast<double>(i) / kRate));
    std::vector<uint8_t> mp3;
    std::string error;
    EXPECT_TRUE(bvtools::EncodeMp3(samples, kRate, mp3, error)) << error;
    return mp3;
}

FMOD_CREATESOUNDEXINFO InfoFor(size_t length)
{
    // Zeroes every field; only the size of the struct and the data length are set.
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = static_cast<unsigned int>(length);
    return info;
}

class FmodSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Output is set to NOSOUND_NRT before init, so there is no device, and the mix advances
        // only when update is called.
        ASSERT_EQ(FMOD::System_Create(&m_system), FMOD_OK);
        ASSERT_EQ(m_system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
        ASSERT_EQ(m_system->init(8, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override
    {
        // SetUp may have stopped before System_Create gave a system.
        if (m_system) {
            EXPECT_EQ(m_system->release(), FMOD_OK);
        }
    }
    FMOD::Sound* Create(const std::vector<uint8_t>& bytes)
    {
        // With FMOD_OPENMEMORY the name argument is the MP3 bytes themselves, and info.length says
        // how many there are.
        FMOD_CREATESOUNDEXINFO info = InfoFor(bytes.size());
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(m_system->createSound(reinterpret_cast<const char*>(bytes.data()), FMOD_OPENMEMORY, &info, &sound),
                  FMOD_OK);
        return sound;
    }
    // The next block's left channel after one update.
    std::vector<float> MixBlock()
    {
        // With the no-device output, each update mixes one block, which getWaveData then reads.
        EXPECT_EQ(m_system->update(), FMOD_OK);
        std::vector<float> wave(FMOD::System::kNrtBlockFrames);
        EXPECT_EQ(m_system->getWaveData(wave.data(), static_cast<int>(wave.size()), 0), FMOD_OK);
        return wave;
    }

    FMOD::System* m_system = nullptr;
};

TEST_F(FmodSystemTest, Mp3FromMemoryDecodesToItsLength)
{
    // A second, a quarter second and a frame count that is no whole number
    // of MP3 frames (1152 samples): the MP3 carries its exact length (the
    // encoder's delay and padding are removed on decode).
    struct Case {
        size_t frames;
        unsigned int ms;
    };
    // The milliseconds are truncated frames*1000/44100: 44100 gives 1000, 11025 gives 250, and
    // 1000 gives 22.67, reported as 22.
    for (const Case& c : {Case{44100, 1000}, Case{11025, 250}, Case{1000, 22}}) {
        const size_t frames = c.frames;
        const std::vector<uint8_t> mp3 = SineMp3(440.0, 0.5, frames);
        FMOD::Sound* sound = Create(mp3);
        ASSERT_NE(sound, nullptr);
        unsigned int pcm = 0, ms = 0;
        int rate = 0, channels = 0;
        EXPECT_EQ(sound->getLength(&pcm, FMOD_TIMEUNIT_PCM), FMOD_OK);
        EXPECT_EQ(sound->getLength(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_EQ(sound->getFormat(&rate, &channels), FMOD_OK);
        EXPECT_EQ(pcm, frames);
        EXPECT_EQ(ms, c.ms) << frames;
        EXPECT_EQ(rate, kRate);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(sound->release(), FMOD_OK);
    }
}

TEST_F(FmodSystemTest, BadSoundRequestsAreRefusedWithoutASound)
{
    // Sixteen bytes that are not MPEG audio, used as data for most cases.
    const std::vector<uint8_t> noise = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* what;
        const char* data;
        FMOD_MODE mode;
        unsigned int length;
        int cbsize;
        FMOD_RESULT expected;
    };
    const char* bytes = reinterpret_cast<const char*>(noise.data());
    // Most cases pass a cbsize of 136; the "info too small" case passes 4. Loading from a file
    // name is refused as unsupported.
    const Case cases[] = {
        {"not MPEG audio", bytes, FMOD_OPENMEMORY, static_cast<unsigned int>(noise.size()), 136, FMOD_ERR_FORMAT},
        {"zero length", bytes, FMOD_OPENMEMORY, 0, 136, FMOD_ERR_INVALID_PARAM},
        {"info too small", bytes, FMOD_OPENMEMORY, 16, 4, FMOD_ERR_INVALID_PARAM},
        {"file name", "sound.mp3", FMOD_DEFAULT, 0, 136, FMOD_ERR_UNSUPPORTED},
        {"null data", nullptr, FMOD_OPENMEMORY, 16, 136, FMOD_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        FMOD_CREATESOUNDEXINFO info = InfoFor(c.length);
        info.cbsize = c.cbsize;
        // Starts sound as a non-null pointer so the check below shows that a failing createSound
        // writes nullptr to it.
        FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(&info);
        EXPECT_EQ(m_system->createSound(c.data, c.mode, &info, &sound), c.expected) << c.what;
        EXPECT_EQ(sound, nullptr) << c.what;
    }
}

TEST_F(FmodSystemTest, PlayStopAndReleaseEndTheChannelAndItsHandle)
{
    const std::vector<uint8_t> mp3 = SineMp3(440.0, 0.5, 22050);
    FMOD::Sound* sound = Create(mp3);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    bool playing = false;
    int count = 0;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    m_system->getChannelsPlaying(&count);
    EXPECT_EQ(count, 1);

    // Three blocks at the output's own rate: the position is three blocks.
    MixBlock(), MixBlock(), MixBlock();
    unsigned int position = 0;
    EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(position, 3u * FMOD::System::kNrtBlockFrames);
    // Paused, it stays.
    EXPECT_EQ(channel->setPaused(true), FMOD_OK);
    MixBlock();
    EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(position, 3u * FMOD::System::kNrtBlockFrames);
    EXPECT_EQ(channel->setPaused(false), FMOD_OK);

    EXPECT_EQ(channel->stop(), FMOD_OK);
    // A stopped channel's handle is dead: calls on it report an invalid handle and leave playing
    // false.
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);

    // A new play reuses the slot; the old handle must not reach it.
    FMOD::Channel* second = nullptr;
    ASSERT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, false, &second), FMOD_OK);
    // The slot is reused, but the new handle differs from the old one.
    EXPECT_NE(second, channel);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(second->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    // Releasing the sound ends its channels.
    EXPECT_EQ(sound->release(), FMOD_OK);
    EXPECT_EQ(second->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    m_system->getChannelsPlaying(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(FmodSystemTest, ASoundEndsOnItsOwnAndItsChannelIsFreed)
{
    const std::vector<uint8_t> mp3 = SineMp3(440.0, 0.5, 4096);
    FMOD::Sound* sound = Create(mp3);
    ASSERT_NE(sound, nullptr);
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    // With a block of B frames, this mixes length/B + 1 blocks, one more than the whole blocks
    // that fit, so the mix passes the last sample. For example, 4096 frames with B = 1024 gives 5
    // blocks.
    const unsigned int blocks = length / FMOD::System::kNrtBlockFrames + 1;
    for (unsigned int i = 0; i < blocks; ++i)
        MixBlock();
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    // The output after the end is silence.
    for (float sample : MixBlock())
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(FmodSystemTest, TwoSoundsMixToTheSumOfEachAlone)
{
    const std::vector<uint8_t> low = SineMp3(220.0, 0.3, 22050), high = SineMp3(660.0, 0.2, 22050);
    FMOD::Sound* a = Create(low);
    FMOD::Sound* b = Create(high);
    ASSERT_TRUE(a && b);
    // Each call starts its sounds from position 0, mixes four blocks, then stops its channels, so
    // the three runs line up sample for sample and the next run starts with no channels.
    auto mixOf = [&](std::initializer_list<FMOD::Sound*> sounds) {
        std::vector<FMOD::Channel*> channels;
        for (FMOD::Sound* s : sounds) {
            FMOD::Channel* c = nullptr;
            EXPECT_EQ(m_system->playSound(FMOD_CHANNEL_FREE, s, false, &c), FMOD_OK);
            channels.push_back(c);
        }
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) {
            const std::vector<float> block = MixBlock();
            out.insert(out.end(), block.begin(), block.end());
        }
        for (FMOD::Channel* c : channels)
            c->stop();
        return out;
    };
    const std::vector<float> onlyA = mixOf({a}), onlyB = mixOf({b}), both = mixOf({a, b});
    float peak = 0.0f;
    for (size_t i = 0; i < both.size(); ++i) {
        // Mixing adds the channels: each sample of the joint mix equals the sum of the solo mixes,
        // within 1e-6.
        ASSERT_NEAR(both[i], onlyA[i] + onlyB[i], 1e-6f) << i;
        peak = std::max(peak, std::fabs(both[i]));
    }
    // Not silence: the tones are there (amplitudes 0.3 and 0.2).
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 0.6f);
}

TEST(FmodDeviceTest, TwoSoundsPlayOnTheDummyDriversMixingThread)
{
    // The tests run with SDL_AUDIODRIVER=dummy: a device whose callback
    // thread pulls the mix at the output's pace.
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // Starts at NOSOUND_NRT, so the check at the end fails if getOutput does not report the output
    // that init chose.
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_NOSOUND_NRT;
    system->getOutput(&output);
    const std::vector<uint8_t> mp3 = SineMp3(440.0, 0.4, 44100);
    // One info struct serves both sounds, since both come from the same bytes.
    FMOD_CREATESOUNDEXINFO info = InfoFor(mp3.size());
    FMOD::Sound* sounds[2] = {};
    FMOD::Channel* channels[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(mp3.data()), FMOD_OPENMEMORY, &info, &sounds[i]),
                  FMOD_OK);
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sounds[i], false, &channels[i]), FMOD_OK);
    }
    // Both positions move, whether the device's thread mixes (a device) or
    // update does (the no-device fallback).
    unsigned int positions[2] = {};
    // Up to 500 tries, 10 ms apart, about five seconds. update runs each time, so positions move
    // even when no device thread mixes.
    for (int tries = 0; tries < 500 && (positions[0] == 0 || positions[1] == 0); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        system->update();
        for (int i = 0; i < 2; ++i)
            channels[i]->getPosition(&positions[i], FMOD_TIMEUNIT_PCM);
    }
    EXPECT_GT(positions[0], 0u) << "output " << output;
    EXPECT_GT(positions[1], 0u) << "output " << output;
    // No output was set before init, and the expected result is AUTODETECT, which means the dummy
    // driver's device opened.
    EXPECT_EQ(output, FMOD_OUTPUTTYPE_AUTODETECT) << "the dummy driver should open";
    EXPECT_EQ(sounds[0]->release(), FMOD_OK);
    EXPECT_EQ(system->release(), FMOD_OK);
}

}  // namespace
