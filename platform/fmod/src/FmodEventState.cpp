// The event system's state: project-relative files, sample loading on the
// loader thread, instances ending, and the mixer (see private/FmodEventState.h).
#include "private/FmodEventState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fmodevent {

// Guards g_eventSystems. Its index is the slot encoded in each handle's top four bits, minus one.
std::mutex g_eventRegistryLock;
FMOD::EventSystem* g_eventSystems[kMaxEventSystems] = {};

void Fire(const Callbacks& callbacks)
{
    // Both data arguments are passed as null. Callers invoke this after releasing the state lock.
    for (const PendingCallback& c : callbacks)
        c.callback(c.event, c.type, nullptr, nullptr, c.userdata);
}

// These hooks turn the opaque user pointer back into the EventState. Mix and Playing take the
// state lock themselves.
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
    // Zero in the top nibble means no owning system, so such handles are rejected before the
    // registry is read.
    const uintptr_t slotPlusOne = h >> 60;
    if (slotPlusOne == 0 || slotPlusOne > kMaxEventSystems)
        return nullptr;
    std::lock_guard<std::mutex> registry(g_eventRegistryLock);
    FMOD::EventSystem* system = g_eventSystems[slotPlusOne - 1];
    if (!system)
        return nullptr;
    // The state lock is taken while the registry lock is still held, and it stays held in `held`
    // after the registry lock is released. Code taking both locks must take the registry lock
    // first.
    held = std::unique_lock<std::mutex>(system->m_state->lock);
    return system->m_state;
}
// Finds a group by a '/' separated path of names among `candidates`.
int FindGroupPath(const EventState& state, const std::vector<int>& top, const char* path)
{
    // Matches each '/'-separated part among the current candidates and then descends into the
    // match's children. With duplicate names, the last match wins. A null or empty path gives -1.
    if (!path || !*path)
        return -1;
    const std::string text(path);
    const std::vector<int>* candidates = &top;
    int found = -1;
    size_t start = 0;
    // The loop runs while start <= size so the part after the last slash is matched. For "a/b" it
    // matches "a", then "b", then start is 4 and the loop stops. A trailing slash adds one more,
    // empty part to match.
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
    // Every field gets a default first; the eight fields below are then taken from the preset.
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
    // Bytes of decoded float data, saturated at the 32-bit maximum; null counts as 0.
    return pcm ? static_cast<unsigned int>(std::min<size_t>(pcm->stereo.size() * sizeof(float), 0xFFFFFFFFu)) : 0;
}
unsigned int DefBytes(const EventState& state, uint32_t d)
{
    unsigned int total = 0;
    // Only definitions in the loaded state count, so data still loading or failed reports 0.
    if (state.defs[d].data == DataState::kLoaded)
        for (int s : state.defs[d].samples)
            total += PcmBytes(state.samples[static_cast<size_t>(s)].pcm);
    return total;
}

}  // namespace fmodevent

