// High-resolution counter and timer period.
#pragma once

#include "win32/Types.h"

// Monotonic counter in nanoseconds; the frequency is 1e9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds since an arbitrary start (monotonic).
DWORD GetTickCount();
// The multimedia timer period has no meaning here; both succeed.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
