// The sound system over SDL2 audio: systems, sounds, channel handles and the
// mixer (see fmod/fmod.hpp).
//
// Locks: the registry lock (which systems exist) is taken before a system's
// own lock, never after it; the SDL callback takes only the system's lock.
#include "fmod/fmod.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <vector>

#include "FmodDecode.h"
#include "private/FmodMixHook.h"

// Holds the owning system, which Sound::release uses to find the lock and sound list, together
// with the decoded stereo PCM that the mixer reads.
struct FMOD::Sound::Data {
    System* owner = nullptr;
    FmodDecode::Pcm pcm;
};

namespace fmodmix {

struct Voice {
    // Set to null when the play is stopped through stop() or StopVoicesOf, so a voice never refers
    // to a released sound after either of those.
    FMOD::Sound* sound = nullptr;
    uint32_t generation = 0;  // of the play the slot holds (0: never used)
    bool active = false;
    bool paused = false;
    float volume = 1.0f;
    uint64_t position = 0;    // sound frames, 32.32 fixed point
    uint64_t step = 0;        // per output frame, 32.32 fixed point
};

}  // namespace fmodmix

using fmodmix::Voice;

namespace {

// A handle stores slot+1 in its top byte, and WithVoice rejects any value above this limit.
constexpr int kMaxSystems = 16;

// Guards g_systems. It is taken before any system's own lock, never after one.
std::mutex g_registryLock;
FMOD::System* g_systems[kMaxSystems] = {};

}  // namespace

// Holds everything shared between API calls and the mixer, and lock guards all of it. init,
// setOutput and setDSPBufferSize write it only before initialized becomes true.
struct FMOD::System::State {
    std::mutex lock;
    int slot = -1;
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
    bool initialized = false;
    SDL_AudioDeviceID device = 0;
    std::vector<Voice> voices;
    std::vector<Sound*> sounds;
    // The last kNrtBlockFrames output frames, a ring.
    float wave[System::kNrtBlockFrames][2] = {};
    // The ring slot the next output frame goes into, which is also the slot holding the oldest
    // stored frame.
    int waveNext = 0;
    // The output target when there is no device: update mixes into this buffer, and the samples
    // are then discarded.
    std::vector<float> scratch;
    // Moved forward by update only when at least one whole frame has been mixed.
    std::chrono::steady_clock::time_point lastUpdate;
    FmodMixHook::Hooks hooks;
    // The size of the block that update mixes in no-sound NRT mode. setDSPBufferSize keeps it at
    // most kNrtBlockFrames.
    int blockFrames = System::kNrtBlockFrames;
    int blockCount = 4;
    // Stored by setAdvancedSettings and returned by getAdvancedSettings. Nothing here reads these
    // values for mixing.
    FMOD_ADVANCEDSETTINGS advanced = MakeDefaultSettings();

    static FMOD_ADVANCEDSETTINGS MakeDefaultSettings()
    {
        FMOD_ADVANCEDSETTINGS a = {};
        a.cbsize = sizeof(FMOD_ADVANCEDSETTINGS);
        a.maxMPEGcodecs = a.maxADPCMcodecs = a.maxXMAcodecs = a.maxCELTcodecs = a.maxPCMcodecs = 32;
        a.HRTFMinAngle = 180.0f;
        a.HRTFMaxAngle = 360.0f;
        a.HRTFFreq = 4000.0f;
        a.defaultDecodeBufferSize = 400;
        a.eventqueuesize = 32;
        return a;
    }

