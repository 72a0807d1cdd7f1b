// qmSfxScene: a group of sounds with one volume, one pause switch and
// optionally one 3D listener. Every sound starts through a scene, which keeps
// the playing FMOD event in one of its fixed slots (qmSfxEvent) and decides
// when the event's sample data is freed again:
//   mode 1: as soon as no slot plays that event any more (the data goes in
//           the Update after the last slot ends, on the game thread);
//   mode 2: every started event is remembered and freed on ReleasePending;
//   other:  never.
//
// FMOD's event callback (audio thread) only ends slots and records pending
// (event, system id) pairs, under the scene's lock; the game thread takes the
// same lock for every slot and pending-list access. Data is never freed on
// the audio thread, and FMOD is never called with the lock held.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "sound/qmSfxEvent.h"

class qmCamera;
class qmHeap;
class qmSfxManager;

class qmSfxScene {
public:
    static constexpr u32 kMaxPending = 256;

    struct PendingPair {
        FMOD::Event* m_pEvent;
        s32 m_nSystemId;
        bool operator==(const PendingPair& other) const { return m_nSystemId == other.m_nSystemId; }
    };

    qmSfxScene();
    ~qmSfxScene();
    qmSfxScene(const qmSfxScene&) = delete;
    qmSfxScene& operator=(const qmSfxScene&) = delete;

    // The manager owns the slot array (slotCount slots); listener -1 = none.
    void Setup(qmSfxManager* manager, qmSfxEvent* slots, u32 slotCount, s32 mode, s32 listener);

    // A handle to the slot of the started event, or null when nothing plays
    // (the event did not start, or no slot was free: then the event is
    // stopped, reported "No space for event!", rather than left untracked).
    qmSfxEventHandle PlayEvent(s32 systemId);
    // The first slot, in slot order, whose live event has that id.
    void StopEventById(s32 systemId, bool immediate);
    void StopAll(bool immediate);
    void SetPaused(bool paused);
    bool IsPaused() const { return m_bPaused; }
    // Clamped to 0..1; every live event gets the effective volume.
    void SetVolume(f32 volume);
    f32 GetVolume() const { return m_fVolume; }
    // Volume x the manager's master volume.
    f32 GetEffectiveVolume() const;
    // Without a listener nothing happens. Each vector is 3 floats.
    void SetListener(const f32* position, const f32* velocity, const f32* forward);
    void SetListenerCamera(const qmCamera* camera) { m_pListenerCamera = camera; }
    const qmCamera* GetListenerCamera() const { return m_pListenerCamera; }
    // The system ids of the live slots in slot order, allocated on heap (the
    // C heap when null); the caller frees it (qmHeap::Free / std::free).
    // *count receives the number; null when there are none.
    s32* GetPlayingEventIds(qmHeap* heap, u32* count) const;
    // Frees the sample data of every pending pair and empties the list.
    void ReleasePending();
    // Per frame: mode 1 releases pending data; the listener follows its
    // camera.
    void Update();

    s32 GetMode() const { return m_nMode; }
    s32 GetListenerIndex() const { return m_nListener; }
    u32 GetSlotCount() const { return m_nSlotCount; }
    qmSfxEvent* GetSlot(u32 index) const { return index < m_nSlotCount ? &m_pSlots[index] : nullptr; }
    qmSfxManager* GetManager() const { return m_pManager; }
    // For tests: the pending list's size and whether it holds an id.
    u32 GetPendingCount();
    bool IsPending(s32 systemId);

    // The FMOD event callback (installed on every started event with its
    // slot as user data); public for the callback's C signature only.
    static void OnEventCallback(FMOD::Event* event, s32 type, void* slotUserData);

private:
    friend class qmSfxEvent;

    // Takes the event out of the slot when it still holds expected (null:
    // whatever it holds) and runs the end handling; returns what was taken.
    // Lock held by the caller.
    FMOD::Event* EndSlotLocked(qmSfxEvent& slot, FMOD::Event* expected, bool finished);
    // Sorted pending list; lock held by the caller.
    s32 FindPendingLocked(s32 systemId) const;
    void InsertPendingLocked(FMOD::Event* event, s32 systemId);
    void RemovePendingLocked(s32 systemId);

    qmSfxManager* m_pManager;
    qmSfxEvent* m_pSlots;
    u32 m_nSlotCount;
    s32 m_nMode;
    f32 m_fVolume;
    s32 m_nListener;
    const qmCamera* m_pListenerCamera;
    bool m_bPaused;
    qmFixedList<PendingPair, kMaxPending> m_oPending;
    mutable qmCriticalSection m_oLock;
};
