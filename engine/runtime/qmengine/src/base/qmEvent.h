// qmEvent: an event object. An auto-reset event releases one waiter per Set;
// a manual-reset event stays signalled until Reset.
#pragma once

#include "base/qmTypes.h"
#include "win32/Types.h"

class qmEvent {
public:
    explicit qmEvent(bool autoReset);
    ~qmEvent();
    qmEvent(const qmEvent&) = delete;
    qmEvent& operator=(const qmEvent&) = delete;

    // Blocks until the event is signalled.
    void Wait();
    // Waits at most limitMs milliseconds; true when the event was signalled.
    bool Wait(u32 limitMs);
    void Set();
    void Reset();

private:
    HANDLE m_event;
};
