// qmAnimatedBoxCharacterComponent: a box character (qmBoxCharacterComponent)
// that carries its entity's 2D animation, an embedded qmAnimInstance the
// owner adds as a component of its own (the destructible's body).
//
// Game thread only.
#pragma once

#include "physics/qmBoxCharacterComponent.h"
#include "render/qmAnimInstance.h"

class qmAnimatedBoxCharacterComponent : public qmBoxCharacterComponent {
    QM_COMPONENT_TYPE(qmBoxCharacterComponent)

public:
    explicit qmAnimatedBoxCharacterComponent(qmComponentContainer* owner, qmPhysicsScene* scene = nullptr)
        : qmBoxCharacterComponent(owner, scene)
    {
    }

    qmAnimInstance& GetAnimation() { return m_animation; }
    const qmAnimInstance& GetAnimation() const { return m_animation; }

private:
    qmAnimInstance m_animation;
};
