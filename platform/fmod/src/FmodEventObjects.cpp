// The event system's objects a project hands out: EventGroup,
// EventCategory, Event and EventParameter (fmod/fmod_event.hpp). Each call
// resolves its handle under the owning event system's lock
// (private/FmodEventState.h).
#include "private/FmodEventState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FMOD {

// ---------------------------------------------------------------- EventGroup

FMOD_RESULT EventGroup::getInfo(int* index, const char** name)
{
    // Two different indices are used here. index reports the group's position among its parent's
    // children, while the name comes from the project's table at g.index. The name points into the
    // project's strings, which Unload replaces, so it stays valid only while this project is
    // loaded.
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
    // A negative parent marks a top-level group, reported as null. Group handles are addresses of
    // GroupNode entries in the owner's groups vector.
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

// The bool argument is ignored, and index counts only this group's direct children.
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

// The path is resolved from this group's children downward, so "a/b" finds grandchild b under
// child a. Null, empty or unmatched paths give EVENT_NOTFOUND.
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

// The event id is copied under the lock, and the lock is dropped before getEventBySystemID, so
// that call runs without this mutex held. The id is the event's definition index, the same value
// getInfo reports as systemid.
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

// Requests data for every event definition in this group and all its descendants; the resource
// argument is ignored. Blocking mode loads each definition in turn and returns the first failure
// code. Nonblocking mode only queues loads for the loader thread and returns FMOD_OK.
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
            // Reads the layout made by EventHandle. The top four bits are the owning system's slot
            // plus one, bit 55 marks an info-only handle, bits 32..54 hold the index and the low
            // 32 bits the generation.
            const uintptr_t h = reinterpret_cast<uintptr_t>(event);
            const uint32_t index = static_cast<uint32_t>((h >> 32) & 0x7FFFFFu);
            const uint32_t generation = static_cast<uint32_t>(h & 0xFFFFFFFFu);
            uint32_t d = UINT32_MAX;
            if (static_cast<int>(h >> 60) == s.slot + 1) {
                // An info handle names a definition and is live only for the current project
                // generation. An instance handle is live while its instance slot keeps the same
                // generation.
                if ((h >> 55) & 1u) {
                    if (index < s.defs.size() && generation == s.projectGeneration)
                        d = index;
                } else if (index < s.instances.size() && s.instances[index].generation == generation) {
                    d = s.instances[index].def;
                }
            }
            if (d == UINT32_MAX)
                return FMOD_ERR_INVALID_HANDLE;
            // An event outside this group's subtree is refused rather than freed.
            if (!s.InTree(g.index, d))
                return FMOD_ERR_INVALID_PARAM;
            defs.push_back(d);
        } else {
            s.CollectTree(g.index, defs);
        }
        // With waituntilready, FreeDef can release and retake the lock while an in-flight load
        // finishes. Callbacks of ended instances are collected and fired after the lock is
        // released, so a callback can call back into the event system.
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
    // Loading outranks error, and error outranks ready. A tree with an unloaded definition and
    // none loading or failed reports 0. An empty tree reports READY, since all stays true.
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
    // Sums DefBytes over the subtree, so only loaded definitions add to the total.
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
    // For categories, index is the position in the project's category table, not a position among
    // siblings as in EventGroup::getInfo.
    if (index)
        *index = c.index;
    // The name pointer lives in the project's strings, which are replaced when the project
    // unloads.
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
    // Stored after ClampUnit. Mix multiplies it by each ancestor's volume on every mix call, so
    // the change is heard on the next mix.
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
    // Mix skips instances under a paused category without advancing them, so they resume where
    // they stopped.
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
        // Every in-use instance is tested, not just playing ones, so instances still waiting for
        // data are ended too.
        for (uint32_t i = 0; i < s.instances.size(); ++i) {
            if (!s.instances[i].inUse)
                continue;
            // Under this category when the climb from the event's meets it.
            for (int k = static_cast<int>(s.project.events[s.instances[i].def].category); k >= 0;
                 k = s.categories[static_cast<size_t>(k)].parent)
                if (k == c.index) {
                    // End only gathers callbacks; they are fired after the lock is released.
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
        // Only fully loaded data can start. A failed load returns its stored failure, and unloaded
        // data gives MEDIA_EJECTED.
        if (def.data == DataState::kLoading)
            return FMOD_ERR_NOTREADY;
        if (def.data == DataState::kFailed)
            return def.failure;
        if (def.data != DataState::kLoaded)
            return FMOD_ERR_MEDIA_EJECTED;
        const FmodProjectFormat::Event& ev = s.project.events[d];
        EventDef& mutableDef = s.defs[d];
        // Picks samples round-robin across starts of any instance of this event: with three
        // samples, successive starts play 0, 1, 2, 0.
        const uint32_t pick = mutableDef.nextSample++ % static_cast<uint32_t>(ev.samples.size());
        // The instance takes its own shared reference to the decoded data, so resetting the
        // sample's pointer later leaves this copy alive.
        inst->pcm = s.samples[ev.samples[pick]].pcm;
        if (!inst->pcm)
            return FMOD_ERR_MEDIA_EJECTED;
        inst->playing = true;
        inst->position32 = 0;
        // step32 is source frames per output frame in 32.32 fixed point. A sample at exactly half
        // the output rate gets 0x80000000 and advances half a frame per output frame. An equal
        // rate gets 1<<32 and takes MixInstance's fast path.
        inst->step32 = (static_cast<uint64_t>(inst->pcm->rate) << 32) / static_cast<uint64_t>(System::kOutputRate);
        inst->played = 0;
        // lengthMs is converted to output frames, so 500 ms becomes half the output rate. A limit
        // of 0 means none, and MixInstance ignores the limit for looping events.
        inst->limit = static_cast<uint64_t>(ev.lengthMs) * System::kOutputRate / 1000u;
        // Stamps the start with the system's increasing counter.
        inst->order = ++s.order;
        return FMOD_OK;
    });
}

