/*
 * Supplies the base behaviour: a component starts with default flags and either no owner or the
 * one given, its update and dock hooks do nothing, and it has no type identity or sub-identity, so
 * its IsType never matches.
 */
#include "component/qmComponent.h"

qmComponent::qmComponent() : m_pOwner(nullptr), m_flags(kDefaultFlags) {}

qmComponent::qmComponent(qmComponentContainer* owner) : m_pOwner(owner), m_flags(kDefaultFlags) {}

qmComponent::~qmComponent() {}

void qmComponent::Update(f32) {}

qmComponentTypeId qmComponent::GetTypeId() const
{
    return nullptr;
}

bool qmComponent::IsType(qmComponentTypeId id) const
{
    return id != nullptr && id == GetTypeId();
}

s32 qmComponent::GetSubId() const
{
    return -1;
}

void qmComponent::SetFlags(s32 flags)
{
    m_flags = flags;
}

void qmComponent::OnDock() {}

void qmComponent::OnUndock() {}