    // Adds every playing voice into out (frames stereo frames, zeroed
    // first). Caller holds the lock.
    void Mix(float* out, int frames)
    {
        // The buffer is cleared first because every voice adds into it. With no voices playing,
        // the output is silence.
        std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
        for (Voice& v : voices) {
            if (!v.active || v.paused)
                continue;
            const FmodDecode::Pcm& pcm = v.sound->m_data->pcm;
            const uint64_t count = pcm.FrameCount();
            const float* src = pcm.stereo.data();
            for (int i = 0; i < frames; ++i) {
                // The top 32 bits of the position give the source frame, and the low 32 bits the
                // fraction. For example, position 0x180000000 gives index 1 and t = 0.5, so the
                // output lies halfway between frames 1 and 2.
                const uint64_t index = v.position >> 32;
                // The voice ends as soon as its index passes the last frame. The rest of this
                // block gets nothing from it, and its slot becomes free for playSound.
                if (index >= count) {
                    v.active = false;
                    break;
                }
                const float t = static_cast<float>(v.position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
                // On the last frame the "next" frame is the same frame, so the interpolation never
                // reads past the end of the buffer.
                const uint64_t next = index + 1 < count ? index + 1 : index;
                const float l = src[index * 2] + (src[next * 2] - src[index * 2]) * t;
                const float r = src[index * 2 + 1] + (src[next * 2 + 1] - src[index * 2 + 1]) * t;
                out[i * 2] += l * v.volume;
                out[i * 2 + 1] += r * v.volume;
                // The step is the number of source frames per output frame. A sound at half
                // kOutputRate has a step of 2^31 and advances one source frame every two output
                // frames.
                v.position += v.step;
            }
        }
        // The hook runs while the lock is still held and after all voices are mixed. Its additions
        // are therefore part of what the wave ring records.
        if (hooks.mix)
            hooks.mix(hooks.user, out, frames);
        // The ring keeps only the most recent kNrtBlockFrames frames, so a longer block overwrites
        // its own earliest frames.
        for (int i = 0; i < frames; ++i) {
            wave[waveNext][0] = out[i * 2];
            wave[waveNext][1] = out[i * 2 + 1];
            waveNext = (waveNext + 1) % System::kNrtBlockFrames;
        }
    }

    void MixIntoScratch(int frames)
    {
        // A resize that grows or shrinks the buffer to exactly frames stereo pairs. Mix then fills
        // every element.
        scratch.resize(static_cast<size_t>(frames) * 2);
        Mix(scratch.data(), frames);
    }
};

namespace {

// Runs on SDL's audio thread. len is in bytes, and dividing by two floats gives stereo frames:
// 8192 bytes becomes 1024 frames.
void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len)
{
    auto* state = static_cast<FMOD::System::State*>(userdata);
    FmodMixHook::Hooks hooks;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->Mix(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
        // The hooks are copied while the lock is held, and after is called only once the lock is
        // released. This lets the after hook take other locks without breaking the lock order.
        hooks = state->hooks;
    }
    if (hooks.after)
        hooks.after(hooks.user);
}

// The top byte holds slot+1, so no handle is zero. Bits 32 to 55 hold the voice index and the low
// 32 bits the generation. For example, slot 0, index 3, generation 5 gives 0x0100000300000005.
uintptr_t MakeHandle(int slot, size_t index, uint32_t generation)
{
    return (static_cast<uintptr_t>(slot + 1) << 56) | (static_cast<uintptr_t>(index) << 32) | generation;
}

// Runs f(voice, state) under the locks when the handle names a live play.
template <typename F>
FMOD_RESULT WithVoice(const FMOD::Channel* channel, F f)
{
    const uintptr_t handle = reinterpret_cast<uintptr_t>(channel);
    const uintptr_t slotPlusOne = handle >> 56;
    // Rejects null pointers (top byte 0) and top bytes above kMaxSystems before any lock is taken.
    if (slotPlusOne == 0 || slotPlusOne > kMaxSystems)
        return FMOD_ERR_INVALID_HANDLE;
    // The registry lock is held for the whole call, so release cannot clear this slot and go on to
    // delete the system while f is running.
    std::lock_guard<std::mutex> registry(g_registryLock);
    FMOD::System* system = g_systems[slotPlusOne - 1];
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    FMOD::System::State& state = *system->m_state;
    std::lock_guard<std::mutex> guard(state.lock);
    // The mask keeps the 24 index bits. That matches the width MakeHandle uses, with the slot
    // above them.
    const size_t index = static_cast<size_t>((handle >> 32) & 0xFFFFFFu);
    const uint32_t generation = static_cast<uint32_t>(handle & 0xFFFFFFFFu);
    if (index >= state.voices.size())
        return FMOD_ERR_INVALID_HANDLE;
    Voice& voice = state.voices[index];
    // A stale handle fails here: either the play has ended, or the slot has been reused under a
    // newer generation.
    if (!voice.active || voice.generation != generation)
        return FMOD_ERR_INVALID_HANDLE;
    return f(voice, state);
}

// The caller must hold the state lock. Each voice playing this sound stops, and its pointer is
// cleared before the sound is freed.
void StopVoicesOf(FMOD::System::State& state, const FMOD::Sound* sound)
{
    for (Voice& v : state.voices)
        if (v.sound == sound)
            v.active = false, v.sound = nullptr;
}

}  // namespace