namespace FMOD {

Event* EventSystem::State::EventHandle(uint32_t index, uint32_t generation, bool info) const
{
    // Slot+1 goes in bits 60..63, the info flag in bit 55, the index from bit 32 and the
    // generation in the low 32 bits. Slot 0, index 5 and generation 7 give 0x1000000500000007.
    // freeEventData reads back only 23 bits of index.
    const uintptr_t h = (static_cast<uintptr_t>(slot + 1) << 60) | (info ? (uintptr_t(1) << 55) : 0) |
                        (static_cast<uintptr_t>(index) << 32) | generation;
    return reinterpret_cast<Event*>(h);
}

FMOD_RESULT EventSystem::State::ReadFile(const std::string& name, std::vector<unsigned char>& bytes, FMOD_EVENT_FILELOADER fileLoader,
                     void* user, const std::string& media)
{
    bytes.clear();
    // Names failing IsSafeSamplePath are reported as not found before any file access.
    if (!FmodProjectFormat::IsSafeSamplePath(name))
        return FMOD_ERR_FILE_NOTFOUND;
    // Serializes every file read, whether from the loader thread or from blocking loads.
    std::lock_guard<std::mutex> files(fileLock);
    if (fileLoader) {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        const FMOD_RESULT result = fileLoader(name.c_str(), &data, &size, user);
        // The loader's buffer is released here with delete[] on both paths, so the loader must
        // allocate it with new[]. Success without data counts as not found.
        if (result != FMOD_OK || !data) {
            delete[] data;
            return result == FMOD_OK ? FMOD_ERR_FILE_NOTFOUND : result;
        }
        bytes.assign(data, data + size);
        delete[] data;
        return FMOD_OK;
    }
    // Without a loader, the name is joined to the media path with exactly one separating slash.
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
        // Files beyond kMaxFileBytes are refused as FILE_BAD rather than truncated.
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

void EventSystem::State::LoadDef(std::unique_lock<std::mutex>& held, uint32_t d, uint32_t ticket)
{
    // Only samples with no decoded data yet are read. Samples already held for another loaded
    // event are reused.
    std::vector<int> missing;
    for (int s : defs[d].samples)
        if (!samples[static_cast<size_t>(s)].pcm)
            missing.push_back(s);
    std::vector<std::pair<int, std::shared_ptr<const FmodDecode::Pcm>>> decoded;
    FMOD_RESULT failure = FMOD_OK;
    // Loader settings and paths are copied under the lock because they are used after it is
    // released.
    const FMOD_EVENT_FILELOADER fileLoader = loader;
    void* user = loaderUser;
    const std::string media = mediaPath;
    std::vector<std::string> paths;
    for (int s : missing)
        paths.push_back(samples[static_cast<size_t>(s)].path);
    // loadsInFlight lets Unload wait for this load before clearing the vectors it indexes after
    // relocking.
    ++loadsInFlight;
    // File reading and decoding run without the state lock, so other calls and the mixer proceed
    // meanwhile.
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
        // Another load may have filled this sample first; its copy is kept.
        if (decoded[i].second && !sample.pcm)
            sample.pcm = decoded[i].second;
        // Each sample's failure is printed once, however many events or retries hit it.
        if (!decoded[i].second && !sample.reported) {
            sample.reported = true;
            std::fprintf(stderr, "FMOD::EventSystem::Load(ERROR) sample \"%s\" of event \"%s\" %s\n",
                         sample.path.c_str(), project.events[d].name.c_str(), faults[i].c_str());
        }
    }
    EventDef& def = defs[d];
    // The result is applied only if the definition is still in this same load. FreeDef and Unload
    // bump loadTicket, so a stale load leaves the state untouched, and DropUnreferenced releases
    // the data it just stored.
    if (def.data == DataState::kLoading && def.loadTicket == ticket) {
        if (failure != FMOD_OK) {
            def.data = DataState::kFailed;
            def.failure = failure;
            FailWaiting(d);
        } else {
            // A success takes one reference on every sample of the definition, matching FreeDef's
            // decrement.
            for (int s : def.samples)
                ++samples[static_cast<size_t>(s)].refs;
            def.data = DataState::kLoaded;
        }
    }
    DropUnreferenced();
    loadDone.notify_all();
}

void EventSystem::State::DropUnreferenced()
{
    // Releases the system's copy of each sample that no loaded definition references. Instances
    // hold their own references.
    for (Sample& s : samples)
        if (s.refs == 0)
            s.pcm.reset();
}

void EventSystem::State::LoaderMain()
{
    // The lock is held except while waiting and during LoadDef's unlocked file work.
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        loaderWake.wait(held, [this] { return quit || !loadQueue.empty(); });
        if (quit)
            return;
        const uint32_t d = loadQueue.front();
        loadQueue.pop_front();
        // Skips entries whose definition was freed or settled since queuing, so a definition
        // queued twice is loaded once.
        if (d >= defs.size() || defs[d].data != DataState::kLoading)
            continue;
        LoadDef(held, d, defs[d].loadTicket);
    }
}

void EventSystem::State::RequestLoad(std::unique_lock<std::mutex>& held, uint32_t d, bool blocking)
{
    EventDef& def = defs[d];
    // Only an unloaded definition starts a load, and the new ticket marks it. A blocking request
    // runs the load on the calling thread; otherwise it is queued for LoaderMain.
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
    // A blocking request on a definition already loading waits until it settles or the project
    // unloads, shown by d falling outside defs.
    if (blocking)
        loadDone.wait(held, [this, d] { return d >= defs.size() || defs[d].data != DataState::kLoading; });
}

