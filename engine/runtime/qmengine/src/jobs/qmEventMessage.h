// qmEventMessage: a message that its sender waits on. The receiver signals
// the event once it has handled the message; the sender owns the message
// (usually on its stack) and destroys it after the wait.
#pragma once

#include "base/qmEvent.h"
#include "jobs/qmMessage.h"

class qmEventMessage : public qmMessage {
public:
    qmEventMessage(u32 type, int priority) : qmMessage(type, priority), m_event(false) {}

    // Receiver: the message has been handled.
    void Signal() { m_event.Set(); }
    // Sender: blocks until the receiver has signalled.
    void Wait() { m_event.Wait(); }
    qmEvent& GetEvent() { return m_event; }

private:
    qmEvent m_event;  // manual reset
};
