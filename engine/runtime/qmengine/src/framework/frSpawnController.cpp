#include "framework/frSpawnController.h"

frSpawnController::frSpawnController() : m_disabled(1)
{
    s_spawnController = this;
}

frSpawnController::~frSpawnController()
{
    if (s_spawnController == this)
        s_spawnController = nullptr;
}

bool frSpawnController::IsOutsideDespawnArea(const qmVec&, f32) const
{
    // The camera test comes with the camera; until then nothing is outside.
    return false;
}
