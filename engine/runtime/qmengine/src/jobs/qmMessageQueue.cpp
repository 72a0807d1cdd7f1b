/*
 * Keeps a doubly linked list of message nodes, ordered by descending priority under a critical
 * section, beside a semaphore counting unclaimed messages. Post inserts a node and releases one
 * count; Get and TryGet claim a count, then pop the head under the lock, and try again when a
 * destroyed message left the list shorter than the count. A message's destructor calls Unlink,
 * which removes it and takes back one count without blocking.
 */
#include "jobs/qmMessageQueue.h"

#include "base/qmAssert.h"

qmMessageQueue::qmMessageQueue() : m_semaphore(0, 16, kMaxMessages), m_head(nullptr), m_tail(nullptr), m_count(0) {}

// This only unlinks: each message's m_list becomes null, so a later destructor of that message
// leaves this queue alone.
qmMessageQueue::~qmMessageQueue()
{
    qmScopedCriticalSection lock(m_lock);
    while (m_head)
        Remove(m_head);
}

void qmMessageQueue::Post(qmMessage* message)
{
    if (!message) {
        QM_ASSERT(message);
        return;
    }
    if (!(!message->IsQueued())) {
        QM_ASSERT(!message->IsQueued());
        return;
    }
    qmMessage::Node* node = &message->m_node;
    m_lock.Enter();
    qmMessage::Node* before = m_head;
    // Walks past every node of equal or higher priority, so equal priorities keep their posting
    // order; for example, with queued priorities 5, 3, 3, a new 3 goes in at the tail and a new 4
    // goes in before the first 3.
    while (before && before->m_data->m_priority >= message->m_priority)
        before = before->m_next;
    node->m_data = message;
    if (before) {
        node->m_next = before;
        node->m_prev = before->m_prev;
        if (before->m_prev)
            before->m_prev->m_next = node;
        else
            m_head = node;
        before->m_prev = node;
    } else {
        if (!m_tail)
            QM_ASSERT(m_count == 0);
        node->m_prev = m_tail;
        node->m_next = nullptr;
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
    }
    // The queue pointer is published only after the links are in place, and the count is released
    // after the lock is left, so a woken reader finds the node already linked.
    node->m_list.store(this, std::memory_order_release);
    ++m_count;
    m_lock.Leave();
    m_semaphore.Release(1);
}

void qmMessageQueue::Remove(qmMessage::Node* node)
{
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_head = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_tail = node->m_prev;
    node->m_prev = node->m_next = nullptr;
    node->m_list.store(nullptr, std::memory_order_release);
    --m_count;
}

qmMessage* qmMessageQueue::PopHead()
{
    qmScopedCriticalSection lock(m_lock);
    qmMessage::Node* node = m_head;
    if (!node)
        return nullptr;
    Remove(node);
    // Remove has cleared m_list, so the destructor of a message that has been taken no longer
    // touches this queue.
    return node->m_data;
}

qmMessage* qmMessageQueue::TryGet()
{
    // A count whose message was destroyed before it was taken finds an empty
    // list: go on with the next count.
    while (m_semaphore.TryWait()) {
        if (qmMessage* message = PopHead())
            return message;
    }
    return nullptr;
}

qmMessage* qmMessageQueue::Get()
{
    while (m_semaphore.Wait()) {
        if (qmMessage* message = PopHead())
            return message;
    }
    return nullptr;
}

void qmMessageQueue::Unlink(qmMessage* message)
{
    {
        qmScopedCriticalSection lock(m_lock);
        // A reader may have taken it meanwhile.
        if (message->m_node.m_list.load(std::memory_order_acquire) != this)
            return;
        Remove(&message->m_node);
    }
    // Its count goes with it; when a reader has already claimed that count,
    // the reader finds the list shorter and waits again.
    m_semaphore.TryWait();
}

u32 qmMessageQueue::GetCount()
{
    qmScopedCriticalSection lock(m_lock);
    return m_count;
}
