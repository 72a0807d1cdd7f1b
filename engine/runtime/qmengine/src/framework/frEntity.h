// frEntity: the gameplay entity. A qmEntity with
// - its own clock: a time scale applied to the frame time of the entity and
//   its whole subtree (scales multiply down the tree; 0 freezes it);
// - a state machine (frStateLogic) whose callbacks it receives as its own
//   frStateListener;
// - the spawn point that created it and off-screen despawning;
// - a groove (depth lane) index: its components are drawn projected into
//   the groove's parallax;
// - handles that watch it and are told when it is destroyed;
// - the collision masks it touched in six directions (frContactList) and a
//   handle on the rideable body it stands on;
// - optional network replication (net object, state/facing/position/type
//   messages, remote position smoothing).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frContactList.h"
#include "framework/frEntityHandle.h"
#include "framework/frStateLogic.h"
#include "framework/qmEntity.h"
#include "math/qmVec.h"

class frSpawnPoint;
class frNetDataTracker;

// Animation link record kept for derived classes.
struct frAnimLink {
    void* m_target;
    u8 m_buffer[64];
    u32 m_words[2];
    s32 m_index;
};

class frEntity : public qmEntity, public frStateListener {
public:
    // Network message kinds, each one kind byte followed by its payload; a
    // channel's messages end with kNetEnd.
    enum NetMessageKind {
        kNetMsg_State = 0,     // channel 0: u8 state, u8 re-enter, f32 time in state
        kNetMsg_Facing = 1,    // channel 1: u8 1 = facing right
        kNetMsg_Position = 2,  // channel 1: half position, half velocity
        kNetMsg_Type = 3,      // channel 0: s32 type id
        kNetMsg_Count = 4,
    };
    enum { kNetEnd = 255 };
    // Bytes of the construction message: name, groove index, half position.
    enum { kNetConstructionSize = kNameSize + 4 + 6 };
    // Type ids a peer may announce (the entity factory table's range).
    enum { kNetMaxTypeId = 256 };

    // Collide-as bit of bodies that entities ride on.
    static const u64 kRideableMask = 1ull << 34;
    // Scaled seconds a riding target is kept after its last contact.
    static constexpr f32 kRidingTimeout = 0.15f;

    // Classes without a description.
    frEntity();
    // The factory constructors: the description's qmEntity and frEntity
    // parts when desc is set, else radius 1 and no groove.
    frEntity(const void* desc, qmEntity* parent, qmEnvironment* environment);
    frEntity(const void* desc, qmEntity* parent, void* creator, qmEnvironment* environment);
    // A remote replica: adopts the replica under construction and reads the
    // construction message (name, groove index, position), each checked.
    frEntity(qmNetReplicaTag, qmEntity* parent, qmEnvironment* environment);
    // Tells every watching handle, oldest link first; each has left the list
    // and lost its target before it is told.
    ~frEntity() override;

    frEntity* AsFrEntity() override { return this; }

    // ------------------------------------------------------------ qmEntity
    // Exits the current state, then the base.
    void Shutdown() override;
    // Clock, despawn check, contact swap, riding timeout, state logic,
    // components and children under the scaled time, then smoothing.
    void Update(f32 seconds) override;
    // Components see seconds x the time scale, projected into the groove.
    void UpdateComponents(f32 seconds) override;
    // On the authority of a networked entity the construction message's
    // name follows.
    void WriteName(const char* name) override;
    void NetUnpack(qmNetObject* netObject) override;
    void NetPack(qmNetObject* netObject) override;
    // Switches off the entity's queriers.
    void OnKill() override;

    // ------------------------------------------------------------ frEntity
    // An always-spawn point (negative spawn radius) keeps the entity on
    // screen.
    virtual void SetSpawnPoint(frSpawnPoint* spawnPoint);
    // Kill; the spawn point may respawn after a death only when allowed.
    virtual void Die();
    // Kill; the spawn point respawns after a despawn unless forbidden.
    virtual void Despawn();
    // Feedback after a despawn (false here: none).
    virtual bool OnDespawned() { return false; }
    // Asked before an animation's footstep sound (by its name) plays; true:
    // handled, nothing plays (false here).
    virtual bool HandleFootstep(const char*) { return false; }
    virtual void GetVelocity(qmVec& out) const { out.Set(0.0f, 0.0f, 0.0f); }
    virtual void SetVelocity(const qmVec&) {}
    virtual void GetAcceleration(qmVec& out) const { out.Set(0.0f, 0.0f, 0.0f); }
    virtual void SetAcceleration(const qmVec&) {}
    // Off screen for the spawn controller (see the class comment).
    virtual bool ShouldDespawn();
    // The riding check, run for every contact added to the contact list.
    virtual void OnContact(const qmPhysicsContact& contact);
    // Reads one message of that kind; false when the kind is unknown or its
    // payload is missing or refused (the channel is then not read further).
    virtual bool NetUnpackMessage(qmNetObject* netObject, u8 kind, u32 channel);
    virtual void NetPackMessage(qmNetObject* netObject, u8 kind);
    // Remote position smoothing on peers without authority.
    virtual void NetSmooth();

    // ------------------------------------------------------------ states
    void SetNextState(s32 state) { m_stateLogic.SetNextState(state); }
    void SetNextState(s32 state, bool reenter) { m_stateLogic.SetNextState(state, reenter); }
    s32 GetState() const { return m_stateLogic.GetState(); }
    frStateLogic& GetStateLogic() { return m_stateLogic; }
    const frStateLogic& GetStateLogic() const { return m_stateLogic; }
    // States a peer may set through a state message: 0 .. count - 1 (none
    // until the class declares them).
    void SetNetStateCount(u32 count) { m_netStateCount = count; }