namespace FMOD {

// Takes the first free registry slot. When all kMaxSystems slots are taken it returns
// FMOD_ERR_MEMORY and leaves *system null.
FMOD_RESULT System_Create(System** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    std::lock_guard<std::mutex> registry(g_registryLock);
    for (int i = 0; i < kMaxSystems; ++i) {
        if (!g_systems[i]) {
            System* created = new System();
            created->m_state->slot = i;
            g_systems[i] = created;
            *system = created;
            return FMOD_OK;
        }
    }
    return FMOD_ERR_MEMORY;
}

System::System() : m_state(new State()) {}

System::~System()
{
    delete m_state;
}

// Only automatic, no-sound and no-sound NRT output are accepted, and only before init.
FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    if (output != FMOD_OUTPUTTYPE_AUTODETECT && output != FMOD_OUTPUTTYPE_NOSOUND &&
        output != FMOD_OUTPUTTYPE_NOSOUND_NRT)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->initialized)
        return FMOD_ERR_INITIALIZED;
    m_state->output = output;
    return FMOD_OK;
}

// bufferlength must lie between 64 and kNrtBlockFrames, so one NRT block never exceeds the wave
// ring. numbuffers is only stored.
FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    if (bufferlength < 64 || bufferlength > static_cast<unsigned int>(kNrtBlockFrames) || numbuffers < 1)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->initialized)
        return FMOD_ERR_INITIALIZED;
    m_state->blockFrames = static_cast<int>(bufferlength);
    m_state->blockCount = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (bufferlength)
        *bufferlength = static_cast<unsigned int>(m_state->blockFrames);
    if (numbuffers)
        *numbuffers = m_state->blockCount;
    return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE* output)
{
    if (!output)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *output = m_state->output;
    return FMOD_OK;
}

// The init flags and extra pointer are ignored. The voice table is sized while the lock is held,
// and the device is opened afterwards without it, because no callback can run yet.
FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void*)
{
    if (maxchannels < 1 || maxchannels > kMaxChannels)
        return FMOD_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->initialized)
            return FMOD_ERR_INITIALIZED;
        m_state->voices.assign(static_cast<size_t>(maxchannels), Voice());
        m_state->lastUpdate = std::chrono::steady_clock::now();
    }
    // Only automatic output opens a device. If that fails, output falls back to no-sound, so init
    // still returns FMOD_OK.
    if (m_state->output == FMOD_OUTPUTTYPE_AUTODETECT) {
        SDL_AudioDeviceID device = 0;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want = {}, have = {};
            want.freq = kOutputRate;
            want.format = AUDIO_F32SYS;
            want.channels = kOutputChannels;
            want.samples = 1024;
            want.callback = AudioCallback;
            want.userdata = m_state;
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            // Quits the audio subsystem when opening the device fails, which balances the
            // successful SDL_InitSubSystem above.
            if (device == 0)
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (device == 0) {
            std::fprintf(stderr, "FMOD::System::init(WARNING) no audio device (%s); sounds play silently\n",
                         SDL_GetError());
            m_state->output = FMOD_OUTPUTTYPE_NOSOUND;
        } else {
            m_state->device = device;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // initialized is set before the device is unpaused, so the first callback finds the system
        // ready.
        m_state->initialized = true;
    }
    // SDL opens devices paused, and callbacks begin only at this call.
    if (m_state->device != 0)
        SDL_PauseAudioDevice(m_state->device, 0);
    return FMOD_OK;
}

