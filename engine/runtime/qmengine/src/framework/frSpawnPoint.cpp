#include "framework/frSpawnPoint.h"

#include <cstring>

#include "framework/qmEntityDesc.h"

frSpawnPoint::frSpawnPoint(frSpawnController* controller, s32 typeId, const void* desc)
    : m_controller(controller),
      m_typeId(typeId),
      m_desc(desc),
      m_inRange(0),
      m_grooveIndex(-1),
      m_value(0),
      m_spawned(0),
      m_respawnable(1),
      m_alwaysSpawn(0),
      m_spawnRadius(0.0f)
{
    if (desc) {
        frEntityDesc part;
        memcpy(&part, desc, sizeof(part));
        m_spawnRadius = part.radius;
        m_grooveIndex = part.grooveIndex;
        m_alwaysSpawn = part.radius < 0.0f ? 1 : 0;
    }
}

bool frSpawnPoint::TryMarkSpawned()
{
    m_inRange = 1;
    if (m_spawned || !m_controller)
        return false;
    m_spawned = 1;
    return true;
}

void frSpawnPoint::Reset()
{
    m_inRange = 0;
    m_spawned = 0;
    m_respawnable = 1;
    m_value = 0;
}
