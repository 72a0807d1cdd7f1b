// The event system (see fmod/fmod_event.hpp): the loaded project, event
// instances and their handles, the sample cache and its loader thread, and
// the event mixer that the low-level System calls for every block.
//
// Locks: one event system's lock is taken after the low-level System's lock
// (by the mixer) or after the registry lock (which event systems exist; by
// handle calls), never before either. No lock of ours is held while a file
// is read, a sample decoded or a callback made; the file loader is called
// under its own lock (fileLock), one call at a time.
#include "fmod/fmod_event.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FmodDecode.h"
#include "fmod/FmodProjectFormat.h"
#include "private/FmodMixHook.h"

namespace {

constexpr int kMaxEventSystems = 8;
constexpr uint32_t kMaxInstances = 1u << 23;
constexpr uint64_t kMaxFileBytes = 512ull << 20;

std::mutex g_eventRegistryLock;
FMOD::EventSystem* g_eventSystems[kMaxEventSystems] = {};

std::mutex g_memoryLock;
FMOD_MEMORY_ALLOCCALLBACK g_alloc = nullptr;
FMOD_MEMORY_REALLOCCALLBACK g_realloc = nullptr;
FMOD_MEMORY_FREECALLBACK g_free = nullptr;
FMOD_MEMORY_TYPE g_memoryTypes = 0;
unsigned int g_debugLevel = 0;

float ClampUnit(float v)
{
    // (Not a number fails both comparisons and lands on 0.)
    if (v > 1.0f)
        return 1.0f;
    if (v > 0.0f)
        return v;
    return 0.0f;
}

}  // namespace

namespace fmodevent {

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

void Fire(const Callbacks& callbacks)
{
    for (const PendingCallback& c : callbacks)
        c.callback(c.event, c.type, nullptr, nullptr, c.userdata);
}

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
    Event* EventHandle(uint32_t index, uint32_t generation, bool info) const
    {
        const uintptr_t h = (static_cast<uintptr_t>(slot + 1) << 60) | (info ? (uintptr_t(1) << 55) : 0) |
                            (static_cast<uintptr_t>(index) << 32) | generation;
        return reinterpret_cast<Event*>(h);
    }

    // ------------------------------------------------------------ files
    // Reads a project-relative file (checked path). Takes no lock of ours but
    // fileLock.
    FMOD_RESULT ReadFile(const std::string& name, std::vector<unsigned char>& bytes, FMOD_EVENT_FILELOADER fileLoader,
                         void* user, const std::string& media)
    {
        bytes.clear();
        if (!FmodProjectFormat::IsSafeSamplePath(name))
            return FMOD_ERR_FILE_NOTFOUND;
        std::lock_guard<std::mutex> files(fileLock);
        if (fileLoader) {
            unsigned char* data = nullptr;
            unsigned int size = 0;
            const FMOD_RESULT result = fileLoader(name.c_str(), &data, &size, user);
            if (result != FMOD_OK || !data) {
                delete[] data;
                return result == FMOD_OK ? FMOD_ERR_FILE_NOTFOUND : result;
            }
            bytes.assign(data, data + size);
            delete[] data;
            return FMOD_OK;
        }
        std::string path = media;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += name;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return FMOD_ERR_FILE_NOTFOUND;
        unsigned char buffer[65536];
        for (;;) {
            const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
            if (got == 0)
                break;
            if (bytes.size() + got > kMaxFileBytes) {
                std::fclose(file);
                bytes.clear();
                return FMOD_ERR_FILE_BAD;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        return failed ? FMOD_ERR_FILE_NOTFOUND : FMOD_OK;
    }

    // Loads def d's data; the lock is held on entry and on return, released
    // while files are read and decoded. The def must be kLoading with ticket.
    void LoadDef(std::unique_lock<std::mutex>& held, uint32_t d, uint32_t ticket)
    {
        std::vector<int> missing;
        for (int s : defs[d].samples)
            if (!samples[static_cast<size_t>(s)].pcm)
                missing.push_back(s);
        std::vector<std::pair<int, std::shared_ptr<const FmodDecode::Pcm>>> decoded;
        FMOD_RESULT failure = FMOD_OK;
        const FMOD_EVENT_FILELOADER fileLoader = loader;
        void* user = loaderUser;
        const std::string media = mediaPath;
        std::vector<std::string> paths;
        for (int s : missing)
            paths.push_back(samples[static_cast<size_t>(s)].path);
        ++loadsInFlight;
        held.unlock();
        std::vector<std::string> faults;
        for (size_t i = 0; i < missing.size(); ++i) {
            std::vector<unsigned char> bytes;
            FMOD_RESULT result = ReadFile(paths[i], bytes, fileLoader, user, media);
            auto pcm = std::make_shared<FmodDecode::Pcm>();
            if (result == FMOD_OK) {
                const FmodDecode::Result r = FmodDecode::DecodeAny(bytes.data(), bytes.size(), *pcm);
                if (r != FmodDecode::Result::kOk)
                    result = FMOD_ERR_FILE_BAD;
            }
            if (result != FMOD_OK) {
                faults.push_back(std::string(result == FMOD_ERR_FILE_BAD ? "is not a sound this system reads"
                                                                          : "cannot be read"));
                if (failure == FMOD_OK)
                    failure = result;
                decoded.emplace_back(missing[i], nullptr);
                continue;
            }
            faults.emplace_back();
            decoded.emplace_back(missing[i], std::move(pcm));
        }
        held.lock();
        --loadsInFlight;
        for (size_t i = 0; i < decoded.size(); ++i) {
            Sample& sample = samples[static_cast<size_t>(decoded[i].first)];
            if (decoded[i].second && !sample.pcm)
                sample.pcm = decoded[i].second;
            if (!decoded[i].second && !sample.reported) {
                sample.reported = true;
                std::fprintf(stderr, "FMOD::EventSystem::Load(ERROR) sample \"%s\" of event \"%s\" %s\n",
                             sample.path.c_str(), project.events[d].name.c_str(), faults[i].c_str());
            }
        }
        EventDef& def = defs[d];
        if (def.data == DataState::kLoading && def.loadTicket == ticket) {
            if (failure != FMOD_OK) {
                def.data = DataState::kFailed;
                def.failure = failure;
                FailWaiting(d);
            } else {
                for (int s : def.samples)
                    ++samples[static_cast<size_t>(s)].refs;
                def.data = DataState::kLoaded;
            }
        }
        DropUnreferenced();
        loadDone.notify_all();
    }

    // Decoded samples no event holds are let go.
    void DropUnreferenced()
    {
        for (Sample& s : samples)
            if (s.refs == 0)
                s.pcm.reset();
    }

    void LoaderMain()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            loaderWake.wait(held, [this] { return quit || !loadQueue.empty(); });
            if (quit)
                return;
            const uint32_t d = loadQueue.front();
            loadQueue.pop_front();
            if (d >= defs.size() || defs[d].data != DataState::kLoading)
                continue;
            LoadDef(held, d, defs[d].loadTicket);
        }
    }

