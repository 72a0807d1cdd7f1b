/*
 * Defines one static creator object for each engine entity class and the lookup that turns a
 * numeric type id into a creator. A function-local Table, built on first use, fills its engine
 * array from kEngineCreators. Register overwrites rows of that array, while SetTable points every
 * lookup at a caller-supplied array instead. GetCreator and GetTableSize read whichever table is
 * installed. Create checks the id against GetTableSize, fetches the creator and passes the
 * description, parent and environment to that creator's virtual Create.
 */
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

// Each string given here is what GetTypeName returns for that creator.
const qmEntityCreatorOf<qmEntity> g_qmEntityFactory("qmEntity");
const qmEntityCreatorOf<frEntity> g_frEntityFactory("frEntity");
const qmEntityCreatorOf<frScript> g_frScriptFactory("frScript");
const qmEntityCreatorOf<frLightManager> g_frLightManagerFactory("frLightManager");
const qmEntityCreatorOf<frLineLight> g_frLineLightFactory("frLineLight");
const qmEntityCreatorOf<frPlanarLight> g_frPlanarLightFactory("frPlanarLight");
const qmEntityCreatorOf<frPointLight> g_frPointLightFactory("frPointLight");
const qmEntityCreatorOf<frSpotLight> g_frSpotLightFactory("frSpotLight");
const qmEntityCreatorOf<frKeyLight> g_frKeyLightFactory("frKeyLight");
const qmEntityCreatorOf<frAmbientLight> g_frAmbientLightFactory("frAmbientLight");
const qmEntityCreatorOf<frFillLight> g_frFillLightFactory("frFillLight");
const qmEntityCreatorOf<frCombatEntity> g_frCombatEntityFactory("frCombatEntity");
const qmEntityCreatorOf<frBgMesh> g_frBgMeshFactory("frBgMesh");
const qmEntityCreatorOf<frDestructible> g_frDestructibleFactory("frDestructible");
const qmEntityCreatorOf<frMovingPlatform> g_frMovingPlatformFactory("frMovingPlatform");
const qmEntityCreatorOf<frStaticCollision> g_frStaticCollisionFactory("frStaticCollision");
const qmEntityCreatorOf<frBgScrollMesh> g_frBgScrollMeshFactory("frBgScrollMesh");
const qmEntityCreatorOf<frSkyDome> g_frSkyDomeFactory("frSkyDome");
const qmEntityCreatorOf<frSoftBody> g_frSoftBodyFactory("frSoftBody");

namespace {

// One row of the engine list: the id is used directly as the index into Table::creators.
struct EngineCreator {
    u32 typeId;
    const qmFactory* creator;
};

// The engine's classes, a line each.
const EngineCreator kEngineCreators[] = {
    {ENTITYTYPE_QMENTITY, &g_qmEntityFactory},
    {ENTITYTYPE_FRENTITY, &g_frEntityFactory},
    {ENTITYTYPE_FRSCRIPT, &g_frScriptFactory},
    {ENTITYTYPE_FRLIGHTMANAGER, &g_frLightManagerFactory},
    {ENTITYTYPE_FRLINELIGHT, &g_frLineLightFactory},
    {ENTITYTYPE_FRPLANARLIGHT, &g_frPlanarLightFactory},
    {ENTITYTYPE_FRPOINTLIGHT, &g_frPointLightFactory},
    {ENTITYTYPE_FRSPOTLIGHT, &g_frSpotLightFactory},
    {ENTITYTYPE_FRKEYLIGHT, &g_frKeyLightFactory},
    {ENTITYTYPE_FRAMBIENTLIGHT, &g_frAmbientLightFactory},
    {ENTITYTYPE_FRFILLLIGHT, &g_frFillLightFactory},
    {ENTITYTYPE_FRCOMBATENTITY, &g_frCombatEntityFactory},
    {ENTITYTYPE_FRBGMESH, &g_frBgMeshFactory},
    {ENTITYTYPE_FRDESTRUCTIBLE, &g_frDestructibleFactory},
    {ENTITYTYPE_FRMOVINGPLATFORM, &g_frMovingPlatformFactory},
    {ENTITYTYPE_FRSTATICCOLLISION, &g_frStaticCollisionFactory},
    {ENTITYTYPE_FRBGSCROLLMESH, &g_frBgScrollMeshFactory},
    {ENTITYTYPE_FRSKYDOME, &g_frSkyDomeFactory},
    {ENTITYTYPE_FRSOFTBODY, &g_frSoftBodyFactory},
};

// The engine array has kMaxTypes rows; any row not filled from kEngineCreators or by Register
// stays null.
struct Table {
    const qmFactory* creators[qmFactory::kMaxTypes];
    // The game's table while one is installed.
    const qmFactory* const* installed;
    // Rows in the installed table; zero whenever installed is null.
    u32 installedCount;

    // creators() value-initializes the array, so every id starts with a null creator before the
    // engine rows are written.
    Table() : creators(), installed(nullptr), installedCount(0)
    {
        // If two entries share an id, the later entry's creator is the one kept.
        for (const EngineCreator& entry : kEngineCreators)
            creators[entry.typeId] = entry.creator;
    }
};

Table& GetTable()
{
    // Built on the first call, so a Register made from another file's static initializer still
    // finds a constructed table.
    static Table table;
    return table;
}

}  // namespace

qmEntity* qmFactory::Create(u32 typeId, const void* desc, qmEntity* parent, qmEnvironment* environment)
{
    // The bound depends on the current table: with a game table of 40 rows, id 40 is reported
    // here, and with the engine table only ids 0..255 pass.
    if (typeId >= GetTableSize()) {
        qmSystem::DebugPrint("qmFactory::Create(ERROR) Entity type %u is outside the table of %u types\n", typeId,
                             GetTableSize());
        return nullptr;
    }
    const qmFactory* creator = GetCreator(typeId);
    // Gives null for a row that is in range but has no creator.
    if (!creator) {
        qmSystem::DebugPrint("qmFactory::Create(ERROR) There is no creator for entity type %u\n", typeId);
        return nullptr;
    }
    return creator->Create(desc, parent, environment);
}

bool qmFactory::Register(u32 typeId, const qmFactory* creator)
{
    // Register writes only the engine array, so while a game table is installed the change is not
    // seen until SetTable(nullptr, ...) restores the engine table.
    if (typeId >= kMaxTypes) {
        qmSystem::DebugPrint("qmFactory::Register(ERROR) Entity type %u is past the table of %u types\n", typeId,
                             kMaxTypes);
        return false;
    }
    GetTable().creators[typeId] = creator;
    return true;
}

const qmFactory* qmFactory::GetCreator(u32 typeId)
{
    const Table& table = GetTable();
    // An installed table takes precedence, and ids past its count give null.
    if (table.installed)
        return typeId < table.installedCount ? table.installed[typeId] : nullptr;
    return typeId < kMaxTypes ? table.creators[typeId] : nullptr;
}

void qmFactory::SetTable(const qmFactory* const* table, u32 count)
{
    // A null table or a zero count each fall back to the engine table: SetTable(p, 0) leaves
    // installed null and the count 0, and GetTableSize then returns 256.
    GetTable().installed = count ? table : nullptr;
    GetTable().installedCount = table ? count : 0;
}

u32 qmFactory::GetTableSize()
{
    const Table& table = GetTable();
    return table.installed ? table.installedCount : kMaxTypes;
}
