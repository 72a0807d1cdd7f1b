// The game's entity factory table: the engine's creators for its own
// classes, the game's creators, null rows for the classes not built yet.
#include "game/EntityFactoryTable.h"

#include "base/qmAssert.h"
#include "framework/frAmbientLight.h"
#include "framework/frBgMesh.h"
#include "framework/frBgScrollMesh.h"
#include "framework/frCombatEntity.h"
#include "framework/frDestructible.h"
#include "framework/frEntity.h"
#include "framework/frFillLight.h"
#include "framework/frKeyLight.h"
#include "framework/frLightManager.h"
#include "framework/frLineLight.h"
#include "framework/frMovingPlatform.h"
#include "framework/frPickup.h"
#include "framework/frPlanarLight.h"
#include "framework/frPointLight.h"
#include "framework/frScript.h"
#include "framework/frSkyDome.h"
#include "framework/frSoftBody.h"
#include "framework/frSpotLight.h"
#include "framework/frStaticCollision.h"
#include "framework/qmEntity.h"
#include "game/Player.h"
#include "game/PlayerManager.h"
#include "game/geCombatEntity.h"

// Builds the base object from the description before making the report, so the object already
// exists when the report is made. If the report returns, the caller receives the object like any
// other creator's result.
template <typename Base>
qmEntity* ReportingEntityCreator<Base>::Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const
{
    // Base is qmEntity or frEntity in this file's three uses, so it takes the same description,
    // parent and environment as any spawned entity.
    qmEntity* entity = QM_NEW(g_engineHeap) Base(desc, parent, environment);
    qmAssertFailed("false", m_header, 37);
    return entity;
}

namespace {

// These creators sit in an anonymous namespace: only this file names them, and the table reaches
// them by address. The string is the type name handed to qmFactory.
const qmEntityCreatorOf<frPickup> s_frPickupFactory("frPickup");
// The second argument is the header named in the report; NoSpawnEntity and NavigationNode are each
// built as a bare qmEntity.
const ReportingEntityCreator<qmEntity> s_noSpawnEntityFactory("NoSpawnEntity", "src/NoSpawnEntity.h");
const ReportingEntityCreator<qmEntity> s_navigationNodeFactory("NavigationNode", "src/NavigationNode.h");
// CinematicMarker is built as a bare frEntity rather than a qmEntity.
const ReportingEntityCreator<frEntity> s_cinematicMarkerFactory("CinematicMarker", "src/CinematicMarker.h");
// The game's own classes use qmEntityCreatorOf, as frPickup does above; they sit at rows 70, 139
// and 144 below.
const qmEntityCreatorOf<geCombatEntity> s_combatEntityFactory("geCombatEntity");
const qmEntityCreatorOf<PlayerManager> s_playerManagerFactory("PlayerManager");
const qmEntityCreatorOf<Player> s_playerFactory("Player");

}  // namespace

// Row i is the creator for type id i, so position is the whole contract: moving an entry gives
// that id another class. Aggregate initialization leaves any rows past the listed ones null, and
// listing more than ENTITYTYPE_COUNT would not compile. The trailing comments count 148 rows.
// Every entry is the address of an object with static storage.
const qmFactory* const EntityFactoryTable[ENTITYTYPE_COUNT] = {
    /* 0 */ &g_frDestructibleFactory,
    /* 1 */ &g_frBgMeshFactory,
    /* 2 */ &g_frLightManagerFactory,
    /* 3 */ &g_qmEntityFactory,
    /* 4 */ &g_frEntityFactory,
    /* 5 */ &g_frLineLightFactory,
    /* 6 */ &g_frCombatEntityFactory,
    /* 7 */ &s_frPickupFactory,
    /* 8 */ &g_frMovingPlatformFactory,
    /* 9 */ &g_frScriptFactory,
    /* 10 */ &g_frPlanarLightFactory,
    /* 11 */ &g_frPointLightFactory,
    /* 12 */ &g_frSpotLightFactory,
    /* 13 */ &g_frKeyLightFactory,
    /* 14 */ &g_frAmbientLightFactory,
    /* 15 */ &g_frStaticCollisionFactory,
    /* 16 */ &g_frFillLightFactory,
    /* 17 */ &g_frBgScrollMeshFactory,
    /* 18 */ &g_frSoftBodyFactory,
    /* 19 */ &g_frSkyDomeFactory,
    // 20 to 68: game classes not built yet.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 20-29
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 30-39
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 40-49
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 50-59
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 60-68
    /* 69 */ &s_noSpawnEntityFactory,
    /* 70 */ &s_combatEntityFactory,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 71-79
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 80-89
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 90-99
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 100-109
    nullptr, nullptr, nullptr,  // 110-112
    /* 113 */ &s_navigationNodeFactory,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 114-119
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 120-129
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 130-138
    /* 139 */ &s_playerManagerFactory,
    nullptr, nullptr,  // 140-141
    /* 142 */ &s_cinematicMarkerFactory,
    nullptr,  // 143
    /* 144 */ &s_playerFactory,
    nullptr, nullptr, nullptr,  // 145-147
};

// Passes ENTITYTYPE_COUNT, the same count the array is declared with, so the factory's notion of
// the table's size matches the array.
void InstallEntityFactoryTable() { qmFactory::SetTable(EntityFactoryTable, ENTITYTYPE_COUNT); }