    // Starts def d's load when it has none: on the loader thread, or here.
    void RequestLoad(std::unique_lock<std::mutex>& held, uint32_t d, bool blocking)
    {
        EventDef& def = defs[d];
        if (def.data == DataState::kUnloaded) {
            def.data = DataState::kLoading;
            ++def.loadTicket;
            if (blocking) {
                LoadDef(held, d, def.loadTicket);
                return;
            }
            loadQueue.push_back(d);
            loaderWake.notify_one();
            return;
        }
        if (blocking)
            loadDone.wait(held, [this, d] { return d >= defs.size() || defs[d].data != DataState::kLoading; });
    }

    // ------------------------------------------------------------ instances
    // Ends instance i (in use); its callback goes to out (or nowhere).
    void End(uint32_t i, EndReason reason, FMOD_EVENT_CALLBACKTYPE type, Callbacks* out)
    {
        Instance& inst = instances[i];
        if (!inst.inUse)
            return;
        inst.inUse = false;
        inst.playing = false;
        inst.ended = reason;
        inst.pcm.reset();
        if (inst.callback && out)
            out->push_back({inst.callback, EventHandle(i, inst.generation, false), type, inst.userdata});
        inst.callback = nullptr;
        inst.userdata = nullptr;
    }

    // Instances that wait for def d's failed data end (no callback: they
    // never played).
    void FailWaiting(uint32_t d)
    {
        for (uint32_t i : defs[d].instances)
            if (instances[i].inUse && !instances[i].playing)
                End(i, EndReason::kFailed, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr);
    }

    // Frees def d's data (waiting for or dropping a load under way); its
    // plays end with finished callbacks into out.
    void FreeDef(std::unique_lock<std::mutex>& held, uint32_t d, bool wait, Callbacks& out)
    {
        if (wait && defs[d].data == DataState::kLoading)
            loadDone.wait(held, [this, d] { return d >= defs.size() || defs[d].data != DataState::kLoading; });
        if (d >= defs.size())
            return;  // the project was unloaded meanwhile
        EventDef& def = defs[d];
        for (uint32_t i : def.instances)
            End(i, EndReason::kEjected, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &out);
        if (def.data == DataState::kLoaded)
            for (int s : def.samples)
                --samples[static_cast<size_t>(s)].refs;
        def.data = DataState::kUnloaded;
        def.failure = FMOD_OK;
        ++def.loadTicket;
        DropUnreferenced();
        loadDone.notify_all();
    }

    void CollectTree(int group, std::vector<uint32_t>& out) const
    {
        const GroupNode& g = groups[static_cast<size_t>(group)];
        for (int e : g.events)
            out.push_back(static_cast<uint32_t>(e));
        for (int c : g.children)
            CollectTree(c, out);
    }

    bool InTree(int group, uint32_t d) const
    {
        for (int g = static_cast<int>(project.events[d].group); g >= 0; g = groups[static_cast<size_t>(g)].parent)
            if (g == group)
                return true;
        return false;
    }

    // Ends every play (finished callbacks into out), stops waiting for
    // loads and forgets the project.
    void Unload(std::unique_lock<std::mutex>& held, Callbacks& out)
    {
        if (!loaded)
            return;
        for (uint32_t i = 0; i < instances.size(); ++i)
            End(i, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &out);
        loadQueue.clear();
        for (EventDef& def : defs)
            ++def.loadTicket, def.data = DataState::kUnloaded;
        loadDone.wait(held, [this] { return loadsInFlight == 0; });
        loaded = false;
        ++projectGeneration;
        project = FmodProjectFormat::Project();
        groups.clear();
        categories.clear();
        topGroups.clear();
        samples.clear();
        defs.clear();
        instances.clear();
        loadDone.notify_all();
    }

    // ------------------------------------------------------------ mixing
    void Mix(float* out, int frames)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!loaded)
            return;
        categoryGain.resize(categories.size());
        for (size_t c = 0; c < categories.size(); ++c) {
            const CategoryNode& node = categories[c];
            // Parents come first; a paused category reads -1 down its tree.
            const float parent = node.parent >= 0 ? categoryGain[static_cast<size_t>(node.parent)] : 1.0f;
            categoryGain[c] = node.paused || parent < 0.0f ? -1.0f : node.volume * parent;
        }
        const Listener& listener = listeners[0];
        for (uint32_t i = 0; i < instances.size(); ++i) {
            Instance& inst = instances[i];
            if (!inst.playing || inst.paused || !inst.pcm)
                continue;
            const FmodProjectFormat::Event& ev = project.events[inst.def];
            if (categoryGain[ev.category] < 0.0f)
                continue;  // paused with its category: holds its place
            const float gain = inst.volume * ev.volume * categoryGain[ev.category];
            float ll = gain, rl = 0.0f, lr = 0.0f, rr = gain;  // source channel -> output channel
            if (ev.flags & FmodProjectFormat::kEvent3D) {
                float left = 1.0f, right = 1.0f;
                const float attenuation = Attenuate(inst, listener, &left, &right);
                ll = rl = 0.5f * gain * attenuation * left;
                lr = rr = 0.5f * gain * attenuation * right;
            }
            if (MixInstance(inst, ev, out, frames, ll, rl, lr, rr))
                End(i, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &mixCallbacks);
        }
    }

    static float Attenuate(const Instance& inst, const Listener& l, float* left, float* right)
    {
        const float dx = inst.position.x - l.position.x;
        const float dy = inst.position.y - l.position.y;
        const float dz = inst.position.z - l.position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        float attenuation = 1.0f;
        if (!(d <= inst.minDistance))
            attenuation = d >= inst.maxDistance
                              ? 0.0f
                              : 1.0f - (d - inst.minDistance) / (inst.maxDistance - inst.minDistance);
        float pan = 0.0f;
        if (d > 0.0f) {
            // right = up x forward
            float rx = l.up.y * l.forward.z - l.up.z * l.forward.y;
            float ry = l.up.z * l.forward.x - l.up.x * l.forward.z;
            float rz = l.up.x * l.forward.y - l.up.y * l.forward.x;
            const float rl = std::sqrt(rx * rx + ry * ry + rz * rz);
            if (rl > 0.0f) {
                rx /= rl, ry /= rl, rz /= rl;
                pan = (dx * rx + dy * ry + dz * rz) / d;
                pan = pan > 1.0f ? 1.0f : (pan < -1.0f ? -1.0f : pan);
            }
        }
        *left = std::min(1.0f, 1.0f - pan);
        *right = std::min(1.0f, 1.0f + pan);
        return std::isfinite(attenuation) ? attenuation : 0.0f;
    }

    // Adds frames of the play into out; true when the play reached its end.
    static bool MixInstance(Instance& inst, const FmodProjectFormat::Event& ev, float* out, int frames, float ll,
                            float rl, float lr, float rr)
    {
        const FmodDecode::Pcm& pcm = *inst.pcm;
        const uint64_t count = pcm.FrameCount();
        const float* src = pcm.stereo.data();
        const bool loop = (ev.flags & FmodProjectFormat::kEventLoop) != 0;
        uint64_t n = static_cast<uint64_t>(frames);
        bool limitReached = false;
        if (inst.limit != 0 && !loop) {
            const uint64_t left = inst.limit > inst.played ? inst.limit - inst.played : 0;
            if (left <= n)
                n = left, limitReached = true;
        }
        uint64_t i = 0;
        while (i < n) {
            uint64_t index = inst.position32 >> 32;
            if (index >= count) {
                if (!loop)
                    return true;
                inst.position32 -= (inst.position32 >> 32) / count * count << 32;
                index = inst.position32 >> 32;
            }
            if (inst.step32 == (uint64_t(1) << 32) && (inst.position32 & 0xFFFFFFFFu) == 0) {
                // Same rate: a plain gain-and-sum run up to the sample's end.
                const uint64_t run = std::min(n - i, count - index);
                const float* s = src + index * 2;
                float* o = out + i * 2;
                for (uint64_t k = 0; k < run; ++k) {
                    const float l = s[k * 2], r = s[k * 2 + 1];
                    o[k * 2] += l * ll + r * rl;
                    o[k * 2 + 1] += l * lr + r * rr;
                }
                inst.position32 += run << 32;
                i += run;
            } else {
                const float t = static_cast<float>(inst.position32 & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
                const uint64_t next = index + 1 < count ? index + 1 : (loop ? 0 : index);
                const float l = src[index * 2] + (src[next * 2] - src[index * 2]) * t;
                const float r = src[index * 2 + 1] + (src[next * 2 + 1] - src[index * 2 + 1]) * t;
                out[i * 2] += l * ll + r * rl;
                out[i * 2 + 1] += l * lr + r * rr;
                inst.position32 += inst.step32;
                ++i;
            }
        }
        inst.played += n;
        if (limitReached)
            return true;
        return !loop && (inst.position32 >> 32) >= count;
    }

    int Playing()
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const Instance& inst : instances)
            n += inst.playing && !inst.paused ? 1 : 0;
        return n;
    }

    void After()
    {
        Callbacks callbacks;
        {
            std::lock_guard<std::mutex> guard(lock);
            callbacks.swap(mixCallbacks);
        }
        Fire(callbacks);
    }
};

