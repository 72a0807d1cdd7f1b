// frCheckpointSystem: writes the state of a level into one process-wide
// 2048-byte buffer when the player reaches a checkpoint, and reads it back
// when the level restarts from there. The buffer outlives the world, so a
// checkpoint survives the state switch that restarts its level; a restore
// by another game state clears it.
//
// Buffer layout (little-endian):
//   0   u8     255 (kMarker): a checkpoint is saved; anything else: none
//   1   u32    game-state index of the level that saved it
//   5   u8     extra block length L, then L bytes
//   ..  u8     1 (kOwnerPack), then the owner's own data (when bound)
//   ..  u8     2 (kSpawnControllerPack), then per spawn point in list
//              order: u8 3 (kSpawnPointPack) and its record
//              (frSpawnPoint.h) (when a spawn controller is bound)
//   ..  u8     254 (kEndPack)
// A restore reads each section whose type byte is there, so the binding at
// the restore must hold what was bound at the save (the same environment and
// spawn points: the same game state). A save is built apart and copied over
// the buffer only when it fits whole:
// a checkpoint that runs past 2048 bytes is reported and the previous one
// stays as it was. Reads never pass the buffer's end.
//
// One per gameplay environment (made by the environment on first use);
// game thread only.
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class frSpawnController;

class frCheckpointSystem {
public:
    enum {
        kDataSize = 2048,
        kMarker = 255,
        kOwnerPack = 1,
        kSpawnControllerPack = 2,
        kSpawnPointPack = 3,
        kEndPack = 254,
    };

    // Unbound; the game-state index is the game flow's current state.
    frCheckpointSystem();
    // Frees the extra block when it owns it.
    virtual ~frCheckpointSystem();
    frCheckpointSystem(const frCheckpointSystem&) = delete;
    frCheckpointSystem& operator=(const frCheckpointSystem&) = delete;

    // Stores the owner whose checkpoint hooks pack its own section, the
    // spawn controller (either may be null) and the current game state.
    virtual void Bind(frEnvironment* owner, frSpawnController* spawnController);
    // Position 0; clear: all 2048 bytes zeroed. The extra block is dropped
    // (freed when owned).
    virtual void Reset(bool clear);
    // Writes the checkpoint (layout above) and prints its size.
    virtual void Save();
    // Reads the checkpoint back into the owner and the spawn points; see the
    // class comment for a buffer of another game state.
    virtual void Restore();

    // Copies size bytes at the position and advances. A block that would
    // pass the end is reported, not written, and spoils the save under way.
    bool Pack(const void* bytes, u32 size);
    void PackU32(u32 value);
    // Copies size bytes from the position and advances unless peek. A block
    // that would pass the end is reported and not read (false).
    bool UnPack(void* destination, u32 size, bool peek);
    u32 UnPackU32();

    // The block of the owner's bytes saved in front of every section (not
    // owned; at most 255 bytes).
    void SetExtraBlock(const void* bytes, u32 length);
    const u8* GetExtraBlock() const { return m_extra; }
    u32 GetExtraBlockLength() const { return m_extraLength; }

    frEnvironment* GetOwner() const { return m_owner; }
    frSpawnController* GetSpawnController() const { return m_spawnController; }
    s32 GetGameStateIndex() const { return m_gameStateIndex; }
    // The game state the checkpoints belong to (Bind takes the current one).
    void SetGameStateIndex(s32 index) { m_gameStateIndex = index; }
    u32 GetPosition() const { return m_currPos; }

    // The process-wide buffer.
    static const u8* GetBuffer() { return s_buffer; }

private:
    void DropExtraBlock();

    u32 m_currPos;
    frEnvironment* m_owner;
    frSpawnController* m_spawnController;
    s32 m_gameStateIndex;
    u8* m_extra;
    u8 m_extraLength;
    u8 m_extraOwned;
    // Where Pack writes: the buffer, or the save under way.
    u8* m_target;
    u8 m_overflow;

    static u8 s_buffer[kDataSize];
};
