/*
 * Save streams a marker, the game-state index, the extra block, the owner's section and one record
 * per spawn point into a scratch copy through Pack, then copies that over the process-wide buffer
 * only if no Pack ran out of room. Restore walks the same order straight from the buffer with
 * UnPack, and the owner's and each spawn point's unpack hooks read their own records through this
 * system. Both directions share one position, m_currPos, and m_target decides whether Pack writes
 * to the scratch copy or to the buffer. The extra block is borrowed after SetExtraBlock and
 * heap-owned after Restore.
 */
#include "framework/frCheckpointSystem.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmGameFlow.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

// Static storage, so every instance reads and writes the same 2048 bytes, and they outlive any one
// system.
u8 frCheckpointSystem::s_buffer[kDataSize];

namespace {

// A save is built here and copied over the buffer when whole.
u8 s_saveScratch[frCheckpointSystem::kDataSize];

}  // namespace

// m_target starts at the buffer, so a Pack outside Save writes the buffer directly.
frCheckpointSystem::frCheckpointSystem()
    : m_currPos(0),
      m_owner(nullptr),
      m_spawnController(nullptr),
      m_gameStateIndex(qmGameFlow::GetInstance().GetCurrentGameState()),
      m_extra(nullptr),
      m_extraLength(0),
      m_extraOwned(0),
      m_target(s_buffer),
      m_overflow(0)
{
}

frCheckpointSystem::~frCheckpointSystem() { DropExtraBlock(); }

void frCheckpointSystem::Bind(frEnvironment* owner, frSpawnController* spawnController)
{
    m_owner = owner;
    m_spawnController = spawnController;
    m_gameStateIndex = qmGameFlow::GetInstance().GetCurrentGameState();
}

// m_extraOwned tells a block allocated by Restore, which is freed here, from one borrowed by
// SetExtraBlock, which is only forgotten.
void frCheckpointSystem::DropExtraBlock()
{
    if (m_extraOwned && m_extra)
        QM_FREE(m_extra);
    m_extra = nullptr;
    m_extraLength = 0;
    m_extraOwned = 0;
}

void frCheckpointSystem::Reset(bool clear)
{
    m_currPos = 0;
    if (clear)
        memset(s_buffer, 0, sizeof(s_buffer));
    DropExtraBlock();
}

void frCheckpointSystem::SetExtraBlock(const void* bytes, u32 length)
{
    // The old block goes first. A null, empty or over-long input then leaves no extra block, so
    // the next save writes length 0.
    DropExtraBlock();
    QM_ASSERT_TEXT(length <= 255, "length <= 255",
                   "frCheckpointSystem::SetExtraBlock(ERROR) %u bytes, at most 255 are saved\n", length);
    if (!bytes || length == 0 || length > 255)
        return;
    // The caller's bytes are referenced and not copied, so they must stay valid until Save packs
    // them.
    m_extra = static_cast<u8*>(const_cast<void*>(bytes));
    m_extraLength = static_cast<u8>(length);
}

bool frCheckpointSystem::Pack(const void* bytes, u32 size)
{
    // A save that has run out of room is dropped whole: one report is enough.
    if (m_overflow)
        return false;
    // The sum is taken in 64 bits so a huge size cannot wrap past the check. For example, position
    // 2040 with size 8 ends exactly at 2048 and fits; size 9 does not.
    const bool fits = static_cast<u64>(m_currPos) + size <= kDataSize;
    QM_ASSERT_TEXT(fits, "( m_currPos + size ) <= kDataSize",
                   "frCheckpointSystem::Pack too much data trying to be packed!");
    if (!fits) {
        // With the flag set, every later Pack in this save returns false at once, and Save then
        // discards the scratch copy.
        m_overflow = 1;
        return false;
    }
    if (size)
        memcpy(m_target + m_currPos, bytes, size);
    m_currPos += size;
    return true;
}

void frCheckpointSystem::PackU32(u32 value)
{
    // Lowest byte first, so 0x01020304 is stored as 04 03 02 01, the order qmReadU32 reads back in
    // UnPackU32.
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
    Pack(bytes, sizeof(bytes));
}

// Reads always come from s_buffer, whatever m_target is. Peek leaves the position alone, so a
// caller can test a type byte before consuming it.
bool frCheckpointSystem::UnPack(void* destination, u32 size, bool peek)
{
    const bool fits = static_cast<u64>(m_currPos) + size <= kDataSize;
    QM_ASSERT_TEXT(fits, "( m_currPos + size ) <= kDataSize",
                   "frCheckpointSystem::UnPack too much data trying to be unpacked!");
    if (!fits)
        return false;
    if (size)
        memcpy(destination, s_buffer + m_currPos, size);
    if (!peek)
        m_currPos += size;
    return true;
}

u32 frCheckpointSystem::UnPackU32()
{
    // Zeroed first, so a read that would pass the end yields 0.
    u8 bytes[4] = {};
    UnPack(bytes, sizeof(bytes), false);
    return qmReadU32(bytes);
}