namespace {

using EventState = FMOD::EventSystem::State;

void HookMix(void* user, float* out, int frames)
{
    static_cast<EventState*>(user)->Mix(out, frames);
}

void HookAfter(void* user)
{
    static_cast<EventState*>(user)->After();
}

int HookPlaying(void* user)
{
    return static_cast<EventState*>(user)->Playing();
}

// The event system a handle was made by, locked; null when it is gone.
EventState* LockOwner(uintptr_t h, std::unique_lock<std::mutex>& held)
{
    const uintptr_t slotPlusOne = h >> 60;
    if (slotPlusOne == 0 || slotPlusOne > kMaxEventSystems)
        return nullptr;
    std::lock_guard<std::mutex> registry(g_eventRegistryLock);
    FMOD::EventSystem* system = g_eventSystems[slotPlusOne - 1];
    if (!system)
        return nullptr;
    held = std::unique_lock<std::mutex>(system->m_state->lock);
    return system->m_state;
}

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

GroupNode* AsGroup(FMOD::EventGroup* g)
{
    return reinterpret_cast<GroupNode*>(g);
}

CategoryNode* AsCategory(FMOD::EventCategory* c)
{
    return reinterpret_cast<CategoryNode*>(c);
}

ProjectNode* AsProject(FMOD::EventProject* p)
{
    return reinterpret_cast<ProjectNode*>(p);
}

bool FiniteVector(const FMOD_VECTOR* v)
{
    return !v || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

// Finds a group by a '/' separated path of names among `candidates`.
int FindGroupPath(const EventState& state, const std::vector<int>& top, const char* path)
{
    if (!path || !*path)
        return -1;
    const std::string text(path);
    const std::vector<int>* candidates = &top;
    int found = -1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        found = -1;
        for (int g : *candidates)
            if (state.project.groups[static_cast<size_t>(g)].name == part)
                found = g;
        if (found < 0)
            return -1;
        candidates = &state.groups[static_cast<size_t>(found)].children;
        start = end + 1;
    }
    return found;
}

FMOD_REVERB_PROPERTIES PresetProperties(const FmodProjectFormat::ReverbPreset& p)
{
    FMOD_REVERB_PROPERTIES r = {0, -1, 1.0f, -1000, -100, 0, 1.49f, 0.83f, 1.0f, -2602, 0.007f,
                                200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu};
    r.Environment = p.environment;
    r.Room = p.room;
    r.RoomHF = p.roomHF;
    r.DecayTime = p.decayTime;
    r.DecayHFRatio = p.decayHFRatio;
    r.Reflections = p.reflections;
    r.Reverb = p.reverb;
    r.Diffusion = p.diffusion;
    return r;
}

unsigned int PcmBytes(const std::shared_ptr<const FmodDecode::Pcm>& pcm)
{
    return pcm ? static_cast<unsigned int>(std::min<size_t>(pcm->stereo.size() * sizeof(float), 0xFFFFFFFFu)) : 0;
}

unsigned int DefBytes(const EventState& state, uint32_t d)
{
    unsigned int total = 0;
    if (state.defs[d].data == DataState::kLoaded)
        for (int s : state.defs[d].samples)
            total += PcmBytes(state.samples[static_cast<size_t>(s)].pcm);
    return total;
}

}  // namespace

// ---------------------------------------------------------------- globals

