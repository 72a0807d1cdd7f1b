/*
 * Keeps, per observer, a pile of the signals it is connected to, with its nodes taken from the
 * observer allocator. Signals call AddSignal and RemoveSignal. The observer's own Disconnect calls
 * and its destructor walk the pile and ask each recorded signal to drop it.
 */
#include "signals/qmSignalBase.h"

#include "base/qmAssert.h"
#include "signals/qmSignal.h"

qmSignalBase::qmSignalBase(qmScopedAllocator* allocator) : m_signals(allocator) {}

qmSignalBase::~qmSignalBase()
{
    // Runs in the base destructor, so signals stop pointing at this observer before its memory
    // goes.
    DisconnectAll();
}

void qmSignalBase::OnSignalRemoved(qmSignal*) {}

bool qmSignalBase::AddSignal(qmSignal* signal)
{
    if (!signal)
        return false;
    // An observer built before the allocators were installed takes them now.
    if (!m_signals.GetAllocator() && m_signals.IsEmpty())
        m_signals.SetAllocator(qmSignalAllocators::GetObserverAllocator());
    const bool bAdded = m_signals.PushBack(signal);
    QM_ASSERT_MSG(bAdded, "No more space in observer connection allocator!");
    return bAdded;
}

void qmSignalBase::RemoveSignal(qmSignal* signal)
{
    OnSignalRemoved(signal);
    m_signals.Remove(signal);
}

void qmSignalBase::Disconnect(qmSignal* signal)
{
    if (!signal || !IsRecorded(signal))
        return;
    signal->RemoveObserver(this);
    m_signals.Remove(signal);
}

void qmSignalBase::DisconnectAll()
{
    for (RecordNode* node = m_signals.GetHead(); node; node = node->m_pNext)
        node->m_item->RemoveObserver(this);
    m_signals.Clear();
}

bool qmSignalBase::IsRecorded(const qmSignal* signal) const
{
    for (RecordNode* node = m_signals.GetHead(); node; node = node->m_pNext)
        if (node->m_item == signal)
            return true;
    return false;
}
