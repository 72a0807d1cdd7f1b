/*
 * Validates a raw save block against this build. It reads the stamp and version words at the start
 * of the block, checks two single bytes against their ranges, and writes the first reason for
 * refusal into the caller's buffer.
 */
#include "game/SaveDataCheck.h"

#include <cstdio>
#include <cstring>

#include "base/qmHash.h"

namespace SaveGame {
namespace {

u32 ReadWord(const u8* block, u32 offset)
{
    // memcpy reads the word in native byte order without needing the offset to be aligned.
    u32 value;
    memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Always returns false, so callers can return its result directly. text is a printf format that
// takes the one unsigned value.
bool Refuse(char* why, size_t whySize, const char* text, unsigned value)
{
    if (why && whySize)
        snprintf(why, whySize, text, value);
    return false;
}

}  // namespace

u32 GetBuildStamp()
{
    static const char kBuild[] = "20:07:05";
    // The hash covers the fixed text without its terminating NUL, which is why the length is
    // sizeof - 1.
    return qmHash(kBuild, sizeof(kBuild) - 1, QM_NAME_HASH_SEED);
}

bool CheckSaveBlock(const u8* block, char* why, size_t whySize)
{
    if (!block)
        return Refuse(why, whySize, "no block%u", 0u);
    const u32 stamp = ReadWord(block, 0);
    const u32 version = ReadWord(block, 4);
    // Both conditions must hold for a refusal: a block with version 0 passes whatever its stamp
    // is.
    if (stamp != GetBuildStamp() && version != 0)
        return Refuse(why, whySize, "the stamp 0x%08X is not this build's", stamp);
    if (block[8 + 1] > 3)
        return Refuse(why, whySize, "difficulty %u is not < 4", block[8 + 1]);
    if (block[8 + 4] >= 7)
        return Refuse(why, whySize, "last level %u is not < 7", block[8 + 4]);
    return true;
}

}  // namespace SaveGame
