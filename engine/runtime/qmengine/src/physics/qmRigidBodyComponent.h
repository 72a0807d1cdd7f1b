// qmRigidBodyComponent: the physics component that owns one rigid body. Its
// move operation is a velocity applied over its next update.
#pragma once

#include "physics/qmPhysicsComponent.h"

class qmRigidBodyComponent : public qmPhysicsComponent {
    QM_COMPONENT_TYPE(qmPhysicsComponent)

public:
    qmRigidBodyComponent() {}
    explicit qmRigidBodyComponent(qmComponentContainer* owner) : qmPhysicsComponent(owner) {}
};

// A rigid body component (not null).
inline bool IsPhysicsBodyComponent(const qmComponent* component)
{
    return component && component->IsType(qmRigidBodyComponent::GetStaticTypeId());
}
