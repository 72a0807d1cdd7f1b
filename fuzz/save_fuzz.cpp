// Feeds arbitrary bytes to the save loader's checks as a save file: a file
// whose length is not the 128-byte header plus the 1024-byte block is
// refused; a block the check takes has a difficulty and a last level the
// accessors can index with, and carries this build's stamp or version 0.
#include <cstdint>
#include <cstring>

#include "FuzzEngine.h"
#include "game/SaveDataCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size != SaveGame::kSaveFileHeaderSize + SaveGame::kSaveBlockSize)
        return 0;
    const uint8_t* block = data + SaveGame::kSaveFileHeaderSize;
    char why[96];
    if (!SaveGame::CheckSaveBlock(block, why, sizeof(why))) {
        BV_FUZZ_CHECK(why[0] != '\0' && memchr(why, '\0', sizeof(why)) != nullptr);
        return 0;
    }
    u32 stamp, version;
    memcpy(&stamp, block, 4);
    memcpy(&version, block + 4, 4);
    BV_FUZZ_CHECK(stamp == SaveGame::GetBuildStamp() || version == 0);
    BV_FUZZ_CHECK(block[9] < 4 && block[12] < 7);
    return 0;
}
