// qmSfxDebugUtil: the sound debug helpers behind the "SFX|" debug tweaks:
// the memory report ("SFX|Dump event mem usage") and the lines of the
// active-sound display ("SFX|Display active sounds").
#pragma once

#include "base/qmTypes.h"

namespace FMOD {
class EventGroup;
}

class qmSfxDebugUtil {
public:
    // Prints the sound memory report through the debug print: the Sound
    // heap, the low-level system, the project and every group with its
    // events. Nothing before a project is loaded.
    static void PrintMemoryUsage();
    // One group's line (depth tabs first), its events one tab deeper, then
    // its sub-groups.
    static void PrintGroupMemory(FMOD::EventGroup* group, u32 depth);

    // The active-sound display's lines for one scene's playing event ids:
    // the ids sorted ascending, each run of equal ids as "[id] name x count"
    // (the game's name of the id, "?" without one). Sorts ids in place and
    // calls emit once a line; returns the number of lines.
    typedef void (*LineSink)(const char* line, void* user);
    static u32 FormatSceneSounds(s32* ids, u32 count, LineSink emit, void* user);
};
