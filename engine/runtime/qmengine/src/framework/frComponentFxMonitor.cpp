/*
 * Update and ReleaseAll both send each effect through Return. Return first undocks the effect from
 * the owner, then destroys it in place and frees it to its pool. An effect without a pool is only
 * undocked.
 */
#include "framework/frComponentFxMonitor.h"

#include "base/qmAssert.h"
#include "component/qmComponentContainer.h"
#include "framework/ComponentFx.h"

bool frComponentFxMonitor::Return(ComponentFx* effect)
{
    if (!m_pOwner->RemoveComponent(effect)) {
        QM_ASSERT_TEXT(false, "false", "Could not undock component %p\n", static_cast<void*>(effect));
        return false;
    }
    if (ComponentFxPool* pool = effect->GetPool()) {
        effect->~ComponentFx();
        pool->Release(effect);
    }
    return true;
}

u32 frComponentFxMonitor::Update()
{
    if (!m_pOwner)
        return 0;
    qmComponent* found[kMaxPerUpdate];
    const u32 count = m_pOwner->FindComponents(found, kMaxPerUpdate, ComponentFx::GetStaticTypeId());
    u32 returned = 0;
    // FindComponents is given room for kMaxPerUpdate entries, and the loop also caps i at that
    // size, so a larger reported count cannot read past the buffer.
    for (u32 i = 0; i < count && i < kMaxPerUpdate; ++i) {
        ComponentFx* effect = static_cast<ComponentFx*>(found[i]);
        if (effect->IsFinished() && Return(effect))
            ++returned;
    }
    return returned;
}

u32 frComponentFxMonitor::ReleaseAll()
{
    if (!m_pOwner)
        return 0;
    u32 returned = 0;
    // The search starts over on each pass because a returned effect is no longer found. The loop
    // stops at the first failed undock; without the break, that same effect would be found
    // forever.
    while (qmComponent* found = m_pOwner->FindComponent(ComponentFx::GetStaticTypeId())) {
        if (!Return(static_cast<ComponentFx*>(found)))
            break;
        ++returned;
    }
    return returned;
}