FMOD_RESULT FMOD_Memory_Initialize(void*, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags)
{
    if (poollen < 0)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(g_memoryLock);
    g_alloc = useralloc;
    g_realloc = userrealloc;
    g_free = userfree;
    g_memoryTypes = memtypeflags;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Memory_GetHooks(FMOD_MEMORY_ALLOCCALLBACK* useralloc, FMOD_MEMORY_REALLOCCALLBACK* userrealloc,
                                 FMOD_MEMORY_FREECALLBACK* userfree, FMOD_MEMORY_TYPE* memtypeflags)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    if (useralloc)
        *useralloc = g_alloc;
    if (userrealloc)
        *userrealloc = g_realloc;
    if (userfree)
        *userfree = g_free;
    if (memtypeflags)
        *memtypeflags = g_memoryTypes;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    g_debugLevel = level;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Debug_GetLevel(unsigned int* level)
{
    if (!level)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(g_memoryLock);
    *level = g_debugLevel;
    return FMOD_OK;
}

namespace FMOD {

// ---------------------------------------------------------------- EventSystem

FMOD_RESULT EventSystem_Create(EventSystem** eventsystem)
{
    if (!eventsystem)
        return FMOD_ERR_INVALID_PARAM;
    *eventsystem = nullptr;
    System* system = nullptr;
    const FMOD_RESULT created = System_Create(&system);
    if (created != FMOD_OK)
        return created;
    std::lock_guard<std::mutex> registry(g_eventRegistryLock);
    for (int i = 0; i < kMaxEventSystems; ++i) {
        if (!g_eventSystems[i]) {
            EventSystem* made = new EventSystem();
            made->m_state->slot = i;
            made->m_state->self = made;
            made->m_state->system = system;
            g_eventSystems[i] = made;
            *eventsystem = made;
            return FMOD_OK;
        }
    }
    system->release();
    return FMOD_ERR_MEMORY;
}

EventSystem::EventSystem() : m_state(new State()) {}

EventSystem::~EventSystem()
{
    delete m_state;
}

FMOD_RESULT EventSystem::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata, FMOD_EVENT_INITFLAGS)
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->initialized)
            return FMOD_ERR_INITIALIZED;
    }
    const FMOD_RESULT result = m_state->system->init(maxchannels, flags, extradriverdata);
    if (result != FMOD_OK)
        return result;
    FmodMixHook::Hooks hooks;
    hooks.mix = HookMix;
    hooks.after = HookAfter;
    hooks.playing = HookPlaying;
    hooks.user = m_state;
    FmodMixHook::Install(m_state->system, hooks);
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->initialized = true;
    m_state->loaderThread = std::thread([state = m_state] { state->LoaderMain(); });
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getSystemObject(System** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = m_state->system;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::update()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->initialized)
            return FMOD_ERR_UNINITIALIZED;
    }
    return m_state->system->update();
}