// With NRT output each call mixes one block, whatever time has passed. With no-sound output it
// mixes the frames that elapsed since the last mix. With a device it mixes nothing.
FMOD_RESULT System::update()
{
    std::unique_lock<std::mutex> guard(m_state->lock);
    if (!m_state->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (m_state->output == FMOD_OUTPUTTYPE_NOSOUND_NRT) {
        m_state->MixIntoScratch(m_state->blockFrames);
    } else if (m_state->output == FMOD_OUTPUTTYPE_NOSOUND) {
        const auto now = std::chrono::steady_clock::now();
        // Elapsed time is capped at one second, so a long stall mixes at most kOutputRate frames,
        // in pieces of at most kNrtBlockFrames.
        const double seconds = std::min(1.0, std::chrono::duration<double>(now - m_state->lastUpdate).count());
        int frames = static_cast<int>(seconds * kOutputRate);
        // lastUpdate moves only when at least one whole frame results, so very short gaps add up
        // until they reach a frame. The fraction left over after whole frames is dropped.
        if (frames > 0)
            m_state->lastUpdate = now;
        while (frames > 0) {
            const int block = std::min(frames, static_cast<int>(kNrtBlockFrames));
            m_state->MixIntoScratch(block);
            frames -= block;
        }
    }
    const FmodMixHook::Hooks hooks = m_state->hooks;
    // With a device, the audio callback calls after itself, so update must not call it as well.
    const bool mixedHere = m_state->output != FMOD_OUTPUTTYPE_AUTODETECT;
    guard.unlock();
    if (mixedHere && hooks.after)
        hooks.after(hooks.user);
    return FMOD_OK;
}

// The slot is cleared first, so handle lookups stop finding this system. The device is closed
// next, waiting for any callback, before the sounds and the state are deleted. Neither this system
// nor its sounds may be used afterwards.
FMOD_RESULT System::release()
{
    {
        std::lock_guard<std::mutex> registry(g_registryLock);
        if (m_state->slot >= 0 && g_systems[m_state->slot] == this)
            g_systems[m_state->slot] = nullptr;
    }
    if (m_state->device != 0) {
        // Waits for a callback under way.
        SDL_CloseAudioDevice(m_state->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_state->device = 0;
    }
    for (Sound* sound : m_state->sounds)
        delete sound;
    m_state->sounds.clear();
    delete this;
    return FMOD_OK;
}

// Only in-memory data is accepted. exinfo must be large enough to contain its length field, and
// that length must be non-zero.
FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!name_or_data)
        return FMOD_ERR_INVALID_PARAM;
    if (!(mode & FMOD_OPENMEMORY))
        return FMOD_ERR_UNSUPPORTED;
    if (!exinfo || exinfo->cbsize < static_cast<int>(offsetof(FMOD_CREATESOUNDEXINFO, length) + sizeof(unsigned int)) ||
        exinfo->length == 0)
        return FMOD_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->initialized)
            return FMOD_ERR_UNINITIALIZED;
    }
    // The Sound is created before decoding so that the decoder writes directly into its PCM. On
    // failure it is deleted without ever having been registered.
    Sound* created = new Sound();
    created->m_data->owner = this;
    // Decoded outside the lock: the mixer never waits for a decode.
    const FmodDecode::Result result = FmodDecode::DecodeAny(reinterpret_cast<const unsigned char*>(name_or_data),
                                                             exinfo->length, created->m_data->pcm);
    if (result != FmodDecode::Result::kOk) {
        delete created;
        // kTooLong maps to FMOD_ERR_MEMORY, and every other decode failure maps to
        // FMOD_ERR_FORMAT.
        return result == FmodDecode::Result::kTooLong ? FMOD_ERR_MEMORY : FMOD_ERR_FORMAT;
    }
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->sounds.push_back(created);
    *sound = created;
    return FMOD_OK;
}

// Only FMOD_CHANNEL_FREE is accepted, and the sound must be registered with this system. The first
// inactive voice takes the play.
FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel)
{
    if (channel)
        *channel = nullptr;
    if (!sound || channelid != FMOD_CHANNEL_FREE)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (std::find(m_state->sounds.begin(), m_state->sounds.end(), sound) == m_state->sounds.end())
        return FMOD_ERR_INVALID_HANDLE;
    for (size_t i = 0; i < m_state->voices.size(); ++i) {
        Voice& v = m_state->voices[i];
        if (v.active)
            continue;
        // Each reuse of a slot raises its generation, which makes old handles stale. The count
        // wraps from 0xFFFFFFFF to 1, skipping 0, which marks a slot that was never used.
        v.generation = v.generation == 0xFFFFFFFFu ? 1 : v.generation + 1;
        v.sound = sound;
        v.active = true;
        v.paused = paused;
        v.volume = 1.0f;
        v.position = 0;
        // step = rate * 2^32 / kOutputRate. A sound at kOutputRate gets 2^32, exactly one source
        // frame per output frame.
        v.step = (static_cast<uint64_t>(sound->m_data->pcm.rate) << 32) / static_cast<uint64_t>(kOutputRate);
        if (channel)
            *channel = reinterpret_cast<Channel*>(MakeHandle(m_state->slot, i, v.generation));
        return FMOD_OK;
    }
    // Returned when every voice is active. Paused voices still count as active.
    return FMOD_ERR_CHANNEL_ALLOC;
}

