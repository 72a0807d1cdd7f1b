// DemoNetEntity: the walker the host moves and removes, its spawner on the
// host, its replica on the other peers, and the entity kind's net calls.
#include "game/DemoNetEntity.h"

#include <cmath>
#include <cstdio>

#include "base/qmSystem.h"
#include "framework/frEntityHandle.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "network/qmNetObject.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

static_assert(DemoNetEntity::kTypeId >= ENTITYTYPE_COUNT && DemoNetEntity::kTypeId < frEntity::kNetMaxTypeId,
              "the walker's type lies outside the factory table and within the ids a peer may name");

namespace {

const char* const kWalkerModel = "groovedemo:prop.gr2";
const f32 kWalkerModelScale = 0.35f;

// The owner calls of every entity net object: the entity packs, unpacks and
// is killed when the peer that made it removes it.
qmEntity* NetEntityOf(qmComponentContainer* owner) { return static_cast<qmEntity*>(owner); }
void PackNetEntity(qmComponentContainer* owner, qmNetObject* netObject) { NetEntityOf(owner)->NetPack(netObject); }
void UnpackNetEntity(qmComponentContainer* owner, qmNetObject* netObject)
{
    NetEntityOf(owner)->NetUnpack(netObject);
}
void KillNetEntity(qmComponentContainer* owner, qmNetObject*)
{
    qmEntity* entity = NetEntityOf(owner);
    // The IsDead check turns a second kill request for the same entity into a no-op.
    if (!entity->IsDead())
        entity->Kill();
}
// RegisterNetCalls installs these for the whole entity net-object kind, so every entity net object
// packs, unpacks and dies through them, not only walkers.
const qmNetOwnerCalls s_entityNetCalls = {&PackNetEntity, &UnpackNetEntity, &KillNetEntity};

// The host's maker of walkers: one at a time, the next one kGapTime after
// the last was removed.
class DemoNetSpawner : public frEntity {
public:
    DemoNetSpawner(qmEntity* parent, frEnvironment* environment) : frEntity(nullptr, parent, environment)
    {
        WriteName("net walker spawner");
        SetDespawnWhenOffscreen(false);
    }

    void Update(f32 seconds) override
    {
        frEntity::Update(seconds);
        // While the handle still returns a target, the gap countdown does not run.
        if (m_walker.GetTarget())
            return;
        m_untilNext -= seconds;
        if (m_untilNext > 0.0f)
            return;
        // m_untilNext starts at 0, so the first walker comes on the spawner's first update. The
        // timer is reset before the root check, so a missing parent is retried only after another
        // full gap.
        m_untilNext = DemoNetEntity::kGapTime;
        qmEntity* root = GetParent();
        if (!root)
            return;
        char name[kNameSize];
        // ++m_made numbers the walkers from 1. snprintf cuts the name to kNameSize rather than
        // overflowing it.
        std::snprintf(name, sizeof(name), "net walker %u", ++m_made);
        const qmVec start(DemoNetEntity::kStartPosition[0], DemoNetEntity::kStartPosition[1],
                          DemoNetEntity::kStartPosition[2]);
        DemoNetEntity* walker = QM_NEW(g_engineHeap) DemoNetEntity(root, GetEnvironment(), name, start);
        if (!walker)
            return;
        // AddChild comes before Share because the walker must already be in the tree when its net
        // object is made.
        root->AddChild(walker);
        walker->AddModel();
        walker->Share();
        m_walker.SetTarget(walker);
    }

private:
    frEntityHandle m_walker;
    f32 m_untilNext = 0.0f;
    u32 m_made = 0;
};

}  // namespace

// ---------------------------------------------------------------- registration

void DemoNetEntity::AddToLevel(frEnvironment* environment)
{
    const qmNetwork* network = qmNetwork::FindInstance();
    qmEntity* root = environment ? environment->GetRootEntity() : nullptr;
    // Only the host spawns walkers; clients get theirs as replicas through CreateReplica. With no
    // network, on a client, or with no environment or root, nothing is added.
    if (!network || !network->IsHost() || !root)
        return;
    DemoNetSpawner* spawner = QM_NEW(g_engineHeap) DemoNetSpawner(root, environment);
    if (spawner)
        root->AddChild(spawner);
}

