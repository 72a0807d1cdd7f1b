#include "framework/qmEntityDesc.h"

namespace {

struct EngineType {
    const char* name;
    u32 descSize;
};

const EngineType s_engineTypes[ENTITYTYPE_ENGINE_COUNT] = {
    {"frDestructible", sizeof(frEntityDesc)},  // combat entities add no description part
    {"frBgMesh", sizeof(frBgMeshDesc)},
    {"frLightManager", sizeof(frLightManagerDesc)},
    {"qmEntity", sizeof(qmEntityDesc)},
    {"frEntity", sizeof(frEntityDesc)},
    {"frLineLight", sizeof(frLineLightDesc)},
    {"frCombatEntity", sizeof(frEntityDesc)},
    {"frPickup", sizeof(frPickupDesc)},
    {"frMovingPlatform", sizeof(frEntityDesc)},
    {"frScript", sizeof(frScriptDesc)},
    {"frPlanarLight", sizeof(frPlanarLightDesc)},
    {"frPointLight", sizeof(frPointLightDesc)},
    {"frSpotLight", sizeof(frSpotLightDesc)},
    {"frKeyLight", sizeof(frKeyLightDesc)},
    {"frAmbientLight", sizeof(frAmbientLightDesc)},
    {"frStaticCollision", 0},  // built from collision records, not descriptions
    {"frFillLight", sizeof(frFillLightDesc)},
    {"frBgScrollMesh", sizeof(frBgScrollMeshDesc)},
    {"frSoftBody", sizeof(frSoftBodyDesc)},
    {"frSkyDome", sizeof(frSkyDomeDesc)},
};

}  // namespace

u32 qmGetEngineDescSize(s32 typeId)
{
    return typeId >= 0 && typeId < ENTITYTYPE_ENGINE_COUNT ? s_engineTypes[typeId].descSize : 0;
}

const char* qmGetEngineTypeName(s32 typeId)
{
    return typeId >= 0 && typeId < ENTITYTYPE_ENGINE_COUNT ? s_engineTypes[typeId].name : nullptr;
}

s32 qmFindEngineType(const char* className)
{
    if (!className)
        return -1;
    for (s32 i = 0; i < ENTITYTYPE_ENGINE_COUNT; ++i)
        if (strcmp(s_engineTypes[i].name, className) == 0)
            return i;
    return -1;
}

bool qmCheckDesc(const void* desc, const char* className)
{
    QM_ASSERT_TEXT(desc, "desc", "%s::PopulateDescMembers() Null description used, you will need to handle this in your construtor",
                   className ? className : "");
    return desc != nullptr;
}
