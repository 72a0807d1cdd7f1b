/*
 * Keeps each tracker's records as a singly linked list of nodes borrowed from one static pool of
 * kPoolSize nodes, whose free list is built the first time a tracker is constructed or the free
 * count is asked for. Set takes a node from the head of the free list for an id it has not seen
 * and pushes it onto the tracker's own list, and the destructor pushes every node back. Find walks
 * the list, so every lookup is linear in the tracker's record count.
 */
#include "network/frNetDataTracker.h"

#include <cstring>

#include "base/qmAssert.h"

namespace {

frNetDataTracker::Node s_pool[frNetDataTracker::kPoolSize];
frNetDataTracker::Node* s_free = nullptr;
u32 s_freeCount = 0;
bool s_poolReady = false;

// Links every pool node into the free list in index order; the ready flag turns later calls into
// no-ops, so nodes already handed out are never relinked.
void PreparePool()
{
    if (s_poolReady)
        return;
    for (u32 i = 0; i < frNetDataTracker::kPoolSize; ++i)
        s_pool[i].next = i + 1 < frNetDataTracker::kPoolSize ? &s_pool[i + 1] : nullptr;
    s_free = &s_pool[0];
    s_freeCount = frNetDataTracker::kPoolSize;
    s_poolReady = true;
}

}  // namespace

frNetDataTracker::frNetDataTracker(qmComponentContainer* owner) : qmComponent(owner)
{
    PreparePool();
}

frNetDataTracker::~frNetDataTracker()
{
    while (Node* node = m_records) {
        m_records = node->next;
        node->next = s_free;
        s_free = node;
        ++s_freeCount;
    }
}

u32 frNetDataTracker::GetFreeRecordCount()
{
    PreparePool();
    return s_freeCount;
}

u32 frNetDataTracker::GetRecordCount() const
{
    u32 count = 0;
    for (const Node* node = m_records; node; node = node->next)
        ++count;
    return count;
}

frNetDataTracker::Node* frNetDataTracker::Find(u8 id) const
{
    for (Node* node = m_records; node; node = node->next)
        if (node->id == id)
            return node;
    return nullptr;
}

void frNetDataTracker::Set(u8 id, const void* bytes, u32 dataSize)
{
    QM_ASSERT_TEXT(dataSize <= kMaxDataSize, "dataSize <= kMaxDataSize", "%s",
                   "frNetDataTracker::Set(ERROR) the value is too large to be tracked");
    // The size test repeats the assert's, so builds without asserts also store nothing; a null
    // pointer with a nonzero size stores nothing either.
    if (dataSize > kMaxDataSize || (!bytes && dataSize))
        return;
    Node* node = Find(id);
    if (!node) {
        // With the pool empty a new id is not recorded at all, so a later Compare for it returns
        // false.
        if (!s_free)
            return;
        node = s_free;
        s_free = node->next;
        --s_freeCount;
        node->next = m_records;
        m_records = node;
        node->id = id;
    }
    // The whole buffer is zeroed first, so bytes past dataSize read as zero: storing 3 bytes over
    // a 10-byte record leaves count 3 and bytes 3 to 9 at 0.
    memset(node->data, 0, sizeof(node->data));
    if (dataSize)
        memcpy(node->data, bytes, dataSize);
    node->count = static_cast<u8>(dataSize);
}

bool frNetDataTracker::Compare(u8 id, const void* bytes, u32 length, u32 offset) const
{
    const Node* node = Find(id);
    // The length test is written as kMaxDataSize - offset so the sum cannot wrap: offset 20 with
    // length 6 fails because 6 > 5.
    if (!node || (!bytes && length) || offset > kMaxDataSize || length > kMaxDataSize - offset)
        return false;
    if (offset + length > node->count)
        return false;
    return length == 0 || memcmp(node->data + offset, bytes, length) == 0;
}

void frNetDataTracker::Clear(u8 id)
{
    if (Node* node = Find(id)) {
        node->count = 0;
        memset(node->data, 0, sizeof(node->data));
    }
}
