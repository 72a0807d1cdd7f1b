// Feeds arbitrary bytes to the package directory check as the file system
// job runs it on a package it has read (qmManagedPackage::Validate), and to
// the directory reader of bvpak --list; both must give the same verdict. A
// package that passes is then built as the job builds it (the index, a file
// record in every slot) and every entry and every file byte is read.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "base/qmHash.h"
#include "files/qmManagedFile.h"
#include "files/qmManagedPackage.h"
#include "pak/PakReader.h"

namespace {

const char* const kPath = "fuzz.pak";

// Builds the package from the checked bytes and reads every entry, as a
// loaded package is used.
void WalkPackage(const uint8_t* data, u32 size, const bvtools::PakDirectory& dir)
{
    qmManagedPackage* package = qmManagedPackage::Create(kPath, size);
    if (!package)
        return;  // larger than the heap holds
    memcpy(package->GetFileBytes(), data, size);
    package->BuildIndex();
    BV_FUZZ_CHECK(package->GetFileCount() == dir.entries.size());

    u32 index = 0;
    for (u32 entry = package->FirstEntry(); entry != qmManagedPackage::kNoEntry;
         entry = package->NextEntry(entry, index++)) {
        BV_FUZZ_CHECK(index < dir.entries.size());
        const bvtools::PakDirEntry& expected = dir.entries[index];
        const char* name = package->GetEntryName(entry);
        BV_FUZZ_CHECK(expected.name == name);
        BV_FUZZ_CHECK(package->GetEntryFileSize(entry) == expected.size);
        // The index finds an entry of the same hash.
        const u32 hash = package->GetEntryHash(entry);
        BV_FUZZ_CHECK(hash == qmHash(name, strlen(name), QM_NAME_HASH_SEED));
        const u32 found = package->FindEntry(hash);
        BV_FUZZ_CHECK(found != qmManagedPackage::kNoEntry && package->GetEntryHash(found) == hash);

        // The record built in the slot, and the file's bytes behind it: the
        // same bytes the reader finds in the exactly sized input.
        qmManagedFile* file = new (package->GetEntryRecord(entry)) qmManagedFile(hash, expected.size, nullptr);
        BV_FUZZ_CHECK(file->GetSize() == 0 ||
                      memcmp(file->GetData(), data + expected.DataOffset(dir.dataOffset), file->GetSize()) == 0);
        file->~qmManagedFile();
    }
    BV_FUZZ_CHECK(index == dir.entries.size());

    std::vector<const char*> names(dir.entries.size() + 1);
    BV_FUZZ_CHECK(package->GetFileList(names.data(), static_cast<u32>(names.size())) == dir.entries.size());
    qmManagedPackage::Destroy(package);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    const bool engine = qmManagedPackage::Validate(copy.get(), static_cast<u32>(size), kPath);

    bvtools::PakDirectory dir;
    std::string error;
    const bool reader = bvtools::ReadPakDirectory(std::vector<uint8_t>(data, data + size), &dir, &error);
    BV_FUZZ_CHECK(engine == reader);
    if (engine)
        WalkPackage(copy.get(), static_cast<u32>(size), dir);
    return 0;
}
