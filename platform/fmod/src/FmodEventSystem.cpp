// The event system's memory hooks and debug level, EventSystem and
// EventProject (fmod/fmod_event.hpp); the shared state and its locks are in
// private/FmodEventState.h.
#include "private/FmodEventState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "private/FmodMixHook.h"

namespace {

std::mutex g_memoryLock;
FMOD_MEMORY_ALLOCCALLBACK g_alloc = nullptr;
FMOD_MEMORY_REALLOCCALLBACK g_realloc = nullptr;
FMOD_MEMORY_FREECALLBACK g_free = nullptr;
FMOD_MEMORY_TYPE g_memoryTypes = 0;
unsigned int g_debugLevel = 0;

}  // namespace

// ---------------------------------------------------------------- globals

FMOD_RESULT FMOD_Memory_Initialize(void*, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags)
{
    // A negative pool length is rejected before any state changes. The pool pointer is ignored.
    // Each hook is stored exactly as given, so passing null clears a previously installed hook.
    if (poollen < 0)
        return FMOD_ERR_INVALID_PARAM;
    // g_memoryLock also serializes the debug level, so hook and level readers never see a
    // half-written update.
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
    // Each out-pointer is optional; a null one is simply skipped, so callers can ask for just the
    // hooks they need.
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
    // Unlike the setter, the getter needs a destination, so a null pointer fails before the lock
    // is taken.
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
    // *eventsystem is cleared before anything can fail, so every error path leaves the caller
    // holding null rather than a stale pointer.
    if (!eventsystem)
        return FMOD_ERR_INVALID_PARAM;
    *eventsystem = nullptr;
    System* system = nullptr;
    // The low-level System is created before the registry lock is taken, which keeps a possibly
    // slow creation outside that lock.
    const FMOD_RESULT created = System_Create(&system);
    if (created != FMOD_OK)
        return created;
    std::lock_guard<std::mutex> registry(g_eventRegistryLock);
    // The first empty registry slot is taken, and its index is stored in the state so release()
    // can clear exactly that slot later.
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
    // Every slot is occupied, so the freshly created System is released here to avoid leaking it,
    // and the call reports FMOD_ERR_MEMORY.
    system->release();
    return FMOD_ERR_MEMORY;
}

// The constructor allocates the shared state and the destructor deletes it; release() ends with
// delete this, so the pair owns the state for the object's whole life.
EventSystem::EventSystem() : m_state(new State()) {}

EventSystem::~EventSystem()
{
    delete m_state;
}

FMOD_RESULT EventSystem::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata, FMOD_EVENT_INITFLAGS)
{
    {
        // The initialized check runs under the lock, but the lock is dropped before System::init
        // and hook installation, which therefore run unlocked.
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->initialized)
            return FMOD_ERR_INITIALIZED;
    }
    const FMOD_RESULT result = m_state->system->init(maxchannels, flags, extradriverdata);
    if (result != FMOD_OK)
        return result;
    // The mix hooks receive the state pointer as their user value, so HookMix, HookAfter and
    // HookPlaying operate on this system's shared state.
    FmodMixHook::Hooks hooks;
    hooks.mix = HookMix;
    hooks.after = HookAfter;
    hooks.playing = HookPlaying;
    hooks.user = m_state;
    FmodMixHook::Install(m_state->system, hooks);
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->initialized = true;
    // The loader thread is started only after initialized is set, and it captures the raw state
    // pointer; release() must join it before the state is deleted.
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

