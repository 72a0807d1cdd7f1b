/*
 * Looks up the sound-name table built from soundnames.inc, with one row per name and id. Both
 * lookups scan linearly and return the first row that matches.
 */
#include "sound/qmSoundNames.h"

namespace {

struct SoundNameRow {
    const char* m_name;
    s32 m_id;
};

const SoundNameRow kSoundNames[] = {
#define BV_SOUND_NAME(NAME, ID) {#NAME, ID},
#include "soundnames.inc"
#undef BV_SOUND_NAME
};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    // True only when both strings end together; for example, "Foo" against "foob" fails once a
    // ends.
    return *a == *b;
}

}  // namespace

s32 GetSoundIdByName(const char* name)
{
    if (!name)
        return -1;
    for (const SoundNameRow& row : kSoundNames)
        if (EqualNoCase(row.m_name, name))
            return row.m_id;
    return -1;
}

const char* GetSoundNameById(s32 id)
{
    for (const SoundNameRow& row : kSoundNames)
        if (row.m_id == id)
            return row.m_name;
    return nullptr;
}

u32 GetSoundNameCount() { return static_cast<u32>(sizeof(kSoundNames) / sizeof(kSoundNames[0])); }
