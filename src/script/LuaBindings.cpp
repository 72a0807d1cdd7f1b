// LuaBindings: registration, the argument readers and the failure path.
//
// Index: registration (RegisterAll and the constant groups); arguments;
// results; failure; the framework's own functions.
#include "script/LuaBindings.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "framework/frPathFollower.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "framework/qmWorld.h"
#include "game/CinematicMarkerManager.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "script/LuaArgs.h"
#include "script/LuaEntityHandles.h"
#include "script/LuaFunctionTable.h"
#include "sound/qmSoundNames.h"

namespace {

// Adapter in the RegisterFunctionFunc shape that forwards each function to qmScript and ignores
// the user pointer, so RegisterAllTo's walk serves both the script and any caller-supplied sink.
void RegisterFunctionThroughScript(const char* name, lua_CFunction function, void*)
{
    qmScript::RegisterFunction(name, function);
}

// Integer counterpart of the adapter above; the user pointer is likewise unused.
void RegisterIntegerThroughScript(const char* name, s32 value, void*) { qmScript::RegisterInteger(name, value); }

// One row of a constant table: the value is handed to the integer sink under this name.
struct NamedInteger {
    const char* name;
    s32 value;
};

// Taking the array by reference lets N be deduced, so the loop covers every row in table order;
// the callers check registerInteger for null before calling this.
template <size_t N>
void RegisterTable(const NamedInteger (&table)[N], LuaBindings::RegisterIntegerFunc registerInteger, void* user)
{
    for (const NamedInteger& entry : table)
        registerInteger(entry.name, entry.value, user);
}

}  // namespace

// ---------------------------------------------------------------- registration

void LuaBindings::RegisterAll() { Register(qmGameFlow::GetInstance()); }

// Registers against the given flow rather than the singleton, so the state-name integers match
// that flow's own state list.
void LuaBindings::Register(const qmGameFlow& gameFlow)
{
    // Without a script state there is nothing to register into, so the call has no effect.
    if (!qmScript::GetState())
        return;
    // The adapters go straight to qmScript, so no user pointer is needed and null is passed.
    RegisterAllTo(gameFlow, &RegisterFunctionThroughScript, &RegisterIntegerThroughScript, nullptr);
}

void LuaBindings::RegisterAllTo(const qmGameFlow& gameFlow, RegisterFunctionFunc registerFunction,
                                RegisterIntegerFunc registerInteger, void* user)
{
    // Both sinks are required; with either one missing nothing at all is registered, not even the
    // half that could be.
    if (!registerFunction || !registerInteger)
        return;
    // Functions first, then the fixed constants, then this flow's state names; a name shared by a
    // constant and a state reaches the sink twice, the state's index last.
    RegisterFunctions(registerFunction, user);
    RegisterConstants(registerInteger, user);
    RegisterGameStateIntegers(gameFlow, registerInteger, user);
}

void LuaBindings::RegisterFunctions(RegisterFunctionFunc registerFunction, void* user)
{
    if (!registerFunction)
        return;
    u32 count = 0;
    // count starts at 0, so a table that leaves the out-parameter unset registers nothing.
    const LuaFunctionRow* rows = LuaFunctionTable::GetRows(&count);
    for (u32 i = 0; i < count; ++i)
        registerFunction(rows[i].name, rows[i].function, user);
}

void LuaBindings::RegisterConstants(RegisterIntegerFunc registerInteger, void* user)
{
    // Each group checks the sink for null itself, so this needs no check of its own.
    RegisterGameStateTypeIntegers(registerInteger, user);
    RegisterEntityTypeIntegers(registerInteger, user);
    RegisterPathEndIntegers(registerInteger, user);
}

void LuaBindings::RegisterGameStateTypeIntegers(RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
    // Static so the table is built once; scripts see each enumerator under its C++ spelling, the
    // COUNT and INVALID markers included.
    static const NamedInteger kTypes[] = {
        {"GAMESTATETYPE_QMFLASHWORLD", GAMESTATETYPE_QMFLASHWORLD},
        {"GAMESTATETYPE_QMDEVBOOTWORLD", GAMESTATETYPE_QMDEVBOOTWORLD},
        {"GAMESTATETYPE_GEWORLD", GAMESTATETYPE_GEWORLD},
        {"GAMESTATETYPE_QMSTDWORLD", GAMESTATETYPE_QMSTDWORLD},
        {"GAMESTATETYPE_QMWORLD", GAMESTATETYPE_QMWORLD},
        {"GAMESTATETYPE_QMCHIPEMULATORWORLD", GAMESTATETYPE_QMCHIPEMULATORWORLD},
        {"GAMESTATETYPE_MENUWORLD", GAMESTATETYPE_MENUWORLD},
        {"GAMESTATETYPE_QMQUITSCREEN", GAMESTATETYPE_QMQUITSCREEN},
        {"GAMESTATETYPE_GALLERYWORLD", GAMESTATETYPE_GALLERYWORLD},
        {"GAMESTATETYPE_QMBLANKWORLD", GAMESTATETYPE_QMBLANKWORLD},
        {"GAMESTATETYPE_ENVTESTWORLD", GAMESTATETYPE_ENVTESTWORLD},
        {"GAMESTATETYPE_COUNT", GAMESTATETYPE_COUNT},
        {"GAMESTATETYPE_INVALID", GAMESTATETYPE_INVALID},
    };
    RegisterTable(kTypes, registerInteger, user);
}

