#include "framework/qmEntityFactory.h"

#include "base/qmSystem.h"
#include "framework/frEntity.h"
#include "framework/frScript.h"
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

// The engine's classes, a line each.
const EngineCreator kEngineCreators[] = {
    {ENTITYTYPE_QMENTITY, &s_qmEntityCreator},
    {ENTITYTYPE_FRENTITY, &s_frEntityCreator},
    {ENTITYTYPE_FRSCRIPT, &s_frScriptCreator},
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
