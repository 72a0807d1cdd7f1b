// qmSfxManager: the engine's single owner of the FMOD event system, one
// object made on first use (GetInstance).
//
// It creates the low-level system and the event system, loads the event
// project, maps every event's system id to the event group that holds it,
// keeps a mix volume per event, owns the sound scenes (qmSfxScene) through
// which every sound starts, preloads and frees the sample data of event
// groups, applies reverb presets, and lowers ("ducks") two categories while
// sounds of a trigger category play. Sounds are addressed by system id (0 to
// the event count - 1), never by name.
//
// Lifecycle: Init -> LoadProject -> SetCategories -> Update each frame ->
// Shutdown. Game thread, except the master volume (read by any thread) and
// the duck-trigger count, which the scenes' FMOD callback changes from the
// audio thread (an atomic that never goes below 0).
#pragma once

#include <atomic>

#include "base/qmFixedList.h"
#include "base/qmTypes.h"

namespace FMOD {
class Event;
class EventGroup;
class EventProject;
class EventSystem;
class System;
}  // namespace FMOD

class qmSfxScene;
class qmSfxEvent;

// The address of an event group: up to 7 indices (a top-level group of the
// project, then a sub-group inside the previous one) and the path length.
struct qmSfxGroupId {
    static constexpr s32 kMaxPath = 7;
    s32 path[kMaxPath];
    s32 nPathLength;
};

class qmSfxManager {
public:
    static constexpr f32 kDefaultMasterVolume = 1.0f;
    static constexpr u32 kMaxPreloads = 64;
    // How long StartEvent waits for an event's data to be ready.
    static constexpr u32 kStartWaitLimitMs = 2000;
    static constexpr s32 kEventChannels = 256;

    static qmSfxManager& GetInstance();

    // ---- master volume (0..1; not a number sets 0)
    void SetMasterVolume(f32 volume);
    f32 GetMasterVolume() const { return m_masterVolume.load(std::memory_order_relaxed); }

    // ---- set-up
    // The output the next Init opens (FMOD_OUTPUTTYPE: 0 the audio device,
    // the default; 2 no device, one block mixed per Update, for tests).
    void SetOutputType(s32 output) { m_nOutputType = output; }
    // False, after a report, when the event system cannot be made.
    bool Init(u32 sceneCount, const u32* slotCounts, const s32* modes, s32 listenerCount);
    // The project file by name: a path, or a name the event system finds
    // under its media path. False, after a report, when it cannot be read.
    bool LoadProject(const char* fileName);
    // The project and its samples are read from the loaded package
    // "<prefix>:<name>" (empty or null: from the event system's media path).
    // Takes effect on an initialised manager.
    void SetFilePackage(const char* prefix);
    void SetCategories(const char* trigger, const char* ducked0, const char* ducked1, f32 floor, f32 attack,
                       f32 release, f32 hold);
    void Update(f32 seconds);
    void Shutdown();
    bool IsInitialised() const { return m_pEventSystem != nullptr; }

    // ---- events
    // A started event or null (see qmSfxScene::PlayEvent).
    FMOD::Event* StartEvent(s32 systemId);
    // 1 trigger category, 0 a ducked one, -1 neither (or no categories set).
    s32 GetDuckClass(FMOD::Event* event);
    void OnDuckTriggerStarted();
    void OnDuckTriggerFinished();
    s32 GetDuckTriggerCount() const { return m_nDuckTriggers.load(std::memory_order_acquire); }
    f32 GetDuckLevel() const { return m_fDuckLevel; }
    f32 GetEventMixVolume(s32 systemId) const;
    void SetEventMixVolume(s32 systemId, f32 volume);
    f32 GetEventLengthSeconds(s32 systemId);
    s32 GetEventCount() const { return m_nEventCount; }

    // ---- reverb: negative = none
    void SetReverbPreset(s32 index);

    // ---- event groups
    FMOD::EventGroup* FindGroup(const qmSfxGroupId& groupId);
    void PreloadGroup(const qmSfxGroupId& groupId);
    void FreePreloadedGroup(const qmSfxGroupId& groupId);
    bool IsPreloadFinished();
    u32 GetPreloadCount() const { return m_oPreloads.size(); }
    // Frees an event's data unless its group is preloaded (event may be null).
    void FreeEventData(s32 systemId, FMOD::Event* event);

    // ---- access
    FMOD::System* GetSystem() const { return m_pSystem; }
    FMOD::EventSystem* GetEventSystem() const { return m_pEventSystem; }
    FMOD::EventProject* GetProject() const { return m_pProject; }
    u32 GetSceneCount() const { return m_nSceneCount; }
    qmSfxScene* GetScene(u32 index) const;
    // The group the map holds for a system id (null outside the table).
    FMOD::EventGroup* GetEventGroup(s32 systemId) const;

private:
    qmSfxManager() = default;
    ~qmSfxManager();
    qmSfxManager(const qmSfxManager&) = delete;
    qmSfxManager& operator=(const qmSfxManager&) = delete;

    bool BuildEventGroupMap();
    bool MapGroupEvents(FMOD::EventGroup* group);
    s32 FindCategoryIndex(const char* name);
    void SetDuckedVolume(f32 level);
    void ReleaseTables();

    // Written by the game thread; the mixer may read it from its own thread.
    std::atomic<f32> m_masterVolume{kDefaultMasterVolume};
    FMOD::System* m_pSystem = nullptr;
    FMOD::EventSystem* m_pEventSystem = nullptr;
    FMOD::EventProject* m_pProject = nullptr;
    u32 m_nSceneCount = 0;
    qmSfxScene* m_pScenes = nullptr;
    qmSfxEvent** m_ppSceneSlots = nullptr;  // one slot array per scene
    u32* m_nSceneSlotCounts = nullptr;
    FMOD::EventGroup** m_ppEventGroupMap = nullptr;
    s32 m_nEventCount = 0;
    s32 m_nOutputType = 0;
    f32* m_pEventMixVolumes = nullptr;
    // Ducking.
    f32 m_fDuckLevel = 1.0f;
    f32 m_fDuckFloor = -1.0f;
    f32 m_fDuckAttack = 0.1f;
    f32 m_fDuckRelease = 0.2f;
    f32 m_fHoldTimer = 0.0f;
    f32 m_fHoldTime = 1.0f;
    s32 m_nTriggerCategory = -1;
    s32 m_nDuckedCategory0 = -1;
    s32 m_nDuckedCategory1 = -1;
    std::atomic<s32> m_nDuckTriggers{0};
    qmFixedList<FMOD::EventGroup*, kMaxPreloads> m_oPreloads;
};
