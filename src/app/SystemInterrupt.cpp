#include "app/SystemInterrupt.h"

namespace {
bool s_systemInterruptActive = false;
}

bool IsSystemInterruptActive() { return __atomic_load_n(&s_systemInterruptActive, __ATOMIC_ACQUIRE); }

void SetSystemInterruptActive(bool active) { __atomic_store_n(&s_systemInterruptActive, active, __ATOMIC_RELEASE); }
