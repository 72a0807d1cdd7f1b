// qmMessageQueue: a prioritised queue of messages shared between threads.
// Higher priorities come first; equal priorities keep their posting order.
// The semaphore counts the queued messages no reader has claimed yet, so
// readers block without holding the lock; each message goes to one reader.
// The receiver owns a message it has taken.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmSemaphore.h"
#include "base/qmTypes.h"
#include "jobs/qmMessage.h"

class qmMessageQueue {
public:
    static constexpr LONG kMaxMessages = 100000;

    qmMessageQueue();
    // Messages still queued are left to their owners, unlinked.
    ~qmMessageQueue();
    qmMessageQueue(const qmMessageQueue&) = delete;
    qmMessageQueue& operator=(const qmMessageQueue&) = delete;

    // Any thread may post. A message that is already queued is refused.
    void Post(qmMessage* message);
    // The first message, or null at once when none is queued.
    qmMessage* TryGet();
    // Blocks until a message is there and returns it.
    qmMessage* Get();

    u32 GetCount();

private:
    friend class qmMessage;
    // Takes a message out (from its destructor) and gives back its count.
    void Unlink(qmMessage* message);
    qmMessage* PopHead();
    void Remove(qmMessage::Node* node);

    qmSemaphore m_semaphore;
    qmCriticalSection m_lock;
    qmMessage::Node* m_head;
    qmMessage::Node* m_tail;
    u32 m_count;
};
