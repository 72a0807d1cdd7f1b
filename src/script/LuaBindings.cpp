#include "script/LuaBindings.h"

#include "framework/qmGameFlow.h"
#include "framework/qmWorld.h"

void LuaBindings::RegisterGameFlowIntegers(const qmGameFlow& gameFlow, RegisterIntegerFunc registerInteger, void* user)
{
    if (!registerInteger)
        return;
    static const struct {
        const char* name;
        s32 value;
    } kTypes[] = {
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
    for (const auto& type : kTypes)
        registerInteger(type.name, type.value, user);
    for (u32 i = 0; i < gameFlow.GetGameStateCount(); ++i) {
        const qmGameStateRecord record = gameFlow.GetGameStateRecord(static_cast<s32>(i));
        if (record.m_name)
            registerInteger(record.m_name, static_cast<s32>(i), user);
    }
}
