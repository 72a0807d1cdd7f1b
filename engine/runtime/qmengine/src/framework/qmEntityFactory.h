// The entity factory table: one creator object per entity type id. A
// creator allocates an entity of its class from the engine heap and runs the
// class's description constructor (description, parent, environment). The
// spawn controller builds every placed and templated entity through it.
//
// The engine's own classes are in the table from the start (the list in
// qmEntityFactory.cpp, one line a class); the game registers a creator for
// each of its type ids before its first level loads.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "memory/qmMemory.h"

class qmEntity;
class qmEnvironment;

class qmEntityCreator {
public:
    virtual ~qmEntityCreator() {}
    // A new entity of the creator's class built from the description, or
    // null.
    virtual qmEntity* Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const = 0;
};

// The creator of a class T with the description constructor.
template <typename T>
class qmEntityCreatorOf : public qmEntityCreator {
public:
    qmEntity* Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const override;
};

class qmFactory {
public:
    // Type ids the table holds: 0..kMaxTypes - 1.
    static constexpr u32 kMaxTypes = 256;

    // Builds an entity of the type from the description. A type without a
    // creator is reported ("qmFactory::Create(ERROR) ...") and gives null.
    static qmEntity* Create(u32 typeId, const void* desc, qmEntity* parent, qmEnvironment* environment);
    // Installs (or with null removes) the creator of a type id; the creator
    // must outlive its use. An id past the table is reported and refused.
    static bool Register(u32 typeId, const qmEntityCreator* creator);
    // The creator of a type id, or null.
    static const qmEntityCreator* GetCreator(u32 typeId);
};

template <typename T>
qmEntity* qmEntityCreatorOf<T>::Create(const void* desc, qmEntity* parent, qmEnvironment* environment) const
{
    return QM_NEW(g_engineHeap) T(desc, parent, environment);
}
