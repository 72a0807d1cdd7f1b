/*
 * Creates, checks and indexes a loaded package that lives in one heap block. Create lays out the
 * record, the raw file bytes and the path copy. Validate must pass on the raw bytes before
 * BuildIndex rewrites the link and hash words of each directory entry, chaining the entries into
 * 64 buckets. FindEntry and GetFileList then read that index and the directory. Entries are byte
 * offsets from the start of the file, and offset 0 (the header) ends every chain. Destroy runs the
 * destructor and frees the block.
 */
#include "files/qmManagedPackage.h"

#include <algorithm>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "files/qmFileSystem.h"
#include "files/qmManagedFile.h"
#include "memory/qmMemory.h"

// The file bytes start on a 16-byte boundary behind the record, so file
// records (8-byte aligned slots) can be built in place.
const u32 qmManagedPackage::kRecordBytes = (sizeof(qmManagedPackage) + 15u) & ~15u;

namespace {

// The bytes kept at the start of every slot for the in-place file record; the bounds checks count
// them before the file's data.
const u32 kSlotRecordSize = 64;
// The smallest directory entry, EntrySize of any name shorter than 8 characters, used to bound the
// file count before the walk.
const u32 kMinEntrySize = 32;

// memcpy reads four bytes at any offset without alignment or aliasing assumptions.
u32 Get32(const u8* file, u64 offset)
{
    u32 v;
    memcpy(&v, file + offset, sizeof(v));
    return v;
}

bool Corrupt(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the detail, reports it through the assertion text and returns false, so that callers can
// write return Corrupt(...).
bool Corrupt(const char* path, const char* format, ...)
{
    char detail[256];
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof(detail), format, args);
    va_end(args);
    QM_ASSERT_TEXT(false, "package", "qmFileSystem::LoadPackage(ERROR) Package %s is corrupt: %s\n", path, detail);
    return false;
}

// The byte range of one slot, relative to the data area, ordered by its start for the overlap
// check.
struct SlotSpan {
    u64 begin;
    u64 end;
    bool operator<(const SlotSpan& o) const { return begin < o.begin; }
};

}  // namespace

qmManagedPackage::qmManagedPackage(const char* path, u32 fileSize)
    : m_hash(qmHash(path, strlen(path), QM_NAME_HASH_SEED)), m_node(this), m_fileSize(fileSize)
{
    for (u32 i = 0; i < kIndexBuckets; ++i)
        m_indexFirst[i] = m_indexLast[i] = kNoEntry;
}

qmManagedPackage* qmManagedPackage::Create(const char* path, u32 fileSize)
{
    const size_t pathLength = strlen(path);
    // Computed in u64 so that record plus file plus path cannot wrap before the 32-bit limit
    // check; for example, a file of 0xFFFFFFF0 bytes plus the record goes over the limit and is
    // refused.
    const u64 blockSize = u64(kRecordBytes) + fileSize + pathLength + 1;
    if (blockSize > 0xFFFFFFFFull) {
        QM_ASSERT_TEXT(false, "package", "qmFileSystem::LoadPackage(ERROR) Package %s is too large (%u bytes)\n", path,
                       fileSize);
        return nullptr;
    }
    // A 16-byte aligned block plus kRecordBytes rounded up to 16 keeps the file bytes 16-byte
    // aligned.
    void* block = s_miscHeap ? s_miscHeap->AllocAlignedFromTopDebug(static_cast<size_t>(blockSize), 16, __FILE__, __LINE__)
                             : nullptr;
    if (!block)
        return nullptr;
    qmManagedPackage* package = new (block) qmManagedPackage(path, fileSize);
    // The path copy sits directly after the file bytes, which is where GetPath reads it.
    char* pathCopy = reinterpret_cast<char*>(package->GetFileBytes() + fileSize);
    memcpy(pathCopy, path, pathLength + 1);
    qmHeap::SetAllocName(block, pathCopy);
    return package;
}

void qmManagedPackage::Destroy(qmManagedPackage* package)
{
    if (!package)
        return;
    package->~qmManagedPackage();
    // The record was built at the block's start, so its address is the block to free.
    qmHeap::Free(package);
}

