#include "framework/qmEntityFactory.h"

#include "base/qmSystem.h"
#include "framework/frAmbientLight.h"
#include "framework/frCombatEntity.h"
#include "framework/frDestructible.h"
#include "framework/frBgMesh.h"
#include "framework/frBgScrollMesh.h"
#include "framework/frEntity.h"
#include "framework/frFillLight.h"
#include "framework/frKeyLight.h"
#include "framework/frLightManager.h"
#include "framework/frLineLight.h"
#include "framework/frMovingPlatform.h"
#include "framework/frPlanarLight.h"
#include "framework/frPointLight.h"
#include "framework/frScript.h"
#include "framework/frSkyDome.h"
#include "framework/frSoftBody.h"
#include "framework/frSpotLight.h"
#include "framework/frStaticCollision.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"

namespace {

struct EngineCreator {
    u32 typeId;
    const qmEntityCreator* creator;
};

const qmEntityCreatorOf<qmEntity> s_qmEntityCreator;
const qmEntityCreatorOf<frEntity> s_frEntityCreator;
const qmEntityCreatorOf<frScript> s_frScriptCreator;
const qmEntityCreatorOf<frLightManager> s_frLightManagerCreator;
const qmEntityCreatorOf<frLineLight> s_frLineLightCreator;
const qmEntityCreatorOf<frPlanarLight> s_frPlanarLightCreator;
const qmEntityCreatorOf<frPointLight> s_frPointLightCreator;
const qmEntityCreatorOf<frSpotLight> s_frSpotLightCreator;
const qmEntityCreatorOf<frKeyLight> s_frKeyLightCreator;
const qmEntityCreatorOf<frAmbientLight> s_frAmbientLightCreator;
const qmEntityCreatorOf<frFillLight> s_frFillLightCreator;
const qmEntityCreatorOf<frCombatEntity> s_frCombatEntityCreator;
const qmEntityCreatorOf<frBgMesh> s_frBgMeshCreator;
const qmEntityCreatorOf<frDestructible> s_frDestructibleCreator;
const qmEntityCreatorOf<frMovingPlatform> s_frMovingPlatformCreator;
const qmEntityCreatorOf<frStaticCollision> s_frStaticCollisionCreator;
const qmEntityCreatorOf<frBgScrollMesh> s_frBgScrollMeshCreator;
const qmEntityCreatorOf<frSkyDome> s_frSkyDomeCreator;
const qmEntityCreatorOf<frSoftBody> s_frSoftBodyCreator;

// The engine's classes, a line each.
const EngineCreator kEngineCreators[] = {
    {ENTITYTYPE_QMENTITY, &s_qmEntityCreator},
    {ENTITYTYPE_FRENTITY, &s_frEntityCreator},
    {ENTITYTYPE_FRSCRIPT, &s_frScriptCreator},
    {ENTITYTYPE_FRLIGHTMANAGER, &s_frLightManagerCreator},
    {ENTITYTYPE_FRLINELIGHT, &s_frLineLightCreator},
    {ENTITYTYPE_FRPLANARLIGHT, &s_frPlanarLightCreator},
    {ENTITYTYPE_FRPOINTLIGHT, &s_frPointLightCreator},
    {ENTITYTYPE_FRSPOTLIGHT, &s_frSpotLightCreator},
    {ENTITYTYPE_FRKEYLIGHT, &s_frKeyLightCreator},
    {ENTITYTYPE_FRAMBIENTLIGHT, &s_frAmbientLightCreator},
    {ENTITYTYPE_FRFILLLIGHT, &s_frFillLightCreator},
    {ENTITYTYPE_FRCOMBATENTITY, &s_frCombatEntityCreator},
    {ENTITYTYPE_FRBGMESH, &s_frBgMeshCreator},
    {ENTITYTYPE_FRDESTRUCTIBLE, &s_frDestructibleCreator},
    {ENTITYTYPE_FRMOVINGPLATFORM, &s_frMovingPlatformCreator},
    {ENTITYTYPE_FRSTATICCOLLISION, &s_frStaticCollisionCreator},
    {ENTITYTYPE_FRBGSCROLLMESH, &s_frBgScrollMeshCreator},
    {ENTITYTYPE_FRSKYDOME, &s_frSkyDomeCreator},
    {ENTITYTYPE_FRSOFTBODY, &s_frSoftBodyCreator},
};

struct Table {
    const qmEntityCreator* creators[qmFactory::kMaxTypes];

    Table() : creators()
    {
        for (const EngineCreator& entry : kEngineCreators)
            creators[entry.typeId] = entry.creator;
    }
};

Table& GetTable()
{
    static Table table;
    return table;
}

}  // namespace

qmEntity* qmFactory::Create(u32 typeId, const void* desc, qmEntity* parent, qmEnvironment* environment)
{
    const qmEntityCreator* creator = GetCreator(typeId);
    if (!creator) {
        qmSystem::DebugPrint("qmFactory::Create(ERROR) There is no creator for entity type %u\n", typeId);
        return nullptr;
    }
    return creator->Create(desc, parent, environment);
}

bool qmFactory::Register(u32 typeId, const qmEntityCreator* creator)
{
    if (typeId >= kMaxTypes) {
        qmSystem::DebugPrint("qmFactory::Register(ERROR) Entity type %u is past the table of %u types\n", typeId,
                             kMaxTypes);
        return false;
    }
    GetTable().creators[typeId] = creator;
    return true;
}

const qmEntityCreator* qmFactory::GetCreator(u32 typeId)
{
    return typeId < kMaxTypes ? GetTable().creators[typeId] : nullptr;
}
