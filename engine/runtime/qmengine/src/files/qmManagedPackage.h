// qmManagedPackage: one loaded package. One block from the top of the
// Miscellaneous heap holds, in order, this record, the whole package file as
// read, and the requested path with its terminator.
//
// Package file (little-endian u32 fields): data-area offset D, file count N,
// then N directory entries of (name length & ~7) + 32 bytes: next link, name
// hash, two unused words, slot offset (from D), file size, zero-terminated
// asset name. Each slot holds 64 bytes for the file record, then the data.
//
// The file comes from disk and is never trusted: Validate checks every
// offset, size and count against the file's length before anything is built
// from it. The directory keeps its 32-bit offsets; the package's own index
// chains entries by their offsets from the start of the file.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmManagedFile;

class qmManagedPackage {
public:
    static constexpr u32 kIndexBuckets = 64;
    static constexpr u32 kHeaderSize = 8;
    static constexpr u32 kEntryFixedSize = 24;
    // Offset 0 is the header, so it marks the end of an index chain.
    static constexpr u32 kNoEntry = 0;

    // The block for a package file of fileSize bytes requested as path, with
    // the record built and the path copied; null when the heap refuses.
    static qmManagedPackage* Create(const char* path, u32 fileSize);
    // Frees the block.
    static void Destroy(qmManagedPackage* package);

    // Checks a package file of size bytes. Reports the first inconsistency
    // with a "qmFileSystem::LoadPackage(ERROR)" text naming path and answers
    // false; nothing is written.
    static bool Validate(const u8* file, u32 size, const char* path);

    // Rebuilds the name hashes and the index chains of a validated file and
    // reports names that share a hash. Runs once, before registration.
    void BuildIndex();

    u8* GetFileBytes() { return reinterpret_cast<u8*>(this) + kRecordBytes; }
    const u8* GetFileBytes() const { return reinterpret_cast<const u8*>(this) + kRecordBytes; }
    u32 GetFileSize() const { return m_fileSize; }
    const char* GetPath() const { return reinterpret_cast<const char*>(GetFileBytes() + m_fileSize); }
    u32 GetHash() const { return m_hash; }

    u32 GetDataOffset() const { return Read32(0); }
    u32 GetFileCount() const { return Read32(4); }

    // Directory walk in directory order: FirstEntry, then NextEntry until
    // kNoEntry. Entries are offsets from the start of the file.
    u32 FirstEntry() const { return GetFileCount() ? kHeaderSize : kNoEntry; }
    u32 NextEntry(u32 entry, u32 index) const;
    const char* GetEntryName(u32 entry) const
    {
        return reinterpret_cast<const char*>(GetFileBytes() + entry + kEntryFixedSize);
    }
    u32 GetEntryHash(u32 entry) const { return Read32(entry + 4); }
    u32 GetEntrySlot(u32 entry) const { return Read32(entry + 16); }
    u32 GetEntryFileSize(u32 entry) const { return Read32(entry + 20); }
    // The file record place of an entry (D + slot offset).
    qmManagedFile* GetEntryRecord(u32 entry);

    // First entry with the hash in the package's own index, or kNoEntry.
    u32 FindEntry(u32 hash) const;

    // Names of the files in directory order (pointers into the directory).
    // The list must hold every file: a smaller one is reported and untouched.
    u32 GetFileList(const char** list, u32 listSize) const;

    static u32 EntrySize(u32 nameLength) { return (nameLength & ~7u) + 32u; }

    u32 m_hash;
    qmListNode<qmManagedPackage> m_node;
    u32 m_fileSize;
    u32 m_indexFirst[kIndexBuckets];
    u32 m_indexLast[kIndexBuckets];

private:
    qmManagedPackage(const char* path, u32 fileSize);
    ~qmManagedPackage() {}

    u32 Read32(u32 offset) const;
    void Write32(u32 offset, u32 value);

    static const u32 kRecordBytes;
};
