/*
 * Implements the click dispatcher. Register connects it once to each clickable's click signal and
 * keeps the registration, and OnClick runs the matching callbacks. OnSignalRemoved marks a
 * departed clickable's registrations by nulling their clickable. Marked registrations are purged,
 * and their callbacks deleted, only when m_nDispatchDepth shows no dispatch running.
 */
#include "menu/frMenuClickDispatcher.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "menu/frMenuClickable.h"

frMenuClickDispatcher::frMenuClickDispatcher() : m_nDispatchDepth(0) {}

frMenuClickDispatcher::~frMenuClickDispatcher()
{
    // Stop hearing clicks before the callbacks go.
    DisconnectAll();
    for (u32 i = 0; i < m_oRegistrations.size(); ++i)
        QM_DELETE(m_oRegistrations[i].m_pCallback);
    m_oRegistrations.Clear();
}

bool frMenuClickDispatcher::Register(frMenuClickable* pClickable, s32 clickId, frMenuClickCallback* pCallback)
{
    QM_ASSERT(pClickable);
    QM_ASSERT(pCallback);
    if (!pClickable || !pCallback) {
        QM_DELETE(pCallback);
        return false;
    }
    if (m_oRegistrations.full()) {
        QM_ASSERT_MSG(!m_oRegistrations.full(),
                      "frMenuClickDispatcher::Register(ERROR) Already %u registrations; click id %d is refused.\n",
                      static_cast<u32>(kMaxRegistrations), clickId);
        QM_DELETE(pCallback);
        return false;
    }
    // A clickable shared by several registrations is connected only once, so one click reaches
    // OnClick once and not once per registration.
    if (!pClickable->m_clickSignal.IsConnectedTo(this) &&
        !pClickable->m_clickSignal.Connect(this, &frMenuClickDispatcher::OnClick)) {
        QM_DELETE(pCallback);
        return false;
    }
    // The signal's address is kept so OnSignalRemoved can match it without touching the clickable.
    m_oRegistrations.PushBack(Registration{pClickable, clickId, pCallback, &pClickable->m_clickSignal});
    return true;
}

void frMenuClickDispatcher::OnClick(frMenuClickable* clickable, s32 clickId)
{
    // Callbacks registered meanwhile wait for the next click.
    const u32 count = m_oRegistrations.size();
    // A callback that clicks again re-enters here, and only the outermost dispatch purges.
    ++m_nDispatchDepth;
    for (u32 i = 0; i < count; ++i) {
        const Registration& registration = m_oRegistrations[i];
        if (registration.m_pClickable && registration.m_pClickable == clickable && registration.m_nClickId == clickId)
            registration.m_pCallback->Invoke();
    }
    if (--m_nDispatchDepth == 0)
        PurgeGone();
}

void frMenuClickDispatcher::OnSignalRemoved(qmSignal* signal)
{
    for (u32 i = 0; i < m_oRegistrations.size(); ++i)
        if (m_oRegistrations[i].m_pClickSignal == signal)
            m_oRegistrations[i].m_pClickable = nullptr;
    // During a dispatch the purge waits for OnClick, so the loop's entries and callbacks stay
    // valid.
    if (m_nDispatchDepth == 0)
        PurgeGone();
}

void frMenuClickDispatcher::PurgeGone()
{
    qmFixedList<Registration, kMaxRegistrations> kept;
    for (u32 i = 0; i < m_oRegistrations.size(); ++i) {
        if (m_oRegistrations[i].m_pClickable)
            kept.PushBack(m_oRegistrations[i]);
        else
            QM_DELETE(m_oRegistrations[i].m_pCallback);
    }
    m_oRegistrations = kept;
}
