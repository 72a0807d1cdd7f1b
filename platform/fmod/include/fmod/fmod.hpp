// The low-level sound system the engine plays through: a System that owns an
// output (SDL2 audio, or none), sounds created from memory (MP3, WAV, Ogg
// Vorbis or FLAC, decoded whole at creation) and the channels that play them.
// The event system (fmod_event.hpp) mixes its events through it.
//
//   FMOD::System* system = nullptr;
//   FMOD::System_Create(&system);
//   system->init(32, FMOD_INIT_NORMAL, nullptr);
//   FMOD_CREATESOUNDEXINFO info = {};
//   info.cbsize = sizeof(info);
//   info.length = size;
//   FMOD::Sound* sound = nullptr;
//   system->createSound(static_cast<const char*>(bytes), FMOD_OPENMEMORY, &info, &sound);
//   FMOD::Channel* channel = nullptr;
//   system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
//   ... system->update() once a frame ...
//   channel->stop(); sound->release(); system->release();
//
// Mixing runs on SDL's audio callback thread under the system's lock; every
// call here may come from any one game thread at a time. A Channel pointer is
// a handle, not an object: it names a channel slot and the play it was handed
// out for, so a handle whose sound has ended (or was stopped, or whose slot
// now plays something else) answers FMOD_ERR_INVALID_HANDLE and touches
// nothing. Channel handles are never dereferenced by callers.
//
// The output FMOD_OUTPUTTYPE_NOSOUND_NRT opens no device: each update() mixes
// one block (kNrtBlockFrames unless setDSPBufferSize says less), so tests and tools can mix deterministically
// and read the result back with getWaveData. When the audio device cannot be
// opened, init falls back to FMOD_OUTPUTTYPE_NOSOUND (update() mixes as many
// frames as wall time has passed) and says so on stderr.
#pragma once

#include <cstddef>
#include <cstdint>

typedef enum {
    FMOD_OK = 0,
    FMOD_ERR_FORMAT = 1,          // the data is not a sound this system reads
    FMOD_ERR_INVALID_PARAM = 2,   // a null pointer, a zero length, a bad size
    FMOD_ERR_INVALID_HANDLE = 3,  // an ended, stopped or stale channel; a released sound
    FMOD_ERR_MEMORY = 4,          // a sound too long to hold
    FMOD_ERR_OUTPUT_INIT = 5,     // the audio device could not be opened
    FMOD_ERR_UNINITIALIZED = 6,   // the system has not been initialised
    FMOD_ERR_INITIALIZED = 7,     // a call that must come before init
    FMOD_ERR_CHANNEL_ALLOC = 8,   // every channel is busy
    FMOD_ERR_UNSUPPORTED = 9,     // a mode or time unit this system does not offer
    FMOD_ERR_FILE_NOTFOUND = 10,  // a project or sample file that cannot be read
    FMOD_ERR_FILE_BAD = 11,       // a damaged project or sample file
    FMOD_ERR_EVENT_NOTFOUND = 12, // no event, group or category of that id, index or name
    FMOD_ERR_NOTREADY = 13,       // the event's data is still loading
    FMOD_ERR_EVENT_INFOONLY = 14, // an information handle cannot play
    FMOD_ERR_MEDIA_EJECTED = 21,  // the event's data was freed under it
    FMOD_ERR_EVENT_FAILED = 83,   // every instance is in use and the event just fails
} FMOD_RESULT;

typedef unsigned int FMOD_MODE;
static constexpr FMOD_MODE FMOD_DEFAULT = 0x00000000u;
static constexpr FMOD_MODE FMOD_LOOP_OFF = 0x00000001u;
static constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x00000002u;
static constexpr FMOD_MODE FMOD_2D = 0x00000008u;
static constexpr FMOD_MODE FMOD_CREATESAMPLE = 0x00000100u;
static constexpr FMOD_MODE FMOD_OPENMEMORY = 0x00000800u;

typedef unsigned int FMOD_INITFLAGS;
static constexpr FMOD_INITFLAGS FMOD_INIT_NORMAL = 0x00000000u;

typedef unsigned int FMOD_TIMEUNIT;
static constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_MS = 0x00000001u;
static constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_PCM = 0x00000002u;
static constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_PCMBYTES = 0x00000004u;

typedef enum {
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_NOSOUND = 1,
    FMOD_OUTPUTTYPE_NOSOUND_NRT = 2,
} FMOD_OUTPUTTYPE;

typedef int FMOD_CHANNELINDEX;
static constexpr FMOD_CHANNELINDEX FMOD_CHANNEL_FREE = -1;

