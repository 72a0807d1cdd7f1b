#include "framework/frCheckpointSystem.h"

#include "framework/frEnvironment.h"

frCheckpointSystem::frCheckpointSystem() : m_owner(nullptr), m_spawnController(nullptr) {}

frCheckpointSystem::~frCheckpointSystem() {}

void frCheckpointSystem::Bind(frEnvironment* owner, frSpawnController* spawnController)
{
    m_owner = owner;
    m_spawnController = spawnController;
}

void frCheckpointSystem::Reset(bool) {}

void frCheckpointSystem::Save()
{
    if (m_owner)
        m_owner->CheckpointPack(this);
}

void frCheckpointSystem::Restore()
{
    if (m_owner)
        m_owner->CheckpointUnpack(this);
}
