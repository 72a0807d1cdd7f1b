/*
 * Copies position, spawn radius and groove index out of the layout description, and tracks the
 * spawned flag as the controller spawns the point's entity and that entity goes. CheckpointPack
 * and CheckpointUnpack handle the fields in the same order and with the same conditions, so a
 * change to one must be made in the other. Extra data lives in a heap buffer that is reused while
 * the new length fits.
 */
#include "framework/frSpawnPoint.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "framework/frCheckpointSystem.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

frSpawnPoint::frSpawnPoint(frSpawnController* controller, s32 typeId, const void* desc)
    : m_node(this),
      m_controller(controller),
      m_typeId(typeId),
      m_desc(desc),
      m_inRange(0),
      m_checkpointed(1),
      m_hasValue(1),
      m_grooveIndex(-1),
      m_value(0),
      m_extraData(nullptr),
      m_extraLength(0),
      m_extraCapacity(0),
      m_spawned(0),
      m_respawnable(1),
      m_alwaysSpawn(0),
      m_spawnRadius(0.0f),
      m_index(0)
{
    // A null description leaves radius 0 and groove -1. The frEntity part is read into a local
    // struct, so the description's alignment does not matter.
    if (desc) {
        frEntityDesc part;
        ReadDescPart(part, desc);
        m_position.Set(part.entity.position[0], part.entity.position[1], part.entity.position[2]);
        m_spawnRadius = part.radius;
        m_grooveIndex = part.grooveIndex;
        // Only a negative radius marks an always-spawn point: radius -1 gives 1, radius 0 gives 0.
        m_alwaysSpawn = part.radius < 0.0f ? 1 : 0;
    }
}

frSpawnPoint::~frSpawnPoint()
{
    FreeExtraData();
    if (qmList<frSpawnPoint>* list = m_node.GetList())
        list->Remove(&m_node);
}

bool frSpawnPoint::TryMarkSpawned()
{
    // The latch is set even when the call is refused and stays set until the controller clears it.
    // Only the first call after a reset or a respawnable removal returns true.
    m_inRange = 1;
    if (m_spawned || !m_controller)
        return false;
    m_spawned = 1;
    return true;
}

void frSpawnPoint::OnEntityRemoved()
{
    // A point that is not respawnable stays marked spawned, so TryMarkSpawned keeps refusing it
    // until Reset.
    m_spawned = m_respawnable ? 0 : 1;
    if (m_controller)
        m_controller->OnPointEntityRemoved(this);
}

void frSpawnPoint::Reset()
{
    m_inRange = 0;
    m_spawned = 0;
    m_respawnable = 1;
    m_value = 0;
}

void frSpawnPoint::FreeExtraData()
{
    if (m_extraData)
        QM_FREE(m_extraData);
    m_extraData = nullptr;
    m_extraLength = 0;
    m_extraCapacity = 0;
}

void frSpawnPoint::SetExtraData(const void* bytes, u32 length)
{
    if (!bytes || length == 0) {
        FreeExtraData();
        return;
    }
    QM_ASSERT_TEXT(length <= kMaxExtraData, "length <= 255",
                   "frSpawnPoint::SetExtraData(ERROR) %u bytes of extra data, at most 255 are kept\n", length);
    if (length > kMaxExtraData)
        return;
    // The buffer only grows. Capacity 40 holding 10 bytes keeps capacity 40. The u8 casts are
    // exact because length is at most 255 here.
    if (length > m_extraCapacity) {
        FreeExtraData();
        m_extraData = static_cast<u8*>(QM_ALLOC(qmGetCurrentHeap(), length));
        // If the allocation fails, the point is left with no extra data, because FreeExtraData has
        // already run.
        if (!m_extraData)
            return;
        m_extraCapacity = static_cast<u8>(length);
    }
    memmove(m_extraData, bytes, length);
    m_extraLength = static_cast<u8>(length);
}

void frSpawnPoint::CheckpointPack(frCheckpointSystem* cpSystem)
{
    QM_ASSERT_TEXT(cpSystem != nullptr, "cpSystem != NULL", "frSpawnPoint::CheckpointPack - Invalid CheckpointSystem");
    if (!cpSystem)
        return;
    // Both flags are always written so that Unpack can read them first. With checkpointed 0, the
    // whole record is these two bytes.
    cpSystem->Pack(&m_checkpointed, 1);
    cpSystem->Pack(&m_hasValue, 1);
    if (!m_checkpointed)
        return;
    cpSystem->Pack(&m_respawnable, 1);
    if (m_hasValue)
        cpSystem->PackU32(m_value);
    if (m_extraData && m_extraLength != 0) {
        const u8 tag = kExtraDataTag;
        cpSystem->Pack(&tag, 1);
        cpSystem->Pack(&m_extraLength, 1);
        cpSystem->Pack(m_extraData, m_extraLength);
    }
}

void frSpawnPoint::CheckpointUnpack(frCheckpointSystem* cpSystem)
{
    QM_ASSERT_TEXT(cpSystem != nullptr, "cpSystem != NULL",
                   "frSpawnPoint::CheckpointUnpack - Invalid CheckpointSystem");
    if (!cpSystem)
        return;
    cpSystem->UnPack(&m_checkpointed, 1, false);
    cpSystem->UnPack(&m_hasValue, 1, false);
    if (!m_checkpointed)
        return;
    cpSystem->UnPack(&m_respawnable, 1, false);
    if (m_hasValue)
        m_value = cpSystem->UnPackU32();
    u8 tag = 0;
    // The tag is read with true, and read again with false only when it matches. A record without
    // extra data therefore leaves the following byte for the next reader.
    cpSystem->UnPack(&tag, 1, true);
    if (tag != kExtraDataTag)
        return;
    cpSystem->UnPack(&tag, 1, false);
    u8 length = 0;
    cpSystem->UnPack(&length, 1, false);
    // length is a u8, so it always fits the 255-byte scratch. SetExtraData runs only when UnPack
    // returns true, and a length of 0 frees the buffer.
    u8 scratch[kMaxExtraData];
    if (cpSystem->UnPack(scratch, length, false))
        SetExtraData(scratch, length);
}