// Extra information for createSound: cbsize must be at least the size up to
// and including length; with FMOD_OPENMEMORY, length is the data's size in
// bytes. The later fields are kept for the callers that fill them and are not
// read. (136 bytes, the size callers pass.)
struct FMOD_CREATESOUNDEXINFO {
    int cbsize;
    unsigned int length;
    unsigned int fileoffset;
    int numchannels;
    int defaultfrequency;
    int format;
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    unsigned char reserved[100];
};
static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 136, "callers pass the extended information as 136 bytes");

// Advanced settings: kept and answered back, they change nothing here.
// cbsize must be the record's size (104); the event queue size is the
// 32-bit integer at byte 60.
struct FMOD_ADVANCEDSETTINGS {
    int cbsize;
    int maxMPEGcodecs;
    int maxADPCMcodecs;
    int maxXMAcodecs;
    int maxCELTcodecs;
    int maxPCMcodecs;
    int ASIONumChannels;
    int reserved0[2];
    float HRTFMinAngle;
    float HRTFMaxAngle;
    float HRTFFreq;
    float vol0virtualvol;
    int defaultDecodeBufferSize;
    int profileport;
    int eventqueuesize;
    int geometryMaxFadeTime;
    unsigned char reserved1[36];
};
static_assert(sizeof(FMOD_ADVANCEDSETTINGS) == 104, "callers pass the advanced settings as 104 bytes");
static_assert(offsetof(FMOD_ADVANCEDSETTINGS, eventqueuesize) == 60, "callers set the event queue size at byte 60");

namespace FMOD {

class Sound;
class Channel;

class System {
public:
    // The output's rate and channel count (stereo).
    static constexpr int kOutputRate = 44100;
    static constexpr int kOutputChannels = 2;
    static constexpr int kNrtBlockFrames = 1024;
    static constexpr int kMaxChannels = 4093;

    // Before init only.
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
    // Before init only: the frames one update() mixes with
    // FMOD_OUTPUTTYPE_NOSOUND_NRT (64..kNrtBlockFrames; kNrtBlockFrames at
    // creation). A device keeps its own buffer; numbuffers is kept.
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers);
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output);
    // maxchannels in 1..kMaxChannels.
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
    // Frees ended channels; without a device, mixes (see above).
    FMOD_RESULT update();
    // Stops every channel, releases every sound still held, closes the
    // output and deletes the system.
    FMOD_RESULT release();

    // name_or_data: with FMOD_OPENMEMORY, the sound's bytes (exinfo->length
    // of them); file names are not read by this system (FMOD_ERR_UNSUPPORTED).
    // Data that holds no sound (MPEG audio, or WAV / Ogg Vorbis / FLAC by
    // their first bytes) gives FMOD_ERR_FORMAT and no sound.
    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    // Only FMOD_CHANNEL_FREE: the lowest free slot.
    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
    // Channels playing, and the event system's playing events.
    FMOD_RESULT getChannelsPlaying(int* channels);
    // The last numvalues output samples of one output channel (0 left,
    // 1 right), oldest first; at most kNrtBlockFrames.
    FMOD_RESULT getWaveData(float* wavearray, int numvalues, int channeloffset);
    // Kept and answered back (see FMOD_ADVANCEDSETTINGS); any time.
    FMOD_RESULT setAdvancedSettings(FMOD_ADVANCEDSETTINGS* settings);
    FMOD_RESULT getAdvancedSettings(FMOD_ADVANCEDSETTINGS* settings);
    // Bytes of decoded sound data held (the bit masks are not used).
    FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused,
                              void* memoryused_details);

    struct State;
    State* m_state;

private:
    System();
    ~System();
    friend FMOD_RESULT System_Create(System** system);
};

class Sound {
public:
    // Stops the channels that play it and frees it.
    FMOD_RESULT release();
    // FMOD_TIMEUNIT_PCM: frames; FMOD_TIMEUNIT_MS: milliseconds (rounded down);
    // FMOD_TIMEUNIT_PCMBYTES: bytes of 16-bit samples of its channels.
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
    // The decoded rate and channel count.
    FMOD_RESULT getFormat(int* rate, int* channels);

    struct Data;
    Data* m_data;

private:
    Sound();
    ~Sound();
    friend class System;
};

// A handle (see above): never dereferenced, never constructed.
class Channel {
public:
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    // false (and FMOD_ERR_INVALID_HANDLE) once the play has ended.
    FMOD_RESULT isPlaying(bool* isplaying);
    // The play position in the sound.
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
    // Linear gain in [0, 1] (clamped; not a number reads 0).
    FMOD_RESULT setVolume(float volume);

    Channel() = delete;
};

FMOD_RESULT System_Create(System** system);

}  // namespace FMOD

// A short English text for a result.
const char* FMOD_ErrorString(FMOD_RESULT result);
