// qmWaitLimits: the time limits of the waits on the start-up and shut-down
// paths, and what happens when one passes.
//
// Start-up waits (a package, the render thread, the button configuration)
// give up after the start-up limit and fail start-up with a report naming
// what they waited for. Shut-down waits cannot simply give up: another thread
// may still use what the waiter would tear down (a message on its stack, a
// worker it would delete). When one passes the shut-down limit, the process
// reports what it waited for and ends at once with a failure status.
#pragma once

#include "base/qmTypes.h"

namespace qmWaitLimits {

constexpr u32 kDefaultStartupMs = 30000;
constexpr u32 kDefaultShutdownMs = 4000;

u32 GetStartupMs();
u32 GetShutdownMs();
// Tests shorten the limits; 0 restores the default.
void SetStartupMs(u32 milliseconds);
void SetShutdownMs(u32 milliseconds);

// Prints "<who>(ERROR) Shut-down waited <limit> ms for <what> and cannot
// finish; ending the process.", flushes the output and ends the process with
// status 1 without running exit handlers.
[[noreturn]] void AbandonShutdown(const char* who, const char* what);

}  // namespace qmWaitLimits
