/*
 * Starts every sound of one scene and tracks it in a free slot until it finishes, is stolen or is
 * stopped; it also frees sample data through the scene's pending list and keeps volume, pause and
 * the 3D listener. PlayEvent fills a slot and installs SceneEventCallback, and the audio-thread
 * callback and the game thread's stop calls both go through EndSlotLocked under m_oLock. In mode
 * 1, EndSlotLocked records a pair once the last slot playing an id has ended, and Update's
 * ReleasePending frees that data on the game thread. FMOD calls are made only after the lock is
 * released.
 */
#include "sound/qmSfxScene.h"

#include <cstdlib>

#include <fmod/fmod_event.hpp>

#include "base/qmAssert.h"
#include "memory/qmHeap.h"
#include "render/qmCamera.h"
#include "sound/qmSfxManager.h"

namespace {

// A NaN fails the v > 0 test and so maps to 0, like any negative value; for example, 1.7 becomes
// 1.
f32 SceneClampUnit(f32 v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Adapts FMOD's C callback signature to the static member and always answers FMOD_OK; the slot
// arrives as userdata.
FMOD_RESULT SceneEventCallback(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void* userdata)
{
    qmSfxScene::OnEventCallback(event, static_cast<s32>(type), userdata);
    return FMOD_OK;
}

}  // namespace

qmSfxScene::qmSfxScene()
    : m_pManager(nullptr),
      m_pSlots(nullptr),
      m_nSlotCount(0),
      m_nMode(0),
      m_fVolume(1.0f),
      m_nListener(-1),
      m_pListenerCamera(nullptr),
      m_bPaused(false)
{
}

qmSfxScene::~qmSfxScene() {}

void qmSfxScene::Setup(qmSfxManager* manager, qmSfxEvent* slots, u32 slotCount, s32 mode, s32 listener)
{
    m_pManager = manager;
    m_pSlots = slots;
    // A null slot array gives zero slots, so every slot loop below does nothing.
    m_nSlotCount = slots ? slotCount : 0;
    m_nMode = mode;
    m_nListener = listener;
    // The back-pointer lets the static callback find the scene and its lock from the slot alone.
    for (u32 i = 0; i < m_nSlotCount; ++i)
        m_pSlots[i].m_pScene = this;
}

f32 qmSfxScene::GetEffectiveVolume() const
{
    // For example, a scene volume of 0.5 with a master volume of 0.8 gives 0.4; without a manager
    // the master counts as 1.
    return m_fVolume * (m_pManager ? m_pManager->GetMasterVolume() : 1.0f);
}

// ---------------------------------------------------------------- pending list

s32 qmSfxScene::FindPendingLocked(s32 systemId) const
{
    s32 lo = 0;
    // Binary search over the list, which InsertPendingLocked keeps sorted by ascending system id.
    s32 hi = static_cast<s32>(m_oPending.size()) - 1;
    while (lo <= hi) {
        const s32 mid = (lo + hi) / 2;
        const s32 id = m_oPending[static_cast<u32>(mid)].m_nSystemId;
        if (id == systemId)
            return mid;
        if (id < systemId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void qmSfxScene::InsertPendingLocked(FMOD::Event* event, s32 systemId)
{
    // Only one pair is kept per system id.
    if (FindPendingLocked(systemId) >= 0)
        return;
    if (m_oPending.full()) {
        // The list's own report.
        m_oPending.PushBack(PendingPair{event, systemId});
        return;
    }
    m_oPending.PushBack(PendingPair{event, systemId});
    // Insertion step: the new pair moves down past larger ids; for example, inserting 5 into
    // [3,7,9] gives [3,7,9,5], then [3,7,5,9], then [3,5,7,9].
    for (u32 i = m_oPending.size() - 1; i > 0 && m_oPending[i - 1].m_nSystemId >= systemId; --i) {
        const PendingPair moved = m_oPending[i - 1];
        m_oPending[i - 1] = m_oPending[i];
        m_oPending[i] = moved;
    }
}

void qmSfxScene::RemovePendingLocked(s32 systemId)
{
    const s32 at = FindPendingLocked(systemId);
    if (at < 0)
        return;
    const s32 capacity = static_cast<s32>(m_oPending.GetMaxElements());
    // The iterator takes a storage index, so the logical position is offset from the head and
    // wrapped; for example, head 250, position 10 and capacity 256 give 4.
    qmFixedList<PendingPair, kMaxPending>::Iterator it{&m_oPending, (m_oPending.GetHeadIndex() + at) % capacity};
    m_oPending.Erase(it);
}

u32 qmSfxScene::GetPendingCount()
{
    qmScopedCriticalSection lock(m_oLock);
    return m_oPending.size();
}

bool qmSfxScene::IsPending(s32 systemId)
{
    qmScopedCriticalSection lock(m_oLock);
    return FindPendingLocked(systemId) >= 0;
}

void qmSfxScene::ReleasePending()
{
    // Freeing data ends plays (their callbacks take this lock): the list is
    // taken out under the lock and freed outside it.
    PendingPair taken[kMaxPending];
    u32 count = 0;
    {
        qmScopedCriticalSection lock(m_oLock);
        count = m_oPending.size();
        for (u32 i = 0; i < count; ++i)
            taken[i] = m_oPending[i];
        m_oPending.Clear();
    }
    // Without a manager, the list is still emptied, but no data is freed.
    if (!m_pManager)
        return;
    // The pair's play has ended (its handle answers nothing any more): the
    // data goes through the event's information handle.
    for (u32 i = 0; i < count; ++i)
        m_pManager->FreeEventData(taken[i].m_nSystemId, nullptr);
}

// ---------------------------------------------------------------- slots

FMOD::Event* qmSfxScene::EndSlotLocked(qmSfxEvent& slot, FMOD::Event* expected, bool finished)
{
    FMOD::Event* event = slot.m_pFmodEvent;
    // The expected check stops a callback for an earlier event from ending a slot that has since
    // been reused by a newer event.
    if (!event || (expected && event != expected))
        return nullptr;
    slot.m_pFmodEvent = nullptr;
    if (slot.m_nDuckClass == 1 && m_pManager)
        m_pManager->OnDuckTriggerFinished();
    // In mode 1, data is queued only when no other live slot plays the same id, so a sound still
    // playing keeps its data.
    if (m_nMode == 1 && finished) {
        for (u32 i = 0; i < m_nSlotCount; ++i)
            if (&m_pSlots[i] != &slot && m_pSlots[i].m_pFmodEvent && m_pSlots[i].m_nSystemId == slot.m_nSystemId)
                return event;
        InsertPendingLocked(event, slot.m_nSystemId);
    }
    return event;
}

void qmSfxScene::OnEventCallback(FMOD::Event* event, s32 type, void* slotUserData)
{
    qmSfxEvent* slot = static_cast<qmSfxEvent*>(slotUserData);
    if (!slot || !slot->m_pScene)
        return;
    // Other callback types, such as sync points, leave the slot alone.
    if (type != FMOD_EVENT_CALLBACKTYPE_STOLEN && type != FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED)
        return;
    qmSfxScene* scene = slot->m_pScene;
    qmScopedCriticalSection lock(scene->m_oLock);
    // A stolen event ends its slot but, since finished is false, is never queued for freeing.
    scene->EndSlotLocked(*slot, event, type == FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED);
}

qmSfxEventHandle qmSfxScene::PlayEvent(s32 systemId)
{
    if (!m_pManager)
        return qmSfxEventHandle();
    FMOD::Event* event = m_pManager->StartEvent(systemId);
    if (!event)
        return qmSfxEventHandle();
    event->setVolume(SceneClampUnit(GetEffectiveVolume() * m_pManager->GetEventMixVolume(systemId)));
    qmSfxEvent* slot = nullptr;
    {
        qmScopedCriticalSection lock(m_oLock);
        // A restart in mode 1 takes the id off the pending list, so the next Update does not free
        // data that is playing again.
        if (m_nMode == 1)
            RemovePendingLocked(systemId);
        else if (m_nMode == 2)
            InsertPendingLocked(event, systemId);
        for (u32 i = 0; i < m_nSlotCount; ++i) {
            // A slot whose handles still hold a reference is not reused, even after its event has
            // ended.
            if (!m_pSlots[i].m_pFmodEvent && m_pSlots[i].m_nRefCount == 0) {
                slot = &m_pSlots[i];
                break;
            }
        }
    }
    if (!slot) {
        QM_ASSERT_TEXT(slot, "slot", "No space for event!");
        // An event without a slot could never be stopped, paused or
        // unducked again: it does not play.
        event->stop(true);
        return qmSfxEventHandle();
    }
    // Duck class and trigger count are taken outside the lock, because GetDuckClass queries FMOD.
    const s32 duckClass = m_pManager->GetDuckClass(event);
    if (duckClass == 1)
        m_pManager->OnDuckTriggerStarted();
    {
        qmScopedCriticalSection lock(m_oLock);
        // The slot is filled before the callback is installed, so the callback always finds this
        // event in it.
        slot->m_pFmodEvent = event;
        slot->m_nSystemId = systemId;
        slot->m_nDuckClass = duckClass;
    }
    qmSfxEventHandle handle(slot);
    event->setCallback(&SceneEventCallback, slot);
    // A scene that is paused also holds newly started events paused.
    if (m_bPaused)
        event->setPaused(true);
    // A play that ended before its callback was installed gets none: the
    // slot is ended here instead (at most once, whoever comes first).
    FMOD_EVENT_STATE state = 0;
    // If the callback already ended the slot, m_pFmodEvent is null or differs, and EndSlotLocked
    // does nothing.
    if (event->getState(&state) == FMOD_ERR_INVALID_HANDLE) {
        qmScopedCriticalSection lock(m_oLock);
        EndSlotLocked(*slot, event, true);
    }
    return handle;
}

void qmSfxScene::StopEventById(s32 systemId, bool immediate)
{
    for (u32 i = 0; i < m_nSlotCount; ++i) {
        FMOD::Event* event = nullptr;
        {
            qmScopedCriticalSection lock(m_oLock);
            // The slot is emptied under the lock and the event is stopped afterwards; the stop's
            // callback then finds the slot empty and returns.
            if (m_pSlots[i].m_pFmodEvent && m_pSlots[i].m_nSystemId == systemId)
                event = EndSlotLocked(m_pSlots[i], nullptr, true);
        }
        if (event) {
            event->stop(immediate);
            return;
        }
    }
}

void qmSfxScene::StopAll(bool immediate)
{
    for (u32 i = 0; i < m_nSlotCount; ++i) {
        FMOD::Event* event = nullptr;
        {
            qmScopedCriticalSection lock(m_oLock);
            // Stop counts as finished, so in mode 1 the data of every stopped id is queued for the
            // next Update.
            event = EndSlotLocked(m_pSlots[i], nullptr, true);
        }
        if (event)
            event->stop(immediate);
    }
}

void qmSfxScene::SetPaused(bool paused)
{
    // The stored flag also governs events started later (see PlayEvent).
    m_bPaused = paused;
    for (u32 i = 0; i < m_nSlotCount; ++i)
        m_pSlots[i].SetPaused(paused);
}

void qmSfxScene::SetVolume(f32 volume)
{
    m_fVolume = SceneClampUnit(volume);
    // Every live event gets the scene-times-master volume, with no per-event mix factor.
    const f32 effective = SceneClampUnit(GetEffectiveVolume());
    for (u32 i = 0; i < m_nSlotCount; ++i)
        if (FMOD::Event* event = m_pSlots[i].GetFmodEvent())
            event->setVolume(effective);
}

void qmSfxScene::SetListener(const f32* position, const f32* velocity, const f32* forward)
{
    if (m_nListener < 0 || !m_pManager || !m_pManager->GetEventSystem())
        return;
    const FMOD_VECTOR p{position[0], position[1], position[2]};
    const FMOD_VECTOR v{velocity[0], velocity[1], velocity[2]};
    const FMOD_VECTOR f{forward[0], forward[1], forward[2]};
    // Up is fixed to +Y.
    const FMOD_VECTOR up{0.0f, 1.0f, 0.0f};
    m_pManager->GetEventSystem()->set3DListenerAttributes(m_nListener, &p, &v, &f, &up);
}

s32* qmSfxScene::GetPlayingEventIds(qmHeap* heap, u32* count) const
{
    s32 ids[1024];
    u32 n = 0;
    {
        qmScopedCriticalSection lock(m_oLock);
        // Ids are copied to the stack under the lock (at most 1024), and the allocation happens
        // after the lock is released.
        for (u32 i = 0; i < m_nSlotCount && n < 1024; ++i)
            if (m_pSlots[i].m_pFmodEvent)
                ids[n++] = m_pSlots[i].m_nSystemId;
    }
    if (count)
        *count = n;
    if (n == 0)
        return nullptr;
    s32* out = static_cast<s32*>(heap ? heap->Alloc(n * sizeof(s32)) : std::malloc(n * sizeof(s32)));
    // On allocation failure *count is reset to 0, so the caller sees an empty result.
    if (!out) {
        if (count)
            *count = 0;
        return nullptr;
    }
    for (u32 i = 0; i < n; ++i)
        out[i] = ids[i];
    return out;
}

void qmSfxScene::Update()
{
    if (m_nMode == 1)
        ReleasePending();
    // The listener follows the camera with zero velocity.
    if (m_pListenerCamera && m_nListener >= 0) {
        const qmVec& p = m_pListenerCamera->GetPosition();
        const qmVec& f = m_pListenerCamera->m_forward;
        const f32 position[3] = {p.x, p.y, p.z};
        const f32 zero[3] = {0.0f, 0.0f, 0.0f};
        const f32 forward[3] = {f.x, f.y, f.z};
        SetListener(position, zero, forward);
    }
}
