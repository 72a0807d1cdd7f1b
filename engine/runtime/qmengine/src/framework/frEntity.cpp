/*
 * Gameplay entity base. It scales time per entity, despawns through the spawn controller when
 * outside its area, tracks a rideable entity from physics contacts, and takes its facing from the
 * sign of the scale's x. In a groove it updates its components twice, once in the world frame and
 * once in the projected frame. It replicates state, facing, position and type over a net object's
 * channels. A replica is built from the construction message that CreateNetObject writes: name,
 * groove index, then position at half precision. On destruction, every watching handle is detached
 * and told.
 */
#include "framework/frEntity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntityDesc.h"
#include "math/qmBox.h"
#include "math/qmHalfVector3.h"
#include "memory/qmMemory.h"
#include "network/frNetDataTracker.h"
#include "network/qmNetObject.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmGrooveManager.h"

namespace {

// Queriers an entity switches off when it is killed.
const u32 kMaxQueriers = 16;
// Squared distances of the position message: below, the replica is close
// enough; above the second, it jumps.
const f32 kNetSnapDistanceSq = 0.001f;
const f32 kNetTeleportDistanceSq = 100.0f;
// Squared length of a smoothing correction beyond which it is dropped.
const f32 kNetMaxCorrectionSq = 900.0f;

// Round-trips a vector through half precision, so a local value can be compared at the same
// precision as a received one.
qmVec ThroughHalf(const qmVec& v)
{
    qmHalfVector3 half;
    half.Set(v);
    qmVec out;
    half.Get(out);
    return out;
}

// A name received from a peer: terminated within the field and printable;
// anything else is refused (empty name).
bool IsAcceptableNetName(const char* name, u32 size)
{
    // The terminator must lie inside the field. Without one the name is refused, and nothing past
    // the field is read.
    const void* end = memchr(name, 0, size);
    if (!end)
        return false;
    // Only bytes 0x20 through 0x7E are accepted.
    for (const char* c = name; c != end; ++c)
        if (static_cast<u8>(*c) < 0x20 || static_cast<u8>(*c) > 0x7E)
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- construction

frEntity::frEntity()
    : qmEntity(nullptr, nullptr, -1), m_stateLogic(this), m_creator(nullptr), m_radius(1.0f), m_grooveIndex(-1)
{
    ResetRuntime();
}

frEntity::frEntity(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, nullptr, environment)
{
}

frEntity::frEntity(const void* desc, qmEntity* parent, void* creator, qmEnvironment* environment)
    : qmEntity(desc, parent, environment), m_stateLogic(this), m_creator(creator), m_radius(1.0f), m_grooveIndex(-1)
{
    // Values from the desc replace the radius and groove defaults from the initialiser list.
    if (desc)
        PopulateDescMembers(desc);
    ResetRuntime();
}

// A negative radius makes ShouldDespawn return false, so a replica does not despawn on its own
// when offscreen.
frEntity::frEntity(qmNetReplicaTag tag, qmEntity* parent, qmEnvironment* environment)
    : qmEntity(tag, parent, environment), m_stateLogic(this), m_creator(nullptr), m_radius(-1.0f), m_grooveIndex(-1)
{
    // Runs first because it clears m_netObject, which is set on the next line.
    ResetRuntime();
    m_netObject = qmNetObject::GetReplicaUnderConstruction();
    QM_ASSERT_TEXT(m_netObject, "netObject", "%s", "frEntity::frEntity(ERROR) a replica needs its net object");
    if (!m_netObject)
        return;

    // Reads in the same order as CreateNetObject writes. A short message leaves the name, the
    // groove (-1) and the position unchanged.
    char name[kNameSize];
    s32 groove = -1;
    qmHalfVector3 position;
    if (!m_netObject->ReadFromMessage(name, sizeof(name)) || !m_netObject->ReadFromMessage(&groove, sizeof(groove)) ||
        !m_netObject->ReadFromMessage(&position, sizeof(position))) {
        printf("frEntity::frEntity(ERROR) the construction message is too short\n");
        return;
    }
    if (IsAcceptableNetName(name, sizeof(name)))
        qmEntity::WriteName(name);
    else
        printf("frEntity::frEntity(ERROR) the construction message carries a bad name\n");
    // -1 means no groove, and lower values are refused. Values past the groove count are ignored
    // later by GetGrooveParallaxAndOffset.
    if (groove >= -1)
        m_grooveIndex = groove;
    else
        printf("frEntity::frEntity(ERROR) the construction message carries groove %d\n", (int)groove);
    qmVec stored;
    position.Get(stored);
    SetLocalPosition(stored);
}

// Called by every constructor. It sets the runtime fields to defaults and registers the contact
// callback with this entity.
void frEntity::ResetRuntime()
{
    m_handles = nullptr;
    m_scaledFrameTime = 0.0f;
    m_scaledTime = 0.0f;
    m_timeScale = 1.0f;
    m_rawTime = 0.0f;
    m_spawnPoint = nullptr;
    // By default a despawned entity can respawn from its spawn point and a dead one cannot (see
    // Die and Despawn).
    m_respawnAfterDespawn = 1;
    m_respawnAfterDeath = 0;
    m_despawnWhenOffscreen = 1;
    m_combatUpdate = 1;
    m_animLink.m_target = nullptr;
    memset(m_animLink.m_buffer, 0, sizeof(m_animLink.m_buffer));
    m_animLink.m_words[0] = m_animLink.m_words[1] = 0;
    m_animLink.m_index = -1;
    m_contacts.SetCallback(this, &frEntity::ContactCallback);
    m_ridingHandle.Clear();
    m_ridingStamp = 0.0f;
    m_netObject = nullptr;
    m_netTracker = nullptr;
    // By default NetPack packs every message kind.
    m_netMessageKinds = kNetMsg_Count;
    m_smoothing = 0;
    m_remoteTarget.Set(0.0f, 0.0f, 0.0f);
    m_remoteVelocity.Set(0.0f, 0.0f, 0.0f);
    m_netStateCount = 0;
    m_dying = 0;
}

// Leaves the riding list and drops the state listener first, so no state callback reaches a
// half-destroyed entity.
frEntity::~frEntity()
{
    m_ridingHandle.LeaveList();
    m_ridingHandle.Clear();
    m_stateLogic.SetListener(nullptr);
    TellWatchingHandles();
}

void frEntity::TellWatchingHandles()
{
    // Set before any handle is told, so callbacks can see that the entity is going.
    m_dying = 1;
    // The oldest link (the tail) first. Each handle is taken out before it
    // is told, so a callback may delete it or any other handle.
    while (m_handles) {
        // Walks to the tail on each pass, so telling n handles takes about n²/2 steps.
        frEntityHandle** link = &m_handles;
        while ((*link)->m_pNext)
            link = &(*link)->m_pNext;
        frEntityHandle* handle = *link;
        *link = nullptr;
        handle->m_pNext = nullptr;
        handle->m_pTarget = nullptr;
        handle->OnTargetDestroyed();
    }
}

void frEntity::PopulateDescMembers(const void* desc)
{
    // A desc without an "frEntity" part keeps the defaults.
    if (!qmCheckDesc(desc, "frEntity"))
        return;
    frEntityDesc part;
    ReadDescPart(part, desc);
    m_radius = part.radius;
    m_grooveIndex = part.grooveIndex;
}

// ---------------------------------------------------------------- update

void frEntity::Shutdown()
{
    // The state being left is both the previous and the current one.
    m_stateLogic.SetPreviousToCurrent();
    if (frStateListener* listener = m_stateLogic.GetListener())
        listener->OnExitState();
    qmEntity::Shutdown();
}

// Raw time is unscaled. For example, 0.016 s at time scale 0.5 adds 0.008 to the scaled time, and
// the subtree updates with 0.008.
void frEntity::Update(f32 seconds)
{
    m_rawTime += seconds;
    m_scaledFrameTime = seconds * m_timeScale;
    m_scaledTime += m_scaledFrameTime;
    // A paused entity: its subtree freezes too.
    if (m_scaledFrameTime == 0.0f)
        return;

    // Order matters: despawn and contacts first, then the state logic, then components and
    // children, and smoothing last so it corrects the position the update produced.
    UpdateSpawnAndContacts();
    m_stateLogic.Update(m_scaledFrameTime);
    qmEntity::Update(m_scaledFrameTime);
    NetSmooth();
}

void frEntity::UpdateSpawnAndContacts()
{
    if (ShouldDespawn())
        Despawn();
    m_contacts.Swap();
    // Riding ends when no contact has refreshed the stamp within kRidingTimeout scaled seconds.
    if (m_scaledTime - m_ridingStamp >= kRidingTimeout)
        m_ridingHandle.Clear();
}

// Scales by the time scale itself. Without groove parallax or offset it is a single plain update.
// Otherwise there is one pass in the world frame (offset added only when there is no parallax) and
// one in the groove-projected frame.
void frEntity::UpdateComponents(f32 seconds)
{
    const f32 t = seconds * m_timeScale;
    qmVec parallax, offset;
    GetGrooveParallaxAndOffset(parallax, offset);
    const qmVec zero(0.0f, 0.0f, 0.0f);
    if (parallax == zero && offset == zero) {
        qmEntity::UpdateComponents(t);
        return;
    }

    qmVec position, scale;
    qmQuaternion orientation;
    ComputeUpdateTransform(position, orientation, scale);
    if (parallax == zero)
        position += offset;
    UpdateComponentsInFrame(t, position, orientation, scale, true, false);

    qmVec projected = position;
    qmVec factor(1.0f, 1.0f, 1.0f);
    GrooveProject(projected, factor, position);
    // The projection factor multiplies the scale per axis. For example, (-1, 1, 1) × (0.5, 0.5, 1)
    // gives (-0.5, 0.5, 1), which keeps the sign of x and so the facing.
    const qmVec projectedScale(scale.x * factor.x, scale.y * factor.y, scale.z * factor.z);
    UpdateComponentsInFrame(t, projected, orientation, projectedScale, false, true);
}

bool frEntity::ShouldDespawn()
{
    // Written as !(radius >= 0) so that a NaN radius also never despawns.
    if (!m_despawnWhenOffscreen || !GetEnvironment() || !(m_radius >= 0.0f))
        return false;
    frSpawnController* controller = frSpawnController::Get();
    if (!controller)
        return false;
    qmVec position;
    GetPosition(position);
    qmVec projected = position;
    qmVec factor;
    // The despawn area is tested with the groove-projected position, not the world one.
    GrooveProject(projected, factor, position);
    return controller->IsOutsideDespawnArea(projected, m_radius);
}

// ---------------------------------------------------------------- life

void frEntity::WriteName(const char* name)
{
    qmEntity::WriteName(name);
    // Only the authority rewrites the name, at offset 0 of the construction message, where
    // CreateNetObject put it.
    if (m_netObject && IsNetAuthority())
        m_netObject->WriteMessageAt(GetName(), kNameSize, 0);
}

void frEntity::OnKill()
{
    // At most kMaxQueriers (16) queriers are switched off.
    qmComponent* queriers[kMaxQueriers];
    const u32 count = FindComponents(queriers, kMaxQueriers, qmEntityQuerier::GetStaticTypeId());
    for (u32 i = 0; i < count; ++i)
        static_cast<qmEntityQuerier*>(queriers[i])->m_active = 0;
}

void frEntity::SetSpawnPoint(frSpawnPoint* spawnPoint)
{
    m_spawnPoint = spawnPoint;
    // An entity from an always-spawn point is kept when offscreen.
    if (spawnPoint && spawnPoint->IsAlwaysSpawn())
        m_despawnWhenOffscreen = 0;
}

void frEntity::Die()
{
    // Die and Despawn differ only in which flag decides whether the spawn point may respawn.
    Kill(0);
    if (m_spawnPoint) {
        m_spawnPoint->SetRespawnable(m_respawnAfterDeath != 0);
        m_spawnPoint->OnEntityRemoved();
    }
}

void frEntity::Despawn()
{
    Kill(0);
    if (m_spawnPoint) {
        m_spawnPoint->SetRespawnable(m_respawnAfterDespawn != 0);
        m_spawnPoint->OnEntityRemoved();
    }
}

// ---------------------------------------------------------------- contacts

void frEntity::ContactCallback(void* userData, const qmPhysicsContact& contact)
{
    // Static trampoline registered in ResetRuntime with this entity as userData.
    static_cast<frEntity*>(userData)->OnContact(contact);
}

void frEntity::OnContact(const qmPhysicsContact& contact)
{
    qmPhysicsComponent* other = contact.otherComponent;
    if (!other || !other->GetOwner())
        return;
    // Only bodies whose collide-as bits include kRideableMask are ridden.
    if (!(other->GetCollideAs() & kRideableMask))
        return;
    // Bodies belong to entities.
    frEntity* carrier = static_cast<qmEntity*>(other->GetOwner())->AsFrEntity();
    if (!carrier || carrier == this)
        return;
    qmVec otherPosition, own;
    other->GetPosition(otherPosition);
    qmBox bounds;
    other->GetAabb(bounds);
    GetPosition(own);
    // The carrier's top is its position y plus its box's max y. For example, a carrier at y 2 with
    // a box max of 0.5 has its top at 2.5, so an entity at y 2.6 rides it.
    if (otherPosition.y + bounds.GetMax().y < own.y) {
        m_ridingHandle.SetTarget(carrier);
        // Each such contact renews the stamp that UpdateSpawnAndContacts times out.
        m_ridingStamp = m_scaledTime;
    }
}

// ---------------------------------------------------------------- facing

void frEntity::FaceRight()
{
    qmVec scale;
    GetScale(scale);
    // Facing is the sign of the scale's x. A zero x faces neither way, and Flip leaves it at zero.
    scale.x = fabsf(scale.x);
    SetScale(scale);
}

void frEntity::FaceLeft()
{
    qmVec scale;
    GetScale(scale);
    scale.x = -fabsf(scale.x);
    SetScale(scale);
}

void frEntity::Flip()
{
    qmVec scale;
    GetScale(scale);
    scale.x = -scale.x;
    SetScale(scale);
}

bool frEntity::IsFacingRight() const
{
    qmVec scale;
    GetScale(scale);
    return scale.x > 0.0f;
}

bool frEntity::IsFacingLeft() const
{
    qmVec scale;
    GetScale(scale);
    return scale.x < 0.0f;
}

f32 frEntity::ApplyFacing(f32 value) const
{
    // For example, 3 becomes -3 when facing left. With a zero x scale the value is unchanged.
    return IsFacingLeft() ? -value : value;
}

bool frEntity::IsFacingX(f32 x) const
{
    qmVec position;
    GetPosition(position);
    // An x equal to the entity's own x counts as not faced.
    return (IsFacingLeft() && x < position.x) || (IsFacingRight() && x > position.x);
}

bool frEntity::IsFacingEntity(const qmEntity* other) const
{
    if (!other)
        return false;
    qmVec position;
    other->GetPosition(position);
    return IsFacingX(position.x);
}

bool frEntity::TurnToFaceX(f32 x)
{
    // Returns whether the entity was already facing x. If it was not, it flips, which does nothing
    // when the x scale is zero.
    const bool facing = IsFacingX(x);
    if (!facing)
        Flip();
    return facing;
}

// ---------------------------------------------------------------- network

qmNetObject* frEntity::CreateNetObject(u32 classValue, s32 ownerId, bool join)
{
    QM_ASSERT_TEXT(!m_netObject, "!netObject", "%s", "frEntity::CreateNetObject(ERROR) the entity is networked already");
    // A second call returns the existing object and writes nothing.
    if (m_netObject)
        return m_netObject;
    qmNetObject* netObject = QM_NEW_TOP qmNetObject(this, classValue, ownerId, join);
    // On failure the object is deleted here and nullptr is returned. On success the entity keeps
    // it in m_netObject.
    if (!AddComponent(netObject, true)) {
        QM_DELETE(netObject);
        return nullptr;
    }
    m_netObject = netObject;
    qmVec position;
    GetPosition(position);
    qmHalfVector3 half;
    half.Set(position);
    const s32 groove = m_grooveIndex;
    // Same order as the replica constructor reads: kNameSize name bytes, the s32 groove, then the
    // half-precision position.
    netObject->WriteToMessage(GetName(), kNameSize);
    netObject->WriteToMessage(&groove, sizeof(groove));
    netObject->WriteToMessage(&half, sizeof(half));

    // The tracker is optional. Without it, the type message is sent on every pack.
    frNetDataTracker* tracker = QM_NEW_TOP frNetDataTracker(this);
    if (AddComponent(tracker, true))
        m_netTracker = tracker;
    else
        QM_DELETE(tracker);
    return netObject;
}

bool frEntity::IsNetAuthority() const
{
    // An entity without a net object counts as its own authority.
    return !m_netObject || m_netObject->IsAuthority();
}

void frEntity::SetNetActive(bool active, bool notify)
{
    QM_ASSERT_TEXT(m_netObject, "netObject", "%s", "frEntity::SetNetActive(ERROR) the entity is not networked");
    if (m_netObject)
        m_netObject->SetReplicated(active, notify);
}

bool frEntity::NetWrite(qmNetObject* netObject, const void* data, u32 dataSize, u32 channelType)
{
    QM_ASSERT_TEXT(netObject, "netObject", "%s", "frEntity::NetWrite(ERROR) no net object");
    QM_ASSERT_TEXT(data && dataSize, "data && dataSize", "%s", "frEntity::NetWrite(ERROR) nothing to write");
    QM_ASSERT_TEXT(channelType < kqmNetChannel_Count, "channelType < kqmNetChannel_Count", "%s",
                   "frEntity::NetWrite(ERROR) bad channel");
    if (!netObject || !data || !dataSize || channelType >= kqmNetChannel_Count)
        return false;
    const u32 before = netObject->GetChannelByteCount(channelType);
    // Succeeds only if the channel grew by exactly dataSize bytes. For example, 10 bytes before
    // and 7 written must give 17.
    return netObject->WriteToChannel(data, dataSize, channelType) == before + dataSize;
}

bool frEntity::NetRead(qmNetObject* netObject, void* data, u32 dataSize, u32 channelType)
{
    QM_ASSERT_TEXT(netObject, "netObject", "%s", "frEntity::NetRead(ERROR) no net object");
    QM_ASSERT_TEXT(data && dataSize, "data && dataSize", "%s", "frEntity::NetRead(ERROR) nowhere to read to");
    QM_ASSERT_TEXT(channelType < kqmNetChannel_Count, "channelType < kqmNetChannel_Count", "%s",
                   "frEntity::NetRead(ERROR) bad channel");
    if (!netObject || !data || !dataSize || channelType >= kqmNetChannel_Count)
        return false;
    return netObject->ReadFromChannel(data, dataSize, channelType);
}

void frEntity::NetPack(qmNetObject* netObject)
{
    QM_ASSERT_TEXT(netObject, "netObject", "%s", "frEntity::NetPack(ERROR) no net object");
    if (!netObject)
        return;
    // Kinds 0 to m_netMessageKinds-1 are packed in order. Each channel that got any bytes is then
    // closed with kNetEnd, which NetUnpack stops at.
    for (u8 kind = 0; kind < m_netMessageKinds; ++kind)
        NetPackMessage(netObject, kind);
    const u8 end = kNetEnd;
    for (u32 channel = 0; channel < kqmNetChannel_Count; ++channel)
        if (netObject->GetChannelByteCount(channel) != 0)
            NetWrite(netObject, &end, 1, channel);
}

void frEntity::NetPackMessage(qmNetObject* netObject, u8 kind)
{
    switch (kind) {
    case kNetMsg_State: {
        // A pending next state is sent in place of the current one. The state is cut to one byte,
        // and a receiver refuses it unless it is below its m_netStateCount.
        const s32 state = m_stateLogic.IsNextStateValid() ? m_stateLogic.GetNextState() : m_stateLogic.GetState();
        // Layout: kind, state, re-enter flag, then the 4-byte time. After the kind byte,
        // NetUnpackMessage reads the remaining 6 bytes.
        u8 payload[7];
        payload[0] = kind;
        payload[1] = static_cast<u8>(state);
        payload[2] = m_stateLogic.GetReenter() ? 1 : 0;
        const f32 time = m_stateLogic.GetTimeInState();
        memcpy(payload + 3, &time, sizeof(time));
        NetWrite(netObject, payload, sizeof(payload), 0);
        // The re-enter flag is sent once and then cleared.
        m_stateLogic.ClearReenter();
        break;
    }
    case kNetMsg_Facing: {
        // Zero x scale is sent as 0, which the receiver treats as facing left.
        const u8 payload[2] = {kind, static_cast<u8>(IsFacingRight() ? 1 : 0)};
        NetWrite(netObject, payload, sizeof(payload), 1);
        break;
    }
    case kNetMsg_Position: {
        qmVec position, velocity;
        GetPosition(position);
        GetVelocity(velocity);
        qmHalfVector3 halves[2];
        halves[0].Set(position);
        halves[1].Set(velocity);
        u8 payload[1 + sizeof(halves)];
        payload[0] = kind;
        memcpy(payload + 1, halves, sizeof(halves));
        NetWrite(netObject, payload, sizeof(payload), 1);
        break;
    }
    case kNetMsg_Type: {
        const s32 type = GetTypeId();
        // Skipped while the tracker reports the same type as last sent. The Set after the write
        // records the new one.
        if (m_netTracker && m_netTracker->Compare(kNetMsg_Type, &type, sizeof(type), 0))
            break;
        u8 payload[1 + sizeof(type)];
        payload[0] = kind;
        memcpy(payload + 1, &type, sizeof(type));
        NetWrite(netObject, payload, sizeof(payload), 0);
        if (m_netTracker)
            m_netTracker->Set(kNetMsg_Type, &type, sizeof(type));
        break;
    }
    default:
        break;
    }
}

void frEntity::NetUnpack(qmNetObject* netObject)
{
    QM_ASSERT_TEXT(netObject, "netObject", "%s", "frEntity::NetUnpack(ERROR) no net object");
    if (!netObject)
        return;
    // The owner of an object takes nothing from the other peers.
    if (netObject->IsAuthority())
        return;
    for (u32 channel = 0; channel < kqmNetChannel_Count; ++channel) {
        u8 kind;
        // Every message consumes at least its kind byte, so this ends.
        while (netObject->ReadFromChannel(&kind, 1, channel) && kind != kNetEnd) {
            if (!NetUnpackMessage(netObject, kind, channel)) {
                printf("frEntity::NetUnpack(ERROR) message kind %u on channel %u could not be read, channel dropped\n",
                       (unsigned)kind, (unsigned)channel);
                // Only the rest of this channel is dropped. Later channels are still read.
                break;
            }
        }
    }
}

bool frEntity::NetUnpackMessage(qmNetObject* netObject, u8 kind, u32 channel)
{
    switch (kind) {
    case kNetMsg_State: {
        u8 payload[6];
        if (!NetRead(netObject, payload, sizeof(payload), channel))
            return false;
        const s32 state = payload[0];
        const u8 reenter = payload[1];
        f32 time;
        memcpy(&time, payload + 2, sizeof(time));
        // Refused messages return true because their payload was fully consumed, so the following
        // messages still parse. With m_netStateCount at its reset value of 0, every state is
        // refused.
        if (static_cast<u32>(state) >= m_netStateCount || reenter > 1 || !std::isfinite(time) || time < 0.0f) {
            printf("frEntity::NetUnpackMessage(ERROR) state message refused (state %d, re-enter %u)\n", (int)state,
                   (unsigned)reenter);
            return true;
        }
        // The same state without re-enter only syncs times; a last-update time of -1 stays -1.
        if (state == m_stateLogic.GetState() && !reenter) {
            const f32 last = m_stateLogic.GetTimeAtLastUpdate();
            m_stateLogic.SetTimes(last == -1.0f ? -1.0f : m_stateLogic.GetTimeInState(), time);
        } else {
            m_stateLogic.SetNextState(state, reenter != 0);
        }
        return true;
    }
    case kNetMsg_Facing: {
        u8 facing;
        if (!NetRead(netObject, &facing, 1, channel))
            return false;
        if (facing == 1)
            FaceRight();
        else if (facing == 0)
            FaceLeft();
        else
            printf("frEntity::NetUnpackMessage(ERROR) facing message refused (%u)\n", (unsigned)facing);
        return true;
    }
    case kNetMsg_Position: {
        qmHalfVector3 halves[2];
        if (!NetRead(netObject, halves, sizeof(halves), channel))
            return false;
        // Halves are always finite (no infinities or non-numbers).
        qmVec received;
        halves[0].Get(received);
        halves[1].Get(m_remoteVelocity);
        qmVec own;
        GetPosition(own);
        // The local position is rounded like the received one, so quantisation alone does not
        // count as a difference.
        own = ThroughHalf(own);
        const qmVec d = received - own;
        const f32 d2 = d.LengthSquared();
        // If the squared distance is at most 0.001 (about 0.03 units), nothing moves. Below 100
        // (10 units), the entity moves by d × |d|/10: at a distance of 2 it moves 0.4, at 5 it
        // moves halfway. At 10 or more it jumps to the received position.
        if (d2 <= kNetSnapDistanceSq) {
            m_smoothing = 0;
        } else if (d2 < kNetTeleportDistanceSq) {
            // Smoothing runs only for position messages that came on channel 1, which is where
            // NetPackMessage sends them.
            m_smoothing = channel == 1 ? 1 : 0;
            m_remoteTarget = own + d * (sqrtf(d2) / 10.0f);
            SetPosition(m_remoteTarget);
        } else {
            m_smoothing = channel == 1 ? 1 : 0;
            m_remoteTarget = received;
            SetPosition(m_remoteTarget);
        }
        return true;
    }
    case kNetMsg_Type: {
        s32 type;
        if (!NetRead(netObject, &type, sizeof(type), channel))
            return false;
        if (type < 0 || type >= kNetMaxTypeId)
            printf("frEntity::NetUnpackMessage(ERROR) type message refused (%d)\n", (int)type);
        else
            SetTypeId(type);
        return true;
    }
    default:
        // Unknown payload size: nothing after it can be read.
        return false;
    }
}

void frEntity::NetSmooth()
{
    // Runs only on replicas that received a smoothing position and whose net object has a non-zero
    // correction time.
    if (!m_smoothing || !m_netObject || IsNetAuthority() || m_netObject->GetCorrectionTime() == 0.0f)
        return;
    if (m_scaledFrameTime == 0.0f)
        return;
    // The last target is extrapolated by the remote velocity over the time since the last update.
    const qmVec predicted = m_remoteTarget + m_remoteVelocity * m_netObject->GetTimeSinceLastUpdate();
    qmVec position;
    GetPosition(position);
    qmVec correction = predicted - position;
    // Corrections longer than 30 units (squared 900) are dropped, and the rest are halved.
    if (correction.LengthSquared() > kNetMaxCorrectionSq)
        correction.Set(0.0f, 0.0f, 0.0f);
    correction *= 0.5f;
    // With a physics body as main component, the value is per second: velocity plus the correction
    // spread over the frame. For example, 0.2 over 0.02 s gives 10. Otherwise it is this frame's
    // displacement.
    if (IsPhysicsBodyComponent(GetMainComponent()))
        Translate(m_remoteVelocity + correction / m_scaledFrameTime);
    else
        Translate(m_remoteVelocity * m_scaledFrameTime + correction);
}

// ---------------------------------------------------------------- grooves

void frEntity::GetGrooveParallaxAndOffset(qmVec& parallax, qmVec& offset) const
{
    parallax.Set(0.0f, 0.0f, 0.0f);
    offset.Set(0.0f, 0.0f, 0.0f);
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    // Zero results here make UpdateComponents take its single plain pass.
    if (m_grooveIndex < 0 || !GetEnvironment() || !grooves || !grooves->IsReady())
        return;
    const u32 groove = static_cast<u32>(m_grooveIndex);
    if (groove >= grooves->GetGrooveCount())
        return;
    parallax = grooves->GetParallax(groove);
    offset = grooves->GetOffset(groove);
}

void frEntity::GrooveProject(qmVec& position, qmVec& scale, const qmVec& world) const
{
    position = world;
    // Identity unless the environment is an frEnvironment, which does the projection.
    scale.Set(1.0f, 1.0f, 1.0f);
    // Only gameplay environments know the camera that projects into grooves.
    if (const frEnvironment* environment = GetEnvironment() ? GetEnvironment()->AsFrEnvironment() : nullptr)
        environment->GrooveProject(position, scale, m_grooveIndex, world.x, world.y, world.z);
}
