#include "network/frNetDataTracker.h"

#include <cstring>

#include "base/qmAssert.h"

frNetDataTracker::frNetDataTracker(qmComponentContainer* owner) : qmComponent(owner)
{
    memset(m_entries, 0, sizeof(m_entries));
}

frNetDataTracker::Entry* frNetDataTracker::Find(u8 key) const
{
    for (const Entry& entry : m_entries)
        if (entry.used && entry.key == key)
            return const_cast<Entry*>(&entry);
    return nullptr;
}

void frNetDataTracker::Record(u8 key, const void* bytes, u32 count)
{
    QM_ASSERT_TEXT(count <= kMaxDataSize, "dataSize <= kMaxDataSize", "%s",
                   "frNetDataTracker::Record(ERROR) the value is too large to be tracked");
    if (count > kMaxDataSize || (!bytes && count))
        return;
    Entry* entry = Find(key);
    for (u32 i = 0; !entry && i < kMaxRecords; ++i)
        if (!m_entries[i].used)
            entry = &m_entries[i];
    if (!entry)
        return;
    entry->used = 1;
    entry->key = key;
    entry->count = static_cast<u8>(count);
    if (count)
        memcpy(entry->data, bytes, count);
}

bool frNetDataTracker::IsUnchanged(u8 key, const void* bytes, u32 count, u32 position) const
{
    const Entry* entry = Find(key);
    if (!entry || !bytes || position > kMaxDataSize || count > kMaxDataSize - position)
        return false;
    if (position + count > entry->count)
        return false;
    return memcmp(entry->data + position, bytes, count) == 0;
}

void frNetDataTracker::Clear(u8 key)
{
    if (Entry* entry = Find(key)) {
        entry->count = 0;
        memset(entry->data, 0, sizeof(entry->data));
    }
}
