#include "script/LuaBindings.h"

#include <cstddef>

#include "framework/frPathFollower.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "framework/qmWorld.h"

namespace {

void RegisterThroughScript(const char* name, s32 value, void*) { qmScript::RegisterInteger(name, value); }

struct NamedInteger {
    const char* name;
    s32 value;
};

template <size_t N>
void RegisterTable(const NamedInteger (&table)[N], LuaBindings::RegisterIntegerFunc registerInteger, void* user)
{
    for (const NamedInteger& entry : table)
        registerInteger(entry.name, entry.value, user);
}

}  // namespace

void LuaBindings::Register(const qmGameFlow& gameFlow)
{
    if (!qmScript::GetState())
        return;
    RegisterGameFlowIntegers(gameFlow, &RegisterThroughScript, nullptr);
    RegisterEntityTypeIntegers(&RegisterThroughScript, nullptr);
    RegisterPathEndIntegers(&RegisterThroughScript, nullptr);
}

void LuaBindings::RegisterGameFlowIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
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
    for (u32 i = 0; i < gameFlow.GetGameStateCount(); ++i) {
        const qmGameStateRecord record = gameFlow.GetGameStateRecord(static_cast<s32>(i));
        if (record.m_name)
            registerInteger(record.m_name, static_cast<s32>(i), user);
    }
}

void LuaBindings::RegisterEntityTypeIntegers(RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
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
    static const NamedInteger kRules[] = {
        {"kPathEnd_Stop", kPathEnd_Stop},
        {"kPathEnd_Loop", kPathEnd_Loop},
        {"kPathEnd_Reverse", kPathEnd_Reverse},
        {"kPathEnd_Invalid", kPathEnd_Invalid},
    };
    RegisterTable(kRules, registerInteger, user);
}
