// qmPhysicsActorCharacterComponent: drives a rigid-body character. Its owner
// entity hands it every contact of the character's body (qmEntity::OnCollision),
// from which it derives its ground, ceiling and wall flags.
#pragma once

#include "component/qmComponent.h"
#include "physics/qmPhysicsContact.h"

class qmEntity;

class qmPhysicsActorCharacterComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    qmPhysicsActorCharacterComponent() {}
    explicit qmPhysicsActorCharacterComponent(qmComponentContainer* owner) : qmComponent(owner) {}

    // A contact of the driven body with other (the contact's normal points
    // towards this body).
    virtual void OnCharacterContact(qmEntity* other, const qmPhysicsContact& contact) = 0;
};
