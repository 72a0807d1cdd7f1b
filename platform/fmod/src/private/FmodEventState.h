// The event system's shared state (private to platform/fmod): the loaded
// project's nodes, event definitions and instances, the sample cache and its
// loader thread, the mixer the low-level System calls for every block, and
// the handle helpers the public objects use.
//
//   FmodEventState.cpp    files, sample loading, instances ending, the mixer
//   FmodEventSystem.cpp   memory hooks, EventSystem and EventProject
//   FmodEventObjects.cpp  EventGroup, EventCategory, Event, EventParameter
//
// Locks: one event system's lock is taken after the low-level System's lock
// (by the mixer) or after the registry lock (which event systems exist; by
// handle calls), never before either. No lock of ours is held while a file
// is read, a sample decoded or a callback made; the file loader is called
// under its own lock (fileLock), one call at a time.
#pragma once

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../FmodDecode.h"
#include "fmod/FmodProjectFormat.h"
#include "fmod/fmod_event.hpp"

namespace fmodevent {

constexpr int kMaxEventSystems = 8;
constexpr uint32_t kMaxInstances = 1u << 23;
constexpr uint64_t kMaxFileBytes = 512ull << 20;

// The live event systems by slot (a handle names its system's slot).
extern std::mutex g_eventRegistryLock;
extern FMOD::EventSystem* g_eventSystems[kMaxEventSystems];

inline float ClampUnit(float v)
{
    // (Not a number fails both comparisons and lands on 0.)
    if (v > 1.0f)
        return 1.0f;
    if (v > 0.0f)
        return v;
    return 0.0f;
}

enum class DataState { kUnloaded, kLoading, kLoaded, kFailed };
enum class EndReason { kNone, kEnded, kEjected, kFailed };

struct Sample {
    std::string path;
    std::shared_ptr<const FmodDecode::Pcm> pcm;
    int refs = 0;          // events whose data holds it
    bool reported = false; // its failure was reported
};

struct GroupNode {
    FMOD::EventSystem::State* owner = nullptr;
    int index = 0;             // in the project's group table
    int parent = -1;
    int indexInParent = 0;
    std::vector<int> children;  // group table indices
    std::vector<int> events;    // system ids, ascending
};

struct CategoryNode {
    FMOD::EventSystem::State* owner = nullptr;
    int index = 0;
    int parent = -1;
    std::vector<int> children;
    float volume = 1.0f;
    bool paused = false;
};

struct ProjectNode {
    FMOD::EventSystem::State* owner = nullptr;
};

struct EventDef {
    DataState data = DataState::kUnloaded;
    FMOD_RESULT failure = FMOD_OK;
    uint32_t loadTicket = 0;     // a load is kept only when its ticket still matches
    std::vector<int> samples;    // distinct sample indices
    std::vector<uint32_t> instances;
    uint32_t nextSample = 0;
    int indexInGroup = 0;
};

struct Instance {
    uint32_t def = 0;
    uint32_t generation = 0;
    bool inUse = false;
    bool playing = false;
    bool paused = false;
    EndReason ended = EndReason::kNone;
    float volume = 1.0f;
    FMOD_VECTOR position = {0, 0, 0};
    FMOD_VECTOR velocity = {0, 0, 0};
    FMOD_VECTOR orientation = {0, 0, 1};
    float minDistance = FMOD::EventSystem::kDefault3DMinDistance;
    float maxDistance = FMOD::EventSystem::kDefault3DMaxDistance;
    float parameters[FMOD::EventSystem::kParametersPerEvent] = {};
    FMOD_EVENT_CALLBACK callback = nullptr;
    void* userdata = nullptr;
    std::shared_ptr<const FmodDecode::Pcm> pcm;
    uint64_t position32 = 0;   // source frames, 32.32
    uint64_t step32 = 0;
    uint64_t played = 0;       // output frames
    uint64_t limit = 0;        // output frames (0: none)
    uint64_t order = 0;        // when it was handed out
};

struct Listener {
    FMOD_VECTOR position = {0, 0, 0};
    FMOD_VECTOR velocity = {0, 0, 0};
    FMOD_VECTOR forward = {0, 0, 1};
    FMOD_VECTOR up = {0, 1, 0};
};

struct PendingCallback {
    FMOD_EVENT_CALLBACK callback = nullptr;
    FMOD::Event* event = nullptr;
    FMOD_EVENT_CALLBACKTYPE type = FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED;
    void* userdata = nullptr;
};

using Callbacks = std::vector<PendingCallback>;

// Makes the callbacks, with no lock of ours held.
void Fire(const Callbacks& callbacks);

}  // namespace fmodevent

using namespace fmodevent;

struct FMOD::EventSystem::State {
    std::mutex lock;
    std::condition_variable loadDone;    // a load finished (or was dropped)
    std::condition_variable loaderWake;  // work for the loader, or quit
    std::mutex fileLock;                 // one file read at a time
    EventSystem* self = nullptr;
    int slot = -1;
    System* system = nullptr;
    bool initialized = false;
    std::string mediaPath;
    FMOD_EVENT_FILELOADER loader = nullptr;
    void* loaderUser = nullptr;

    // The project (none while !loaded).
    bool loaded = false;
    uint32_t projectGeneration = 1;
    FmodProjectFormat::Project project;
    ProjectNode projectNode;
    std::deque<GroupNode> groups;
    std::deque<CategoryNode> categories;
    std::vector<int> topGroups;
    std::vector<Sample> samples;
    std::vector<EventDef> defs;
    std::vector<Instance> instances;
    uint64_t order = 0;

    int numListeners = 1;
    Listener listeners[EventSystem::kMaxListeners];
    FMOD_REVERB_PROPERTIES reverb = {};
    FMOD_REVERB_PROPERTIES ambient = {};

