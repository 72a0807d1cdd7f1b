// LuaBindings: the game's registrations with the script system (qmScript):
// the GAMESTATETYPE_ constants, one global integer per game state (its name,
// its index), the engine's ENTITYTYPE_ constants and the path end rules. The game's init
// callback runs Register once the script system and the game flow are up.
#pragma once

#include "base/qmTypes.h"

class qmGameFlow;

class LuaBindings {
public:
    typedef void (*RegisterIntegerFunc)(const char* name, s32 value, void* user);

    // Everything below, through qmScript::RegisterInteger (nothing before
    // the script system's Init).
    static void Register(const qmGameFlow& gameFlow);

    // GAMESTATETYPE_QMFLASHWORLD = 0 ... GAMESTATETYPE_ENVTESTWORLD = 10,
    // GAMESTATETYPE_COUNT = 11, GAMESTATETYPE_INVALID = 12, then one global
    // per state of the game flow, in table order. Nothing without a function.
    static void RegisterGameFlowIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user);
    // ENTITYTYPE_FRDESTRUCTIBLE = 0 ... ENTITYTYPE_FRSKYDOME = 19, the engine's
    // entity type ids. Nothing without a function.
    static void RegisterEntityTypeIntegers(RegisterIntegerFunc registerInteger, void* user);
    // kPathEnd_Stop = 0 ... kPathEnd_Invalid = 3, the path followers' end
    // rules. Nothing without a function.
    static void RegisterPathEndIntegers(RegisterIntegerFunc registerInteger, void* user);
};
