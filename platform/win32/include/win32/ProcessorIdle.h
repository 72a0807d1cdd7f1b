// Processor-idle counters: the per-processor "% Idle Time" values that a
// performance display shows, taken from the kernel's /proc/stat.
//
// A ProcessorIdleMonitor samples on its own timer thread once per interval
// and signals the caller's event after every sample it takes; the first
// sample of a run only sets the baseline (its values are not valid), as with
// rate counters on Windows. Each later sample gives, per processor, the
// change of idle time (idle + iowait) over the change of total time since
// the previous sample, in percent. Text that cannot be read or parsed, a
// change in the number of processors, or counters that went backwards skip
// that sample (no signal); the next readable text becomes the baseline.
//
// The reader takes the file's text (Feed), so tests drive it with fixtures;
// the timer thread feeds it the real file. Nothing here blocks the caller:
// reads happen on the timer thread, and the accessors only copy the latest
// sample under a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/Types.h"

namespace win32 {

// The per-processor counters of one /proc/stat text, in file order (the
// aggregate "cpu" line is not a processor and is left out).
struct ProcStatCounters {
    static constexpr uint32_t kMaxProcessors = 256;
    uint32_t count = 0;
    uint64_t idle[kMaxProcessors];   // idle + iowait, in clock ticks
    uint64_t total[kMaxProcessors];  // user + nice + system + idle + iowait + irq + softirq + steal
};

// Parses the "cpuN ..." lines of a /proc/stat text (length bytes; need not
// be zero-terminated). False for text without processor lines, a processor
// line with fewer than four counters or a field that is not a number, a
// value that does not fit 64 bits, or more than kMaxProcessors processors.
bool ParseProcStat(const char* text, size_t length, ProcStatCounters& out);

// Idle percentage per processor between two parses. False when the counts
// differ or any processor's idle or total counter went backwards. A
// processor whose total did not move counts as fully idle.
bool ComputeIdlePercent(const ProcStatCounters& before, const ProcStatCounters& after, double* idlePercent,
                        uint32_t capacity);

class ProcessorIdleMonitor {
public:
    static constexpr DWORD kDefaultIntervalMs = 1000;
    // Reads the whole source into buffer (at most capacity bytes) and returns
    // the length, or -1 when it cannot be read.
    typedef long (*ReadFunc)(char* buffer, size_t capacity, void* user);

    ProcessorIdleMonitor();
    // Stops the timer thread.
    ~ProcessorIdleMonitor();
    ProcessorIdleMonitor(const ProcessorIdleMonitor&) = delete;
    ProcessorIdleMonitor& operator=(const ProcessorIdleMonitor&) = delete;

    // Starts the timer thread: a sample at once, then one per interval; each
    // sample taken signals event (may be null). A null reader reads
    // /proc/stat. False when already started or the thread cannot start.
    bool Start(HANDLE event, DWORD intervalMs = kDefaultIntervalMs, ReadFunc reader = nullptr, void* user = nullptr);
    // Stops and joins the timer thread (returns within one wake-up).
    void Stop();
    bool IsStarted() const;

    // One sample from text: what the timer thread does with each read.
    // True (and the event signalled) when a sample was taken, which includes
    // the baseline; false when the text was skipped.
    bool Feed(const char* text, size_t length);

    // Samples taken so far (the baseline counts as the first).
    uint32_t GetSampleCount() const;
    // Processors in the latest sample (0 before the first).
    uint32_t GetProcessorCount() const;
    // Copies the latest percentages (up to capacity) and returns how many
    // processors they cover; 0 before the second sample.
    uint32_t GetIdlePercent(double* idlePercent, uint32_t capacity) const;

    // Reads /proc/stat into buffer (the default reader).
    static long ReadProcStat(char* buffer, size_t capacity, void* user);

private:
    struct State;
    State* m_state;
};

}  // namespace win32
