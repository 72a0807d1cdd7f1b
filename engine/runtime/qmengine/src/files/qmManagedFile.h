// qmManagedFile: the file system job's record of one file. For a package file
// it is built in place in the 64 bytes reserved in front of the file's bytes,
// so the data follows the record at +64 and nothing is copied.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "win32/Sync.h"

class qmFileOwner;

class qmManagedFile {
public:
    static constexpr u32 kRecordSize = 64;

    // Flag bits.
    static constexpr u8 kFlag_Unregistered = 0x01;
    static constexpr u8 kFlag_NotPresent = 0x08;  // data not present
    static constexpr u8 kFlag_FixedUp = 0x10;     // offsets inside the data were turned into pointers

    // A record not yet registered: count 0, bits 0 and 3 set.
    qmManagedFile(u32 nameHash, u32 size, qmFileOwner* owner);
    // Leaves its list first when it is still linked.
    virtual ~qmManagedFile();
    qmManagedFile(const qmManagedFile&) = delete;
    qmManagedFile& operator=(const qmManagedFile&) = delete;

    u8* GetData() { return reinterpret_cast<u8*>(this) + kRecordSize; }
    const u8* GetData() const { return reinterpret_cast<const u8*>(this) + kRecordSize; }
    u32 GetSize() const { return m_size; }
    u32 GetNameHash() const { return m_nameHash; }
    LONG GetRefCount() const
    {
        return std::atomic_ref<LONG>(const_cast<LONG&>(m_refCount)).load(std::memory_order_acquire);
    }

    // The record lives in a package's reserved bytes, so its fields stay plain
    // and are reached through std::atomic_ref.
    u8 GetFlags() const { return std::atomic_ref<u8>(const_cast<u8&>(m_flags)).load(std::memory_order_acquire); }
    void SetFlags(u8 set) { std::atomic_ref<u8>(m_flags).fetch_or(set, std::memory_order_acq_rel); }
    void ClearFlags(u8 clear)
    {
        std::atomic_ref<u8>(m_flags).fetch_and(static_cast<u8>(~clear), std::memory_order_acq_rel);
    }
    bool IsPresent() const { return (GetFlags() & kFlag_NotPresent) == 0; }

    qmFileOwner* m_owner;
    LONG m_refCount;  // interlocked
    u32 m_nameHash;
    qmListNode<qmManagedFile> m_node;
    u32 m_size;
    u8 m_flags;
};
static_assert(sizeof(qmManagedFile) <= qmManagedFile::kRecordSize, "the file record must fit the slot's reserved bytes");
