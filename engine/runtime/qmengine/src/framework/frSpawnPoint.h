// frSpawnPoint: one placed entity of a level layout. It remembers where and
// what to spawn, whether its entity is out, whether it may come back, and a
// little state that survives a checkpoint (a 32-bit value and up to 255
// bytes of extra data). The spawn controller owns the points (taken from
// the "Spawn Points" slab) and keeps them in its list; the entity a point
// spawned reports its removal through OnEntityRemoved.
//
// Checkpoint record of a point (frCheckpointSystem's buffer):
//   u8 checkpointed, u8 has value; when checkpointed: u8 respawnable, the
//   u32 value when it has one, and when the point holds extra data:
//   u8 16 (kExtraDataTag), u8 length N, N bytes.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmVec.h"

class frCheckpointSystem;
class frSpawnController;

class frSpawnPoint {
public:
    enum { kExtraDataTag = 16, kMaxExtraData = 255 };

    // The description (any alignment, or null) gives the position, the spawn
    // radius (negative: always spawned) and the groove index. Index 0 until
    // the controller sets it.
    frSpawnPoint(frSpawnController* controller, s32 typeId, const void* desc);
    // Frees the extra data and unlinks the point from its list.
    virtual ~frSpawnPoint();
    frSpawnPoint(const frSpawnPoint&) = delete;
    frSpawnPoint& operator=(const frSpawnPoint&) = delete;

    // Sets the in-range latch; true when the point was not spawned yet (and
    // has a controller), which it now is.
    bool TryMarkSpawned();
    void ClearInRange() { m_inRange = 0; }
    // Its entity died or despawned: spawned = not respawnable.
    void OnEntityRemoved();
    // Back to idle and respawnable, value 0.
    void Reset();

    // Keeps a copy of up to 255 bytes: the buffer is reused when the length
    // fits its capacity, else replaced by one of exactly that length (heap
    // on top of the heap stack); null or 0 frees it. Longer blocks are
    // reported and change nothing.
    void SetExtraData(const void* bytes, u32 length);
    const u8* GetExtraData() const { return m_extraData; }
    u32 GetExtraDataLength() const { return m_extraLength; }
    u32 GetExtraDataCapacity() const { return m_extraCapacity; }

    // The point's record, at the system's position.
    void CheckpointPack(frCheckpointSystem* cpSystem);
    void CheckpointUnpack(frCheckpointSystem* cpSystem);

    bool IsAlwaysSpawn() const { return m_alwaysSpawn != 0; }
    bool IsSpawned() const { return m_spawned != 0; }
    bool IsInRange() const { return m_inRange != 0; }
    bool IsRespawnable() const { return m_respawnable != 0; }
    void SetRespawnable(bool respawnable) { m_respawnable = respawnable ? 1 : 0; }
    bool IsCheckpointed() const { return m_checkpointed != 0; }
    void SetCheckpointed(bool checkpointed) { m_checkpointed = checkpointed ? 1 : 0; }
    bool HasValue() const { return m_hasValue != 0; }
    void SetHasValue(bool hasValue) { m_hasValue = hasValue ? 1 : 0; }
    f32 GetSpawnRadius() const { return m_spawnRadius; }
    s32 GetGrooveIndex() const { return m_grooveIndex; }
    s32 GetTypeId() const { return m_typeId; }
    const void* GetDescription() const { return m_desc; }
    u32 GetValue() const { return m_value; }
    void SetValue(u32 value) { m_value = value; }
    const qmVec& GetPosition() const { return m_position; }
    void SetPosition(const qmVec& position) { m_position = position; }
    u16 GetIndex() const { return m_index; }
    void SetIndex(u16 index) { m_index = index; }
    frSpawnController* GetController() const { return m_controller; }

    qmListNode<frSpawnPoint>& GetNode() { return m_node; }

private:
    void FreeExtraData();

    qmListNode<frSpawnPoint> m_node;
    frSpawnController* m_controller;
    s32 m_typeId;
    const void* m_desc;
    qmVec m_position;
    u8 m_inRange;
    u8 m_checkpointed;
    u8 m_hasValue;
    s32 m_grooveIndex;
    u32 m_value;
    u8* m_extraData;
    u8 m_extraLength;
    u8 m_extraCapacity;
    u8 m_spawned;
    u8 m_respawnable;
    u8 m_alwaysSpawn;
    f32 m_spawnRadius;
    u16 m_index;
};
