// The event system over the low-level System (fmod.hpp): a sound project
// ("sound.fev", FmodProjectFormat.h) with its group tree, its categories
// under "master", its reverb presets and its events, addressed by dense
// system ids. Events play their sample files (WAV/Ogg through libsndfile,
// MP3 through libmpg123) read from beside the project: the media folder, or
// the caller's file loader.
//
//   FMOD::EventSystem* events = nullptr;
//   FMOD::EventSystem_Create(&events);
//   FMOD::System* system = nullptr;
//   events->getSystemObject(&system);          // setOutput / setAdvancedSettings here
//   events->init(256, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL);
//   events->setMediaPath("data/sound/");       // or setFileLoader
//   events->load("sound.fev", nullptr, nullptr);
//   FMOD::Event* event = nullptr;
//   events->getEventBySystemID(id, FMOD_EVENT_NONBLOCKING, &event);
//   ... poll event->getState until FMOD_EVENT_STATE_READY ...
//   event->setCallback(OnEvent, slot);
//   event->start();
//   ... events->update() once a frame ...
//   events->release();
//
// Handles. Event and EventParameter pointers are handles, never
// dereferenced: an event handle names one play of an event (an instance),
// and once that play ends (finished, stopped, stolen, its data freed) every
// call on it answers FMOD_ERR_INVALID_HANDLE and touches nothing; the
// instance's next play gets a new handle. getEventBySystemID with
// FMOD_EVENT_INFOONLY gives the event's information handle instead, which
// lives as long as the project and plays nothing. EventProject, EventGroup
// and EventCategory pointers are objects that live until release().
//
// Instances. An event has at most its project's maximum playbacks instances;
// an instance is in use from getEventBySystemID until its play ends (an
// instance that was fetched and never started stays in use until it is
// stopped or its data is freed). When all are in use, an event flagged "just
// fail" answers FMOD_ERR_EVENT_FAILED (83) and no event; any other event
// steals its oldest instance: that play ends, its FMOD_EVENT_CALLBACKTYPE_STOLEN
// callback is queued, and the instance is handed out again under a new
// handle.
//
// Data. An event's sample data is loaded on demand by getEventBySystemID
// (blocking on the calling thread, or with FMOD_EVENT_NONBLOCKING on the
// event system's loader thread: the instance reports
// FMOD_EVENT_STATE_LOADING until FMOD_EVENT_STATE_READY), by
// EventGroup::loadEventData, and is freed by EventGroup::freeEventData
// (which ends the plays that use it). Sample files shared by events are
// decoded once. A sample file that is missing or damaged makes the event's
// load fail: it is reported once on stderr ("FMOD::EventSystem::Load(ERROR)
// ...") and getEventBySystemID (blocking) or getState / start (non-blocking)
// answer FMOD_ERR_FILE_NOTFOUND or FMOD_ERR_FILE_BAD. An instance whose data
// was freed while it waited answers FMOD_ERR_MEDIA_EJECTED (21).
//
// Playing. A one-shot event plays one of its samples (they take turns, in
// project order) from the start and ends after its project length, or at the
// sample's end when that comes first (length 0: the sample's length). A
// looping event repeats its sample until stopped. Its gain is the instance's
// volume x the project's event volume x its category's volume x every
// parent category's volume up to "master", 0 while the instance, its
// category or any parent category is paused.
//
// 3D. Events flagged 3D mix their sample as mono, placed against listener 0:
// with d the distance from the listener, the attenuation is 1 up to the
// minimum distance, 0 from the maximum distance, and falls linearly in
// between; the pan p is the cosine between the direction to the event and
// the listener's right (up x forward, so forward (0,0,1) with up (0,1,0) has
// its right along +x); left gain min(1, 1 - p), right gain min(1, 1 + p).
// At the listener's own position p is 0. Velocities are kept, no Doppler.
//
// Callbacks (FMOD_EVENT_CALLBACK) are made with no lock of this system held,
// so a callback may take the caller's own locks and call into this system
// (including stop() on other events); the caller must not hold a lock its
// callback takes while it calls stop(), freeEventData, unload or release.
// - FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED of a play that reached its end,
//   and FMOD_EVENT_CALLBACKTYPE_STOLEN, run on the mixing thread: SDL's
//   audio thread after each mixed block, or, without a device
//   (FMOD_OUTPUTTYPE_NOSOUND, _NOSOUND_NRT), the thread calling update().
// - EVENTFINISHED of a play ended by Event::stop, EventGroup::freeEventData,
//   EventSystem::unload or EventSystem::release runs on the calling thread
//   before that call returns.
// Each play gets at most one callback (finished or stolen), with the
// callback and user data it had when it ended. The event argument is the
// ended play's handle (already invalid).
//
// Reverb, advanced settings, the memory hooks and the debug level are kept
// and answered back; they change nothing in the mix.
//
// Threads: every call may come from any thread; one lock per event system
// guards its state, and the mixer takes it after the low-level system's
// lock.
#pragma once

