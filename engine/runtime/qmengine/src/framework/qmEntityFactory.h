// The entity factory: one creator object (qmFactory) per entity class,
// found by entity type id. A creator allocates an entity of its class from
// the engine heap and runs the class's description constructor
// (description, parent, environment). The spawn controller builds every
// placed and templated entity through it.
//
// Two tables answer a type id: the engine's own classes (the list in
// qmEntityFactory.cpp, one line a class; Register adds to it) until the
// game installs its table of all ENTITYTYPE_COUNT creators with SetTable,
// and that table from then on. A row without a creator is a type that
// cannot be made here: callers check the id's range and the row before
// they create, and Create reports both.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "memory/qmMemory.h"

class qmEntity;
class qmEnvironment;

class qmFactory {
public:
    // Type ids the engine's own table holds: 0..kMaxTypes - 1.
    static constexpr u32 kMaxTypes = 256;

    // typeName: the class name, a static text.
    explicit constexpr qmFactory(const char* typeName) : m_typeName(typeName) {}
    virtual ~qmFactory() {}
    qmFactory(const qmFactory&) = delete;
    qmFactory& operator=(const qmFactory&) = delete;

    // A new entity of the creator's class built from the description (may
    // be null), or null when the engine heap has no room (nothing is built
    // then).
    virtual qmEntity* Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const = 0;
    const char* GetTypeName() const { return m_typeName; }

    // Builds an entity of the type from the description. An id outside the
    // current table or a row without a creator is reported
    // ("qmFactory::Create(ERROR) ...") and gives null.
    static qmEntity* Create(u32 typeId, const void* desc, qmEntity* parent, qmEnvironment* environment);
    // Installs (or with null removes) the creator of a type id in the
    // engine's own table; the creator must outlive its use. An id past the
    // table is reported and refused.
    static bool Register(u32 typeId, const qmFactory* creator);
    // The creator of a type id in the current table, or null.
    static const qmFactory* GetCreator(u32 typeId);
    // Makes table (count rows, indexed by type id; null rows allowed) the
    // one that answers, in place of the engine's own; null goes back to the
    // engine's. The table must outlive its use.
    static void SetTable(const qmFactory* const* table, u32 count);
    // The rows the current table has (kMaxTypes for the engine's own).
    static u32 GetTableSize();

private:
    const char* m_typeName;
};

// The creator of a class T with the description constructor.
template <typename T>
class qmEntityCreatorOf : public qmFactory {
public:
    explicit constexpr qmEntityCreatorOf(const char* typeName) : qmFactory(typeName) {}
    qmEntity* Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const override;
};

template <typename T>
qmEntity* qmEntityCreatorOf<T>::Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const
{
    return QM_NEW(g_engineHeap) T(desc, parent, environment);
}

// The creators of the engine's classes (the game's table points its engine
// rows at them; frPickup has none: pickups are made by the game).
class frDestructible;
class frBgMesh;
class frLightManager;
class frEntity;
class frLineLight;
class frCombatEntity;
class frMovingPlatform;
class frScript;
class frPlanarLight;
class frPointLight;
class frSpotLight;
class frKeyLight;
class frAmbientLight;
class frStaticCollision;
class frFillLight;
class frBgScrollMesh;
class frSoftBody;
class frSkyDome;
extern const qmEntityCreatorOf<frDestructible> g_frDestructibleFactory;
extern const qmEntityCreatorOf<frBgMesh> g_frBgMeshFactory;
extern const qmEntityCreatorOf<frLightManager> g_frLightManagerFactory;
extern const qmEntityCreatorOf<qmEntity> g_qmEntityFactory;
extern const qmEntityCreatorOf<frEntity> g_frEntityFactory;
extern const qmEntityCreatorOf<frLineLight> g_frLineLightFactory;
extern const qmEntityCreatorOf<frCombatEntity> g_frCombatEntityFactory;
extern const qmEntityCreatorOf<frMovingPlatform> g_frMovingPlatformFactory;
extern const qmEntityCreatorOf<frScript> g_frScriptFactory;
extern const qmEntityCreatorOf<frPlanarLight> g_frPlanarLightFactory;
extern const qmEntityCreatorOf<frPointLight> g_frPointLightFactory;
extern const qmEntityCreatorOf<frSpotLight> g_frSpotLightFactory;
extern const qmEntityCreatorOf<frKeyLight> g_frKeyLightFactory;
extern const qmEntityCreatorOf<frAmbientLight> g_frAmbientLightFactory;
extern const qmEntityCreatorOf<frStaticCollision> g_frStaticCollisionFactory;
extern const qmEntityCreatorOf<frFillLight> g_frFillLightFactory;
extern const qmEntityCreatorOf<frBgScrollMesh> g_frBgScrollMeshFactory;
extern const qmEntityCreatorOf<frSoftBody> g_frSoftBodyFactory;
extern const qmEntityCreatorOf<frSkyDome> g_frSkyDomeFactory;
