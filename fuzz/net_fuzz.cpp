// Feeds arbitrary replication messages to a network game's message decoder
// (the replica manager's receive path, the allocation-id check and the net
// objects' deserialization) as two connected peers would send them. The input
// is a sequence of frames: a sender byte (0 = peer A, 1 = peer B, else a peer
// that is not connected), a big-endian u16 length, then that many message
// bytes. Whatever arrives, this peer's own object is never killed or taken
// out of the replica manager, and every replica a peer made that is still
// listed is alive and was created by a connected peer.
#include <cstdint>
#include <memory>
#include <vector>

#include "../tests/support/NetTestOwner.h"
#include "FuzzEngine.h"

namespace {

const uint32_t kFuzzCrateType = 21;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto input = bvfuzz::TakeInput(data, size);
    if (!input)
        return 0;
    NetTestOwner::InstallOwnerCalls();
    NetTestWorld world;
    {
        qmNetwork network;
        RakNet::ReplicaManager3* manager = network.GetInterface()->GetReplicaManager();
        network.GetInterface()->RegisterCreator(kFuzzCrateType, &NetTestOwner::Create, &world);
        const RakNet::RakNetGUID peers[3] = {{0xA11CE}, {0xB0B}, {0xDEAD}};
        const RakNet::SystemAddress a = {0x0100007F, 5000}, b = {0x0100007F, 5001};
        manager->PushConnection(manager->AllocConnection(a, peers[0]));
        manager->PushConnection(manager->AllocConnection(b, peers[1]));
        std::unique_ptr<NetTestOwner> own(new NetTestOwner(kFuzzCrateType, -1, true, "own"));
        std::unique_ptr<NetTestOwner> fixed(new NetTestOwner(0, 3, true, "env", kqmNetObjectKind_Environment));

        size_t at = 0;
        while (size - at >= 3) {
            const uint8_t sender = input[at] < 2 ? input[at] : 2;
            const size_t length = (static_cast<size_t>(input[at + 1]) << 8) | input[at + 2];
            at += 3;
            if (length > size - at)
                break;
            // An exact copy of the one message, so any read past it shows.
            auto message = bvfuzz::ExactCopy(input.get() + at, length);
            at += length;
            RakNet::Packet packet;
            packet.guid = peers[sender];
            packet.systemAddress = sender == 1 ? b : a;
            packet.data = message.get();
            packet.length = static_cast<uint32_t>(length);
            manager->OnReceive(&packet);
            manager->Update();

            BV_FUZZ_CHECK(!own->m_killed && manager->IsReferenced(own->m_net));
            BV_FUZZ_CHECK(manager->IsReferenced(fixed->m_net));
            for (uint32_t i = 0; i < manager->GetReplicaCount(); ++i) {
                RakNet::Replica3* replica = manager->GetReplicaAtIndex(i);
                if (replica == own->m_net || replica == fixed->m_net)
                    continue;
                BV_FUZZ_CHECK(replica->creatingSystemGUID == peers[0] || replica->creatingSystemGUID == peers[1]);
                bool alive = false;
                for (const auto& made : world.owners)
                    alive = alive || (made->m_net == replica && !made->m_killed);
                BV_FUZZ_CHECK(alive);
            }
        }
        fixed.reset();
        own.reset();
    }
    world.owners.clear();
    return 0;
}
