/*
 * Runs the FMOD event system for the game. Init creates it, with hooks that route its memory to
 * the Sound heap, and builds the scenes and their slot arrays. LoadProject loads one project and
 * maps every event id to its group. Update pumps FMOD, updates each scene, and moves the ducked
 * categories' volume toward the floor while trigger events play, then back to full after a hold.
 * Shutdown stops all scenes before releasing FMOD, and only then frees the scenes and the slot
 * arrays no handle holds.
 */
#include "sound/qmSfxManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <fmod/fmod_event.hpp>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "sound/qmSfxEvent.h"
#include "sound/qmSfxScene.h"

namespace {

// The event system's memory hooks: the Sound heap when it exists, else the
// C heap (tests without the engine's heaps).
void* SfxAlloc(unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    if (g_soundHeap)
        return g_soundHeap->Alloc(size);
    return std::malloc(size);
}

void* SfxRealloc(void* ptr, unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    // A block owned by a qmHeap is resized by that heap. A null pointer means a new block, taken
    // from the Sound heap when there is one. Anything else goes to the C realloc.
    if (ptr && qmHeap::GetOwner(ptr))
        return qmHeap::GetOwner(ptr)->Realloc(ptr, size);
    if (!ptr && g_soundHeap)
        return g_soundHeap->Alloc(size);
    return std::realloc(ptr, size);
}

void SfxFree(void* ptr, FMOD_MEMORY_TYPE, const char*)
{
    // Blocks whose owner test finds no qmHeap go to the C free.
    if (ptr && qmHeap::GetOwner(ptr))
        qmHeap::Free(ptr);
    else
        std::free(ptr);
}

// Installed before EventSystem_Create so FMOD's own allocations go through these hooks.
void InstallMemoryHooks() { FMOD_Memory_Initialize(nullptr, 0, &SfxAlloc, &SfxRealloc, &SfxFree, FMOD_MEMORY_ALL); }

// Reads the project's files from the loaded package "<prefix>:<name>".
FMOD_RESULT LoadFromPackage(const char* name, unsigned char** data, unsigned int* size, void* userdata)
{
    const char* prefix = static_cast<const char*>(userdata);
    char fullName[128];
    // A name that does not fit in 128 bytes is reported as not found rather than loaded truncated.
    const int written = std::snprintf(fullName, sizeof(fullName), "%s:%s", prefix, name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(fullName))
        return FMOD_ERR_FILE_NOTFOUND;
    qmFileRef file;
    qmFileManager::GetFile(&file, fullName);
    if (!file.IsLoaded()) {
        file.Release();
        return FMOD_ERR_FILE_NOTFOUND;
    }
    const u32 bytes = file.GetSize();
    // The data is copied so the package file can be released; a zero-size file still gets a
    // one-byte block, so the returned pointer is not null.
    unsigned char* copy = new (std::nothrow) unsigned char[bytes ? bytes : 1];
    if (!copy) {
        file.Release();
        return FMOD_ERR_MEMORY;
    }
    if (bytes)
        std::memcpy(copy, file.GetData(), bytes);
    file.Release();
    *data = copy;
    *size = bytes;
    return FMOD_OK;
}

// Static because its address is handed to FMOD as the loader's user data and must stay valid after
// SetFilePackage returns.
char s_packagePrefix[32] = "";

// FMOD's "off" reverb.
const FMOD_REVERB_PROPERTIES kReverbOff = {0,     -1,    1.0f,  -10000, -10000, 0,    1.0f, 1.0f,    1.0f,
                                           -2602, 0.007f, 200,  0.011f, 0.25f,  0.0f, 5000.0f, 250.0f, 0.0f,
                                           0.0f,  0x33Fu};

}  // namespace

qmSfxManager& qmSfxManager::GetInstance()
{
    // A function-local static: built on first use and destroyed at exit, where the destructor
    // shuts FMOD down if it is still running.
    static qmSfxManager s_manager;
    return s_manager;
}

qmSfxManager::~qmSfxManager()
{
    if (m_pEventSystem)
        Shutdown();
    // Deleting null tables is harmless, so this is correct after Shutdown too.
    ReleaseTables();
}