    // Loader thread.
    std::thread loaderThread;
    std::deque<uint32_t> loadQueue;
    bool quit = false;
    int loadsInFlight = 0;

    // Made on the mixing thread by the next `after`.
    Callbacks mixCallbacks;
    // Scratch of the mixer: per category gain (-1 when paused).
    std::vector<float> categoryGain;

    // ------------------------------------------------------------ handles
    Event* EventHandle(uint32_t index, uint32_t generation, bool info) const;

    // ------------------------------------------------------------ files
    // Reads a project-relative file (checked path). Takes no lock of ours but
    // fileLock.
    FMOD_RESULT ReadFile(const std::string& name, std::vector<unsigned char>& bytes, FMOD_EVENT_FILELOADER fileLoader,
                         void* user, const std::string& media);

    // Loads def d's data; the lock is held on entry and on return, released
    // while files are read and decoded. The def must be kLoading with ticket.
    void LoadDef(std::unique_lock<std::mutex>& held, uint32_t d, uint32_t ticket);

    // Decoded samples no event holds are let go.
    void DropUnreferenced();

    void LoaderMain();

    // Starts def d's load when it has none: on the loader thread, or here.
    void RequestLoad(std::unique_lock<std::mutex>& held, uint32_t d, bool blocking);

    // ------------------------------------------------------------ instances
    // Ends instance i (in use); its callback goes to out (or nowhere).
    void End(uint32_t i, EndReason reason, FMOD_EVENT_CALLBACKTYPE type, Callbacks* out);

    // Instances that wait for def d's failed data end (no callback: they
    // never played).
    void FailWaiting(uint32_t d);

    // Frees def d's data (waiting for or dropping a load under way); its
    // plays end with finished callbacks into out.
    void FreeDef(std::unique_lock<std::mutex>& held, uint32_t d, bool wait, Callbacks& out);

    void CollectTree(int group, std::vector<uint32_t>& out) const;

    bool InTree(int group, uint32_t d) const;

    // Ends every play (finished callbacks into out), stops waiting for
    // loads and forgets the project.
    void Unload(std::unique_lock<std::mutex>& held, Callbacks& out);

    // ------------------------------------------------------------ mixing
    void Mix(float* out, int frames);

    static float Attenuate(const Instance& inst, const Listener& l, float* left, float* right);

    // Adds frames of the play into out; true when the play reached its end.
    static bool MixInstance(Instance& inst, const FmodProjectFormat::Event& ev, float* out, int frames, float ll,
                            float rl, float lr, float rr);

    int Playing();

    void After();
};

namespace fmodevent {

using EventState = FMOD::EventSystem::State;

// The low-level System's mix hooks (user: the event system's state).
void HookMix(void* user, float* out, int frames);
void HookAfter(void* user);
int HookPlaying(void* user);

// The event system a handle was made by, locked; null when it is gone.
EventState* LockOwner(uintptr_t h, std::unique_lock<std::mutex>& held);

// Runs f(state, instance or null for an information handle, def, held lock)
// for a live handle; parameter handles resolve to their instance.
template <typename F>
FMOD_RESULT WithEvent(const void* handle, bool allowInfo, F f)
{
    const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    std::unique_lock<std::mutex> held;
    EventState* state = LockOwner(h, held);
    if (!state || !state->loaded)
        return FMOD_ERR_INVALID_HANDLE;
    const uint32_t index = static_cast<uint32_t>((h >> 32) & 0x7FFFFFu);
    const uint32_t generation = static_cast<uint32_t>(h & 0xFFFFFFFFu);
    if ((h >> 56) & 0xFu)
        return FMOD_ERR_INVALID_HANDLE;  // a parameter handle
    if ((h >> 55) & 1u) {
        if (index >= state->defs.size() || generation != state->projectGeneration)
            return FMOD_ERR_INVALID_HANDLE;
        if (!allowInfo)
            return FMOD_ERR_EVENT_INFOONLY;
        return f(*state, static_cast<Instance*>(nullptr), index, held);
    }
    if (index >= state->instances.size())
        return FMOD_ERR_INVALID_HANDLE;
    Instance& inst = state->instances[index];
    if (inst.generation != generation)
        return FMOD_ERR_INVALID_HANDLE;
    if (!inst.inUse) {
        if (inst.ended == EndReason::kEjected)
            return FMOD_ERR_MEDIA_EJECTED;
        if (inst.ended == EndReason::kFailed) {
            const EventDef& def = state->defs[inst.def];
            return def.data == DataState::kFailed ? def.failure : FMOD_ERR_FILE_BAD;
        }
        return FMOD_ERR_INVALID_HANDLE;
    }
    return f(*state, &inst, inst.def, held);
}

inline GroupNode* AsGroup(FMOD::EventGroup* g) { return reinterpret_cast<GroupNode*>(g); }
inline CategoryNode* AsCategory(FMOD::EventCategory* c) { return reinterpret_cast<CategoryNode*>(c); }
inline ProjectNode* AsProject(FMOD::EventProject* p) { return reinterpret_cast<ProjectNode*>(p); }

inline bool FiniteVector(const FMOD_VECTOR* v)
{
    return !v || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

// Finds a group by a '/' separated path of names among `top`.
int FindGroupPath(const EventState& state, const std::vector<int>& top, const char* path);
FMOD_REVERB_PROPERTIES PresetProperties(const FmodProjectFormat::ReverbPreset& p);
// Bytes of decoded sample data: one sample, and the loaded samples of def d.
unsigned int PcmBytes(const std::shared_ptr<const FmodDecode::Pcm>& pcm);
unsigned int DefBytes(const EventState& state, uint32_t d);

}  // namespace fmodevent
