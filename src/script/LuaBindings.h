// LuaBindings: the game's registrations with the script system. Only the
// game-flow part exists so far: the GAMESTATETYPE_ constants and one global
// integer per game state (its name, its index), handed to whatever
// registration function the script system provides.
#pragma once

#include "base/qmTypes.h"

class qmGameFlow;

class LuaBindings {
public:
    typedef void (*RegisterIntegerFunc)(const char* name, s32 value, void* user);

    // GAMESTATETYPE_QMFLASHWORLD = 0 ... GAMESTATETYPE_ENVTESTWORLD = 10,
    // GAMESTATETYPE_COUNT = 11, GAMESTATETYPE_INVALID = 12, then one global
    // per state of the game flow, in table order. Nothing without a function.
    static void RegisterGameFlowIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user);
};
