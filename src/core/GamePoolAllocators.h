// GamePoolAllocators: the game's two small-block allocators in one object,
// object pools of 700 blocks of 16 bytes and 700 blocks of 8 bytes behind
// the containers' allocator interface, followed by a 32-bit end marker
// (0xFFFFFFFF). The game's entry installs one process-wide at start, before
// the containers that use them are made:
//
//   GamePoolAllocators::Install();
//   qmObjectPile<Foo*> pile(GamePoolAllocators::GetDefault8());
//
// Each allocator hands out one block of at most its stride per call; a
// larger block or a count other than one is reported and refused, an
// exhausted pool answers null, and a block of another pool given back is
// reported and kept out of the chain. Not locked: one thread at a time.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmObjectPoolScopedAllocator.h"

class GamePoolAllocators {
public:
    static constexpr u32 kBlockCount = 700;
    static constexpr u32 kLargeStride = 16;
    static constexpr u32 kSmallStride = 8;
    static constexpr u32 kEndMarker = 0xFFFFFFFFu;

    GamePoolAllocators();
    GamePoolAllocators(const GamePoolAllocators&) = delete;
    GamePoolAllocators& operator=(const GamePoolAllocators&) = delete;

    qmObjectPoolScopedAllocator& GetAllocator16() { return m_allocator16; }
    qmObjectPoolScopedAllocator& GetAllocator8() { return m_allocator8; }
    u32 GetEndMarker() const { return m_endMarker; }

    // Builds the process-wide pair once (later calls return the same one);
    // it lives until the process ends.
    static GamePoolAllocators* Install();
    // The installed pair's allocators; null before Install.
    static qmScopedAllocator* GetDefault16();
    static qmScopedAllocator* GetDefault8();

private:
    alignas(16) u8 m_blocks16[kLargeStride * kBlockCount];
    qmObjectPoolScopedAllocator m_allocator16;
    alignas(16) u8 m_blocks8[kSmallStride * kBlockCount];
    qmObjectPoolScopedAllocator m_allocator8;
    u32 m_endMarker;
};