FMOD_RESULT EventSystem::release()
{
    {
        std::lock_guard<std::mutex> registry(g_eventRegistryLock);
        if (m_state->slot >= 0 && g_eventSystems[m_state->slot] == this)
            g_eventSystems[m_state->slot] = nullptr;
    }
    Callbacks callbacks;
    {
        std::unique_lock<std::mutex> held(m_state->lock);
        m_state->Unload(held, callbacks);
        m_state->quit = true;
        m_state->loaderWake.notify_all();
    }
    if (m_state->loaderThread.joinable())
        m_state->loaderThread.join();
    Fire(callbacks);
    // Closing the device waits for a block (and its callbacks) under way;
    // after it no hook runs. Steals the mixer has not delivered yet are
    // delivered here.
    m_state->system->release();
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        callbacks.clear();
        callbacks.swap(m_state->mixCallbacks);
    }
    Fire(callbacks);
    delete this;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setMediaPath(const char* path)
{
    if (!path)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->mediaPath = path;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setFileLoader(FMOD_EVENT_FILELOADER loader, void* userdata)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->loader = loader;
    m_state->loaderUser = loader ? userdata : nullptr;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::load(const char* name_or_data, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project)
{
    if (project)
        *project = nullptr;
    if (!name_or_data)
        return FMOD_ERR_INVALID_PARAM;
    EventState& s = *m_state;
    std::vector<unsigned char> bytes;
    FMOD_EVENT_FILELOADER fileLoader = nullptr;
    void* user = nullptr;
    std::string media;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (s.loaded)
            return FMOD_ERR_INITIALIZED;
        fileLoader = s.loader;
        user = s.loaderUser;
        media = s.mediaPath;
    }
    if (loadinfo && loadinfo->size >= sizeof(FMOD_EVENT_LOADINFO) && loadinfo->sizeof_memory > 0) {
        const auto* data = reinterpret_cast<const unsigned char*>(name_or_data);
        bytes.assign(data, data + loadinfo->sizeof_memory);
    } else {
        const std::string name(name_or_data);
        if (!FmodProjectFormat::IsSafeSamplePath(name)) {
            std::fprintf(stderr, "FMOD::EventSystem::load(ERROR) project name \"%s\" leaves the media folder\n",
                         name.c_str());
            return FMOD_ERR_INVALID_PARAM;
        }
        const FMOD_RESULT read = s.ReadFile(name, bytes, fileLoader, user, media);
        if (read != FMOD_OK) {
            std::fprintf(stderr, "FMOD::EventSystem::load(ERROR) project \"%s\" cannot be read\n", name.c_str());
            return read;
        }
    }
    FmodProjectFormat::Project parsed;
    std::string error;
    if (!ReadFmodProject(bytes.data(), bytes.size(), &parsed, &error)) {
        std::fprintf(stderr, "FMOD::EventSystem::load(ERROR) %s\n", error.c_str());
        return FMOD_ERR_FILE_BAD;
    }

    std::lock_guard<std::mutex> guard(s.lock);
    if (s.loaded)
        return FMOD_ERR_INITIALIZED;
    s.project = std::move(parsed);
    const FmodProjectFormat::Project& p = s.project;
    s.projectNode.owner = &s;
    for (size_t g = 0; g < p.groups.size(); ++g) {
        GroupNode node;
        node.owner = &s;
        node.index = static_cast<int>(g);
        node.parent = p.groups[g].parent;
        std::vector<int>& siblings =
            node.parent < 0 ? s.topGroups : s.groups[static_cast<size_t>(node.parent)].children;
        node.indexInParent = static_cast<int>(siblings.size());
        siblings.push_back(static_cast<int>(g));
        s.groups.push_back(std::move(node));
    }
    for (size_t c = 0; c < p.categories.size(); ++c) {
        CategoryNode node;
        node.owner = &s;
        node.index = static_cast<int>(c);
        node.parent = p.categories[c].parent;
        node.volume = ClampUnit(p.categories[c].volume);
        if (node.parent >= 0)
            s.categories[static_cast<size_t>(node.parent)].children.push_back(static_cast<int>(c));
        s.categories.push_back(std::move(node));
    }
    s.samples.resize(p.samples.size());
    for (size_t i = 0; i < p.samples.size(); ++i)
        s.samples[i].path = p.samples[i];
    s.defs.resize(p.events.size());
    for (size_t e = 0; e < p.events.size(); ++e) {
        EventDef& def = s.defs[e];
        for (uint32_t sample : p.events[e].samples)
            if (std::find(def.samples.begin(), def.samples.end(), static_cast<int>(sample)) == def.samples.end())
                def.samples.push_back(static_cast<int>(sample));
        std::vector<int>& events = s.groups[p.events[e].group].events;
        def.indexInGroup = static_cast<int>(events.size());
        events.push_back(static_cast<int>(e));
    }
    s.loaded = true;
    if (project)
        *project = reinterpret_cast<EventProject*>(&s.projectNode);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::unload()
{
    Callbacks callbacks;
    {
        std::unique_lock<std::mutex> held(m_state->lock);
        m_state->Unload(held, callbacks);
    }
    Fire(callbacks);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getNumProjects(int* numprojects)
{
    if (!numprojects)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numprojects = m_state->loaded ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getProjectByIndex(int index, EventProject** project)
{
    if (!project)
        return FMOD_ERR_INVALID_PARAM;
    *project = nullptr;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded || index != 0)
        return FMOD_ERR_INVALID_PARAM;
    *project = reinterpret_cast<EventProject*>(&m_state->projectNode);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getNumEvents(int* numevents)
{
    if (!numevents)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numevents = m_state->loaded ? static_cast<int>(m_state->defs.size()) : 0;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getEventBySystemID(unsigned int systemid, FMOD_EVENT_MODE mode, Event** event)
{
    if (!event)
        return FMOD_ERR_INVALID_PARAM;
    *event = nullptr;
    EventState& s = *m_state;
    std::unique_lock<std::mutex> held(s.lock);
    if (!s.initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (!s.loaded || systemid >= s.defs.size())
        return FMOD_ERR_EVENT_NOTFOUND;
    if (mode & FMOD_EVENT_INFOONLY) {
        *event = s.EventHandle(systemid, s.projectGeneration, true);
        return FMOD_OK;
    }
    if (s.defs[systemid].data == DataState::kFailed)
        return s.defs[systemid].failure;
    const uint32_t generation = s.projectGeneration;
    s.RequestLoad(held, systemid, (mode & FMOD_EVENT_NONBLOCKING) == 0);
    if (!s.loaded || s.projectGeneration != generation)
        return FMOD_ERR_MEDIA_EJECTED;
    EventDef& def = s.defs[systemid];
    if (def.data == DataState::kFailed)
        return def.failure;
    if (def.data == DataState::kUnloaded)
        return FMOD_ERR_MEDIA_EJECTED;  // freed while this call waited

    const FmodProjectFormat::Event& ev = s.project.events[systemid];
    uint32_t chosen = UINT32_MAX;
    for (uint32_t i : def.instances)
        if (!s.instances[i].inUse) {
            chosen = i;
            break;
        }
    if (chosen == UINT32_MAX && def.instances.size() < ev.maxPlaybacks) {
        if (s.instances.size() >= kMaxInstances)
            return FMOD_ERR_MEMORY;
        chosen = static_cast<uint32_t>(s.instances.size());
        s.instances.emplace_back();
        s.instances.back().def = systemid;
        def.instances.push_back(chosen);
    }
    if (chosen == UINT32_MAX) {
        if (ev.flags & FmodProjectFormat::kEventJustFail)
            return FMOD_ERR_EVENT_FAILED;
        uint64_t oldest = UINT64_MAX;
        for (uint32_t i : def.instances)
            if (s.instances[i].order < oldest)
                oldest = s.instances[i].order, chosen = i;
        s.End(chosen, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_STOLEN, &s.mixCallbacks);
    }
    Instance& inst = s.instances[chosen];
    const uint32_t nextGeneration = inst.generation == 0xFFFFFFFFu ? 1 : inst.generation + 1;
    inst = Instance();
    inst.def = systemid;
    inst.generation = nextGeneration;
    inst.inUse = true;
    inst.order = ++s.order;
    *event = s.EventHandle(chosen, inst.generation, false);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getGroup(const char* path, bool, EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded)
        return FMOD_ERR_EVENT_NOTFOUND;
    const int g = FindGroupPath(*m_state, m_state->topGroups, path);
    if (g < 0)
        return FMOD_ERR_EVENT_NOTFOUND;
    *group = reinterpret_cast<EventGroup*>(&m_state->groups[static_cast<size_t>(g)]);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getCategory(const char* name, EventCategory** category)
{
    if (!category || !name)
        return FMOD_ERR_INVALID_PARAM;
    *category = nullptr;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded)
        return FMOD_ERR_EVENT_NOTFOUND;
    for (size_t c = 0; c < m_state->categories.size(); ++c)
        if (m_state->project.categories[c].name == name) {
            *category = reinterpret_cast<EventCategory*>(&m_state->categories[c]);
            return FMOD_OK;
        }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT EventSystem::getCategoryByIndex(int index, EventCategory** category)
{
    if (!category)
        return FMOD_ERR_INVALID_PARAM;
    *category = nullptr;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded)
        return FMOD_ERR_EVENT_NOTFOUND;
    if (index == -1)
        index = 0;
    if (index < 0 || static_cast<size_t>(index) >= m_state->categories.size())
        return FMOD_ERR_INVALID_PARAM;
    *category = reinterpret_cast<EventCategory*>(&m_state->categories[static_cast<size_t>(index)]);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getNumCategories(int* numcategories)
{
    if (!numcategories)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numcategories = static_cast<int>(m_state->categories.size());
    return FMOD_OK;
}

FMOD_RESULT EventSystem::set3DNumListeners(int numlisteners)
{
    if (numlisteners < 1 || numlisteners > kMaxListeners)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->numListeners = numlisteners;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::get3DNumListeners(int* numlisteners)
{
    if (!numlisteners)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numlisteners = m_state->numListeners;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                                 const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    if (!FiniteVector(pos) || !FiniteVector(vel) || !FiniteVector(forward) || !FiniteVector(up))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (listener < 0 || listener >= m_state->numListeners)
        return FMOD_ERR_INVALID_PARAM;
    Listener& l = m_state->listeners[listener];
    if (pos)
        l.position = *pos;
    if (vel)
        l.velocity = *vel;
    if (forward)
        l.forward = *forward;
    if (up)
        l.up = *up;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel,
                                                 FMOD_VECTOR* forward, FMOD_VECTOR* up)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (listener < 0 || listener >= m_state->numListeners)
        return FMOD_ERR_INVALID_PARAM;
    const Listener& l = m_state->listeners[listener];
    if (pos)
        *pos = l.position;
    if (vel)
        *vel = l.velocity;
    if (forward)
        *forward = l.forward;
    if (up)
        *up = l.up;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setReverbProperties(const FMOD_REVERB_PROPERTIES* prop)
{
    if (!prop)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->reverb = *prop;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getReverbProperties(FMOD_REVERB_PROPERTIES* prop)
{
    if (!prop)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *prop = m_state->reverb;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop)
{
    if (!prop)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->ambient = *prop;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop)
{
    if (!prop)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *prop = m_state->ambient;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getNumReverbPresets(int* numpresets)
{
    if (!numpresets)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numpresets = m_state->loaded ? static_cast<int>(m_state->project.reverbs.size()) : 0;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getReverbPresetByIndex(int index, FMOD_REVERB_PROPERTIES* prop, const char** name)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded || index < 0 || static_cast<size_t>(index) >= m_state->project.reverbs.size())
        return FMOD_ERR_INVALID_PARAM;
    const FmodProjectFormat::ReverbPreset& preset = m_state->project.reverbs[static_cast<size_t>(index)];
    if (prop)
        *prop = PresetProperties(preset);
    if (name)
        *name = preset.name.c_str();
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getReverbPreset(const char* name, FMOD_REVERB_PROPERTIES* prop, int* index)
{
    if (!name)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->loaded)
        return FMOD_ERR_EVENT_NOTFOUND;
    const auto& reverbs = m_state->project.reverbs;
    for (size_t i = 0; i < reverbs.size(); ++i)
        if (reverbs[i].name == name) {
            if (prop)
                *prop = PresetProperties(reverbs[i]);
            if (index)
                *index = static_cast<int>(i);
            return FMOD_OK;
        }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT EventSystem::getMemoryInfo(unsigned int, unsigned int, unsigned int* memoryused, void*)
{
    if (!memoryused)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    unsigned int total = 0;
    for (const Sample& s : m_state->samples)
        total += PcmBytes(s.pcm);
    *memoryused = total;
    return FMOD_OK;
}

// ---------------------------------------------------------------- EventProject

FMOD_RESULT EventProject::getInfo(FMOD_EVENT_PROJECTINFO* info)
{
    if (!info)
        return FMOD_ERR_INVALID_PARAM;
    EventState& s = *AsProject(this)->owner;
    std::lock_guard<std::mutex> guard(s.lock);
    info->index = 0;
    info->numevents = static_cast<int>(s.project.events.size());
    info->numgroups = static_cast<int>(s.project.groups.size());
    info->numcategories = static_cast<int>(s.project.categories.size());
    info->numreverbpresets = static_cast<int>(s.project.reverbs.size());
    info->numsamples = static_cast<int>(s.project.samples.size());
    return FMOD_OK;
}

FMOD_RESULT EventProject::getNumGroups(int* numgroups)
{
    if (!numgroups)
        return FMOD_ERR_INVALID_PARAM;
    EventState& s = *AsProject(this)->owner;
    std::lock_guard<std::mutex> guard(s.lock);
    *numgroups = static_cast<int>(s.topGroups.size());
    return FMOD_OK;
}

FMOD_RESULT EventProject::getGroupByIndex(int index, bool, EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    EventState& s = *AsProject(this)->owner;
    std::lock_guard<std::mutex> guard(s.lock);
    if (index < 0 || static_cast<size_t>(index) >= s.topGroups.size())
        return FMOD_ERR_INVALID_PARAM;
    *group = reinterpret_cast<EventGroup*>(&s.groups[static_cast<size_t>(s.topGroups[static_cast<size_t>(index)])]);
    return FMOD_OK;
}

FMOD_RESULT EventProject::getGroup(const char* path, bool cacheevents, EventGroup** group)
{
    return AsProject(this)->owner->self->getGroup(path, cacheevents, group);
}

FMOD_RESULT EventProject::getNumEvents(int* numevents)
{
    return AsProject(this)->owner->self->getNumEvents(numevents);
}

FMOD_RESULT EventProject::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                        unsigned int* memoryused, void* details)
{
    return AsProject(this)->owner->self->getMemoryInfo(memorybits, event_memorybits, memoryused, details);
}

// ---------------------------------------------------------------- EventGroup

FMOD_RESULT EventGroup::getInfo(int* index, const char** name)
{
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    if (index)
        *index = g.indexInParent;
    if (name)
        *name = g.owner->project.groups[static_cast<size_t>(g.index)].name.c_str();
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getParentGroup(EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    *group = g.parent < 0 ? nullptr : reinterpret_cast<EventGroup*>(&g.owner->groups[static_cast<size_t>(g.parent)]);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getNumGroups(int* numgroups)
{
    if (!numgroups)
        return FMOD_ERR_INVALID_PARAM;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    *numgroups = static_cast<int>(g.children.size());
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getGroupByIndex(int index, bool, EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    if (index < 0 || static_cast<size_t>(index) >= g.children.size())
        return FMOD_ERR_INVALID_PARAM;
    const int child = g.children[static_cast<size_t>(index)];
    *group = reinterpret_cast<EventGroup*>(&g.owner->groups[static_cast<size_t>(child)]);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getGroup(const char* path, bool, EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    const int found = FindGroupPath(*g.owner, g.children, path);
    if (found < 0)
        return FMOD_ERR_EVENT_NOTFOUND;
    *group = reinterpret_cast<EventGroup*>(&g.owner->groups[static_cast<size_t>(found)]);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getNumEvents(int* numevents)
{
    if (!numevents)
        return FMOD_ERR_INVALID_PARAM;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    *numevents = static_cast<int>(g.events.size());
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** event)
{
    if (!event)
        return FMOD_ERR_INVALID_PARAM;
    *event = nullptr;
    GroupNode& g = *AsGroup(this);
    int id = -1;
    {
        std::lock_guard<std::mutex> guard(g.owner->lock);
        if (index < 0 || static_cast<size_t>(index) >= g.events.size())
            return FMOD_ERR_INVALID_PARAM;
        id = g.events[static_cast<size_t>(index)];
    }
    return g.owner->self->getEventBySystemID(static_cast<unsigned int>(id), mode, event);
}

FMOD_RESULT EventGroup::loadEventData(FMOD_EVENT_RESOURCE, FMOD_EVENT_MODE mode)
{
    GroupNode& g = *AsGroup(this);
    EventState& s = *g.owner;
    std::unique_lock<std::mutex> held(s.lock);
    std::vector<uint32_t> tree;
    s.CollectTree(g.index, tree);
    const bool blocking = (mode & FMOD_EVENT_NONBLOCKING) == 0;
    FMOD_RESULT result = FMOD_OK;
    for (uint32_t d : tree) {
        s.RequestLoad(held, d, blocking);
        if (blocking && s.defs[d].data == DataState::kFailed && result == FMOD_OK)
            result = s.defs[d].failure;
    }
    return result;
}

FMOD_RESULT EventGroup::freeEventData(Event* event, bool waituntilready)
{
    GroupNode& g = *AsGroup(this);
    EventState& s = *g.owner;
    Callbacks callbacks;
    {
        std::unique_lock<std::mutex> held(s.lock);
        std::vector<uint32_t> defs;
        if (event) {
            const uintptr_t h = reinterpret_cast<uintptr_t>(event);
            const uint32_t index = static_cast<uint32_t>((h >> 32) & 0x7FFFFFu);
            const uint32_t generation = static_cast<uint32_t>(h & 0xFFFFFFFFu);
            uint32_t d = UINT32_MAX;
            if (static_cast<int>(h >> 60) == s.slot + 1) {
                if ((h >> 55) & 1u) {
                    if (index < s.defs.size() && generation == s.projectGeneration)
                        d = index;
                } else if (index < s.instances.size() && s.instances[index].generation == generation) {
                    d = s.instances[index].def;
                }
            }
            if (d == UINT32_MAX)
                return FMOD_ERR_INVALID_HANDLE;
            if (!s.InTree(g.index, d))
                return FMOD_ERR_INVALID_PARAM;
            defs.push_back(d);
        } else {
            s.CollectTree(g.index, defs);
        }
        for (uint32_t d : defs)
            s.FreeDef(held, d, waituntilready, callbacks);
    }
    Fire(callbacks);
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getState(FMOD_EVENT_STATE* state)
{
    if (!state)
        return FMOD_ERR_INVALID_PARAM;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    std::vector<uint32_t> tree;
    g.owner->CollectTree(g.index, tree);
    bool loading = false, failed = false, all = true;
    for (uint32_t d : tree) {
        const DataState data = g.owner->defs[d].data;
        loading |= data == DataState::kLoading;
        failed |= data == DataState::kFailed;
        all &= data == DataState::kLoaded;
    }
    *state = loading ? FMOD_EVENT_STATE_LOADING : failed ? FMOD_EVENT_STATE_ERROR : all ? FMOD_EVENT_STATE_READY : 0;
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getMemoryInfo(unsigned int, unsigned int, unsigned int* memoryused, void*)
{
    if (!memoryused)
        return FMOD_ERR_INVALID_PARAM;
    GroupNode& g = *AsGroup(this);
    std::lock_guard<std::mutex> guard(g.owner->lock);
    std::vector<uint32_t> tree;
    g.owner->CollectTree(g.index, tree);
    unsigned int total = 0;
    for (uint32_t d : tree)
        total += DefBytes(*g.owner, d);
    *memoryused = total;
    return FMOD_OK;
}

// ---------------------------------------------------------------- EventCategory

FMOD_RESULT EventCategory::getInfo(int* index, const char** name)
{
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    if (index)
        *index = c.index;
    if (name)
        *name = c.owner->project.categories[static_cast<size_t>(c.index)].name.c_str();
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getParentCategory(EventCategory** category)
{
    if (!category)
        return FMOD_ERR_INVALID_PARAM;
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    *category =
        c.parent < 0 ? nullptr : reinterpret_cast<EventCategory*>(&c.owner->categories[static_cast<size_t>(c.parent)]);
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getNumCategories(int* numcategories)
{
    if (!numcategories)
        return FMOD_ERR_INVALID_PARAM;
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    *numcategories = static_cast<int>(c.children.size());
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getCategoryByIndex(int index, EventCategory** category)
{
    if (!category)
        return FMOD_ERR_INVALID_PARAM;
    *category = nullptr;
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    if (index < 0 || static_cast<size_t>(index) >= c.children.size())
        return FMOD_ERR_INVALID_PARAM;
    *category = reinterpret_cast<EventCategory*>(
        &c.owner->categories[static_cast<size_t>(c.children[static_cast<size_t>(index)])]);
    return FMOD_OK;
}

FMOD_RESULT EventCategory::setVolume(float volume)
{
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    c.volume = ClampUnit(volume);
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getVolume(float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    *volume = c.volume;
    return FMOD_OK;
}

FMOD_RESULT EventCategory::setPaused(bool paused)
{
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    c.paused = paused;
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getPaused(bool* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    CategoryNode& c = *AsCategory(this);
    std::lock_guard<std::mutex> guard(c.owner->lock);
    *paused = c.paused;
    return FMOD_OK;
}

FMOD_RESULT EventCategory::stopAllEvents()
{
    CategoryNode& c = *AsCategory(this);
    EventState& s = *c.owner;
    Callbacks callbacks;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (uint32_t i = 0; i < s.instances.size(); ++i) {
            if (!s.instances[i].inUse)
                continue;
            // Under this category when the climb from the event's meets it.
            for (int k = static_cast<int>(s.project.events[s.instances[i].def].category); k >= 0;
                 k = s.categories[static_cast<size_t>(k)].parent)
                if (k == c.index) {
                    s.End(i, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &callbacks);
                    break;
                }
        }
    }
    Fire(callbacks);
    return FMOD_OK;
}

// ---------------------------------------------------------------- Event

FMOD_RESULT Event::start()
{
    return WithEvent(this, false, [](EventState& s, Instance* inst, uint32_t d, std::unique_lock<std::mutex>&) {
        const EventDef& def = s.defs[d];
        if (def.data == DataState::kLoading)
            return FMOD_ERR_NOTREADY;
        if (def.data == DataState::kFailed)
            return def.failure;
        if (def.data != DataState::kLoaded)
            return FMOD_ERR_MEDIA_EJECTED;
        const FmodProjectFormat::Event& ev = s.project.events[d];
        EventDef& mutableDef = s.defs[d];
        const uint32_t pick = mutableDef.nextSample++ % static_cast<uint32_t>(ev.samples.size());
        inst->pcm = s.samples[ev.samples[pick]].pcm;
        if (!inst->pcm)
            return FMOD_ERR_MEDIA_EJECTED;
        inst->playing = true;
        inst->position32 = 0;
        inst->step32 = (static_cast<uint64_t>(inst->pcm->rate) << 32) / static_cast<uint64_t>(System::kOutputRate);
        inst->played = 0;
        inst->limit = static_cast<uint64_t>(ev.lengthMs) * System::kOutputRate / 1000u;
        inst->order = ++s.order;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::stop(bool)
{
    Callbacks callbacks;
    const FMOD_RESULT result =
        WithEvent(this, false, [&callbacks](EventState& s, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
            s.End(static_cast<uint32_t>(inst - s.instances.data()), EndReason::kEnded,
                  FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &callbacks);
            return FMOD_OK;
        });
    Fire(callbacks);
    return result;
}

FMOD_RESULT Event::setPaused(bool paused)
{
    return WithEvent(this, false, [paused](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        inst->paused = paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getPaused(bool* paused)
{
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, false, [paused](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        *paused = inst->paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::setVolume(float volume)
{
    const float clamped = ClampUnit(volume);
    return WithEvent(this, false, [clamped](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        inst->volume = clamped;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getVolume(float* volume)
{
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, false, [volume](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        *volume = inst->volume;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                                   const FMOD_VECTOR* orientation)
{
    if (!FiniteVector(position) || !FiniteVector(velocity) || !FiniteVector(orientation))
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, false, [=](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        if (position)
            inst->position = *position;
        if (velocity)
            inst->velocity = *velocity;
        if (orientation)
            inst->orientation = *orientation;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation)
{
    return WithEvent(this, false, [=](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        if (position)
            *position = inst->position;
        if (velocity)
            *velocity = inst->velocity;
        if (orientation)
            *orientation = inst->orientation;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    if (!(mindistance >= 0.0f) || !(maxdistance > mindistance) || !std::isfinite(maxdistance))
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, false, [=](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        inst->minDistance = mindistance;
        inst->maxDistance = maxdistance;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getNumParameters(int* numparameters)
{
    if (!numparameters)
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, true, [numparameters](EventState&, Instance*, uint32_t, std::unique_lock<std::mutex>&) {
        *numparameters = EventSystem::kParametersPerEvent;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getParameterByIndex(int index, EventParameter** parameter)
{
    if (!parameter)
        return FMOD_ERR_INVALID_PARAM;
    *parameter = nullptr;
    const uintptr_t h = reinterpret_cast<uintptr_t>(this);
    if (index < 0 || index >= EventSystem::kParametersPerEvent || ((h >> 56) & 0xFu) != 0)
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, false, [=](EventState&, Instance*, uint32_t, std::unique_lock<std::mutex>&) {
        *parameter = reinterpret_cast<EventParameter*>(h | (static_cast<uintptr_t>(index + 1) << 56));
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getParameter(const char* name, EventParameter** parameter)
{
    if (!name || !parameter)
        return FMOD_ERR_INVALID_PARAM;
    *parameter = nullptr;
    for (int i = 0; i < EventSystem::kParametersPerEvent; ++i)
        if (std::string(name) == "param" + std::to_string(i))
            return getParameterByIndex(i, parameter);
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT Event::setCallback(FMOD_EVENT_CALLBACK callback, void* userdata)
{
    return WithEvent(this, false, [=](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        inst->callback = callback;
        inst->userdata = callback ? userdata : nullptr;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getState(FMOD_EVENT_STATE* state)
{
    if (!state)
        return FMOD_ERR_INVALID_PARAM;
    *state = 0;
    return WithEvent(this, true, [state](EventState& s, Instance* inst, uint32_t d, std::unique_lock<std::mutex>&) {
        const EventDef& def = s.defs[d];
        if (!inst) {
            *state = FMOD_EVENT_STATE_INFOONLY | (def.data == DataState::kLoaded ? FMOD_EVENT_STATE_READY : 0u) |
                     (def.data == DataState::kLoading ? FMOD_EVENT_STATE_LOADING : 0u);
            return FMOD_OK;
        }
        if (def.data == DataState::kFailed) {
            *state = FMOD_EVENT_STATE_ERROR;
            return def.failure;
        }
        if (def.data == DataState::kLoading)
            *state = FMOD_EVENT_STATE_LOADING;
        else if (def.data == DataState::kLoaded)
            *state = FMOD_EVENT_STATE_READY | (inst->playing ? FMOD_EVENT_STATE_PLAYING : 0u);
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getInfo(int* index, const char** name, FMOD_EVENT_INFO* info)
{
    return WithEvent(this, true, [=](EventState& s, Instance* inst, uint32_t d, std::unique_lock<std::mutex>&) {
        const FmodProjectFormat::Event& ev = s.project.events[d];
        if (index)
            *index = s.defs[d].indexInGroup;
        if (name)
            *name = ev.name.c_str();
        if (info) {
            FMOD_EVENT_INFO out = {};
            out.memoryused = static_cast<int>(std::min<unsigned int>(DefBytes(s, d), 0x7FFFFFFFu));
            out.positionms = inst ? static_cast<int>(std::min<uint64_t>(inst->played * 1000u / System::kOutputRate,
                                                                        0x7FFFFFFFu))
                                  : 0;
            out.lengthms = static_cast<int>(std::min<uint32_t>(ev.lengthMs, 0x7FFFFFFFu));
            out.channelsplaying = inst && inst->playing ? 1 : 0;
            int active = 0;
            for (uint32_t i : s.defs[d].instances)
                active += s.instances[i].inUse ? 1 : 0;
            out.instancesactive = active;
            out.maxplaybacks = static_cast<int>(std::min<uint32_t>(ev.maxPlaybacks, 0x7FFFFFFFu));
            out.systemid = d;
            out.loops = (ev.flags & FmodProjectFormat::kEventLoop) ? 1 : 0;
            out.is3d = (ev.flags & FmodProjectFormat::kEvent3D) ? 1 : 0;
            out.justfail = (ev.flags & FmodProjectFormat::kEventJustFail) ? 1 : 0;
            *info = out;
        }
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getCategory(EventCategory** category)
{
    if (!category)
        return FMOD_ERR_INVALID_PARAM;
    *category = nullptr;
    return WithEvent(this, true, [category](EventState& s, Instance*, uint32_t d, std::unique_lock<std::mutex>&) {
        *category = reinterpret_cast<EventCategory*>(&s.categories[s.project.events[d].category]);
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getParentGroup(EventGroup** group)
{
    if (!group)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    return WithEvent(this, true, [group](EventState& s, Instance*, uint32_t d, std::unique_lock<std::mutex>&) {
        *group = reinterpret_cast<EventGroup*>(&s.groups[s.project.events[d].group]);
        return FMOD_OK;
    });
}

FMOD_RESULT Event::getMemoryInfo(unsigned int, unsigned int, unsigned int* memoryused, void*)
{
    if (!memoryused)
        return FMOD_ERR_INVALID_PARAM;
    return WithEvent(this, true, [memoryused](EventState& s, Instance*, uint32_t d, std::unique_lock<std::mutex>&) {
        *memoryused = DefBytes(s, d);
        return FMOD_OK;
    });
}

// ---------------------------------------------------------------- EventParameter

namespace {

// Runs f(instance's parameter slot, index) for a live parameter handle.
template <typename F>
FMOD_RESULT WithParameter(const EventParameter* parameter, F f)
{
    const uintptr_t h = reinterpret_cast<uintptr_t>(parameter);
    const int index = static_cast<int>((h >> 56) & 0xFu) - 1;
    if (index < 0 || index >= EventSystem::kParametersPerEvent)
        return FMOD_ERR_INVALID_HANDLE;
    const uintptr_t eventHandle = h & ~(uintptr_t(0xF) << 56);
    return WithEvent(reinterpret_cast<const void*>(eventHandle), false,
                     [&](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
                         return f(inst->parameters[index], index);
                     });
}

}  // namespace

FMOD_RESULT EventParameter::getInfo(int* index, const char** name)
{
    static const char* const kNames[EventSystem::kParametersPerEvent] = {"param0", "param1", "param2", "param3"};
    return WithParameter(this, [=](float&, int i) {
        if (index)
            *index = i;
        if (name)
            *name = kNames[i];
        return FMOD_OK;
    });
}

FMOD_RESULT EventParameter::setValue(float value)
{
    if (!std::isfinite(value))
        return FMOD_ERR_INVALID_PARAM;
    return WithParameter(this, [value](float& slot, int) {
        slot = value;
        return FMOD_OK;
    });
}

FMOD_RESULT EventParameter::getValue(float* value)
{
    if (!value)
        return FMOD_ERR_INVALID_PARAM;
    return WithParameter(this, [value](float& slot, int) {
        *value = slot;
        return FMOD_OK;
    });
}

}  // namespace FMOD