bool qmManagedPackage::Validate(const u8* file, u32 size, const char* path)
{
    if (size < kHeaderSize)
        return Corrupt(path, "%u bytes is shorter than the package header", size);
    const u32 dataOffset = Get32(file, 0);
    const u32 fileCount = Get32(file, 4);
    // Keeping dataOffset within the file also keeps dataOffset - kHeaderSize from wrapping in the
    // next check.
    if (dataOffset < kHeaderSize || dataOffset > size)
        return Corrupt(path, "data offset %u is outside the file (%u bytes)", dataOffset, size);
    // Every entry takes at least 32 bytes; for example, a data offset of 72 leaves 64 directory
    // bytes, room for at most 2 files.
    if (fileCount > (dataOffset - kHeaderSize) / kMinEntrySize)
        return Corrupt(path, "%u files do not fit a directory of %u bytes", fileCount, dataOffset - kHeaderSize);

    // Directory entries lie between the header and the data area, so the
    // file records built in the data area never touch a name.
    u64 entry = kHeaderSize;
    // ascending stays true while each slot starts at or after the previous slot's end, which alone
    // proves the slots disjoint; only otherwise is the sort below needed.
    bool ascending = true;
    u64 previousEnd = 0;
    for (u32 i = 0; i < fileCount; ++i) {
        // The 24 fixed bytes must lie before the data area so that the slot and size words and the
        // start of the name can be read.
        if (entry + kEntryFixedSize > dataOffset)
            return Corrupt(path, "directory entry %u runs into the data area", i);
        const u8* name = file + entry + kEntryFixedSize;
        // The terminator is searched for only up to the data area, so a name never runs into file
        // data.
        const void* terminator = memchr(name, 0, dataOffset - (entry + kEntryFixedSize));
        if (!terminator)
            return Corrupt(path, "the name of directory entry %u has no terminator", i);
        const u32 nameLength = static_cast<u32>(static_cast<const u8*>(terminator) - name);
        // For example, a 13-character name gives (13 & ~7) + 32 = 40 bytes, enough for 24 fixed
        // bytes plus 14 name bytes with its terminator.
        const u64 entrySize = EntrySize(nameLength);
        if (entry + entrySize > dataOffset)
            return Corrupt(path, "directory entry %u runs into the data area", i);
        // Slot offsets count from the data area, and the sums are in u64, so a huge slot or size
        // cannot wrap past the end check.
        const u64 slot = u64(dataOffset) + Get32(file, entry + 16);
        const u64 end = slot + kSlotRecordSize + Get32(file, entry + 20);
        if (end > size)
            return Corrupt(path, "file %s (%u bytes at slot %u) runs past the end of the file (%u bytes)",
                           reinterpret_cast<const char*>(name), Get32(file, entry + 20), Get32(file, entry + 16), size);
        // 8-byte aligned slots let a qmManagedFile record be constructed at each slot's start.
        if (slot % 8 != 0)
            return Corrupt(path, "the slot of file %s is not 8-byte aligned", reinterpret_cast<const char*>(name));
        if (slot < previousEnd)
            ascending = false;
        previousEnd = end;
        entry += entrySize;
    }

    // Each file record is built in its own slot: no two slots may share a byte.
    if (!ascending) {
        SlotSpan* spans = static_cast<SlotSpan*>(
            s_miscHeap ? s_miscHeap->AllocDebug(sizeof(SlotSpan) * fileCount, __FILE__, __LINE__) : nullptr);
        if (!spans)
            return Corrupt(path, "no memory to check %u file slots", fileCount);
        entry = kHeaderSize;
        for (u32 i = 0; i < fileCount; ++i) {
            // The first pass proved every name terminated inside the directory, so strlen stays
            // there.
            const u32 nameLength = static_cast<u32>(strlen(reinterpret_cast<const char*>(file + entry + kEntryFixedSize)));
            spans[i].begin = Get32(file, entry + 16);
            spans[i].end = spans[i].begin + kSlotRecordSize + Get32(file, entry + 20);
            entry += EntrySize(nameLength);
        }
        // After sorting by start, two slots share a byte exactly when one starts before its
        // predecessor ends; for example, spans 0–80 and 72–150 overlap because 72 < 80.
        std::sort(spans, spans + fileCount);
        bool overlap = false;
        for (u32 i = 1; i < fileCount && !overlap; ++i)
            overlap = spans[i].begin < spans[i - 1].end;
        // The spans are freed before the result is reported, so both outcomes release them.
        qmHeap::Free(spans);
        if (overlap)
            return Corrupt(path, "two file slots overlap");
    }
    return true;
}

