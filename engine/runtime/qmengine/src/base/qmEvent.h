// qmEvent: an event object. An auto-reset event releases one waiter per Set;
// a manual-reset event stays signalled until Reset.
#pragma once

#include "win32/Types.h"

class qmEvent {
public:
    explicit qmEvent(bool autoReset);
    ~qmEvent();
    qmEvent(const qmEvent&) = delete;
    qmEvent& operator=(const qmEvent&) = delete;

    // Blocks until the event is signalled.
    void Wait();
    void Set();
    void Reset();

private:
    HANDLE m_event;
};
