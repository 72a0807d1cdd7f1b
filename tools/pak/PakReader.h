// Reads the directory of a package image, checking every offset, size and
// count against the image's length (for the inspector and the tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

struct PakDirEntry {
    std::string name;
    uint32_t storedHash = 0;
    uint32_t slotOffset = 0;   // from the start of the data area
    uint32_t size = 0;
    uint32_t entryOffset = 0;  // of the directory entry, from the file start
    uint32_t DataOffset(uint32_t dataAreaOffset) const { return dataAreaOffset + slotOffset + 64; }
};

struct PakDirectory {
    uint32_t dataOffset = 0;
    uint32_t fileCount = 0;
    std::vector<PakDirEntry> entries;
};

// False with a message when the image is not a consistent package; refuses
// exactly what the engine's check (qmManagedPackage::Validate) refuses.
bool ReadPakDirectory(const std::vector<uint8_t>& image, PakDirectory* out, std::string* error);

}  // namespace bvtools