FMOD_RESULT System::getChannelsPlaying(int* channels)
{
    if (!channels)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *channels = static_cast<int>(
        std::count_if(m_state->voices.begin(), m_state->voices.end(), [](const Voice& v) { return v.active; }));
    // Adds the plays reported by an installed hook to this system's own active voices.
    if (m_state->hooks.playing)
        *channels += m_state->hooks.playing(m_state->hooks.user);
    return FMOD_OK;
}

// Copies the most recent numvalues frames of one channel, oldest first. With ring size N, waveNext
// 5 and numvalues 8, first is N-3, so slots N-3 to N-1 are read, then 0 to 4.
FMOD_RESULT System::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    if (!wavearray || numvalues < 0 || numvalues > kNrtBlockFrames || channeloffset < 0 ||
        channeloffset >= kOutputChannels)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    const int first = (m_state->waveNext - numvalues + kNrtBlockFrames) % kNrtBlockFrames;
    for (int i = 0; i < numvalues; ++i)
        wavearray[i] = m_state->wave[(first + i) % kNrtBlockFrames][channeloffset];
    return FMOD_OK;
}

FMOD_RESULT System::setAdvancedSettings(FMOD_ADVANCEDSETTINGS* settings)
{
    // cbsize must equal sizeof exactly; a smaller or larger struct is refused.
    if (!settings || settings->cbsize != static_cast<int>(sizeof(FMOD_ADVANCEDSETTINGS)))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->advanced = *settings;
    return FMOD_OK;
}

FMOD_RESULT System::getAdvancedSettings(FMOD_ADVANCEDSETTINGS* settings)
{
    if (!settings || settings->cbsize != static_cast<int>(sizeof(FMOD_ADVANCEDSETTINGS)))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *settings = m_state->advanced;
    return FMOD_OK;
}

// Counts only the bytes of decoded stereo float data and caps the total at 0xFFFFFFFF. The other
// arguments are ignored.
FMOD_RESULT System::getMemoryInfo(unsigned int, unsigned int, unsigned int* memoryused, void*)
{
    if (!memoryused)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    size_t total = 0;
    for (const Sound* sound : m_state->sounds)
        total += sound->m_data->pcm.stereo.size() * sizeof(float);
    *memoryused = static_cast<unsigned int>(std::min<size_t>(total, 0xFFFFFFFFu));
    return FMOD_OK;
}

Sound::Sound() : m_data(new Data()) {}

Sound::~Sound()
{
    delete m_data;
}

// Unregisters the sound and stops its voices while the owner's lock is held, so the mixer cannot
// be reading the PCM when it is deleted.
FMOD_RESULT Sound::release()
{
    System::State& state = *m_data->owner->m_state;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto it = std::find(state.sounds.begin(), state.sounds.end(), this);
        if (it == state.sounds.end())
            return FMOD_ERR_INVALID_HANDLE;
        state.sounds.erase(it);
        StopVoicesOf(state, this);
    }
    delete this;
    return FMOD_OK;
}

// Milliseconds are truncated: 22050 frames at 44100 Hz gives 500. The byte length counts two bytes
// per sample per source channel.
FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    if (!length)
        return FMOD_ERR_INVALID_PARAM;
    const FmodDecode::Pcm& pcm = m_data->pcm;
    const uint64_t frames = pcm.FrameCount();
    if (lengthtype == FMOD_TIMEUNIT_PCM)
        *length = static_cast<unsigned int>(frames);
    else if (lengthtype == FMOD_TIMEUNIT_MS)
        *length = static_cast<unsigned int>(frames * 1000u / static_cast<uint64_t>(pcm.rate));
    else if (lengthtype == FMOD_TIMEUNIT_PCMBYTES)
        *length = static_cast<unsigned int>(frames * 2u * static_cast<uint64_t>(pcm.channels));
    else
        return FMOD_ERR_UNSUPPORTED;
    return FMOD_OK;
}