void DemoNetEntity::RegisterNetCalls(qmNetObjectInterface* netInterface, qmEntity* replicaParent)
{
    // The owner calls are installed even when netInterface is null, so the entity kind packs and
    // unpacks although no creator gets registered.
    qmNetObject::SetOwnerCalls(kqmNetObjectKind_Entity, &s_entityNetCalls);
    if (netInterface)
        netInterface->RegisterCreator(kTypeId, &DemoNetEntity::CreateReplica, replicaParent);
}

bool DemoNetEntity::CreateReplica(qmNetObject* replica, u32 creationValue, void* context)
{
    // A null replica, or any creation value other than kTypeId, refuses the construction.
    if (!replica || creationValue != kTypeId)
        return false;
    qmEntity* parent = static_cast<qmEntity*>(context);
    // A null context places the replica in the current level, after the readiness check and with a
    // model. A given parent takes the replica with neither.
    const bool inLevel = !parent;
    if (inLevel) {
        // The level must have finished loading: its model comes from the
        // level's package.
        const geWorld* world = geWorld::GetSingleton();
        geEnv* environment = world ? world->GetGameEnv() : nullptr;
        if (!environment || !environment->IsReady() || !environment->GetRootEntity()) {
            qmSystem::DebugPrint("DemoNetEntity::CreateReplica(ERROR) no loaded level to put the host's walker in; "
                                 "refused\n");
            return false;
        }
        parent = environment->GetRootEntity();
    }
    // The tag constructor sets m_replica, so the replica never walks, turns or removes itself:
    // OnEnterState, UpdateState and Remove all return early for it.
    DemoNetEntity* entity = QM_NEW(g_engineHeap) DemoNetEntity(qmNetReplicaTag(), parent, parent->GetEnvironment());
    if (!entity)
        return false;
    parent->AddChild(entity);
    // Only level replicas get the model, because it comes from the level's package, and the check
    // above required that level to be ready.
    if (inLevel)
        entity->AddModel();
    return true;
}

// ---------------------------------------------------------------- walker

DemoNetEntity::DemoNetEntity(qmEntity* parent, qmEnvironment* environment, const char* name, const qmVec& start,
                             f32 lifetime)
    : frEntity(nullptr, parent, environment), m_lifetime(lifetime)
{
    // Init sets the type id and the net layout first. SetNextState(kState_Walk) then leaves
    // OnEnterState to set the velocity and the facing.
    Init();
    WriteName(name);
    SetPosition(start);
    m_constructedAt = start;
    SetNextState(kState_Walk);
}

DemoNetEntity::DemoNetEntity(qmNetReplicaTag tag, qmEntity* parent, qmEnvironment* environment)
    : frEntity(tag, parent, environment), m_replica(true)
{
    Init();
    // The position read here is the origin GetDistanceMoved measures from, and the first x the
    // follow log compares against.
    GetPosition(m_constructedAt);
    m_lastLoggedX = m_constructedAt.x;
    qmSystem::DebugPrint("DemoNetEntity: \"%s\" constructed from the host's allocation id (type %u) at (%.2f, %.2f, "
                         "%.2f)\n",
                         GetName(), kTypeId, m_constructedAt.x, m_constructedAt.y, m_constructedAt.z);
}

void DemoNetEntity::Init()
{
    SetTypeId(static_cast<s32>(kTypeId));
    SetDespawnWhenOffscreen(false);
    m_velocity.Set(0.0f, 0.0f, 0.0f);
    // State, facing and position every tick; a peer may set the two states.
    SetNetMessageKinds(kNetMsg_Position + 1);
    SetNetStateCount(kStateCount);
}

void DemoNetEntity::Share()
{
    // Share does nothing on a replica, on a walker that already has a net object, or without a
    // network, so calling it twice is harmless.
    if (m_replica || GetNetObject() || !qmNetwork::FindInstance())
        return;
    if (CreateNetObject(kTypeId, -1, true)) {
        qmVec at;
        GetPosition(at);
        qmSystem::DebugPrint("DemoNetEntity: the host made \"%s\" at (%.2f, %.2f, %.2f)\n", GetName(), at.x, at.y,
                             at.z);
    }
}

