// frSpawnPoint: one placed entity of a level layout. It remembers what to
// spawn and whether its entity is out or may come back. The entity it
// spawned reports its removal through OnEntityRemoved.
//
// This is the part of the spawn point the entities use; the spawn controller
// owns the points.
#pragma once

#include "base/qmTypes.h"

class frSpawnController;

class frSpawnPoint {
public:
    // The description's frEntity part gives the spawn radius (negative:
    // always spawned) and the groove index.
    frSpawnPoint(frSpawnController* controller, s32 typeId, const void* desc);
    virtual ~frSpawnPoint() {}
    frSpawnPoint(const frSpawnPoint&) = delete;
    frSpawnPoint& operator=(const frSpawnPoint&) = delete;

    // Sets the in-range latch; true when the point was not spawned yet (and
    // has a controller), which it now is.
    bool TryMarkSpawned();
    void ClearInRange() { m_inRange = 0; }
    // Its entity died or despawned: spawned = not respawnable.
    void OnEntityRemoved() { m_spawned = m_respawnable ? 0 : 1; }
    // Back to idle and respawnable.
    void Reset();

    bool IsAlwaysSpawn() const { return m_alwaysSpawn != 0; }
    bool IsSpawned() const { return m_spawned != 0; }
    bool IsInRange() const { return m_inRange != 0; }
    bool IsRespawnable() const { return m_respawnable != 0; }
    void SetRespawnable(bool respawnable) { m_respawnable = respawnable ? 1 : 0; }
    f32 GetSpawnRadius() const { return m_spawnRadius; }
    s32 GetGrooveIndex() const { return m_grooveIndex; }
    s32 GetTypeId() const { return m_typeId; }
    const void* GetDescription() const { return m_desc; }
    u32 GetValue() const { return m_value; }
    void SetValue(u32 value) { m_value = value; }

private:
    frSpawnController* m_controller;
    s32 m_typeId;
    const void* m_desc;
    u8 m_inRange;
    s32 m_grooveIndex;
    u32 m_value;
    u8 m_spawned;
    u8 m_respawnable;
    u8 m_alwaysSpawn;
    f32 m_spawnRadius;
};
