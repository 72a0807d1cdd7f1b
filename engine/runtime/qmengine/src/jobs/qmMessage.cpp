/*
 * Constructs messages unqueued and routes their memory: a message that dies while queued unlinks
 * itself from its queue, and delete returns each block to the engine heap when qmHeap::IsHeapBlock
 * recognises it, otherwise to the global allocator.
 */
#include "jobs/qmMessage.h"

#include "jobs/qmMessageQueue.h"
#include "memory/qmMemory.h"

qmMessage::qmMessage(u32 type, int priority)
    : m_type(type), m_priority(priority), m_senderData(0), m_receiverData(0), m_node{nullptr, this, nullptr, nullptr}
{
}

qmMessage::~qmMessage()
{
    // Unlink checks the list again under the queue lock, so a reader popping the message at this
    // moment does no harm.
    qmMessageQueue* queue = m_node.m_list.load(std::memory_order_acquire);
    if (queue)
        queue->Unlink(this);
}

void* qmMessage::operator new(size_t size) { return ::operator new(size); }

void* qmMessage::operator new(size_t size, qmHeap* heap, const char* file, int line) noexcept
{
    return qmHeapNew(size, heap, file, static_cast<u32>(line));
}

void qmMessage::operator delete(void* ptr)
{
    if (!ptr)
        return;
    if (qmHeap::IsHeapBlock(ptr))
        qmHeapDelete(ptr);
    else
        ::operator delete(ptr);
}

void qmMessage::operator delete(void* ptr, qmHeap* heap, const char* file, int line) noexcept
{
    (void)heap;
    (void)file;
    (void)line;
    qmHeapDelete(ptr);
}