FMOD_RESULT Sound::getFormat(int* rate, int* channels)
{
    if (rate)
        *rate = m_data->pcm.rate;
    if (channels)
        *channels = m_data->pcm.channels;
    return FMOD_OK;
}

// Once stopped, the voice is inactive, so every later call with this handle returns
// FMOD_ERR_INVALID_HANDLE.
FMOD_RESULT Channel::stop()
{
    return WithVoice(this, [](Voice& v, System::State&) {
        v.active = false;
        v.sound = nullptr;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    return WithVoice(this, [paused](Voice& v, System::State&) {
        v.paused = paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getPaused(bool* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    return WithVoice(this, [paused](Voice& v, System::State&) {
        *paused = v.paused;
        return FMOD_OK;
    });
}

// The output is preset to false, so a stale handle yields false together with
// FMOD_ERR_INVALID_HANDLE.
FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    if (!isplaying)
        return FMOD_ERR_INVALID_PARAM;
    *isplaying = false;
    return WithVoice(this, [isplaying](Voice&, System::State&) {
        *isplaying = true;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    if (!position)
        return FMOD_ERR_INVALID_PARAM;
    return WithVoice(this, [position, postype](Voice& v, System::State&) {
        // Only the whole source frame is used; the 32-bit fraction is dropped.
        const uint64_t frame = v.position >> 32;
        const int rate = v.sound->m_data->pcm.rate;
        if (postype == FMOD_TIMEUNIT_PCM)
            *position = static_cast<unsigned int>(frame);
        else if (postype == FMOD_TIMEUNIT_MS)
            *position = static_cast<unsigned int>(frame * 1000u / static_cast<uint64_t>(rate));
        else
            return FMOD_ERR_UNSUPPORTED;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setVolume(float volume)
{
    // (Not a number fails both comparisons and lands on 0.)
    float clamped = 0.0f;
    if (volume > 1.0f)
        clamped = 1.0f;
    else if (volume > 0.0f)
        clamped = volume;
    // The clamping happens before any lock is taken, so the lambda only stores a value already in
    // 0..1.
    return WithVoice(this, [clamped](Voice& v, System::State&) {
        v.volume = clamped;
        return FMOD_OK;
    });
}

}  // namespace FMOD

namespace FmodMixHook {

// Replaces all the hooks at once while the lock is held, so the mixer never sees a mix of old and
// new hooks.
void Install(FMOD::System* system, const Hooks& hooks)
{
    std::lock_guard<std::mutex> guard(system->m_state->lock);
    system->m_state->hooks = hooks;
}

}  // namespace FmodMixHook

const char* FMOD_ErrorString(FMOD_RESULT result)
{
    switch (result) {
        case FMOD_OK: return "No errors.";
        case FMOD_ERR_FORMAT: return "Unsupported file or audio format.";
        case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function.";
        case FMOD_ERR_INVALID_HANDLE: return "An invalid object handle was used.";
        case FMOD_ERR_MEMORY: return "Not enough memory or resources.";
        case FMOD_ERR_OUTPUT_INIT: return "Error initializing output device.";
        case FMOD_ERR_UNINITIALIZED: return "This command failed because System::init was not called.";
        case FMOD_ERR_INITIALIZED: return "Cannot call this command after System::init.";
        case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
        case FMOD_ERR_UNSUPPORTED: return "A command issued was not supported by this object.";
        case FMOD_ERR_FILE_NOTFOUND: return "A file could not be found or read.";
        case FMOD_ERR_FILE_BAD: return "A file is damaged or not of a kind this system reads.";
        case FMOD_ERR_EVENT_NOTFOUND: return "No event, group, category or parameter of that id, index or name.";
        case FMOD_ERR_NOTREADY: return "The event's data is still loading.";
        case FMOD_ERR_EVENT_INFOONLY: return "An information-only event cannot do this.";
        case FMOD_ERR_MEDIA_EJECTED: return "The data of this event was freed while it was in use.";
        case FMOD_ERR_EVENT_FAILED: return "Every instance of the event is in use and it is set to just fail.";
    }
    // Reached for any result the switch does not list.
    return "Unknown error.";
}