void qmSfxManager::SetMasterVolume(f32 volume)
{
    // (NaN fails both comparisons and lands on 0.)
    f32 clamped = 0.0f;
    // For example, 1.5 gives 1, 0.4 stays 0.4 and -2 gives 0.
    if (volume > 1.0f)
        clamped = 1.0f;
    else if (volume > 0.0f)
        clamped = volume;
    m_masterVolume.store(clamped, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- set-up

bool qmSfxManager::Init(u32 sceneCount, const u32* slotCounts, const s32* modes, s32 listenerCount)
{
    // A second Init fails without touching the running system.
    QM_ASSERT_TEXT(!m_pEventSystem, "! m_pEventSystem", "qmSfxManager::Init(ERROR) already initialised\n");
    if (m_pEventSystem)
        return false;
    InstallMemoryHooks();
    FMOD_RESULT err = FMOD::EventSystem_Create(&m_pEventSystem);
    if (err != FMOD_OK) {
        QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "FMOD error %d: %s\n", err, FMOD_ErrorString(err));
        m_pEventSystem = nullptr;
        return false;
    }
    m_pEventSystem->getSystemObject(&m_pSystem);
    // The output type is set before init, since FMOD takes it only then.
    if (m_pSystem)
        m_pSystem->setOutput(static_cast<FMOD_OUTPUTTYPE>(m_nOutputType));
    err = m_pEventSystem->init(kEventChannels, 0x40, nullptr, 0x4);
    // A failed init releases the created system so a later Init can start over.
    if (err != FMOD_OK) {
        QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "FMOD error %d: %s\n", err, FMOD_ErrorString(err));
        m_pEventSystem->release();
        m_pEventSystem = nullptr;
        m_pSystem = nullptr;
        return false;
    }
    m_pEventSystem->set3DNumListeners(listenerCount);
    m_nSceneCount = sceneCount;
    // Zero scenes leave all three arrays null; GetScene then returns null for every index.
    m_pScenes = sceneCount ? new qmSfxScene[sceneCount] : nullptr;
    m_ppSceneSlots = sceneCount ? new qmSfxEvent*[sceneCount] : nullptr;
    m_nSceneSlotCounts = sceneCount ? new u32[sceneCount] : nullptr;
    for (u32 i = 0; i < sceneCount; ++i) {
        const u32 slots = slotCounts ? slotCounts[i] : 0;
        m_nSceneSlotCounts[i] = slots;
        m_ppSceneSlots[i] = slots ? new qmSfxEvent[slots] : nullptr;
        // Scene i gets listener i while i is below listenerCount, else -1; missing modes default
        // to 1 and missing slot counts to 0 slots. For example, 3 scenes and 2 listeners give
        // listeners 0, 1 and -1.
        m_pScenes[i].Setup(this, m_ppSceneSlots[i], slots, modes ? modes[i] : 1,
                           static_cast<s32>(i) < listenerCount ? static_cast<s32>(i) : -1);
    }
    FMOD_Debug_SetLevel(0);
    if (m_pSystem) {
        FMOD_ADVANCEDSETTINGS settings = {};
        settings.cbsize = sizeof(settings);
        // The queue size is written only when the current settings were read, so the other fields
        // are kept.
        err = m_pSystem->getAdvancedSettings(&settings);
        settings.eventqueuesize = 96;
        if (err == FMOD_OK)
            err = m_pSystem->setAdvancedSettings(&settings);
        QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "FMOD error %d: %s\n", err, FMOD_ErrorString(err));
    }
    m_fDuckLevel = 1.0f;
    // No trigger events are counted as playing after Init.
    m_nDuckTriggers.store(0, std::memory_order_release);
    return true;
}

void qmSfxManager::SetFilePackage(const char* prefix)
{
    std::snprintf(s_packagePrefix, sizeof(s_packagePrefix), "%s", prefix ? prefix : "");
    if (m_pEventSystem) {
        if (s_packagePrefix[0])
            m_pEventSystem->setFileLoader(&LoadFromPackage, s_packagePrefix);
        else
            m_pEventSystem->setFileLoader(nullptr, nullptr);
    }
}

