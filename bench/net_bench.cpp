// Entity updates through replication against plain copies of the same bytes:
// 256 entities each pack a 28-byte movement update on the unreliable channel
// and a 4-byte health value on the reliable one (qmNetObject::Pack through
// the owner's pack call), are serialized into the output bit streams, carried
// into the receiving side's bit streams, deserialized into the replica's
// receive channels and unpacked by the replica's owner. The baseline copies
// the same bytes through the same five hops with memcpy. Goal: at most 3x.
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "component/qmComponentContainer.h"
#include "memory/qmMemory.h"
#include "network/qmNetObject.h"

namespace {

const int kEntities = 256;

struct Movement {
    f32 position[3];
    f32 velocity[3];
    u8 state;
    u8 facing;
    u16 frame;
};
static_assert(sizeof(Movement) == 28, "the update is 28 bytes");

// The owner of a net object: its state, packed and unpacked by the calls the
// net object reaches it through. It holds no components of its own.
class BenchEntity : public qmComponentContainer {
public:
    bool AddComponent(qmComponent*, bool) override { return false; }
    bool RemoveComponent(qmComponent*) override { return false; }
    qmComponent* FindComponent(qmComponentTypeId, s32) override { return nullptr; }
    u32 FindComponents(qmComponent**, u32, qmComponentTypeId, s32) override { return 0; }

    static void Pack(qmComponentContainer* owner, qmNetObject* net)
    {
        BenchEntity* e = static_cast<BenchEntity*>(owner);
        net->WriteToChannel(&e->movement, sizeof(e->movement), 1);
        net->WriteToChannel(&e->health, sizeof(e->health), 0);
    }
    static void Unpack(qmComponentContainer* owner, qmNetObject* net)
    {
        BenchEntity* e = static_cast<BenchEntity*>(owner);
        net->ReadFromChannel(&e->movement, sizeof(e->movement), 1);
        net->ReadFromChannel(&e->health, sizeof(e->health), 0);
    }

    Movement movement = {};
    u32 health = 100;
};

struct Pair {
    BenchEntity source, replica;
    std::unique_ptr<qmNetObject> sent, received;
    RakNet::SerializeParameters out;
    RakNet::DeserializeParameters in;
};

std::vector<std::unique_ptr<Pair>> MakePairs()
{
    static const qmNetOwnerCalls calls = {&BenchEntity::Pack, &BenchEntity::Unpack, nullptr};
    qmNetObject::SetOwnerCalls(kqmNetObjectKind_Entity, &calls);
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int i = 0; i < kEntities; ++i) {
        auto p = std::make_unique<Pair>();
        p->sent.reset(new qmNetObject(&p->source, 1, -1, false));
        p->received.reset(new qmNetObject(&p->replica, 1, -1, false));
        p->received->SetAuthority(false);
        p->source.movement.position[0] = static_cast<f32>(i);
        p->in.bitstreamWrittenTo[0] = p->in.bitstreamWrittenTo[1] = true;
        pairs.push_back(std::move(p));
    }
    return pairs;
}

void BM_NetObjectUpdates(benchmark::State& state)
{
    auto pairs = MakePairs();
    u32 tick = 0;
    for (auto _ : state) {
        ++tick;
        for (auto& p : pairs) {
            p->source.movement.frame = static_cast<u16>(tick);
            for (int s = 0; s < 2; ++s)
                p->out.outputBitstream[s].Reset();
            p->sent->Serialize(&p->out);  // runs Pack: the owner writes both channels
            for (int s = 0; s < 2; ++s) {
                p->in.serializationBitstream[s].Reset();
                p->in.serializationBitstream[s].Write(p->out.outputBitstream[s]);
            }
            p->received->Deserialize(&p->in);  // fills the receive channels, runs Unpack
        }
        benchmark::DoNotOptimize(pairs[kEntities - 1]->replica.movement.frame);
        benchmark::ClobberMemory();
    }
    if (pairs[kEntities - 1]->replica.movement.frame != static_cast<u16>(tick))
        state.SkipWithError("the replica did not follow");
    state.SetBytesProcessed(state.iterations() * kEntities * (sizeof(Movement) + 4));
}
BENCHMARK(BM_NetObjectUpdates)->Unit(benchmark::kMicrosecond);

// The same bytes through five buffers per entity: send channel, output
// stream, the wire, receive channel, replica.
void BM_MemcpyUpdates(benchmark::State& state)
{
    struct Hops {
        BenchEntity source, replica;
        u8 buffers[4][32];
        u8 healthBuffers[4][4];
    };
    std::vector<Hops> hops(kEntities);
    u32 tick = 0;
    for (auto _ : state) {
        ++tick;
        for (Hops& h : hops) {
            h.source.movement.frame = static_cast<u16>(tick);
            memcpy(h.buffers[0], &h.source.movement, sizeof(Movement));
            memcpy(h.healthBuffers[0], &h.source.health, 4);
            for (int k = 1; k < 4; ++k) {
                memcpy(h.buffers[k], h.buffers[k - 1], sizeof(Movement));
                memcpy(h.healthBuffers[k], h.healthBuffers[k - 1], 4);
            }
            memcpy(&h.replica.movement, h.buffers[3], sizeof(Movement));
            memcpy(&h.replica.health, h.healthBuffers[3], 4);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(hops[kEntities - 1].replica.movement.frame);
    }
    state.SetBytesProcessed(state.iterations() * kEntities * (sizeof(Movement) + 4));
}
BENCHMARK(BM_MemcpyUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio = reporter.Ratio("BM_NetObjectUpdates", "BM_MemcpyUpdates");
        if (ratio > 0.0)
            printf("Entity updates through qmNetObject and the bit streams (%d entities): %.2fx the time of memcpy of "
                   "the same bytes (goal: at most 3x)\n",
                   kEntities, ratio);
    });
}
