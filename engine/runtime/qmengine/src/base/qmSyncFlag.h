// qmSyncFlag: a byte one thread sets and others poll (quit and done flags).
// Accesses are single relaxed byte loads and stores: a late observation is
// harmless where it is used.
#pragma once

#include <atomic>

#include "base/qmTypes.h"

class qmSyncFlag {
public:
    explicit qmSyncFlag(u8 value = 0) : m_value(value) {}
    void Set(u8 value) { m_value.store(value, std::memory_order_relaxed); }
    u8 Get() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<u8> m_value;
};
