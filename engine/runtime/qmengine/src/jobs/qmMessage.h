// qmMessage: base of every message posted to a qmMessageQueue. Kinds derive
// from it and add their fields. A message made with QM_NEW can be deleted
// with delete (it goes back to its heap). A message destroyed while it is
// still queued takes itself out of its queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/qmTypes.h"

class qmMessageQueue;
class qmHeap;

class qmMessage {
public:
    // Link of a message in its queue.
    struct Node {
        std::atomic<qmMessageQueue*> m_list;  // queue the message is in, or null
        qmMessage* m_data;       // the message itself
        Node* m_prev;
        Node* m_next;
    };

    qmMessage(u32 type, int priority);
    virtual ~qmMessage();
    qmMessage(const qmMessage&) = delete;
    qmMessage& operator=(const qmMessage&) = delete;

    // Allocation: QM_NEW(heap) for engine messages, placement into a slot
    // (slab messages), or the ordinary new. The deleting destructor sends
    // each back where it came from.
    static void* operator new(size_t size);
    static void* operator new(size_t size, qmHeap* heap, const char* file, int line) noexcept;
    static void* operator new(size_t size, void* where) noexcept { return where; }
    static void operator delete(void* ptr);
    static void operator delete(void* ptr, qmHeap* heap, const char* file, int line) noexcept;
    static void operator delete(void* ptr, void* where) noexcept {}

    u32 GetType() const { return m_type; }
    int GetPriority() const { return m_priority; }
    bool IsQueued() const { return m_node.m_list.load(std::memory_order_acquire) != nullptr; }

    u32 m_type;
    int m_priority;
    uintptr_t m_senderData;    // for the sender's use
    uintptr_t m_receiverData;  // for the receiver's use
    Node m_node;
};
