// qmSfxEvent: one slot of a sound scene, holding a playing FMOD event, and
// qmSfxEventHandle, the counted reference callers keep to a slot.
//
// A slot is free when it holds no event and no handle refers to it. Handles
// never free slots: they only keep a finished slot from being reused while
// someone still looks at it. The event pointer is shared with FMOD's event
// callback (on the audio thread): it is read and written only under the
// owning scene's lock, and whoever takes it out of the slot (the callback,
// Stop, or the scene) runs the end handling, exactly once per start. FMOD is
// never called with the lock held. The reference count is the game thread's.
#pragma once

#include "base/qmTypes.h"

namespace FMOD {
class Event;
}  // namespace FMOD
struct FMOD_VECTOR;

class qmSfxScene;

class qmSfxEvent {
public:
    qmSfxEvent();
    qmSfxEvent(const qmSfxEvent&) = delete;
    qmSfxEvent& operator=(const qmSfxEvent&) = delete;

    // Event::stop, and the slot forgets its event; without one nothing.
    void Stop(bool immediate);
    // Scene volume x master x the event's mix volume x volume, clamped to
    // 0..1; without an event nothing.
    void SetVolume(f32 volume);
    // Without an event or such a parameter nothing.
    void SetParameter(s32 index, f32 value);
    // Asserts "m_pFmodEvent != NULL" ("FMOD event not found") without one.
    void Set3DAttributes(const f32* position, const f32* velocity, const f32* orientation);
    // The same without the report: false when the slot holds no event (it
    // may end on the audio thread at any time).
    bool Update3DAttributes(const f32* position, const f32* velocity, const f32* orientation);
    void SetPaused(bool paused);
    // -1 without an event; else the event's length in seconds.
    f32 GetLengthSeconds() const;

    // True while the slot holds a live event.
    bool IsLive() const;
    // The event the slot holds now (null when none); it may end at any time.
    FMOD::Event* GetFmodEvent() const;
    qmSfxScene* GetScene() const { return m_pScene; }
    s32 GetSystemId() const { return m_nSystemId; }
    s32 GetDuckClass() const { return m_nDuckClass; }
    s32 GetRefCount() const { return m_nRefCount; }

    void AddRef() { ++m_nRefCount; }
    void Release();

private:
    friend class qmSfxScene;
    friend class qmSfxManager;

    FMOD::Event* m_pFmodEvent;  // under the scene's lock
    qmSfxScene* m_pScene;
    s32 m_nRefCount;
    s32 m_nSystemId;
    s32 m_nDuckClass;
};

// A counted reference to a slot (null when empty).
class qmSfxEventHandle {
public:
    qmSfxEventHandle() : m_pSlot(nullptr) {}
    explicit qmSfxEventHandle(qmSfxEvent* slot) : m_pSlot(slot)
    {
        if (m_pSlot)
            m_pSlot->AddRef();
    }
    qmSfxEventHandle(const qmSfxEventHandle& other) : qmSfxEventHandle(other.m_pSlot) {}
    qmSfxEventHandle(qmSfxEventHandle&& other) noexcept : m_pSlot(other.m_pSlot) { other.m_pSlot = nullptr; }
    qmSfxEventHandle& operator=(const qmSfxEventHandle& other)
    {
        if (this != &other) {
            qmSfxEventHandle copy(other);
            Swap(copy);
        }
        return *this;
    }
    qmSfxEventHandle& operator=(qmSfxEventHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pSlot = other.m_pSlot;
            other.m_pSlot = nullptr;
        }
        return *this;
    }
    ~qmSfxEventHandle() { Reset(); }

    void Reset()
    {
        if (m_pSlot)
            m_pSlot->Release();
        m_pSlot = nullptr;
    }
    void Swap(qmSfxEventHandle& other)
    {
        qmSfxEvent* slot = m_pSlot;
        m_pSlot = other.m_pSlot;
        other.m_pSlot = slot;
    }

    qmSfxEvent* Get() const { return m_pSlot; }
    qmSfxEvent* operator->() const { return m_pSlot; }
    explicit operator bool() const { return m_pSlot != nullptr; }

private:
    qmSfxEvent* m_pSlot;
};
