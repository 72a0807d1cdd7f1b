// frCheckpointSystem: writes the state of a level when the player reaches a
// checkpoint and reads it back when the level restarts from there. One per
// gameplay environment, bound to the environment (whose own checkpoint
// section it packs through the environment's hooks) and to the spawn
// controller.
//
// This is the part the environment drives: binding, reset, save and
// restore with the environment's own section.
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class frSpawnController;

class frCheckpointSystem {
public:
    frCheckpointSystem();
    virtual ~frCheckpointSystem();
    frCheckpointSystem(const frCheckpointSystem&) = delete;
    frCheckpointSystem& operator=(const frCheckpointSystem&) = delete;

    // Stores the owner whose checkpoint hooks pack its own section, and the
    // spawn controller (either may be null).
    virtual void Bind(frEnvironment* owner, frSpawnController* spawnController);
    virtual void Reset(bool clear);
    // Lets the owner pack its section.
    virtual void Save();
    // Lets the owner unpack its section.
    virtual void Restore();

    frEnvironment* GetOwner() const { return m_owner; }
    frSpawnController* GetSpawnController() const { return m_spawnController; }

private:
    frEnvironment* m_owner;
    frSpawnController* m_spawnController;
};
