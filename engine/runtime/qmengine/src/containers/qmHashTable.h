// qmHashTable: 64 buckets of intrusive lists, keyed by a 32-bit name hash
// (qmHash with QM_NAME_HASH_SEED) stored in each item. An item is filed under
// bucket hash modulo 64; lookups compare hashes only.
//
//   struct Entry { u32 m_hash; qmListNode<Entry> m_node; ... };
//   qmHashTable<Entry> table;                    // key in Entry::m_hash
//   qmHashTable<Other, &Other::m_nameHash> t2;   // key in another member
#pragma once

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "containers/qmList.h"

template <typename T, u32 T::*HashMember = &T::m_hash>
class qmHashTable {
public:
    static const u32 kBucketCount = 64;
    typedef qmListNode<T> Node;

    qmHashTable() {}
    qmHashTable(const qmHashTable&) = delete;
    qmHashTable& operator=(const qmHashTable&) = delete;

    // Appends the node (its data carries the key) to its bucket. A second
    // item with the same hash is reported; lookups keep finding the first.
    void Add(Node* pNode)
    {
        if (!pNode || !pNode->GetData()) {
            QM_ASSERT(pNode && pNode->GetData());
            return;
        }
        const u32 hash = pNode->GetData()->*HashMember;
        QM_ASSERT_TEXT(GetItem( hash ) == nullptr, "GetItem( hash ) == NULL",
                       "qmHashTable::Add(ERROR) Item with this hash already exists in the table\n");
        m_buckets[BucketOf(hash)].PushBack(pNode);
    }

    // Takes the node out of its bucket (nothing when it is in none).
    void Remove(Node* pNode)
    {
        if (!pNode || !pNode->GetList())
            return;
        if (!pNode->GetData()) {
            QM_ASSERT(pNode->GetData());
            return;
        }
        m_buckets[BucketOf(pNode->GetData()->*HashMember)].Remove(pNode);
    }

    // Data of the first item with that hash, or null.
    T* Find(u32 hash) const { return GetItem(hash); }
    T* GetItem(u32 hash) const
    {
        for (Node* pNode = m_buckets[BucketOf(hash)].GetHead(); pNode; pNode = pNode->GetNext()) {
            T* pData = pNode->GetData();
            if (pData && pData->*HashMember == hash)
                return pData;
        }
        return nullptr;
    }

    // Unlinks every item (nothing is destroyed) or destroys every item.
    void RemoveAll()
    {
        for (u32 i = 0; i < kBucketCount; ++i)
            m_buckets[i].RemoveAll();
    }
    void DeleteAll()
    {
        for (u32 i = 0; i < kBucketCount; ++i)
            m_buckets[i].DeleteAll();
    }

    u32 GetCount() const
    {
        u32 count = 0;
        for (u32 i = 0; i < kBucketCount; ++i)
            count += m_buckets[i].GetSize();
        return count;
    }
    const qmList<T>& GetBucket(u32 index) const { return m_buckets[index % kBucketCount]; }
    static u32 BucketOf(u32 hash) { return hash % kBucketCount; }

private:
    qmList<T> m_buckets[kBucketCount];
};