// Calls made before init() return FMOD_ERR_UNINITIALIZED instead of reaching the low-level System.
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
        // The slot is cleared only if it still refers to this object, so a slot already reused by
        // another system is left untouched.
        if (m_state->slot >= 0 && g_eventSystems[m_state->slot] == this)
            g_eventSystems[m_state->slot] = nullptr;
    }
    Callbacks callbacks;
    {
        // Unload runs with the lock held and collects callbacks instead of firing them. Quit is
        // then set and the loader is woken, so the join below can finish.
        std::unique_lock<std::mutex> held(m_state->lock);
        m_state->Unload(held, callbacks);
        m_state->quit = true;
        m_state->loaderWake.notify_all();
    }
    // The join happens after the lock is released, because the loader thread needs that lock to
    // notice quit and exit.
    if (m_state->loaderThread.joinable())
        m_state->loaderThread.join();
    // Callbacks fire only once no lock is held, so user code can call back into the system without
    // deadlocking.
    Fire(callbacks);
    // Closing the device waits for a block (and its callbacks) under way;
    // after it no hook runs. Steals the mixer has not delivered yet are
    // delivered here.
    m_state->system->release();
    {
        // mixCallbacks is swapped out under the lock after the device has closed, so steal
        // notifications queued by getEventBySystemID are delivered exactly once.
        std::lock_guard<std::mutex> guard(m_state->lock);
        callbacks.clear();
        callbacks.swap(m_state->mixCallbacks);
    }
    Fire(callbacks);
    // The object deletes itself, and the state with it; neither this handle nor any event, group
    // or project handle may be used afterwards.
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
    // When the loader is cleared, its user data is dropped as well, so a stale pointer is never
    // passed to a later loader.
    m_state->loaderUser = loader ? userdata : nullptr;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::load(const char* name_or_data, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project)
{
    // The project out-pointer is optional; it is nulled first so failures never leave a stale
    // handle behind.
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
        // The loader, its user data and the media path are copied under the lock, so the file read
        // and parse below run unlocked on a consistent snapshot.
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (s.loaded)
            return FMOD_ERR_INITIALIZED;
        fileLoader = s.loader;
        user = s.loaderUser;
        media = s.mediaPath;
    }
    // Memory mode applies only when loadinfo is large enough to hold sizeof_memory and that size
    // is positive. Otherwise name_or_data is treated as a file name.
    if (loadinfo && loadinfo->size >= sizeof(FMOD_EVENT_LOADINFO) && loadinfo->sizeof_memory > 0) {
        const auto* data = reinterpret_cast<const unsigned char*>(name_or_data);
        bytes.assign(data, data + loadinfo->sizeof_memory);
    } else {
        const std::string name(name_or_data);
        // Names that IsSafeSamplePath rejects are refused before any read is attempted.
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
    // Any parse failure is logged and reported as FMOD_ERR_FILE_BAD. The state has not been
    // touched yet, so a failed load changes nothing.
    if (!ReadFmodProject(bytes.data(), bytes.size(), &parsed, &error)) {
        std::fprintf(stderr, "FMOD::EventSystem::load(ERROR) %s\n", error.c_str());
        return FMOD_ERR_FILE_BAD;
    }

    std::lock_guard<std::mutex> guard(s.lock);
    // loaded is checked again because another load() could have finished while this one was
    // reading and parsing without the lock.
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
        // Indexing s.groups[parent] needs the parent already pushed, which holds only when parent
        // < g. indexInParent is the position among siblings: the first two top-level groups get 0
        // and 1.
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
        // Category volumes are passed through ClampUnit when they are loaded.
        node.volume = ClampUnit(p.categories[c].volume);
        // As with groups, children are appended to an already pushed parent, so a parent category
        // must come before its children.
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
        // Duplicate sample indices are dropped while keeping first-seen order, so samples [3, 5,
        // 3] become [3, 5].
        for (uint32_t sample : p.events[e].samples)
            if (std::find(def.samples.begin(), def.samples.end(), static_cast<int>(sample)) == def.samples.end())
                def.samples.push_back(static_cast<int>(sample));
        // indexInGroup records the event's position in its group's event list; group indices from
        // the parsed project are used unchecked here.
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
        // The loaded data is dropped under the lock, and the resulting callbacks are fired
        // afterwards without it.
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
    // The only valid index is 0, and only while a project is loaded.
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
    // INFOONLY returns a handle stamped with the project generation without loading data or
    // claiming an instance.
    if (mode & FMOD_EVENT_INFOONLY) {
        *event = s.EventHandle(systemid, s.projectGeneration, true);
        return FMOD_OK;
    }
    // A definition that already failed to load returns its stored error immediately instead of
    // retrying.
    if (s.defs[systemid].data == DataState::kFailed)
        return s.defs[systemid].failure;
    const uint32_t generation = s.projectGeneration;
    // RequestLoad blocks unless FMOD_EVENT_NONBLOCKING is set. Because the lock is held through
    // the unique_lock, the state is re-checked afterwards: an unload during the wait changes
    // loaded or the generation.
    s.RequestLoad(held, systemid, (mode & FMOD_EVENT_NONBLOCKING) == 0);
    if (!s.loaded || s.projectGeneration != generation)
        return FMOD_ERR_MEDIA_EJECTED;
    EventDef& def = s.defs[systemid];
    if (def.data == DataState::kFailed)
        return def.failure;
    if (def.data == DataState::kUnloaded)
        return FMOD_ERR_MEDIA_EJECTED;  // freed while this call waited

    const FmodProjectFormat::Event& ev = s.project.events[systemid];
    // Instance selection tries three sources in turn: a free instance of this event, then a new
    // slot while below maxPlaybacks and kMaxInstances, and finally stealing the oldest instance.
    uint32_t chosen = UINT32_MAX;
    for (uint32_t i : def.instances)
        if (!s.instances[i].inUse) {
            chosen = i;
            break;
        }
    if (chosen == UINT32_MAX && def.instances.size() < ev.maxPlaybacks) {
        // kMaxInstances caps the total across all events, so growth can fail even when this event
        // is under its own limit.
        if (s.instances.size() >= kMaxInstances)
            return FMOD_ERR_MEMORY;
        chosen = static_cast<uint32_t>(s.instances.size());
        s.instances.emplace_back();
        s.instances.back().def = systemid;
        def.instances.push_back(chosen);
    }
    if (chosen == UINT32_MAX) {
        // Events flagged kEventJustFail refuse to steal when every instance is busy.
        if (ev.flags & FmodProjectFormat::kEventJustFail)
            return FMOD_ERR_EVENT_FAILED;
        // The instance with the smallest order was started earliest, because order comes from the
        // incrementing s.order counter.
        uint64_t oldest = UINT64_MAX;
        for (uint32_t i : def.instances)
            if (s.instances[i].order < oldest)
                oldest = s.instances[i].order, chosen = i;
        // The stolen instance is ended with a STOLEN callback queued on mixCallbacks, and that
        // queue is delivered later, outside this lock.
        s.End(chosen, EndReason::kEnded, FMOD_EVENT_CALLBACKTYPE_STOLEN, &s.mixCallbacks);
    }
    Instance& inst = s.instances[chosen];
    // The generation wraps from 0xFFFFFFFF to 1, skipping 0. Old handles carry the previous
    // generation and no longer match the reused slot.
    const uint32_t nextGeneration = inst.generation == 0xFFFFFFFFu ? 1 : inst.generation + 1;
    // The slot is reset to a default Instance before def, generation, inUse and order are set, so
    // nothing from the previous playback carries over.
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
    // FindGroupPath starts its search at the top-level groups.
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
    // Categories are searched linearly by name, and the first match wins.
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
    // An index of -1 is treated as 0, selecting the first category.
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
    // This count does not check loaded; it reports whatever the categories vector currently holds.
    std::lock_guard<std::mutex> guard(m_state->lock);
    *numcategories = static_cast<int>(m_state->categories.size());
    return FMOD_OK;
}

