// The game's sound-name table: every event's name and system id, in system id
// order, as the sound project's writer (tools/bvsound --names) lists them.
// Names compare case-insensitively for the ASCII letters.
#pragma once

#include "base/qmTypes.h"

// The id of the event with that name, or -1 (also for a null name).
s32 GetSoundIdByName(const char* name);
// The name of the event with that id, or null.
const char* GetSoundNameById(s32 id);
// The number of rows of the table.
u32 GetSoundNameCount();
