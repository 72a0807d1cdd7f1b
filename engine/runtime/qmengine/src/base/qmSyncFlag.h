// qmSyncFlag: a byte one thread sets and others poll (quit and done flags).
// Accesses are single relaxed byte loads and stores: a late observation is
// harmless where it is used.
#pragma once

#include "base/qmTypes.h"

class qmSyncFlag {
public:
    explicit qmSyncFlag(u8 value = 0) : m_value(value) {}
    void Set(u8 value) { __atomic_store_n(&m_value, value, __ATOMIC_RELAXED); }
    u8 Get() const { return __atomic_load_n(&m_value, __ATOMIC_RELAXED); }

private:
    u8 m_value;
};
