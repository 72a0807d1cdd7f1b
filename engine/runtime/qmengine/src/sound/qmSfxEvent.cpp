/*
 * Implements a scene slot's operations on its FMOD event. Most of them read the event pointer
 * through GetFmodEvent, which takes the owning scene's lock only for that read, and then call FMOD
 * unlocked. Stop instead has the scene take the event out of the slot under the lock. Volume
 * combines the scene, manager mix and caller values, clamped by the helper below.
 */
#include "sound/qmSfxEvent.h"

#include <fmod/fmod_event.hpp>

#include "base/qmAssert.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"

namespace {

f32 EventClampUnit(f32 v)
{
    // The negated test makes NaN, zero and negatives all give 0; anything above 1 gives 1.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

FMOD_VECTOR EventVector(const f32* v) { return v ? FMOD_VECTOR{v[0], v[1], v[2]} : FMOD_VECTOR{0.0f, 0.0f, 0.0f}; }

}  // namespace

qmSfxEvent::qmSfxEvent() : m_pFmodEvent(nullptr), m_pScene(nullptr), m_nRefCount(0), m_nSystemId(-1), m_nDuckClass(-1)
{
}

FMOD::Event* qmSfxEvent::GetFmodEvent() const
{
    // A slot detached from its scene at shutdown has no lock to take.
    if (!m_pScene)
        return m_pFmodEvent;
    qmScopedCriticalSection lock(m_pScene->m_oLock);
    return m_pFmodEvent;
}

bool qmSfxEvent::IsLive() const { return GetFmodEvent() != nullptr; }

void qmSfxEvent::Release()
{
    // The count never goes below zero.
    QM_ASSERT(m_nRefCount > 0);
    if (m_nRefCount > 0)
        --m_nRefCount;
}

void qmSfxEvent::Stop(bool immediate)
{
    if (!m_pScene)
        return;
    FMOD::Event* event = nullptr;
    {
        qmScopedCriticalSection lock(m_pScene->m_oLock);
        event = m_pScene->EndSlotLocked(*this, nullptr, true);
    }
    // Its finished callback runs here and finds the slot empty.
    if (event)
        event->stop(immediate);
}

void qmSfxEvent::SetVolume(f32 volume)
{
    FMOD::Event* event = GetFmodEvent();
    if (!event || !m_pScene)
        return;
    const f32 mix = m_pScene->GetManager() ? m_pScene->GetManager()->GetEventMixVolume(m_nSystemId) : 1.0f;
    // For example, an effective scene volume of 0.5, a mix of 0.8 and a volume of 2 give 0.8; a
    // product above 1 is cut to 1.
    event->setVolume(EventClampUnit(m_pScene->GetEffectiveVolume() * mix * volume));
}

void qmSfxEvent::SetParameter(s32 index, f32 value)
{
    FMOD::Event* event = GetFmodEvent();
    if (!event)
        return;
    FMOD::EventParameter* parameter = nullptr;
    if (event->getParameterByIndex(index, &parameter) == FMOD_OK && parameter)
        parameter->setValue(value);
}

bool qmSfxEvent::Update3DAttributes(const f32* position, const f32* velocity, const f32* orientation)
{
    FMOD::Event* event = GetFmodEvent();
    if (!event)
        return false;
    // Null vectors become zero vectors.
    const FMOD_VECTOR p = EventVector(position);
    const FMOD_VECTOR v = EventVector(velocity);
    const FMOD_VECTOR o = EventVector(orientation);
    event->set3DAttributes(&p, &v, &o);
    return true;
}

void qmSfxEvent::Set3DAttributes(const f32* position, const f32* velocity, const f32* orientation)
{
    const bool live = Update3DAttributes(position, velocity, orientation);
    QM_ASSERT_TEXT(live, "m_pFmodEvent != NULL", "FMOD event not found");
}

void qmSfxEvent::SetPaused(bool paused)
{
    if (FMOD::Event* event = GetFmodEvent())
        event->setPaused(paused);
}

f32 qmSfxEvent::GetLengthSeconds() const
{
    FMOD::Event* event = GetFmodEvent();
    // -1 marks a missing event, distinct from a zero-length event; 2500 ms gives 2.5.
    if (!event)
        return -1.0f;
    FMOD_EVENT_INFO info = {};
    if (event->getInfo(nullptr, nullptr, &info) != FMOD_OK)
        return -1.0f;
    return static_cast<f32>(info.lengthms) / 1000.0f;
}