void EventSystem::State::End(uint32_t i, EndReason reason, FMOD_EVENT_CALLBACKTYPE type, Callbacks* out)
{
    Instance& inst = instances[i];
    // Ending twice does nothing. A callback is queued only when out is given, with a handle built
    // from the ended slot's generation.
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

void EventSystem::State::FailWaiting(uint32_t d)
{
    // Ends the in-use instances that are not playing, which are the ones waiting for this data. No
    // callback list is passed, so their callbacks are dropped unfired.
    for (uint32_t i : defs[d].instances)
        if (instances[i].inUse && !instances[i].playing)
            End(i, EndReason::kFailed, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr);
}

void EventSystem::State::FreeDef(std::unique_lock<std::mutex>& held, uint32_t d, bool wait, Callbacks& out)
{
    // With wait set, an in-flight load finishes first; the wait releases the lock meanwhile.
    if (wait && defs[d].data == DataState::kLoading)
        loadDone.wait(held, [this, d] { return d >= defs.size() || defs[d].data != DataState::kLoading; });
    if (d >= defs.size())
        return;  // the project was unloaded meanwhile
    EventDef& def = defs[d];
    for (uint32_t i : def.instances)
        End(i, EndReason::kEjected, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &out);
    // References are returned only if LoadDef took them, which happens only on reaching the loaded
    // state.
    if (def.data == DataState::kLoaded)
        for (int s : def.samples)
            --samples[static_cast<size_t>(s)].refs;
    def.data = DataState::kUnloaded;
    def.failure = FMOD_OK;
    // Bumping the ticket makes any load still in flight discard its result.
    ++def.loadTicket;
    DropUnreferenced();
    loadDone.notify_all();
}

void EventSystem::State::CollectTree(int group, std::vector<uint32_t>& out) const
{
    // Depth-first: a group's own events come before those of its children.
    const GroupNode& g = groups[static_cast<size_t>(group)];
    for (int e : g.events)
        out.push_back(static_cast<uint32_t>(e));
    for (int c : g.children)
        CollectTree(c, out);
}

bool EventSystem::State::InTree(int group, uint32_t d) const
{
    // Climbs from the event's group through its parents until a negative parent.
    for (int g = static_cast<int>(project.events[d].group); g >= 0; g = groups[static_cast<size_t>(g)].parent)
        if (g == group)
            return true;
    return false;
}

void EventSystem::State::Unload(std::unique_lock<std::mutex>& held, Callbacks& out)
{
    if (!loaded)
        return;
    // The order matters. Instances end, queued loads are dropped and tickets bumped, and the wait
    // lets in-flight loads relock and finish against the vectors before they are cleared.
    for (uint32_t i = 0; i < instances.size(); ++i)
        End(i, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &out);
    loadQueue.clear();
    for (EventDef& def : defs)
        ++def.loadTicket, def.data = DataState::kUnloaded;
    loadDone.wait(held, [this] { return loadsInFlight == 0; });
    loaded = false;
    // Bumping projectGeneration makes every info-only handle of the old project fail its
    // generation check.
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

void EventSystem::State::Mix(float* out, int frames)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!loaded)
        return;
    categoryGain.resize(categories.size());
    for (size_t c = 0; c < categories.size(); ++c) {
        const CategoryNode& node = categories[c];
        // Parents come first; a paused category reads -1 down its tree.
        const float parent = node.parent >= 0 ? categoryGain[static_cast<size_t>(node.parent)] : 1.0f;
        // A parent at 0.5 with a child at 0.8 gives the child 0.4.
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
        // Without 3D, each source channel goes straight to its own output.
        float ll = gain, rl = 0.0f, lr = 0.0f, rr = gain;  // source channel -> output channel
        if (ev.flags & FmodProjectFormat::kEvent3D) {
            float left = 1.0f, right = 1.0f;
            const float attenuation = Attenuate(inst, listener, &left, &right);
            // In 3D, both source channels feed each output at half weight, a mono downmix panned
            // by left and right. At pan 0, each output gets 0.5·(l+r)·gain·attenuation.
            ll = rl = 0.5f * gain * attenuation * left;
            lr = rr = 0.5f * gain * attenuation * right;
        }
        // The instance ends under the lock, but its callbacks wait in mixCallbacks until After
        // fires them.
        if (MixInstance(inst, ev, out, frames, ll, rl, lr, rr))
            End(i, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, &mixCallbacks);
    }
}

