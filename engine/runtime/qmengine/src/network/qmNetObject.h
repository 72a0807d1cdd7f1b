// qmNetObject: the replication object of a networked entity, held by the
// entity as an owned component. The entity's NetPack and NetUnpack fill and
// read it.
#pragma once

#include "framework/qmComponent.h"

class qmNetObject : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    qmNetObject() {}
    explicit qmNetObject(qmComponentContainer* owner) : qmComponent(owner) {}

    // The replica the network layer is building an entity for while it
    // constructs that entity (null otherwise); the entity's replica
    // constructor adopts it.
    static qmNetObject* GetReplicaUnderConstruction() { return s_pReplicaUnderConstruction; }
    static void SetReplicaUnderConstruction(qmNetObject* replica) { s_pReplicaUnderConstruction = replica; }

private:
    static inline qmNetObject* s_pReplicaUnderConstruction = NULL;
};

// Selects the entity constructor used for a remote replica.
struct qmNetReplicaTag {};