#include "fmod/fmod.hpp"

typedef unsigned int FMOD_EVENT_MODE;
static constexpr FMOD_EVENT_MODE FMOD_EVENT_DEFAULT = 0x00000000u;
// Load on the loader thread; the call returns at once.
static constexpr FMOD_EVENT_MODE FMOD_EVENT_NONBLOCKING = 0x00000001u;
// The event's information handle: no instance, no data loaded.
static constexpr FMOD_EVENT_MODE FMOD_EVENT_INFOONLY = 0x00000004u;
// Other bits are accepted and have no effect.

typedef unsigned int FMOD_EVENT_INITFLAGS;
static constexpr FMOD_EVENT_INITFLAGS FMOD_EVENT_INIT_NORMAL = 0x00000000u;

typedef unsigned int FMOD_EVENT_STATE;
static constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_READY = 0x00000001u;    // data loaded, can start
static constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_LOADING = 0x00000002u;  // data being loaded
static constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_ERROR = 0x00000004u;    // the data failed to load
static constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_PLAYING = 0x00000008u;  // started, not ended
static constexpr FMOD_EVENT_STATE FMOD_EVENT_STATE_INFOONLY = 0x00000020u; // an information handle

typedef enum {
    FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
    FMOD_EVENT_RESOURCE_STREAMS = 1,
    FMOD_EVENT_RESOURCE_SAMPLES = 2,
} FMOD_EVENT_RESOURCE;

typedef enum {
    FMOD_EVENT_CALLBACKTYPE_SYNCPOINT = 0,       // never made here
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START = 1,  // never made here
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END = 2,    // never made here
    FMOD_EVENT_CALLBACKTYPE_STOLEN = 3,          // the instance was taken for a newer play
    FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED = 4,   // the play ended
} FMOD_EVENT_CALLBACKTYPE;

struct FMOD_VECTOR {
    float x;
    float y;
    float z;
};

// Reverb properties (presets of the project, the main and the ambient
// reverb); kept, not applied.
struct FMOD_REVERB_PROPERTIES {
    int Instance;
    int Environment;
    float EnvDiffusion;
    int Room;
    int RoomHF;
    int RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int Reflections;
    float ReflectionsDelay;
    int Reverb;
    float ReverbDelay;
    float ModulationTime;
    float ModulationDepth;
    float HFReference;
    float LFReference;
    float Diffusion;
    float Density;
    unsigned int Flags;
};

// What Event::getInfo reports.
struct FMOD_EVENT_INFO {
    int memoryused;          // bytes of decoded sample data the event holds
    int positionms;          // play position of this instance (0 unplayed or information handle)
    int lengthms;            // the project's length (0: the length of its sample)
    int channelsplaying;     // 1 while this instance plays, else 0
    int instancesactive;     // instances of the event in use
    int maxplaybacks;        // the project's maximum playbacks
    unsigned int systemid;   // the event's system id
    int loops;               // 1 for a looping event
    int is3d;                // 1 for a 3D event
    int justfail;            // 1 when a start at the limit fails instead of stealing
};

// The project's counts.
struct FMOD_EVENT_PROJECTINFO {
    int index;
    int numevents;
    int numgroups;
    int numcategories;
    int numreverbpresets;
    int numsamples;
};

// load from memory: set sizeof_memory to the project's byte count and pass
// the bytes as the name.
struct FMOD_EVENT_LOADINFO {
    unsigned int size;           // sizeof(FMOD_EVENT_LOADINFO)
    unsigned int sizeof_memory;  // 0: the name is a file name under the media path
};

namespace FMOD {
class Event;
}

// A callback of an event's play (see above); the result is ignored.
typedef FMOD_RESULT (*FMOD_EVENT_CALLBACK)(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1,
                                           void* param2, void* userdata);

// Reads one file of the project (the project itself when loaded by name, and
// its samples) on behalf of the event system: the name is the project-relative
// path ('/' separated, already checked to stay inside the project's folder).
// Fills *data (allocated with new[]) and *size and answers FMOD_OK, or
// FMOD_ERR_FILE_NOTFOUND. Called on the loader thread and on threads calling
// load and blocking getEventBySystemID, one call at a time per event system.
typedef FMOD_RESULT (*FMOD_EVENT_FILELOADER)(const char* name, unsigned char** data, unsigned int* size,
                                             void* userdata);

// Memory hooks (kept; this system allocates with new).
typedef unsigned int FMOD_MEMORY_TYPE;
static constexpr FMOD_MEMORY_TYPE FMOD_MEMORY_ALL = 0xFFFFFFFFu;
typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type, const char* sourcestr);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type,
                                             const char* sourcestr);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type, const char* sourcestr);

