/*
 * Parses and checks a package directory against the image's length. ReadPakDirectory reads the
 * header with GetU32 and bounds the data offset and the file count. It then walks each
 * variable-length entry, checking the name terminator, the entry's extent, the slot's extent and
 * the slot's 8-byte alignment. Finally it sorts the slots to reject any overlap. Fail stores the
 * message when error is non-null and returns false, so each check ends in a single return.
 */
#include "pak/PakReader.h"

#include <algorithm>
#include <cstring>

#include "pak/PakFormat.h"

namespace bvtools {

namespace {

// Assembles a little-endian value whatever the host's byte order; the caller must keep at + 4
// within in.
uint32_t GetU32(const std::vector<uint8_t>& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool ReadPakDirectory(const std::vector<uint8_t>& image, PakDirectory* out, std::string* error)
{
    const uint64_t size = image.size();
    if (size < kPakHeaderSize)
        return Fail(error, "file is shorter than the package header");
    out->dataOffset = GetU32(image, 0);
    out->fileCount = GetU32(image, 4);
    out->entries.clear();
    if (out->dataOffset < kPakHeaderSize || out->dataOffset > size)
        return Fail(error, "data offset " + std::to_string(out->dataOffset) + " is outside the file");
    // Every entry takes at least PakEntrySize(0) = 32 bytes, so the count must fit between the
    // header and the data area. A dataOffset of 72 allows at most 2 files; the multiplication is
    // done in 64 bits so it cannot wrap.
    if (static_cast<uint64_t>(out->fileCount) * 32 > out->dataOffset - kPakHeaderSize)
        return Fail(error, "file count " + std::to_string(out->fileCount) + " does not fit the directory");

    uint64_t at = kPakHeaderSize;
    for (uint32_t i = 0; i < out->fileCount; ++i) {
        if (at + kPakEntryFixedSize > out->dataOffset)
            return Fail(error, "directory entry " + std::to_string(i) + " runs into the data area");
        const uint8_t* name = &image[at + kPakEntryFixedSize];
        // The terminator is searched for only in the bytes before the data area.
        const uint64_t room = out->dataOffset - (at + kPakEntryFixedSize);
        const void* end = memchr(name, 0, room);
        if (!end)
            return Fail(error, "name of directory entry " + std::to_string(i) + " has no terminator");
        const uint32_t nameLength = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - name);
        // A 13-character name gives (13 & ~7) + 32 = 40 bytes: 24 fixed bytes plus the name and
        // its terminator.
        const uint64_t entrySize = PakEntrySize(nameLength);
        if (at + entrySize > out->dataOffset)
            return Fail(error, "directory entry " + std::to_string(i) + " runs into the data area");
        PakDirEntry e;
        e.name.assign(reinterpret_cast<const char*>(name), nameLength);
        e.storedHash = GetU32(image, at + 4);
        e.slotOffset = GetU32(image, at + 16);
        e.size = GetU32(image, at + 20);
        e.entryOffset = static_cast<uint32_t>(at);
        // Summed in 64 bits, so a huge offset or size cannot wrap past the check against the image
        // size.
        const uint64_t slotEnd = uint64_t(out->dataOffset) + e.slotOffset + kPakSlotRecordSize + e.size;
        if (slotEnd > size)
            return Fail(error, "file \"" + e.name + "\" runs past the end of the package");
        // The loader builds the file's record in its slot.
        if ((uint64_t(out->dataOffset) + e.slotOffset) % 8 != 0)
            return Fail(error, "the slot of file \"" + e.name + "\" is not 8-byte aligned");
        out->entries.push_back(std::move(e));
        at += entrySize;
    }

    // Spans are measured from the data area and include each slot's 64-byte record, so even an
    // empty file occupies room. After sorting, slots that merely touch pass.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const PakDirEntry& e : out->entries)
        spans.emplace_back(e.slotOffset, uint64_t(e.slotOffset) + kPakSlotRecordSize + e.size);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            return Fail(error, "two file slots overlap");
    }
    return true;
}

}  // namespace bvtools
