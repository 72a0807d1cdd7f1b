#include "core/GamePoolAllocators.h"

#include <new>

namespace {

// The installed pair; never destroyed, so containers that outlive static
// destruction can still give their blocks back.
alignas(GamePoolAllocators) unsigned char s_defaultPairStorage[sizeof(GamePoolAllocators)];
GamePoolAllocators* s_pDefaultPair = nullptr;

}  // namespace

GamePoolAllocators::GamePoolAllocators() : m_endMarker(kEndMarker)
{
    m_allocator16.Init(static_cast<void*>(m_blocks16), kLargeStride, kBlockCount);
    m_allocator8.Init(static_cast<void*>(m_blocks8), kSmallStride, kBlockCount);
}

GamePoolAllocators* GamePoolAllocators::Install()
{
    if (!s_pDefaultPair)
        s_pDefaultPair = new (s_defaultPairStorage) GamePoolAllocators();
    return s_pDefaultPair;
}

qmScopedAllocator* GamePoolAllocators::GetDefault16() { return s_pDefaultPair ? &s_pDefaultPair->m_allocator16 : nullptr; }

qmScopedAllocator* GamePoolAllocators::GetDefault8() { return s_pDefaultPair ? &s_pDefaultPair->m_allocator8 : nullptr; }
