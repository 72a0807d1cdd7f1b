// DemoNetEntity: the demo level's networked entity, a "net walker" the host
// of a network game moves and the other peers follow.
//
// - On the host, the demo level's hook (AddToLevel) adds a spawner that makes
//   one walker at a time: it walks left and right across the start of the
//   level, turning at each end, and after its lifetime the host removes it;
//   a short while later the next one comes ("net walker 1", "net walker
//   2", ...). Its net object carries its state, facing and position (the
//   frEntity messages) every tick.
// - On a client, the creator registered for kTypeId builds the replica from
//   the host's allocation id under the current level's root; it follows the
//   host's position (frEntity's smoothing) and is killed when the host
//   removes it.
// Each step is logged ("DemoNetEntity: ..."), which the network game's
// integration test reads.
//
// RegisterNetCalls also installs the owner calls of every entity net object
// (pack, unpack and kill through qmEntity): the game registers them once,
// with the creators of its replicable types. No creator is registered for
// the script entity type: no peer chooses a script.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "math/qmVec.h"

class frEnvironment;
class qmNetObjectInterface;

class DemoNetEntity : public frEntity {
public:
    // The walker's type id and creation value: outside the entity factory
    // table (ENTITYTYPE_COUNT), within the type ids a peer may name.
    static const u32 kTypeId = 200;
    enum { kState_Walk = 0, kState_Turn = 1, kStateCount = 2 };

    // Walking speed (units a second), the span walked and the pause at each
    // end.
    static constexpr f32 kSpeed = 1.5f;
    static constexpr f32 kLeftX = -2.5f;
    static constexpr f32 kRightX = 2.5f;
    static constexpr f32 kTurnTime = 0.5f;
    // Seconds a walker lives on the host, and between one and the next.
    static constexpr f32 kLifetime = 4.5f;
    static constexpr f32 kGapTime = 1.5f;
    // Where each walker starts, and how often a replica logs where it is.
    static constexpr f32 kStartPosition[3] = {kLeftX, 0.3f, -1.0f};
    static constexpr f32 kFollowLogInterval = 1.0f;

    // The demo level's hook: on the host of a network game, adds the spawner
    // of the walkers to the environment's root; nothing otherwise.
    static void AddToLevel(frEnvironment* environment);
    // The owner calls of the entity kind and this type's creator. Replicas
    // go under replicaParent, or (null) under the root of the current game
    // world's environment, with their model.
    static void RegisterNetCalls(qmNetObjectInterface* netInterface, qmEntity* replicaParent);
    // The creator of kTypeId (context: the replicas' parent, or null).
    static bool CreateReplica(qmNetObject* replica, u32 creationValue, void* context);

    // A walker made on this peer at start, removed after lifetime seconds
    // (negative: never). Networked when a network game runs: call
    // CreateNetObject through Share once it is in the tree.
    DemoNetEntity(qmEntity* parent, qmEnvironment* environment, const char* name, const qmVec& start,
                  f32 lifetime = kLifetime);
    // The replica a peer's construction asked for.
    DemoNetEntity(qmNetReplicaTag tag, qmEntity* parent, qmEnvironment* environment);

    // The host walks (and removes the walker after its lifetime); a replica
    // logs where it follows the host to.
    void Update(f32 seconds) override;
    void GetVelocity(qmVec& out) const override { out = m_velocity; }
    // A replica reports that the host removed it.
    void OnKill() override;

    // Joins the network game (when one runs) as this peer's object.
    void Share();
    // Kills the walker on the host (its replicas follow).
    void Remove();
    bool IsReplica() const { return m_replica; }
    // The distance from where a replica was constructed.
    f32 GetDistanceMoved() const;

    // The demo's prop model, small, on the walker.
    void AddModel();

protected:
    void OnEnterState() override;
    void UpdateState() override;

private:
    void Init();

    qmVec m_velocity;
    qmVec m_constructedAt;
    f32 m_direction = 1.0f;
    f32 m_lifetime = kLifetime;
    f32 m_untilFollowLog = kFollowLogInterval;
    f32 m_lastLoggedX = 0.0f;
    bool m_replica = false;
};
