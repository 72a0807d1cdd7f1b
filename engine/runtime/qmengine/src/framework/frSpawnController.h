// frSpawnController: creates the placed entities of a level when their spawn
// points come near the camera's view and tells entities when they are far
// outside it. One per gameplay environment, published process-wide while it
// lives.
//
// This is the part the entities use: the despawn area test.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class frSpawnController {
public:
    frSpawnController();
    virtual ~frSpawnController();
    frSpawnController(const frSpawnController&) = delete;
    frSpawnController& operator=(const frSpawnController&) = delete;

    // The controller of the running gameplay environment, or null.
    static frSpawnController* Get() { return s_spawnController; }

    // A sphere at position (already projected into its groove) lies outside
    // the area in which spawned entities are kept. False while disabled.
    virtual bool IsOutsideDespawnArea(const qmVec& position, f32 radius) const;

    void Enable() { m_disabled = 0; }
    void Disable() { m_disabled = 1; }
    bool IsDisabled() const { return m_disabled != 0; }

private:
    static inline frSpawnController* s_spawnController = nullptr;

    u8 m_disabled;
};