void LuaBindings::RegisterGameStateIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
    // Each state's index becomes its value: states A and B at indices 0 and 1 give scripts A = 0
    // and B = 1, the numbers ChangeGameStateById accepts.
    for (u32 i = 0; i < gameFlow.GetGameStateCount(); ++i) {
        const qmGameStateRecord record = gameFlow.GetGameStateRecord(static_cast<s32>(i));
        // A state with no name is skipped, leaving its index without a script constant.
        if (record.m_name)
            registerInteger(record.m_name, static_cast<s32>(i), user);
    }
}

void LuaBindings::RegisterEntityTypeIntegers(RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
    // Same scheme as the game-state types: each entity type enumerator keeps its C++ spelling in
    // scripts.
    static const NamedInteger kTypes[] = {
        {"ENTITYTYPE_FRDESTRUCTIBLE", ENTITYTYPE_FRDESTRUCTIBLE},
        {"ENTITYTYPE_FRBGMESH", ENTITYTYPE_FRBGMESH},
        {"ENTITYTYPE_FRLIGHTMANAGER", ENTITYTYPE_FRLIGHTMANAGER},
        {"ENTITYTYPE_QMENTITY", ENTITYTYPE_QMENTITY},
        {"ENTITYTYPE_FRENTITY", ENTITYTYPE_FRENTITY},
        {"ENTITYTYPE_FRLINELIGHT", ENTITYTYPE_FRLINELIGHT},
        {"ENTITYTYPE_FRCOMBATENTITY", ENTITYTYPE_FRCOMBATENTITY},
        {"ENTITYTYPE_FRPICKUP", ENTITYTYPE_FRPICKUP},
        {"ENTITYTYPE_FRMOVINGPLATFORM", ENTITYTYPE_FRMOVINGPLATFORM},
        {"ENTITYTYPE_FRSCRIPT", ENTITYTYPE_FRSCRIPT},
        {"ENTITYTYPE_FRPLANARLIGHT", ENTITYTYPE_FRPLANARLIGHT},
        {"ENTITYTYPE_FRPOINTLIGHT", ENTITYTYPE_FRPOINTLIGHT},
        {"ENTITYTYPE_FRSPOTLIGHT", ENTITYTYPE_FRSPOTLIGHT},
        {"ENTITYTYPE_FRKEYLIGHT", ENTITYTYPE_FRKEYLIGHT},
        {"ENTITYTYPE_FRAMBIENTLIGHT", ENTITYTYPE_FRAMBIENTLIGHT},
        {"ENTITYTYPE_FRSTATICCOLLISION", ENTITYTYPE_FRSTATICCOLLISION},
        {"ENTITYTYPE_FRFILLLIGHT", ENTITYTYPE_FRFILLLIGHT},
        {"ENTITYTYPE_FRBGSCROLLMESH", ENTITYTYPE_FRBGSCROLLMESH},
        {"ENTITYTYPE_FRSOFTBODY", ENTITYTYPE_FRSOFTBODY},
        {"ENTITYTYPE_FRSKYDOME", ENTITYTYPE_FRSKYDOME},
    };
    RegisterTable(kTypes, registerInteger, user);
}

void LuaBindings::RegisterPathEndIntegers(RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
    // The kPathEnd_ values keep their C++ spelling in scripts, kPathEnd_Invalid included.
    static const NamedInteger kRules[] = {
        {"kPathEnd_Stop", kPathEnd_Stop},
        {"kPathEnd_Loop", kPathEnd_Loop},
        {"kPathEnd_Reverse", kPathEnd_Reverse},
        {"kPathEnd_Invalid", kPathEnd_Invalid},
    };
    RegisterTable(kRules, registerInteger, user);
}

// ---------------------------------------------------------------- arguments

qmEntity* LuaBindings::GetEntityArg(lua_State* state, int index)
{
    // A number is a reference from PushEntity, resolved through LuaEntityHandles; a string is an
    // entity name; any other type gives null. lua_type is exact, so the string "5" is looked up as
    // a name.
    const int type = lua_type(state, index);
    if (type == LUA_TNUMBER)
        return LuaEntityHandles::GetInstance().ResolveNumber(lua_tonumber(state, index));
    if (type != LUA_TSTRING)
        return nullptr;
    const char* name = lua_tolstring(state, index, nullptr);
    if (!name)
        return nullptr;
    // Name lookup needs the world's game environment; with no world the assertion reports it and
    // the lookup still yields null rather than dereferencing.
    geWorld* world = geWorld::GetSingleton();
    QM_ASSERT_TEXT(world != nullptr, "geWorld::GetSingleton()");
    geEnv* env = world ? world->GetGameEnv() : nullptr;
    return env ? env->FindEntityByName(name) : nullptr;
}

