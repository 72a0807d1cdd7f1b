// The check a loaded save block must pass, shared by the save module and the
// save inspector (bvsave): this build's stamp, or version 0 (data from before
// the version word), a difficulty of 0..3 and a last level below 7.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

namespace SaveGame {

constexpr u32 kSaveFileHeaderSize = 128;
constexpr u32 kSaveBlockSize = 1024;

// qmHash of the build-time text "20:07:05" with the seed 123456789.
u32 GetBuildStamp();
// The block (kSaveBlockSize bytes) may be taken; otherwise false with the
// reason in why (when given).
bool CheckSaveBlock(const u8* block, char* why = nullptr, size_t whySize = 0);

}  // namespace SaveGame
