// qmAnimatedBoxCharacterComponent: a box character (qmBoxCharacterComponent)
// that carries its entity's 2D animation, an embedded qmAnimInstance added to
// the owner's components while the box is docked (when the owner has not
// added it already). Update remembers the position before the step that
// follows, then runs the box update.
//
// Game thread only.
#pragma once

#include "math/qmVec.h"
#include "physics/qmBoxCharacterComponent.h"
#include "render/qmAnimInstance.h"

class qmAnimatedBoxCharacterComponent : public qmBoxCharacterComponent {
    QM_COMPONENT_TYPE(qmBoxCharacterComponent)

public:
    explicit qmAnimatedBoxCharacterComponent(qmComponentContainer* owner, qmPhysicsScene* scene = nullptr)
        : qmBoxCharacterComponent(owner, scene)
    {
    }
    // The box part goes after the animation.
    ~qmAnimatedBoxCharacterComponent() override { DestroyController(); }

    void Update(f32 seconds) override;
    void OnDock() override;
    void OnUndock() override;

    qmAnimInstance& GetAnimation() { return m_animation; }
    const qmAnimInstance& GetAnimation() const { return m_animation; }
    // Where the box was when the last Update ran.
    const qmVec& GetPreviousPosition() const { return m_previousPosition; }

private:
    qmAnimInstance m_animation;
    qmVec m_previousPosition;
};