bool qmSfxManager::LoadProject(const char* fileName)
{
    QM_ASSERT(m_pEventSystem);
    QM_ASSERT(! m_pProject);
    QM_ASSERT(m_nEventCount == 0);
    // Only one project per event system: a loaded project or an existing event table makes this
    // fail.
    if (!m_pEventSystem || m_pProject || m_nEventCount != 0 || !fileName)
        return false;
    static char s_projectName[256];
    // A name longer than 255 characters is cut.
    std::snprintf(s_projectName, sizeof(s_projectName), "%s", fileName);
    FMOD_RESULT err = m_pEventSystem->load(s_projectName, nullptr, nullptr);
    QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "FMOD error %d: %s\n", err, FMOD_ErrorString(err));
    if (err != FMOD_OK)
        return false;
    int count = 0;
    m_pEventSystem->getNumEvents(&count);
    // The project at index 0 is the one kept in m_pProject.
    m_pEventSystem->getProjectByIndex(0, &m_pProject);
    // An empty project loads but builds no group map or mix volumes; GetEventMixVolume then
    // answers 1.
    if (count <= 0)
        return true;
    m_nEventCount = count;
    // A failed map drops the tables and sets the event count back to 0.
    if (!BuildEventGroupMap()) {
        ReleaseTables();
        return false;
    }
    m_pEventMixVolumes = new f32[static_cast<size_t>(m_nEventCount)];
    for (s32 i = 0; i < m_nEventCount; ++i)
        m_pEventMixVolumes[i] = 1.0f;
    return true;
}

bool qmSfxManager::BuildEventGroupMap()
{
    QM_ASSERT(m_ppEventGroupMap == NULL);
    QM_ASSERT(m_pEventSystem != NULL);
    QM_ASSERT(m_pProject != NULL);
    if (m_ppEventGroupMap || !m_pEventSystem || !m_pProject)
        return false;
    if (m_nEventCount == 0) {
        qmSystem::DebugPrint("No events in event system...\n");
        return false;
    }
    // Value-initialised to nulls, so the final scan can tell which ids are unmapped.
    m_ppEventGroupMap = new FMOD::EventGroup*[static_cast<size_t>(m_nEventCount)]();
    int groups = 0;
    m_pProject->getNumGroups(&groups);
    for (int i = 0; i < groups; ++i) {
        FMOD::EventGroup* pGroup = nullptr;
        m_pProject->getGroupByIndex(i, false, &pGroup);
        QM_ASSERT(pGroup);
        if (!pGroup || !MapGroupEvents(pGroup))
            return false;
    }
    // Every id from 0 to the event count minus 1 must belong to some group; for example, 10 events
    // whose groups hold only ids 0 to 8 leave id 9 null, and the map fails.
    bool complete = true;
    for (s32 i = 0; i < m_nEventCount; ++i) {
        QM_ASSERT(m_ppEventGroupMap[i] != NULL);
        complete = complete && m_ppEventGroupMap[i] != nullptr;
    }
    return complete;
}

bool qmSfxManager::MapGroupEvents(FMOD::EventGroup* group)
{
    int events = 0;
    group->getNumEvents(&events);
    for (int i = 0; i < events; ++i) {
        FMOD::Event* pInfoEvent = nullptr;
        group->getEventByIndex(i, FMOD_EVENT_INFOONLY, &pInfoEvent);
        QM_ASSERT(pInfoEvent);
        if (!pInfoEvent)
            return false;
        FMOD_EVENT_INFO oInfo = {};
        pInfoEvent->getInfo(nullptr, nullptr, &oInfo);
        // Ids at or above the event count, and an id already mapped (a duplicate), fail the whole
        // map.
        QM_ASSERT((int)oInfo.systemid < m_nEventCount);
        if (!((int)oInfo.systemid < m_nEventCount))
            return false;
        QM_ASSERT(m_ppEventGroupMap[oInfo.systemid] == NULL);
        if (m_ppEventGroupMap[oInfo.systemid])
            return false;
        m_ppEventGroupMap[oInfo.systemid] = group;
    }
    int children = 0;
    group->getNumGroups(&children);
    // Children are mapped depth first, after the group's own events.
    for (int i = 0; i < children; ++i) {
        FMOD::EventGroup* pChildGroup = nullptr;
        group->getGroupByIndex(i, false, &pChildGroup);
        QM_ASSERT(pChildGroup);
        if (!pChildGroup || !MapGroupEvents(pChildGroup))
            return false;
    }
    return true;
}