void frCheckpointSystem::Save()
{
    // Pack calls made by the owner's and the spawn points' hooks during the save land in the
    // scratch copy.
    m_target = s_saveScratch;
    m_overflow = 0;
    m_currPos = 0;
    const u8 marker = kMarker;
    Pack(&marker, 1);
    PackU32(static_cast<u32>(m_gameStateIndex));
    Pack(&m_extraLength, 1);
    if (m_extra && m_extraLength != 0)
        Pack(m_extra, m_extraLength);
    if (m_owner) {
        const u8 type = kOwnerPack;
        Pack(&type, 1);
        m_owner->CheckpointPack(this);
    }
    if (m_spawnController) {
        const u8 type = kSpawnControllerPack;
        Pack(&type, 1);
        // The spawn-point loop stops early once the save has overflowed, since nothing more would
        // be kept.
        for (qmListNode<frSpawnPoint>* node = m_spawnController->GetSpawnPoints().GetHead(); node && !m_overflow;
             node = node->GetNext()) {
            const u8 pointType = kSpawnPointPack;
            Pack(&pointType, 1);
            node->GetData()->CheckpointPack(this);
        }
    }
    const u8 end = kEndPack;
    Pack(&end, 1);
    // The target is reset before the overflow test, so later Pack calls write the buffer again
    // whichever way the save ends.
    m_target = s_buffer;
    if (m_overflow) {
        qmSystem::DebugPrint("frCheckpointSystem::Save(ERROR) The checkpoint does not fit in %u bytes and is not "
                             "saved; the previous checkpoint is kept\n",
                             static_cast<u32>(kDataSize));
        m_overflow = 0;
        return;
    }
    // Only the bytes just written are copied. Anything after them keeps the older checkpoint's
    // tail, which a restore does not read past kEndPack.
    memcpy(s_buffer, s_saveScratch, m_currPos);
    qmSystem::DebugPrint("frCheckpointSystem::ActivateCheckpoint - Total Size Written = %u\n", m_currPos);
}

void frCheckpointSystem::Restore()
{
    m_currPos = 0;
    u8 marker = 0;
    UnPack(&marker, 1, false);
    // A buffer without the marker means there is no checkpoint and nothing changes. A buffer
    // zeroed by Reset(true) fails this test, since 0 is not 255.
    if (marker != kMarker)
        return;
    const s32 index = static_cast<s32>(UnPackU32());
    // A checkpoint saved by another game state is wiped, so later restores find no marker.
    if (index != m_gameStateIndex) {
        Reset(true);
        return;
    }
    DropExtraBlock();
    u8 length = 0;
    UnPack(&length, 1, false);
    if (length != 0) {
        // The restored extra block lives on the current heap and is owned. If the allocation or
        // the read fails, no extra block is left.
        m_extra = static_cast<u8*>(QM_ALLOC(qmGetCurrentHeap(), length));
        if (m_extra && UnPack(m_extra, length, false)) {
            m_extraLength = length;
            m_extraOwned = 1;
        } else if (m_extra) {
            QM_FREE(m_extra);
            m_extra = nullptr;
        }
    }
    // A section is read when its type byte is there; one saved by a binding
    // this system does not have cannot be skipped (its length is the
    // owner's own), so the restore stops at it.
    u8 type = 0;
    // The type byte is only peeked, so when it is not the owner's it stays in place for the
    // spawn-controller test below.
    UnPack(&type, 1, true);
    if (type == kOwnerPack) {
        UnPack(&type, 1, false);
        QM_ASSERT_TEXT(m_owner != nullptr, "m_owner",
                       "frCheckpointSystem::EnterCheckpoint - The checkpoint holds an owner's section, none is bound");
        if (!m_owner)
            return;
        m_owner->CheckpointUnpack(this);
    }
    type = 0;
    UnPack(&type, 1, true);
    if (type == kSpawnControllerPack) {
        UnPack(&type, 1, false);
        QM_ASSERT_TEXT(m_spawnController != nullptr, "m_spawnController",
                       "frCheckpointSystem::EnterCheckpoint - The checkpoint holds spawn points, no spawn controller "
                       "is bound");
        if (!m_spawnController)
            return;
        // One record is read per spawn point in the current list order, so the list must match the
        // one saved.
        for (qmListNode<frSpawnPoint>* node = m_spawnController->GetSpawnPoints().GetHead(); node;
             node = node->GetNext()) {
            u8 packType = 0;
            UnPack(&packType, 1, false);
            QM_ASSERT_TEXT(packType == kSpawnPointPack, "packType == kSpawnPointPack",
                           "frCheckpointSystem::EnterCheckpoint - Packed type isn't a SpawnPoint");
            if (packType != kSpawnPointPack)
                return;
            node->GetData()->CheckpointUnpack(this);
        }
    }
    u8 packType = 0;
    // The end byte is only checked by the assert; the restore has already happened either way.
    UnPack(&packType, 1, false);
    QM_ASSERT_TEXT(packType == kEndPack, "packType == kEndPack",
                   "frCheckpointSystem::EnterCheckpoint - Incorrect end of pack");
}
