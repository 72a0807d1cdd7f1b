// LuaBindings: the game's scripting interface in the script system's Lua
// state (qmScript), and the conventions every Lua function of the game
// follows.
//
// Index:
// - Registration: RegisterAll, in one straight run, registers the function
//   table (LuaFunctionTable, in its order), then the named integer
//   constants (GAMESTATETYPE_, the engine's ENTITYTYPE_, kPathEnd_), then
//   one integer per game state (its name, its index). States come last, so
//   a state named like an earlier global replaces it.
// - Argument readers: entities (a name, or a reference made by PushEntity),
//   transforms (a cinematic marker's name first, then an entity), vectors,
//   sounds and spawnable entity types; the plain readers are LuaArgs.
// - Results: entity references (LuaEntityHandles), 0 for none.
// - Failure path: a function that finds an error prints its text in red on
//   the console, then the calling script's call stack, opens the console
//   (which clears controller 0's keyboard) and returns no results. No Lua
//   error is raised: the script goes on with its next statement.
//
// Game thread only.
#pragma once

#include <lua.hpp>

#include "base/qmTypes.h"
#include "framework/qmEntity.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

class qmGameFlow;

class LuaBindings {
public:
    typedef void (*RegisterIntegerFunc)(const char* name, s32 value, void* user);
    typedef void (*RegisterFunctionFunc)(const char* name, lua_CFunction function, void* user);

    // ------------------------------------------------------------ registration
    // Register with the engine's game flow.
    static void RegisterAll();
    // Everything below through qmScript (nothing before the script system's
    // Init): the functions, the constants, then the game states.
    static void Register(const qmGameFlow& gameFlow);
    // The same three steps to any registrar. Nothing without both functions.
    static void RegisterAllTo(const qmGameFlow& gameFlow, RegisterFunctionFunc registerFunction,
                              RegisterIntegerFunc registerInteger, void* user);

    // The function table's rows, in order.
    static void RegisterFunctions(RegisterFunctionFunc registerFunction, void* user);
    // The constants, group after group: RegisterGameStateTypeIntegers,
    // RegisterEntityTypeIntegers, RegisterPathEndIntegers.
    static void RegisterConstants(RegisterIntegerFunc registerInteger, void* user);
    // GAMESTATETYPE_QMFLASHWORLD = 0 ... GAMESTATETYPE_ENVTESTWORLD = 10,
    // GAMESTATETYPE_COUNT = 11, GAMESTATETYPE_INVALID = 12.
    static void RegisterGameStateTypeIntegers(RegisterIntegerFunc registerInteger, void* user);
    // ENTITYTYPE_FRDESTRUCTIBLE = 0 ... ENTITYTYPE_FRSKYDOME = 19, the
    // engine's entity type ids.
    static void RegisterEntityTypeIntegers(RegisterIntegerFunc registerInteger, void* user);
    // kPathEnd_Stop = 0 ... kPathEnd_Invalid = 3, the path followers' end
    // rules.
    static void RegisterPathEndIntegers(RegisterIntegerFunc registerInteger, void* user);
    // One global per state of the game flow, in table order (name, index).
    static void RegisterGameStateIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user);

    // ------------------------------------------------------------ arguments
    // An entity: a string is a name looked up in the current world's game
    // environment (case-sensitive, first match in tree order; a world must
    // exist); a number is a reference (LuaEntityHandles::ResolveNumber);
    // anything else, 0, a stale or made-up number: null.
    static qmEntity* GetEntityArg(lua_State* state, int index);
    // A transform: an argument that is not a number names a cinematic marker
    // first; otherwise, or without such a marker, an entity (GetEntityArg)
    // gives its position, orientation and scale. False, outputs untouched,
    // when neither resolves.
    static bool GetTransformArg(lua_State* state, int index, qmVec& position, qmQuaternion& orientation,
                                qmVec& scale);
    // Three numbers at index, index + 1, index + 2, narrowed to floats.
    static qmVec GetVectorArgs(lua_State* state, int index);
    // A sound: a string is a sound name (GetSoundIdByName, -1 when unknown),
    // anything else an integer sound id.
    static s32 GetSoundArg(lua_State* state, int index);
    // An entity type id that can be spawned: the integer must lie in
    // 0 .. ENTITYTYPE_COUNT - 1 and the factory must have a creator for it.
    // False otherwise (typeId untouched).
    static bool GetSpawnTypeArg(lua_State* state, int index, s32* typeId);
    // The typed component lookup of an entity argument: null entity, none,
    // or one of another type: null.
    template <typename T>
    static T* GetComponentArg(lua_State* state, int index)
    {
        return qmEntity::GetComponent<T>(GetEntityArg(state, index));
    }

    // ------------------------------------------------------------ results
    // The entity's reference (0 for null or an entity that cannot have one).
    static void PushEntity(lua_State* state, qmEntity* entity);

    // ------------------------------------------------------------ failure
    // The shared tail of every report: opens the console (the console's
    // open hook clears controller 0's keyboard state).
    static void ReportScriptError();
    // The whole failure path with a printf-style text: the red line, the
    // call stack of state, ReportScriptError. Returns 0 (no results) for the
    // function to return.
    static int Fail(lua_State* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "LuaBindings::<function>() -- entity \"<argument>\" not found."
    static int FailEntityNotFound(lua_State* state, const char* function, int index);
    // "<function>: entity \"<argument>\" not found!"
    static int FailEntityNotFoundShort(lua_State* state, const char* function, int index);
    // "<function>: entity \"<name>\" is not an instance of the class <className>!"
    static int FailWrongClass(lua_State* state, const char* function, const qmEntity* entity, const char* className);

    // ------------------------------------------------------------ functions
    // playTitleCard: takes anything, does nothing, returns nothing.
    static int PlayTitleCard(lua_State* state);
};
