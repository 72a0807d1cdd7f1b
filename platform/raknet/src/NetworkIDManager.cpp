/*
 * Ties objects to ids through the manager's map. An object registers its id when it gains a
 * manager or an id, and unregisters it on change or destruction. A dying manager detaches every
 * object still registered. Fresh ids come from a counter seeded with the top bit and 31 random
 * bits above bit 32.
 */
#include "raknet/NetworkIDManager.h"

#include <random>

namespace RakNet {

NetworkIDObject::~NetworkIDObject()
{
    if (m_manager && m_id != UNASSIGNED_NETWORK_ID)
        m_manager->Unregister(this, m_id);
}

void NetworkIDObject::SetNetworkIDManager(NetworkIDManager* manager)
{
    if (manager == m_manager)
        return;
    if (m_manager && m_id != UNASSIGNED_NETWORK_ID)
        m_manager->Unregister(this, m_id);
    m_manager = manager;
    // If the new manager already maps this id to another object, the object is left with no id.
    if (m_manager && m_id != UNASSIGNED_NETWORK_ID && !m_manager->Register(this, m_id))
        m_id = UNASSIGNED_NETWORK_ID;
}

NetworkID NetworkIDObject::GetNetworkID()
{
    if (m_id == UNASSIGNED_NETWORK_ID && m_manager) {
        NetworkID id = m_manager->GetNewNetworkID();
        // Retries while the fresh id is already held, for example by an object given it through
        // SetNetworkID.
        while (!m_manager->Register(this, id))
            id = m_manager->GetNewNetworkID();
        m_id = id;
    }
    return m_id;
}

bool NetworkIDObject::SetNetworkID(NetworkID id)
{
    if (id == m_id)
        return true;
    if (m_manager) {
        // The new id is registered before the old one is dropped, so a refused id leaves the
        // current one in place.
        if (id != UNASSIGNED_NETWORK_ID && !m_manager->Register(this, id))
            return false;
        if (m_id != UNASSIGNED_NETWORK_ID)
            m_manager->Unregister(this, m_id);
    }
    m_id = id;
    return true;
}

NetworkIDManager::NetworkIDManager()
{
    std::random_device device;
    // A random part of 5 gives 0x8000000500000000, so the first id handed out is
    // 0x8000000500000001.
    m_next = (static_cast<NetworkID>(1) << 63) | (static_cast<NetworkID>(device() & 0x7FFFFFFFu) << 32);
}

NetworkIDManager::~NetworkIDManager()
{
    for (auto& entry : m_objects)
        entry.second->m_manager = nullptr;
}

NetworkID NetworkIDManager::GetNewNetworkID()
{
    return ++m_next;
}

NetworkIDObject* NetworkIDManager::GetObjectFromID(NetworkID id) const
{
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

bool NetworkIDManager::Register(NetworkIDObject* object, NetworkID id)
{
    auto result = m_objects.emplace(id, object);
    // Registering an id this same object already holds counts as success.
    return result.second || result.first->second == object;
}

void NetworkIDManager::Unregister(NetworkIDObject* object, NetworkID id)
{
    auto it = m_objects.find(id);
    // Erases only this object's entry, so a stale id never removes another object.
    if (it != m_objects.end() && it->second == object)
        m_objects.erase(it);
}

}  // namespace RakNet
