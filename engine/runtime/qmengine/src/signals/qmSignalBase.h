// qmSignalBase: the part every observer class contains (once, anywhere in
// its layout). It records each signal the observer is connected to, one
// record per connection, so that destroying the observer drops every
// connection to it, and destroying a signal clears the observer's records.
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmObjectPile.h"
#include "signals/qmSignalAllocators.h"

class qmSignal;

class qmSignalBase {
public:
    typedef qmObjectPile<qmSignal*>::Node RecordNode;
    // The block size of the observer allocator.
    static constexpr u32 kRecordBlockSize = sizeof(RecordNode);

    // Records come from the process-wide observer allocator unless given.
    explicit qmSignalBase(qmScopedAllocator* allocator = qmSignalAllocators::GetObserverAllocator());
    // Drops every connection to this observer.
    virtual ~qmSignalBase();
    qmSignalBase(const qmSignalBase&) = delete;
    qmSignalBase& operator=(const qmSignalBase&) = delete;

    // Called when a signal drops this observer (the signal's Disconnect,
    // DisconnectAll or destruction); does nothing in the base.
    virtual void OnSignalRemoved(qmSignal* signal);

    // Records one connection to signal; false (reported) when the observer
    // allocator has no room.
    bool AddSignal(qmSignal* signal);
    // The signal dropped this observer: the hook, then every record of it goes.
    void RemoveSignal(qmSignal* signal);
    // Drops every connection of this observer to signal and its records
    // (without the hook). A signal not recorded: nothing.
    void Disconnect(qmSignal* signal);
    // Drops every connection of this observer to every signal.
    void DisconnectAll();

    // Number of records (one per connection).
    s32 GetSignalRecordCount() const { return m_signals.GetCount(); }
    bool IsRecorded(const qmSignal* signal) const;

private:
    qmObjectPile<qmSignal*> m_signals;
};