// Kept and answered back: with poolmem the pool is not used; hooks may be null.
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);
// The hooks last given (null when none).
FMOD_RESULT FMOD_Memory_GetHooks(FMOD_MEMORY_ALLOCCALLBACK* useralloc, FMOD_MEMORY_REALLOCCALLBACK* userrealloc,
                                 FMOD_MEMORY_FREECALLBACK* userfree, FMOD_MEMORY_TYPE* memtypeflags);
// Kept and answered back.
FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level);
FMOD_RESULT FMOD_Debug_GetLevel(unsigned int* level);

namespace FMOD {

class EventProject;
class EventGroup;
class EventCategory;
class EventParameter;

class EventSystem {
public:
    // Distances of 3D attenuation an instance starts with (world units).
    static constexpr float kDefault3DMinDistance = 1.0f;
    static constexpr float kDefault3DMaxDistance = 100.0f;
    static constexpr int kMaxListeners = 4;
    static constexpr int kParametersPerEvent = 4;

    // Inits the low-level System (maxchannels of its own for plain sounds;
    // events do not take its channels) and starts the loader thread.
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata,
                     FMOD_EVENT_INITFLAGS eventflags = FMOD_EVENT_INIT_NORMAL);
    // The low-level System, valid from creation to release; configure its
    // output before init.
    FMOD_RESULT getSystemObject(System** system);
    // Mixes (without a device) and delivers queued callbacks; see above.
    FMOD_RESULT update();
    // Ends every play (finished callbacks on this thread), stops the loader,
    // releases the low-level System and deletes the event system.
    FMOD_RESULT release();

    // The folder the project and its samples are read from ("" = the working
    // folder); a trailing '/' is optional.
    FMOD_RESULT setMediaPath(const char* path);
    // Replaces file reading (null: back to reading under the media path).
    FMOD_RESULT setFileLoader(FMOD_EVENT_FILELOADER loader, void* userdata);

    // Loads the one project: by name under the media path (or through the
    // loader), or from memory (see FMOD_EVENT_LOADINFO). A damaged project
    // is FMOD_ERR_FILE_BAD (its fault reported on stderr); a second project
    // FMOD_ERR_INITIALIZED. project may be null.
    FMOD_RESULT load(const char* name_or_data, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project);
    // Ends every play (finished callbacks on this thread) and forgets the
    // project; every project, group, category and event pointer dies.
    FMOD_RESULT unload();
    FMOD_RESULT getNumProjects(int* numprojects);
    FMOD_RESULT getProjectByIndex(int index, EventProject** project);
    FMOD_RESULT getNumEvents(int* numevents);

    // An instance (see above) or, with FMOD_EVENT_INFOONLY, the information
    // handle. FMOD_ERR_EVENT_NOTFOUND for an id past the event count,
    // FMOD_ERR_EVENT_FAILED at the limit of a "just fail" event.
    FMOD_RESULT getEventBySystemID(unsigned int systemid, FMOD_EVENT_MODE mode, Event** event);
    // A group by its path of names from the top ("EFFECTS_Demo/Footsteps").
    FMOD_RESULT getGroup(const char* path, bool cacheevents, EventGroup** group);

    // "master" or any category's name.
    FMOD_RESULT getCategory(const char* name, EventCategory** category);
    // By the index EventCategory::getInfo reports; 0 and -1 are "master".
    FMOD_RESULT getCategoryByIndex(int index, EventCategory** category);
    FMOD_RESULT getNumCategories(int* numcategories);

    // Listeners 0 .. count-1 (1 to kMaxListeners; 1 at creation). Null
    // vectors leave that attribute as it is; up starts (0,1,0), forward (0,0,1).
    FMOD_RESULT set3DNumListeners(int numlisteners);
    FMOD_RESULT get3DNumListeners(int* numlisteners);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                        FMOD_VECTOR* up);

    // Reverb (kept). Presets come from the project, by index or name.
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT setReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getNumReverbPresets(int* numpresets);
    FMOD_RESULT getReverbPresetByIndex(int index, FMOD_REVERB_PROPERTIES* prop, const char** name);
    FMOD_RESULT getReverbPreset(const char* name, FMOD_REVERB_PROPERTIES* prop, int* index);

    // Bytes of decoded sample data held (the bit masks are not used).
    FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused,
                              void* memoryused_details);

    struct State;
    State* m_state;

private:
    EventSystem();
    ~EventSystem();
    friend FMOD_RESULT EventSystem_Create(EventSystem** eventsystem);
};

class EventProject {
public:
    FMOD_RESULT getInfo(FMOD_EVENT_PROJECTINFO* info);
    FMOD_RESULT getNumGroups(int* numgroups);  // top-level groups
    FMOD_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup** group);
    FMOD_RESULT getGroup(const char* path, bool cacheevents, EventGroup** group);
    FMOD_RESULT getNumEvents(int* numevents);
    FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused,
                              void* memoryused_details);

    EventProject() = delete;
};