bool LuaBindings::GetTransformArg(lua_State* state, int index, qmVec& position, qmQuaternion& orientation,
                                  qmVec& scale)
{
    // Any non-number is first tried as a cinematic marker name, so a marker shadows an entity of
    // the same name; a number goes straight to the entity path.
    if (lua_type(state, index) != LUA_TNUMBER) {
        const char* name = lua_tolstring(state, index, nullptr);
        if (const CinematicMarker* marker = CinematicMarkerManager::GetInstance().FindMarker(name)) {
            position = marker->position;
            orientation = marker->orientation;
            scale = marker->scale;
            return true;
        }
    }
    // Otherwise an entity read by GetEntityArg fills the outputs; when false is returned the
    // outputs are left untouched.
    qmEntity* entity = GetEntityArg(state, index);
    if (!entity)
        return false;
    entity->GetPosition(position);
    entity->GetOrientation(orientation);
    entity->GetScale(scale);
    return true;
}

qmVec LuaBindings::GetVectorArgs(lua_State* state, int index)
{
    // Reads three consecutive arguments as x, y, z; a missing or non-number argument reads as 0,
    // so the arguments (1, 2) give (1, 2, 0).
    return qmVec(LuaArgs::ToNumber(state, index), LuaArgs::ToNumber(state, index + 1),
                 LuaArgs::ToNumber(state, index + 2));
}

s32 LuaBindings::GetSoundArg(lua_State* state, int index)
{
    // A string is a sound name, even a numeric one; otherwise the argument is an id rounded as
    // ToInteger, so 3.5 gives 4 and a non-number gives 0.
    if (lua_type(state, index) == LUA_TSTRING)
        return GetSoundIdByName(lua_tolstring(state, index, nullptr));
    return LuaArgs::ToInteger(state, index);
}

bool LuaBindings::GetSpawnTypeArg(lua_State* state, int index, s32* typeId)
{
    // Accepted only when the rounded value is an entity type index below ENTITYTYPE_COUNT that the
    // factory has a creator for; typeId is written only on success and may be null to just test
    // the argument.
    const s32 type = LuaArgs::ToInteger(state, index);
    if (type < 0 || type >= ENTITYTYPE_COUNT || !qmFactory::GetCreator(static_cast<u32>(type)))
        return false;
    if (typeId)
        *typeId = type;
    return true;
}

// ---------------------------------------------------------------- results

void LuaBindings::PushEntity(lua_State* state, qmEntity* entity)
{
    // Scripts receive an integer reference, not a pointer; GetEntityArg turns that number back
    // into the entity.
    lua_pushinteger(state, static_cast<lua_Integer>(LuaEntityHandles::GetInstance().GetReference(entity)));
}

// ---------------------------------------------------------------- failure

void LuaBindings::ReportScriptError() { qmScript::ReportOpen(); }

int LuaBindings::Fail(lua_State* state, const char* format, ...)
{
    // The message is capped at one console line; vsnprintf truncates anything longer.
    char text[qmConsole::kLineSize];
    va_list args;
    va_start(args, format);
    // A null format yields an empty message, yet the call stack and error report still follow.
    vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    // Order: the message in red, then the Lua call stack, then the script error report is opened.
    qmConsole::PrintColor(qmConsole::kRed, "%s", text);
    qmScript::PrintCallstack(state);
    ReportScriptError();
    // Returning 0 lets a binding end with return Fail(...), handing Lua no results.
    return 0;
}

int LuaBindings::FailEntityNotFound(lua_State* state, const char* function, int index)
{
    // The argument is echoed through ToReportText: a number argument is turned into a string in
    // its stack slot, and a value of any other type prints as empty quotes.
    return Fail(state, "LuaBindings::%s() -- entity \"%s\" not found.", function, LuaArgs::ToReportText(state, index));
}

int LuaBindings::FailEntityNotFoundShort(lua_State* state, const char* function, int index)
{
    // The same report in a shorter wording, without the LuaBindings:: prefix.
    return Fail(state, "%s: entity \"%s\" not found!", function, LuaArgs::ToReportText(state, index));
}

int LuaBindings::FailWrongClass(lua_State* state, const char* function, const qmEntity* entity, const char* className)
{
    // A null entity prints an empty name rather than being dereferenced.
    return Fail(state, "%s: entity \"%s\" is not an instance of the class %s!", function,
                entity ? entity->GetName() : "", className);
}

// ---------------------------------------------------------------- functions

int LuaBindings::PlayTitleCard(lua_State*) { return 0; }
