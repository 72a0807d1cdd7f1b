// Fixtures shared by the networking tests: a small owner of a net object (a
// networked entity stand-in whose state is a position on the unreliable
// channel and a health value on the reliable one, sent only when it changed),
// its owner calls and creator, and a pump that runs two network games until a
// condition holds (a bounded number of rounds, never a timing assertion).
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "memory/qmMemory.h"
#include "network/qmNetObject.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "CellsTestOwner.h"  // by its own folder: the fuzz harness has no tests/ include path

class NetTestOwner : public CellsTestOwner {
public:
    enum : u8 { kPositionTag = 'P', kHealthTag = 'H' };
    enum { kNameSize = 8 };

    // An owner created on this peer, its object joining the replica manager
    // when add is set and a network game is current.
    NetTestOwner(u32 creationValue, s32 creationId, bool add, const char* name = "local",
                 s32 kind = kqmNetObjectKind_Entity)
    {
        m_net = QM_NEW(s_miscHeap) qmNetObject(this, creationValue, creationId, add, kind);
        AddComponent(m_net, true);
        strncpy(m_name, name, kNameSize - 1);
        m_net->WriteToMessage(m_name, kNameSize);
    }
    // The replica a peer's construction asked for: adopts the replica under
    // construction and reads its name from the construction message.
    NetTestOwner()
    {
        m_net = qmNetObject::GetReplicaUnderConstruction();
        if (m_net)
            AddComponent(m_net, true);
        if (m_net && m_net->ReadFromMessage(m_name, kNameSize))
            m_name[kNameSize - 1] = 0;
    }
    ~NetTestOwner() override { m_cells.Clear(); }

    // Registers the owner calls of both object kinds (every test that packs
    // through a net object calls this first).
    static void InstallOwnerCalls()
    {
        static const qmNetOwnerCalls calls = {&PackCall, &UnpackCall, &KillCall};
        qmNetObject::SetOwnerCalls(kqmNetObjectKind_Entity, &calls);
        qmNetObject::SetOwnerCalls(kqmNetObjectKind_Environment, &calls);
    }

    // The creator of a replicable type: context is a NetTestWorld.
    static bool Create(qmNetObject*, u32, void* context);

    qmNetObject* m_net = nullptr;
    char m_name[kNameSize] = {};
    s32 m_x = 0;
    u8 m_health = 100;
    bool m_sendHealth = true;
    bool m_killed = false;
    u32 m_packs = 0;
    u32 m_unpacks = 0;

private:
    static NetTestOwner* Of(qmComponentContainer* owner) { return static_cast<NetTestOwner*>(owner); }
    static void PackCall(qmComponentContainer* container, qmNetObject* net)
    {
        NetTestOwner* owner = Of(container);
        ++owner->m_packs;
        u8 position[5] = {kPositionTag};
        memcpy(position + 1, &owner->m_x, 4);
        net->WriteToChannel(position, sizeof(position), 1);
        if (owner->m_sendHealth) {
            const u8 health[2] = {kHealthTag, owner->m_health};
            net->WriteToChannel(health, sizeof(health), 0);
            owner->m_sendHealth = false;
        }
    }
    static void UnpackCall(qmComponentContainer* container, qmNetObject* net)
    {
        NetTestOwner* owner = Of(container);
        ++owner->m_unpacks;
        u8 position[5];
        if (net->ReadFromChannel(position, sizeof(position), 1) && position[0] == kPositionTag)
            memcpy(&owner->m_x, position + 1, 4);
        u8 health[2];
        if (net->ReadFromChannel(health, sizeof(health), 0) && health[0] == kHealthTag)
            owner->m_health = health[1];
    }
    static void KillCall(qmComponentContainer* container, qmNetObject*) { Of(container)->m_killed = true; }
};

// The owners a peer's constructions made.
struct NetTestWorld {
    std::vector<std::unique_ptr<NetTestOwner>> owners;
    // The replica owner named name (null when none).
    NetTestOwner* Find(const char* name) const
    {
        for (const auto& owner : owners)
            if (strcmp(owner->m_name, name) == 0)
                return owner.get();
        return nullptr;
    }
};

inline bool NetTestOwner::Create(qmNetObject*, u32, void* context)
{
    static_cast<NetTestWorld*>(context)->owners.emplace_back(new NetTestOwner());
    return true;
}

// Runs both games' updates until done() holds; false when it never did
// within the rounds (each round waits a millisecond for the loopback).
inline bool PumpNetworks(qmNetwork& a, qmNetwork& b, const std::function<bool()>& done, int rounds = 3000)
{
    for (int i = 0; i < rounds; ++i) {
        a.Update(1.0f / 60.0f);
        b.Update(1.0f / 60.0f);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Makes a network game current for the scope (objects made or destroyed in
// it belong to that game).
class CurrentNetworkScope {
public:
    explicit CurrentNetworkScope(qmNetwork* network) : m_previous(qmNetwork::FindInstance())
    {
        qmNetwork::SetInstance(network);
    }
    ~CurrentNetworkScope() { qmNetwork::SetInstance(m_previous); }
    CurrentNetworkScope(const CurrentNetworkScope&) = delete;
    CurrentNetworkScope& operator=(const CurrentNetworkScope&) = delete;

private:
    qmNetwork* m_previous;
};
