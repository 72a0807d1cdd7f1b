// Network ids: every replicated object carries a 64-bit id that names it on
// every peer. The manager hands out fresh ids (with the top bit set and a
// random part, so ids two peers make do not meet, and small ids stay free for
// objects that every peer creates under an id fixed in advance) and finds an
// object by its id.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace RakNet {

typedef uint64_t NetworkID;
const NetworkID UNASSIGNED_NETWORK_ID = 0;

class NetworkIDManager;

class NetworkIDObject {
public:
    NetworkIDObject() = default;
    virtual ~NetworkIDObject();
    NetworkIDObject(const NetworkIDObject&) = delete;
    NetworkIDObject& operator=(const NetworkIDObject&) = delete;

    void SetNetworkIDManager(NetworkIDManager* manager);
    NetworkIDManager* GetNetworkIDManager() const { return m_manager; }
    // The object's id; with a manager and no id yet, a new one is made.
    NetworkID GetNetworkID();
    NetworkID PeekNetworkID() const { return m_id; }
    // Takes the id (false when another object of the manager holds it).
    bool SetNetworkID(NetworkID id);

private:
    friend class NetworkIDManager;
    NetworkIDManager* m_manager = nullptr;
    NetworkID m_id = UNASSIGNED_NETWORK_ID;
};

class NetworkIDManager {
public:
    NetworkIDManager();
    // Objects still registered forget the manager.
    ~NetworkIDManager();
    NetworkIDManager(const NetworkIDManager&) = delete;
    NetworkIDManager& operator=(const NetworkIDManager&) = delete;
    NetworkID GetNewNetworkID();
    NetworkIDObject* GetObjectFromID(NetworkID id) const;
    template <class T>
    T GET_OBJECT_FROM_ID(NetworkID id) const
    {
        return static_cast<T>(GetObjectFromID(id));
    }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_objects.size()); }

private:
    friend class NetworkIDObject;
    bool Register(NetworkIDObject* object, NetworkID id);
    void Unregister(NetworkIDObject* object, NetworkID id);

    std::unordered_map<NetworkID, NetworkIDObject*> m_objects;
    NetworkID m_next;
};

}  // namespace RakNet