FMOD_RESULT Event::stop(bool)
{
    Callbacks callbacks;
    const FMOD_RESULT result =
        WithEvent(this, false, [&callbacks](EventState& s, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
            // The instance index is recovered from the pointer's offset into the instances array.
            // End does nothing for an instance already ended.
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
    // Clamped before entering WithEvent, so the lambda only stores.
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
    // All three vectors are checked before any is stored, so one bad vector leaves the instance
    // unchanged. A null vector leaves its attribute as it was.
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
    // Written with negations so NaN fails each test. Requiring max strictly above min keeps
    // Attenuate from dividing by zero.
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
    // The count is the fixed kParametersPerEvent; no per-event data is read.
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
    // A parameter handle is the event handle with index+1 in bits 56..59, so for index 2 that
    // nibble is 3. A handle already carrying that nibble is a parameter handle and is refused.
    if (index < 0 || index >= EventSystem::kParametersPerEvent || ((h >> 56) & 0xFu) != 0)
        return FMOD_ERR_INVALID_PARAM;
    // Goes through WithEvent only to check that the event handle is still live before building the
    // parameter handle.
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
    // Only the exact names param0, param1 and so on match; any other name gives EVENT_NOTFOUND.
    for (int i = 0; i < EventSystem::kParametersPerEvent; ++i)
        if (std::string(name) == "param" + std::to_string(i))
            return getParameterByIndex(i, parameter);
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT Event::setCallback(FMOD_EVENT_CALLBACK callback, void* userdata)
{
    return WithEvent(this, false, [=](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
        inst->callback = callback;
        // userdata is kept only alongside a callback, so clearing the callback clears both.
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
        // A null instance means an info-only handle. It reports INFOONLY plus READY or LOADING
        // from the definition's data state.
        if (!inst) {
            *state = FMOD_EVENT_STATE_INFOONLY | (def.data == DataState::kLoaded ? FMOD_EVENT_STATE_READY : 0u) |
                     (def.data == DataState::kLoading ? FMOD_EVENT_STATE_LOADING : 0u);
            return FMOD_OK;
        }
        // A failed load sets ERROR and also returns its failure code. Unloaded data leaves the
        // state at 0 and returns FMOD_OK.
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
            // Each count is clamped to INT_MAX before the cast, so large values cannot turn
            // negative.
            out.memoryused = static_cast<int>(std::min<unsigned int>(DefBytes(s, d), 0x7FFFFFFFu));
            // Position comes from output frames played, not from the source position: twice the
            // output rate in frames reads as 2000 ms. Info-only handles report 0.
            out.positionms = inst ? static_cast<int>(std::min<uint64_t>(inst->played * 1000u / System::kOutputRate,
                                                                        0x7FFFFFFFu))
                                  : 0;
            out.lengthms = static_cast<int>(std::min<uint32_t>(ev.lengthMs, 0x7FFFFFFFu));
            out.channelsplaying = inst && inst->playing ? 1 : 0;
            // Counts in-use instances of this definition, whether playing or waiting for data.
            int active = 0;
            for (uint32_t i : s.defs[d].instances)
                active += s.instances[i].inUse ? 1 : 0;
            out.instancesactive = active;
            out.maxplaybacks = static_cast<int>(std::min<uint32_t>(ev.maxPlaybacks, 0x7FFFFFFFu));
            // systemid is the definition index, the value getEventByIndex passes to
            // getEventBySystemID.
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
    // The category handle is the address of the owner's CategoryNode at the event's category
    // index.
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
    // Recovers the index from bits 56..59 minus one, so a plain event handle, which has 0 there,
    // is refused as INVALID_HANDLE. Clearing the nibble gives back the event handle for WithEvent.
    const uintptr_t h = reinterpret_cast<uintptr_t>(parameter);
    const int index = static_cast<int>((h >> 56) & 0xFu) - 1;
    if (index < 0 || index >= EventSystem::kParametersPerEvent)
        return FMOD_ERR_INVALID_HANDLE;
    const uintptr_t eventHandle = h & ~(uintptr_t(0xF) << 56);
    return WithEvent(reinterpret_cast<const void*>(eventHandle), false,
                     [&](EventState&, Instance* inst, uint32_t, std::unique_lock<std::mutex>&) {
                         // The float reference points into the instance's parameters and is used
                         // only inside this call.
                         return f(inst->parameters[index], index);
                     });
}

}  // namespace

FMOD_RESULT EventParameter::getInfo(int* index, const char** name)
{
    // These are the same names getParameter matches, indexed by parameter slot.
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
    // Only non-finite values are refused; no range is applied.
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