void DemoNetEntity::AddModel()
{
    qmStaticMesh* mesh =
        QM_NEW(g_engineHeap) qmStaticMesh(kWalkerModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                          qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), false);
    if (!mesh)
        return;
    mesh->m_scale = qmVec(kWalkerModelScale, kWalkerModelScale, kWalkerModelScale);
    // When AddComponent fails, the mesh is deleted here so it is not left unowned.
    if (!AddComponent(mesh, true))
        QM_DELETE(mesh);
}

void DemoNetEntity::Remove()
{
    // Replicas never remove themselves; they die only through the kill owner call.
    if (m_replica || IsDead())
        return;
    qmVec at;
    GetPosition(at);
    qmSystem::DebugPrint("DemoNetEntity: the host removes \"%s\" at x %.2f\n", GetName(), at.x);
    Kill();
}

f32 DemoNetEntity::GetDistanceMoved() const
{
    qmVec at;
    GetPosition(at);
    return (at - m_constructedAt).Length();
}

void DemoNetEntity::Update(f32 seconds)
{
    // A negative lifetime never counts down. With the 4.5 s default and 1/60 s frames, removal
    // comes on about the 271st update. That update returns before frEntity::Update, so a dead
    // walker is not stepped.
    if (!m_replica && m_lifetime >= 0.0f) {
        m_lifetime -= seconds;
        if (m_lifetime < 0.0f) {
            Remove();
            return;
        }
    }
    frEntity::Update(seconds);
    // Everything past this point only logs, and only for a live replica.
    if (!m_replica || IsDead())
        return;
    m_untilFollowLog -= seconds;
    if (m_untilFollowLog > 0.0f)
        return;
    m_untilFollowLog = kFollowLogInterval;
    qmVec at;
    GetPosition(at);
    // The log runs at most once per kFollowLogInterval and only after x has moved at least 0.01,
    // so a replica standing still during a turn stays quiet.
    if (std::fabs(at.x - m_lastLoggedX) < 0.01f)
        return;
    m_lastLoggedX = at.x;
    qmSystem::DebugPrint("DemoNetEntity: \"%s\" follows the host: x %.2f, %.2f from where it was constructed\n",
                         GetName(), at.x, GetDistanceMoved());
}

void DemoNetEntity::OnKill()
{
    if (m_replica)
        qmSystem::DebugPrint("DemoNetEntity: \"%s\" killed: the host removed it\n", GetName());
    frEntity::OnKill();
}

void DemoNetEntity::OnEnterState()
{
    if (m_replica)
        return;
    if (GetState() == kState_Walk) {
        // Walking sets only the x velocity, ±1.5 units/s; the turn state zeroes the velocity that
        // GetVelocity reports.
        m_velocity.Set(m_direction * kSpeed, 0.0f, 0.0f);
        if (m_direction > 0.0f)
            FaceRight();
        else
            FaceLeft();
    } else {
        m_velocity.Set(0.0f, 0.0f, 0.0f);
    }
}

void DemoNetEntity::UpdateState()
{
    if (m_replica)
        return;
    // A turn waits kTurnTime (0.5 s) in the state, then flips the direction and walks again. The
    // position is left untouched while turning.
    if (GetState() == kState_Turn) {
        if (GetStateLogic().GetTimeInState() >= kTurnTime) {
            m_direction = -m_direction;
            SetNextState(kState_Walk);
        }
        return;
    }
    qmVec at;
    GetPosition(at);
    // With unscaled time, a walker starting at kLeftX crosses the 5 units in about 3.33 s, turns
    // for 0.5 s and walks back about 0.67 s before its 4.5 s lifetime ends.
    at.x += m_direction * kSpeed * GetScaledFrameTime();
    const bool end = m_direction > 0.0f ? at.x >= kRightX : at.x <= kLeftX;
    if (end) {
        // Overshoot is clamped to the span's end. For example, x 2.49 moving right by 0.024
        // reaches 2.514, is set to 2.5, and the walker enters Turn.
        at.x = m_direction > 0.0f ? kRightX : kLeftX;
        SetNextState(kState_Turn);
    }
    SetPosition(at);
}