float EventSystem::State::Attenuate(const Instance& inst, const Listener& l, float* left, float* right)
{
    const float dx = inst.position.x - l.position.x;
    const float dy = inst.position.y - l.position.y;
    const float dz = inst.position.z - l.position.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float attenuation = 1.0f;
    // Attenuation is linear from 1 at minDistance to 0 at maxDistance: min 1, max 11 and distance
    // 6 give 0.5. The negated test sends a NaN distance through the formula, and the final
    // isfinite check turns it into 0.
    if (!(d <= inst.minDistance))
        attenuation = d >= inst.maxDistance
                          ? 0.0f
                          : 1.0f - (d - inst.minDistance) / (inst.maxDistance - inst.minDistance);
    // pan +1 gives left 0 and right 1, and pan -0.5 gives left 1 and right 0.5. Neither side is
    // raised above 1.
    float pan = 0.0f;
    // A zero distance or a degenerate listener frame leaves pan at 0.
    if (d > 0.0f) {
        // right = up x forward
        float rx = l.up.y * l.forward.z - l.up.z * l.forward.y;
        float ry = l.up.z * l.forward.x - l.up.x * l.forward.z;
        float rz = l.up.x * l.forward.y - l.up.y * l.forward.x;
        const float rl = std::sqrt(rx * rx + ry * ry + rz * rz);
        if (rl > 0.0f) {
            rx /= rl, ry /= rl, rz /= rl;
            // Pan is the cosine between the source direction and the normalized right vector,
            // clamped to -1..1.
            pan = (dx * rx + dy * ry + dz * rz) / d;
            pan = pan > 1.0f ? 1.0f : (pan < -1.0f ? -1.0f : pan);
        }
    }
    *left = std::min(1.0f, 1.0f - pan);
    *right = std::min(1.0f, 1.0f + pan);
    return std::isfinite(attenuation) ? attenuation : 0.0f;
}

bool EventSystem::State::MixInstance(Instance& inst, const FmodProjectFormat::Event& ev, float* out, int frames, float ll,
                        float rl, float lr, float rr)
{
    const FmodDecode::Pcm& pcm = *inst.pcm;
    const uint64_t count = pcm.FrameCount();
    const float* src = pcm.stereo.data();
    const bool loop = (ev.flags & FmodProjectFormat::kEventLoop) != 0;
    uint64_t n = static_cast<uint64_t>(frames);
    bool limitReached = false;
    // The length limit applies only to non-looping events with a nonzero limit. n is cut to the
    // frames left, and the call then reports an end.
    if (inst.limit != 0 && !loop) {
        const uint64_t left = inst.limit > inst.played ? inst.limit - inst.played : 0;
        if (left <= n)
            n = left, limitReached = true;
    }
    uint64_t i = 0;
    while (i < n) {
        uint64_t index = inst.position32 >> 32;
        // Past the last frame, a one-shot ends. A loop subtracts whole passes and keeps the
        // fraction: with 100 frames, index 230 becomes 30.
        if (index >= count) {
            if (!loop)
                return true;
            inst.position32 -= (inst.position32 >> 32) / count * count << 32;
            index = inst.position32 >> 32;
        }
        // Taken only when the step is exactly one frame and the position has no fraction, so no
        // interpolation is needed. Any other rate goes frame by frame below.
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
            // For the last frame, the interpolation partner is the first frame when looping, or
            // the last frame itself otherwise.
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
    // Returning true means the caller should end the instance: the limit was reached or a one-shot
    // ran past its last frame.
    return !loop && (inst.position32 >> 32) >= count;
}

int EventSystem::State::Playing()
{
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    // Instances held by a paused category still count, since only their own paused flag is
    // checked.
    for (const Instance& inst : instances)
        n += inst.playing && !inst.paused ? 1 : 0;
    return n;
}

void EventSystem::State::After()
{
    Callbacks callbacks;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Callbacks are swapped out under the lock and fired outside it, so a callback may call
        // back into the event system.
        callbacks.swap(mixCallbacks);
    }
    Fire(callbacks);
}

}  // namespace FMOD
