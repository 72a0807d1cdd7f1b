/*
 * Tests an intrusive hash table whose items join through their own `qmListNode` and are keyed by a
 * `u32` member. That member defaults to `m_hash`, or is named as a template argument. The bucket
 * is `hash & 63`, and `Find` scans that bucket for the full hash.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/qmHash.h"
#include "containers/qmHashTable.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

struct Package {
    // Hashes the name with the seed the table's users use, so a lookup can rebuild the key from
    // the same text.
    explicit Package(const char* name)
        : m_hash(qmHash(name, std::strlen(name), QM_NAME_HASH_SEED)), m_node(this), m_name(name)
    {
    }
    // Takes a chosen hash, so tests can force two items into one bucket.
    Package(u32 hash, const char* name) : m_hash(hash), m_node(this), m_name(name) {}
    u32 m_hash;
    qmListNode<Package> m_node;
    const char* m_name;
};

struct CacheEntry {
    explicit CacheEntry(u32 hash) : m_node(this), m_nameHash(hash) {}
    qmListNode<CacheEntry> m_node;  // the key is not the first member here
    u32 m_nameHash;
};

}  // namespace

TEST(qmHashTable, FindsItemsByHashWithinSharedBuckets)
{
    qmHashTable<Package> table;
    Package global("global.pak"), autoload("autoload.pak");
    // Same bucket (equal low six bits), different hashes.
    Package first(0x1000 + 5, "a"), second(0x2000 + 5, "b");
    for (Package* p : {&global, &autoload, &first, &second})
        table.Add(&p->m_node);
    EXPECT_EQ(table.GetCount(), 4u);
    // 0x1005 & 63 and 0x2005 & 63 are both 5, so bucket 5 holds both items.
    EXPECT_EQ(table.GetBucket(5).GetSize(), 2u);

    // 10 is `strlen("global.pak")`, which rebuilds the key the constructor stored.
    EXPECT_EQ(table.Find(qmHash("global.pak", 10, QM_NAME_HASH_SEED)), &global);
    EXPECT_EQ(table.Find(autoload.m_hash), &autoload);
    EXPECT_EQ(table.Find(0x2000 + 5), &second);
    EXPECT_EQ(table.Find(0x3000 + 5), nullptr);  // the bucket holds no such hash

    table.Remove(&first.m_node);
    EXPECT_EQ(table.Find(0x1000 + 5), nullptr);
    EXPECT_EQ(table.Find(0x2000 + 5), &second);
    table.Remove(&first.m_node);  // no longer filed: nothing happens
    EXPECT_EQ(table.GetCount(), 3u);
    // Unlinks every node while the stack items still exist.
    table.RemoveAll();
}

TEST(qmHashTable, ReportsASecondItemWithTheSameHash)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    qmHashTable<Package> table;
    Package original(42, "original"), duplicate(42, "duplicate");
    table.Add(&original.m_node);
    EXPECT_EQ(rec.Count(), 0u);
    // A second item with an equal hash is reported, and lookups keep returning the first item.
    table.Add(&duplicate.m_node);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "GetItem( hash ) == NULL");
    EXPECT_EQ(rec.Reports()[0].message, "qmHashTable::Add(ERROR) Item with this hash already exists in the table\n");
    EXPECT_EQ(table.Find(42), &original);
    table.RemoveAll();
}

TEST(qmHashTable, KeyMayLiveInAnyMember)
{
    qmHashTable<CacheEntry, &CacheEntry::m_nameHash> table;
    CacheEntry a(0xABCDEF01u), b(0x12345678u);
    table.Add(&a.m_node);
    table.Add(&b.m_node);
    EXPECT_EQ(table.Find(0xABCDEF01u), &a);
    EXPECT_EQ(table.Find(0x12345678u), &b);
    // The head of bucket `hash & 63` points back at `b`, proving that the chosen member served as
    // the key.
    EXPECT_EQ(&table.GetBucket(0x12345678u & 63).GetHead()->m_pData->m_nameHash, &b.m_nameHash);
    table.RemoveAll();
}