class EventGroup {
public:
    // index: among its parent's sub-groups (or the project's top groups).
    FMOD_RESULT getInfo(int* index, const char** name);
    FMOD_RESULT getParentGroup(EventGroup** group);  // null for a top group
    FMOD_RESULT getNumGroups(int* numgroups);
    FMOD_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup** group);
    FMOD_RESULT getGroup(const char* path, bool cacheevents, EventGroup** group);
    // The group's own events, in system id order; mode as for
    // getEventBySystemID.
    FMOD_RESULT getNumEvents(int* numevents);
    FMOD_RESULT getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** event);
    // Loads the data of the group's events and its sub-groups' (already
    // loaded or loading data is not loaded again). With
    // FMOD_EVENT_NONBLOCKING the group reports FMOD_EVENT_STATE_LOADING
    // until every load is done.
    FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource, FMOD_EVENT_MODE mode);
    // Frees the data of one event of the group's tree (event: an instance or
    // information handle; the handle of an ended play still names its event
    // here until that instance is handed out again), or with null of all of
    // them; plays that use it end (finished callbacks on this thread).
    // waituntilready: a load under way is waited for, else it is dropped
    // when done. FMOD_ERR_INVALID_PARAM for an event outside the tree.
    FMOD_RESULT freeEventData(Event* event = nullptr, bool waituntilready = true);
    // READY when every event of the tree has its data, LOADING while a load
    // is under way, ERROR when a load failed, else 0.
    FMOD_RESULT getState(FMOD_EVENT_STATE* state);
    FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused,
                              void* memoryused_details);

    EventGroup() = delete;
};

class EventCategory {
public:
    // index: the category's index (0 = "master").
    FMOD_RESULT getInfo(int* index, const char** name);
    FMOD_RESULT getParentCategory(EventCategory** category);  // null for "master"
    FMOD_RESULT getNumCategories(int* numcategories);
    FMOD_RESULT getCategoryByIndex(int index, EventCategory** category);
    // Linear gain in [0, 1] (clamped; not a number reads 0); starts at the
    // project's value.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    // Ends every play of the category and its children (finished callbacks
    // on this thread).
    FMOD_RESULT stopAllEvents();

    EventCategory() = delete;
};

// A handle (see above): never dereferenced, never constructed.
class Event {
public:
    // FMOD_ERR_NOTREADY while the data loads; the load's failure after it
    // failed; FMOD_ERR_EVENT_INFOONLY on an information handle. Starting a
    // playing instance restarts it.
    FMOD_RESULT start();
    // Ends the play (immediate or not, at once); the finished callback runs
    // on this thread before stop returns.
    FMOD_RESULT stop(bool immediate = false);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    // Linear gain in [0, 1] (clamped; not a number reads 0).
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // Null vectors leave that attribute as it is (orientation is kept only).
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                                const FMOD_VECTOR* orientation);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation);
    // 0 <= mindistance < maxdistance.
    FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    // Every event has kParametersPerEvent parameters "param0".."param3";
    // their values are kept, they change nothing in the mix.
    FMOD_RESULT getNumParameters(int* numparameters);
    FMOD_RESULT getParameterByIndex(int index, EventParameter** parameter);
    FMOD_RESULT getParameter(const char* name, EventParameter** parameter);
    // callback null: none.
    FMOD_RESULT setCallback(FMOD_EVENT_CALLBACK callback, void* userdata);
    // Works on information handles too; a play that ended answers
    // FMOD_ERR_INVALID_HANDLE. An instance whose data failed to load answers
    // the load's failure with FMOD_EVENT_STATE_ERROR; one whose data was
    // freed, FMOD_ERR_MEDIA_EJECTED.
    FMOD_RESULT getState(FMOD_EVENT_STATE* state);
    // index: within its group; name: the event's name. Each may be null.
    FMOD_RESULT getInfo(int* index, const char** name, FMOD_EVENT_INFO* info);
    FMOD_RESULT getCategory(EventCategory** category);
    FMOD_RESULT getParentGroup(EventGroup** group);
    FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused,
                              void* memoryused_details);

    Event() = delete;
};

// A handle of one parameter of one play; dies with the play.
class EventParameter {
public:
    FMOD_RESULT getInfo(int* index, const char** name);
    // Finite values only (FMOD_ERR_INVALID_PARAM else).
    FMOD_RESULT setValue(float value);
    FMOD_RESULT getValue(float* value);

    EventParameter() = delete;
};

// Creates the event system and its (not yet initialised) low-level System.
FMOD_RESULT EventSystem_Create(EventSystem** eventsystem);

}  // namespace FMOD