s32 qmSfxManager::FindCategoryIndex(const char* name)
{
    if (!m_pEventSystem || !name)
        return -1;
    FMOD::EventCategory* category = nullptr;
    // An unknown name or a null one gives -1, which the duck code treats as no category.
    if (m_pEventSystem->getCategory(name, &category) != FMOD_OK || !category)
        return -1;
    int index = -1;
    category->getInfo(&index, nullptr);
    return index;
}

void qmSfxManager::SetCategories(const char* trigger, const char* ducked0, const char* ducked1, f32 floor, f32 attack,
                                 f32 release, f32 hold)
{
    // The duck restarts from full volume with the hold timer at 0.
    m_fDuckLevel = 1.0f;
    m_fDuckFloor = floor;
    m_fDuckAttack = attack;
    m_fDuckRelease = release;
    m_fHoldTime = hold;
    m_fHoldTimer = 0.0f;
    m_nTriggerCategory = FindCategoryIndex(trigger);
    m_nDuckedCategory0 = FindCategoryIndex(ducked0);
    m_nDuckedCategory1 = FindCategoryIndex(ducked1);
}

// ---------------------------------------------------------------- per frame

void qmSfxManager::SetDuckedVolume(f32 level)
{
    // Negative indices are unset categories and are skipped.
    const s32 ducked[2] = {m_nDuckedCategory0, m_nDuckedCategory1};
    for (s32 index : ducked) {
        if (index < 0)
            continue;
        FMOD::EventCategory* category = nullptr;
        if (m_pEventSystem->getCategoryByIndex(index, &category) == FMOD_OK && category)
            category->setVolume(level);
    }
}

void qmSfxManager::Update(f32 seconds)
{
    if (!m_pEventSystem)
        return;
    m_pEventSystem->update();
    for (u32 i = 0; i < m_nSceneCount; ++i)
        m_pScenes[i].Update();
    // Ducking runs only when a trigger category or the first ducked category was found.
    if (m_nTriggerCategory < 0 && m_nDuckedCategory0 < 0)
        return;
    const f32 c = m_fDuckLevel;
    const f32 floor = m_fDuckFloor;
    f32 level = c;
    if (GetDuckTriggerCount() > 0) {
        m_fHoldTimer = 0.0f;
        // While any trigger plays, the level falls by (1 - floor) per attack seconds. With floor
        // 0.2 and attack 0.5, 0.1 s from 1 gives 0.84. An attack of 0 drops straight to the floor.
        level = m_fDuckAttack <= 0.0f ? floor : c - (1.0f - floor) * seconds / m_fDuckAttack;
    } else if (m_fHoldTime >= m_fHoldTimer) {
        m_fHoldTimer += seconds;
    } else {
        // Release mirrors attack: with floor 0.2 and release 1, 0.1 s from 0.6 gives 0.68; a
        // release of 0 jumps to 1.
        level = m_fDuckRelease <= 0.0f ? 1.0f : c + (1.0f - floor) * seconds / m_fDuckRelease;
    }
    if (level > 1.0f)
        level = 1.0f;
    if (level < floor)
        level = floor;
    // FMOD is called only when the clamped level changed, so a settled duck makes no calls.
    if (level != c) {
        SetDuckedVolume(level);
        m_fDuckLevel = level;
    }
}

// ---------------------------------------------------------------- events