// Offsets count from the start of the file bytes, not from the record.
u32 qmManagedPackage::Read32(u32 offset) const { return Get32(GetFileBytes(), offset); }

void qmManagedPackage::Write32(u32 offset, u32 value) { memcpy(GetFileBytes() + offset, &value, sizeof(value)); }

u32 qmManagedPackage::NextEntry(u32 entry, u32 index) const
{
    // The walk ends by count, so index must be the position of entry in directory order.
    if (index + 1 >= GetFileCount())
        return kNoEntry;
    return entry + EntrySize(static_cast<u32>(strlen(GetEntryName(entry))));
}

qmManagedFile* qmManagedPackage::GetEntryRecord(u32 entry)
{
    return reinterpret_cast<qmManagedFile*>(GetFileBytes() + GetDataOffset() + GetEntrySlot(entry));
}

void qmManagedPackage::BuildIndex()
{
    u32 index = 0;
    // index++ passes the position of the entry just handled, so NextEntry stops after the last
    // counted file.
    for (u32 entry = FirstEntry(); entry != kNoEntry; entry = NextEntry(entry, index++)) {
        const char* name = GetEntryName(entry);
        const u32 hash = qmHash(name, strlen(name), QM_NAME_HASH_SEED);
        // kIndexBuckets is a power of two, so the mask keeps the low 6 bits; for example, hash
        // 0x1234ABCD goes to bucket 0x0D (13).
        const u32 bucket = hash & (kIndexBuckets - 1);
        // Lookups go by hash alone: a second name with the same hash is
        // reported, and the first one keeps winning.
        for (u32 other = m_indexFirst[bucket]; other != kNoEntry; other = Read32(other)) {
            // Only different names with the same hash are reported; the same name appearing twice
            // gives no warning.
            if (GetEntryHash(other) == hash && strcmp(GetEntryName(other), name) != 0) {
                qmFileSystem::Print(
                    "qmFileSystem::LoadPackage(WARNING) %s and %s in package %s have the same name hash 0x%08x; "
                    "only %s can be found\n",
                    GetEntryName(other), name, GetPath(), hash, GetEntryName(other));
                break;
            }
        }
        // Word 0 becomes the bucket link and word 1 the freshly computed hash, so the values
        // stored in the file are never used. The new entry is the tail, and appending keeps
        // directory order within a bucket, so FindEntry finds the earliest entry.
        Write32(entry, kNoEntry);
        Write32(entry + 4, hash);
        if (m_indexLast[bucket] != kNoEntry)
            Write32(m_indexLast[bucket], entry);
        else
            m_indexFirst[bucket] = entry;
        m_indexLast[bucket] = entry;
    }
}

u32 qmManagedPackage::FindEntry(u32 hash) const
{
    // Only one bucket's chain is walked, and hashes are compared, never names.
    for (u32 entry = m_indexFirst[hash & (kIndexBuckets - 1)]; entry != kNoEntry; entry = Read32(entry)) {
        if (GetEntryHash(entry) == hash)
            return entry;
    }
    return kNoEntry;
}

u32 qmManagedPackage::GetFileList(const char** list, u32 listSize) const
{
    const u32 count = GetFileCount();
    QM_ASSERT_TEXT(listSize >= count, "fileListSize >= GetHeader()->m_fileCount",
                   "qmManagedPackage::GetFileList(ERROR) File list array must be large enough to list all files in "
                   "this package\n");
    // After the assertion reports a short list, nothing is written and 0 is returned, as also
    // happens for a null list.
    if (listSize < count || !list)
        return 0;
    u32 entry = FirstEntry();
    for (u32 i = 0; i < count; ++i) {
        list[i] = GetEntryName(entry);
        entry = NextEntry(entry, i);
    }
    return count;
}
