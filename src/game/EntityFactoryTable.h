// EntityFactoryTable: the creator of every entity type, indexed by type id
// (ENTITYTYPE_COUNT rows, framework/qmEntityTypes.inc). Rows of classes the
// game does not build yet are null; callers treat a null row like an id out
// of range and report it (qmFactory::Create, the spawn controller).
// InstallEntityFactoryTable makes it the table the engine's factory and
// spawn controller use.
//
// Three types may not be made from a description: their creators build the
// bare base object (NoSpawnEntity and NavigationNode a qmEntity,
// CinematicMarker an frEntity) and report the assertion "false" naming the
// class's header.
#pragma once

#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"

extern const qmFactory* const EntityFactoryTable[ENTITYTYPE_COUNT];

// qmFactory::SetTable(EntityFactoryTable, ENTITYTYPE_COUNT).
void InstallEntityFactoryTable();

// A creator that builds Base and reports the assertion "false" with the
// class's header as the file.
template <typename Base>
class ReportingEntityCreator : public qmFactory {
public:
    constexpr ReportingEntityCreator(const char* typeName, const char* header) : qmFactory(typeName), m_header(header) {}
    qmEntity* Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const override;

private:
    const char* m_header;
};