FMOD::Event* qmSfxManager::StartEvent(s32 systemId)
{
    if (!m_pEventSystem || systemId < 0)
        return nullptr;
    FMOD::Event* event = nullptr;
    FMOD_RESULT err = m_pEventSystem->getEventBySystemID(static_cast<unsigned>(systemId), 0x08000221u, &event);
    // Ejected media and failed events return null without a print.
    if (err == FMOD_ERR_MEDIA_EJECTED || err == FMOD_ERR_EVENT_FAILED)
        return nullptr;
    if (err != FMOD_OK || !event) {
        qmSystem::DebugPrint("FMOD error %d: %s\n", err, FMOD_ErrorString(err));
        return nullptr;
    }
    // The event's data may still be loading on the loader thread: wait for
    // it, but not for ever.
    const auto start = std::chrono::steady_clock::now();
    // Polls the event state every millisecond until it is ready, reports an error, or
    // kStartWaitLimitMs has elapsed.
    for (;;) {
        FMOD_EVENT_STATE state = 0;
        err = event->getState(&state);
        if (err == FMOD_ERR_MEDIA_EJECTED)
            return nullptr;
        if (err != FMOD_OK || (state & FMOD_EVENT_STATE_ERROR)) {
            qmSystem::DebugPrint("qmSfxManager::StartEvent(ERROR) event %d could not load: FMOD error %d: %s\n",
                                 systemId, err, FMOD_ErrorString(err));
            // Stopped so the fetched instance is not left in use, as below.
            event->stop(true);
            return nullptr;
        }
        if (state & FMOD_EVENT_STATE_READY)
            break;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (waited >= kStartWaitLimitMs) {
            qmSystem::DebugPrint("qmSfxManager::StartEvent(ERROR) Waited %u ms for the data of event %d; it is not "
                                 "played.\n",
                                 kStartWaitLimitMs, systemId);
            event->stop(true);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    err = event->start();
    if (err == FMOD_OK)
        return event;
    if (err != FMOD_ERR_MEDIA_EJECTED && err != FMOD_ERR_EVENT_FAILED)
        qmSystem::DebugPrint("FMOD::Event::start() error %d: %s\n", err, FMOD_ErrorString(err));
    // An instance that never started would stay in use.
    event->stop(true);
    return nullptr;
}

s32 qmSfxManager::GetDuckClass(FMOD::Event* event)
{
    // Gives -1 unless ducking is set up, 1 for an event under the trigger category, and 0 for one
    // under either ducked category.
    if ((m_nTriggerCategory < 0 && m_nDuckedCategory0 < 0) || !event || !m_pEventSystem)
        return -1;
    FMOD::EventCategory* master = nullptr;
    m_pEventSystem->getCategory("master", &master);
    FMOD::EventCategory* category = nullptr;
    // An event placed directly in master, or with no category, has no duck class.
    if (event->getCategory(&category) != FMOD_OK || !category || category == master)
        return -1;
    // Climb to the top-level category (the child of "master").
    for (u32 depth = 0; depth < 64; ++depth) {
        FMOD::EventCategory* parent = nullptr;
        if (category->getParentCategory(&parent) != FMOD_OK || !parent || parent == master)
            break;
        category = parent;
    }
    int index = -1;
    category->getInfo(&index, nullptr);
    if (index == m_nTriggerCategory)
        return 1;
    if (index == m_nDuckedCategory0 || index == m_nDuckedCategory1)
        return 0;
    return -1;
}

void qmSfxManager::OnDuckTriggerStarted() { m_nDuckTriggers.fetch_add(1, std::memory_order_acq_rel); }

void qmSfxManager::OnDuckTriggerFinished()
{
    s32 count = m_nDuckTriggers.load(std::memory_order_acquire);
    // Decrements only while the count is above zero, so an unmatched finish leaves 0 rather than
    // going negative; a failed exchange reloads count and retries.
    while (count > 0 && !m_nDuckTriggers.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

f32 qmSfxManager::GetEventMixVolume(s32 systemId) const
{
    // No table, or an id out of range, gives full volume, 1.
    if (!m_pEventMixVolumes)
        return 1.0f;
    QM_ASSERT_TEXT(0 <= systemId && systemId < m_nEventCount, "0 <= nSystemId && nSystemId < (unsigned)m_nEventCount");
    if (!(0 <= systemId && systemId < m_nEventCount))
        return 1.0f;
    return m_pEventMixVolumes[systemId];
}

void qmSfxManager::SetEventMixVolume(s32 systemId, f32 volume)
{
    QM_ASSERT(m_pEventMixVolumes);
    QM_ASSERT_TEXT(!m_pEventMixVolumes || (0 <= systemId && systemId < m_nEventCount),
                   "0 <= nSystemId && nSystemId < (unsigned)m_nEventCount");
    if (!m_pEventMixVolumes || !(0 <= systemId && systemId < m_nEventCount))
        return;
    // Negative volumes are stored as 0; values above 1 are kept, and SetVolume's clamp then bounds
    // the product.
    m_pEventMixVolumes[systemId] = volume < 0.0f ? 0.0f : volume;
}

f32 qmSfxManager::GetEventLengthSeconds(s32 systemId)
{
    if (!m_pEventSystem || systemId < 0)
        return 0.0f;
    FMOD::Event* event = nullptr;
    FMOD_RESULT err = m_pEventSystem->getEventBySystemID(static_cast<unsigned>(systemId), FMOD_EVENT_INFOONLY, &event);
    FMOD_EVENT_INFO info = {};
    if (err == FMOD_OK && event)
        err = event->getInfo(nullptr, nullptr, &info);
    if (err != FMOD_OK) {
        qmSystem::DebugPrint("FMOD error! (%d) %s\n", err, FMOD_ErrorString(err));
        return 0.0f;
    }
    // For example, 2500 ms gives 2.5 s; any failure prints and gives 0.
    return static_cast<f32>(info.lengthms) / 1000.0f;
}

// ---------------------------------------------------------------- reverb

void qmSfxManager::SetReverbPreset(s32 index)
{
    if (!m_pEventSystem)
        return;
    FMOD_REVERB_PROPERTIES off = kReverbOff;
    // The ambient reverb is switched off first, so a negative index or a failed preset lookup
    // leaves reverb off.
    m_pEventSystem->setReverbAmbientProperties(&off);
    if (index < 0)
        return;
    FMOD_REVERB_PROPERTIES preset = {};
    FMOD_RESULT err = m_pEventSystem->getReverbPresetByIndex(index, &preset, nullptr);
    QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "getReverbPresetByIndex() error %d", err);
    if (err != FMOD_OK)
        return;
    err = m_pEventSystem->setReverbProperties(&preset);
    QM_ASSERT_TEXT(err == FMOD_OK, "err == FMOD_OK", "setReverbProperties() error %d", err);
}

// ---------------------------------------------------------------- groups

FMOD::EventGroup* qmSfxManager::FindGroup(const qmSfxGroupId& oGroupId)
{
    QM_ASSERT(m_pProject);
    QM_ASSERT(oGroupId.nPathLength > 0);
    // Paths of length 0 or above kMaxPath give null.
    if (!m_pProject || oGroupId.nPathLength <= 0 || oGroupId.nPathLength > qmSfxGroupId::kMaxPath)
        return nullptr;
    FMOD::EventGroup* pGroup = nullptr;
    // path[0] picks a top-level group of the project, and each later entry picks a child of the
    // group before; a missing group ends the walk with null.
    m_pProject->getGroupByIndex(oGroupId.path[0], false, &pGroup);
    QM_ASSERT(pGroup);
    for (s32 i = 1; pGroup && i < oGroupId.nPathLength; ++i) {
        FMOD::EventGroup* pTemp = nullptr;
        pGroup->getGroupByIndex(oGroupId.path[i], false, &pTemp);
        QM_ASSERT(pTemp);
        pGroup = pTemp;
    }
    return pGroup;
}

void qmSfxManager::PreloadGroup(const qmSfxGroupId& groupId)
{
    FMOD::EventGroup* group = FindGroup(groupId);
    if (!group)
        return;
    // A group already in the list is not loaded again.
    if (m_oPreloads.Find(group).IsValid())
        return;
    // Non-blocking: the load continues in the background, and IsPreloadFinished polls for it.
    const FMOD_RESULT nErr = group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING);
    QM_ASSERT_TEXT(nErr == FMOD_OK, "nErr == FMOD_OK", "FMOD error %d: %s\n", nErr, FMOD_ErrorString(nErr));
    if (nErr != FMOD_OK)
        return;
    // Recorded only when the load was accepted, so failed groups are not freed later.
    m_oPreloads.PushBack(group);
}

bool qmSfxManager::IsPreloadFinished()
{
    for (u32 i = 0; i < m_oPreloads.size(); ++i) {
        FMOD_EVENT_STATE state = 0;
        m_oPreloads[i]->getState(&state);
        if (state & FMOD_EVENT_STATE_LOADING)
            return false;
    }
    return true;
}

void qmSfxManager::FreePreloadedGroup(const qmSfxGroupId& groupId)
{
    QM_ASSERT(IsPreloadFinished());
    FMOD::EventGroup* group = FindGroup(groupId);
    if (!group)
        return;
    auto it = m_oPreloads.Find(group);
    if (!it.IsValid())
        return;
    m_oPreloads.Erase(it);
    // Freed only if it was preloaded here; the list entry goes first.
    group->freeEventData(nullptr, true);
}

void qmSfxManager::FreeEventData(s32 nSystemId, FMOD::Event* pEvent)
{
    if (!m_pEventSystem)
        return;
    QM_ASSERT_TEXT(nSystemId >= 0 && nSystemId < m_nEventCount, "nSystemId < (unsigned)m_nEventCount");
    if (!(nSystemId >= 0 && nSystemId < m_nEventCount) || !m_ppEventGroupMap)
        return;
    if (!pEvent) {
        // Without an instance, an info-only one is fetched for the id.
        m_pEventSystem->getEventBySystemID(static_cast<unsigned>(nSystemId), FMOD_EVENT_INFOONLY, &pEvent);
        QM_ASSERT(pEvent);
        if (!pEvent)
            return;
    }
    FMOD::EventGroup* pGroup = m_ppEventGroupMap[nSystemId];
    QM_ASSERT(pGroup);
    // Groups held by a preload keep their data until FreePreloadedGroup.
    if (!pGroup || m_oPreloads.Find(pGroup).IsValid())
        return;
    pGroup->freeEventData(pEvent, true);
}

// ---------------------------------------------------------------- access

qmSfxScene* qmSfxManager::GetScene(u32 index) const { return index < m_nSceneCount ? &m_pScenes[index] : nullptr; }

FMOD::EventGroup* qmSfxManager::GetEventGroup(s32 systemId) const
{
    // Null before a project is mapped and for ids out of range.
    if (!m_ppEventGroupMap || systemId < 0 || systemId >= m_nEventCount)
        return nullptr;
    return m_ppEventGroupMap[systemId];
}

// ---------------------------------------------------------------- shutdown

void qmSfxManager::ReleaseTables()
{
    delete[] m_ppEventGroupMap;
    m_ppEventGroupMap = nullptr;
    delete[] m_pEventMixVolumes;
    m_pEventMixVolumes = nullptr;
    m_nEventCount = 0;
}

void qmSfxManager::Shutdown()
{
    if (!m_pEventSystem)
        return;
    // Every scene is stopped and its pending work released while FMOD still exists.
    for (u32 i = 0; i < m_nSceneCount; ++i) {
        m_pScenes[i].StopAll(true);
        m_pScenes[i].ReleasePending();
    }
    for (u32 i = 0; i < m_oPreloads.size(); ++i)
        m_oPreloads[i]->freeEventData(nullptr, true);
    m_oPreloads.Clear();
    m_pEventSystem->update();
    m_pEventSystem->release();
    m_pEventSystem = nullptr;
    m_pSystem = nullptr;
    m_pProject = nullptr;
    // The slots go only once the event system is gone: a stolen play's
    // callback may still be queued until then, with its slot as user data.
    delete[] m_pScenes;
    m_pScenes = nullptr;
    // A handle still held (an entity that outlives the sound system) keeps
    // its scene's slots: they are detached, not freed.
    for (u32 i = 0; i < m_nSceneCount; ++i) {
        qmSfxEvent* slots = m_ppSceneSlots[i];
        const u32 count = m_nSceneSlotCounts ? m_nSceneSlotCounts[i] : 0;
        u32 held = 0;
        for (u32 s = 0; s < count; ++s) {
            // Every slot is detached, so a held handle's GetFmodEvent reads without a scene lock
            // and its Stop returns at once.
            slots[s].m_pScene = nullptr;
            held += slots[s].GetRefCount() > 0 ? 1 : 0;
        }
        if (held) {
            qmSystem::DebugPrint("qmSfxManager::Shutdown(ERROR) %u slots of sound scene %u are still held; they are "
                                 "kept.\n",
                                 held, i);
            // Held slot arrays stay allocated for their handles; only the pointer table goes.
            continue;
        }
        delete[] slots;
    }
    delete[] m_nSceneSlotCounts;
    m_nSceneSlotCounts = nullptr;
    delete[] m_ppSceneSlots;
    m_ppSceneSlots = nullptr;
    m_nSceneCount = 0;
    ReleaseTables();
    m_fDuckLevel = 1.0f;
    // -1 disables ducking until SetCategories runs again.
    m_nTriggerCategory = m_nDuckedCategory0 = m_nDuckedCategory1 = -1;
    m_nDuckTriggers.store(0, std::memory_order_release);
}
