/*
 * Keeps the two wait limits in atomics, so tests can change them on one thread while other threads
 * read them. Also implements the hard exit taken when a shut-down wait passes its limit.
 */
#include "base/qmWaitLimits.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "base/qmSystem.h"

namespace {
std::atomic<u32> s_startupMs{qmWaitLimits::kDefaultStartupMs};
std::atomic<u32> s_shutdownMs{qmWaitLimits::kDefaultShutdownMs};
}  // namespace

u32 qmWaitLimits::GetStartupMs() { return s_startupMs.load(std::memory_order_acquire); }

u32 qmWaitLimits::GetShutdownMs() { return s_shutdownMs.load(std::memory_order_acquire); }

void qmWaitLimits::SetStartupMs(u32 milliseconds)
{
    s_startupMs.store(milliseconds ? milliseconds : kDefaultStartupMs, std::memory_order_release);
}

void qmWaitLimits::SetShutdownMs(u32 milliseconds)
{
    s_shutdownMs.store(milliseconds ? milliseconds : kDefaultShutdownMs, std::memory_order_release);
}

void qmWaitLimits::AbandonShutdown(const char* who, const char* what)
{
    qmSystem::DebugPrint("%s(ERROR) Shut-down waited %u ms for %s and cannot finish; ending the process.\n",
                         who ? who : "qmWaitLimits", GetShutdownMs(), what ? what : "another thread");
    // _exit does not flush stdio buffers, so pending output is flushed here first.
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}
