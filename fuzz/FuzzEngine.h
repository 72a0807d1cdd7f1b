// Engine set-up shared by the fuzz targets: the heaps are carved once, and the
// engine's reports (assertions, debug output) are swallowed, since nearly
// every input is refused with one. Call bvfuzz::InitEngine() at the top of
// LLVMFuzzerTestOneInput; BV_FUZZ_CHECK states what an accepted input must
// give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "win32/Debug.h"

namespace bvfuzz {

inline void IgnoreReport(const char*, const char*, u32, const char*, void*) {}

inline void InitEngine()
{
    static const bool done = [] {
        qmMemory::Init();
        qmAssertSetHook(&IgnoreReport, nullptr);
        win32::SetDebugOutputQuiet(true);
        return true;
    }();
    (void)done;
}

// An exactly sized heap copy of the input (never null, even when empty), so
// that AddressSanitizer catches a read or write one byte past the end.
inline std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    return copy;
}

// The opening of every target: the engine set up, and the input as an exact
// copy; null for an input larger than the engine's 32-bit file sizes.
inline std::unique_ptr<uint8_t[]> TakeInput(const uint8_t* data, size_t size)
{
    InitEngine();
    if (size > 0xFFFFFFFFu)
        return nullptr;
    return ExactCopy(data, size);
}

}  // namespace bvfuzz

// A property every accepted input must have: a failure is a crash, named by
// its expression and line.
#define BV_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