FMOD_RESULT EventSystem::set3DNumListeners(int numlisteners)
{
    // The listener count must lie in 1..kMaxListeners. Shrinking it keeps the stored data for the
    // listeners it hides.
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
    // All vectors are validated before any is stored, so a non-finite component rejects the whole
    // call and leaves the listener unchanged.
    if (!FiniteVector(pos) || !FiniteVector(vel) || !FiniteVector(forward) || !FiniteVector(up))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_state->lock);
    // The index is checked against the current listener count, not against kMaxListeners.
    if (listener < 0 || listener >= m_state->numListeners)
        return FMOD_ERR_INVALID_PARAM;
    Listener& l = m_state->listeners[listener];
    // A null vector leaves the matching field unchanged, which lets callers update position alone.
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
    // The properties are copied, so the caller's struct may change afterwards without affecting
    // the stored reverb.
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
    // Ambient properties are stored separately from those set with setReverbProperties.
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
    // Indices are checked against the loaded project's reverb presets; with no project loaded
    // every index is invalid.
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
    // Presets are matched by exact name, and the first match wins; prop and index are both
    // optional.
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
    // Only decoded sample PCM is counted; the memory bit masks and the details pointer are
    // ignored.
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
    // The project handle is really a project node, and AsProject recovers it to reach the owning
    // state.
    EventState& s = *AsProject(this)->owner;
    std::lock_guard<std::mutex> guard(s.lock);
    // The index is always 0, and every count is taken directly from the parsed project.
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
    // This and the next two methods forward to the owning EventSystem through owner->self, so they
    // follow the same locking and loaded checks.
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

}  // namespace FMOD