    // ------------------------------------------------------------ clock
    f32 GetTimeScale() const { return m_timeScale; }
    void SetTimeScale(f32 scale) { m_timeScale = scale; }
    f32 GetScaledFrameTime() const { return m_scaledFrameTime; }
    f32 GetScaledTime() const { return m_scaledTime; }
    f32 GetRawTime() const { return m_rawTime; }

    // ------------------------------------------------------------ facing (sign of scale.x)
    void FaceRight();
    void FaceLeft();
    void Flip();
    bool IsFacingRight() const;
    bool IsFacingLeft() const;
    // The value negated while facing left.
    f32 ApplyFacing(f32 value) const;
    // x lies on the side the entity faces.
    bool IsFacingX(f32 x) const;
    bool IsFacingEntity(const qmEntity* other) const;
    // Flips unless already facing x; returns whether it was facing.
    bool TurnToFaceX(f32 x);

    // ------------------------------------------------------------ spawning
    void SetDespawnWhenOffscreen(bool despawn) { m_despawnWhenOffscreen = despawn ? 1 : 0; }
    bool GetDespawnWhenOffscreen() const { return m_despawnWhenOffscreen != 0; }
    void SetRespawnAfterDespawn(bool respawn) { m_respawnAfterDespawn = respawn ? 1 : 0; }
    void SetRespawnAfterDeath(bool respawn) { m_respawnAfterDeath = respawn ? 1 : 0; }
    frSpawnPoint* GetSpawnPoint() const { return m_spawnPoint; }
    void* GetCreator() const { return m_creator; }
    f32 GetRadius() const { return m_radius; }
    void SetRadius(f32 radius) { m_radius = radius; }
    s32 GetGrooveIndex() const { return m_grooveIndex; }
    void SetGrooveIndex(s32 groove) { m_grooveIndex = groove; }
    bool GetCombatUpdateSwitch() const { return m_combatUpdate != 0; }
    void SetCombatUpdateSwitch(bool on) { m_combatUpdate = on ? 1 : 0; }
    frAnimLink& GetAnimLink() { return m_animLink; }

    // ------------------------------------------------------------ handles, contacts, riding
    frEntityHandle* GetWatchingHandles() const { return m_handles; }
    frContactList& GetContacts() { return m_contacts; }
    const frContactList& GetContacts() const { return m_contacts; }
    frEntity* GetRidingTarget() const { return m_ridingHandle.GetTarget(); }
    frEntityListHandle& GetRidingHandle() { return m_ridingHandle; }

    // ------------------------------------------------------------ network
    // Creates the net object (owned component) with its construction
    // message and the data tracker.
    qmNetObject* CreateNetObject(u32 classValue, s32 ownerId, bool join);
    qmNetObject* GetNetObject() const { return m_netObject; }
    frNetDataTracker* GetNetDataTracker() const { return m_netTracker; }
    // True without a net object.
    bool IsNetAuthority() const;
    void SetNetActive(bool active, bool notify);
    void SetNetMessageKinds(u8 kinds) { m_netMessageKinds = kinds; }
    bool IsSmoothing() const { return m_smoothing != 0; }
    const qmVec& GetRemoteTarget() const { return m_remoteTarget; }
    const qmVec& GetRemoteVelocity() const { return m_remoteVelocity; }

    // Channel helpers (reported without a net object, a buffer, or with a
    // channel above 1).
    bool NetWrite(qmNetObject* netObject, const void* data, u32 dataSize, u32 channelType);
    bool NetRead(qmNetObject* netObject, void* data, u32 dataSize, u32 channelType);

    // Copies the description's frEntity part (radius, groove index).
    void PopulateDescMembers(const void* desc);

protected:
    // Despawn check, contact swap and riding timeout of one frame.
    void UpdateSpawnAndContacts();

private:
    friend class frEntityHandle;

    void ResetRuntime();
    // The groove's parallax and offset for this entity (zero when none).
    void GetGrooveParallaxAndOffset(qmVec& parallax, qmVec& offset) const;
    // world projected into the entity's groove: position and scale factor
    // (world and 1 without a groove).
    void GrooveProject(qmVec& position, qmVec& scale, const qmVec& world) const;
    static void ContactCallback(void* userData, const qmPhysicsContact& contact);
    void TellWatchingHandles();

    frEntityHandle* m_handles;
    f32 m_scaledFrameTime;
    f32 m_scaledTime;
    f32 m_timeScale;
    f32 m_rawTime;
    frStateLogic m_stateLogic;
    void* m_creator;
    frSpawnPoint* m_spawnPoint;
    u8 m_respawnAfterDespawn;
    u8 m_respawnAfterDeath;
    u8 m_despawnWhenOffscreen;
    u8 m_combatUpdate;
    frAnimLink m_animLink;
    qmNetObject* m_netObject;
    frNetDataTracker* m_netTracker;
    u8 m_netMessageKinds;
    u8 m_smoothing;
    qmVec m_remoteTarget;
    qmVec m_remoteVelocity;
    f32 m_radius;
    s32 m_grooveIndex;
    frContactList m_contacts;
    frEntityListHandle m_ridingHandle;
    f32 m_ridingStamp;
    u32 m_netStateCount;
    // Set while the destructor tells the watching handles.
    u8 m_dying;
};
