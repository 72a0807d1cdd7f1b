/*
 * Keeps the embedded animation registered with the owner only while the box is docked, and records
 * the position before each box update.
 */
#include "framework/qmAnimatedBoxCharacterComponent.h"

#include "component/qmComponentContainer.h"

namespace {

bool HoldsAnimation(qmComponentContainer* owner, const qmAnimInstance* animation)
{
    // Only the first 16 animation components are searched, so an instance beyond them counts as
    // absent.
    qmComponent* found[16];
    const u32 count = owner->FindComponents(found, 16, qmAnimInstance::GetStaticTypeId());
    for (u32 i = 0; i < count && i < 16; ++i)
        if (found[i] == animation)
            return true;
    return false;
}

}  // namespace

void qmAnimatedBoxCharacterComponent::Update(f32 seconds)
{
    // Read before the base update, so it holds the position from before this step.
    GetPosition(m_previousPosition);
    qmBoxCharacterComponent::Update(seconds);
}

void qmAnimatedBoxCharacterComponent::OnDock()
{
    qmComponentContainer* owner = GetOwner();
    if (owner && !HoldsAnimation(owner, &m_animation))
        owner->AddComponent(&m_animation, false);
}

void qmAnimatedBoxCharacterComponent::OnUndock()
{
    qmComponentContainer* owner = GetOwner();
    if (owner && HoldsAnimation(owner, &m_animation))
        owner->RemoveComponent(&m_animation);
}
