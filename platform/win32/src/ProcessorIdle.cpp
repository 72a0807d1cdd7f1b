/*
 * Measures per-processor idle time from /proc/stat. ParseProcStat pulls idle and total tick
 * counters from each "cpuN" line, and ComputeIdlePercent turns two such snapshots into
 * percentages. ProcessorIdleMonitor runs a thread that reads the text every interval through a
 * replaceable reader and passes it to Feed. Feed keeps the previous snapshot as a baseline, stores
 * new percentages and sets an optional event. All shared state lives in State behind one mutex;
 * Start and Stop pair up, and the destructor calls Stop.
 */
#include "win32/ProcessorIdle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/Sync.h"

namespace win32 {

namespace {

// Fields of a processor line summed into its total: user, nice, system,
// idle, iowait, irq, softirq, steal (guest time is already in user/nice).
constexpr uint32_t kSummedFields = 8;
// Zero-based positions: idle is the fourth counter and iowait the fifth, and both count as idle
// time.
constexpr uint32_t kIdleField = 3;
constexpr uint32_t kIowaitField = 4;
// Enough for the processor lines of several hundred processors; the lines
// after them are not needed.
constexpr size_t kReadCapacity = 64 * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses one processor line's counters from p (just after "cpuN") to end.
bool ParseCounters(const char* p, const char* end, uint64_t& idle, uint64_t& total)
{
    // Counts every field seen; only the first kSummedFields add to the total, but later ones are
    // still checked as numbers.
    uint32_t field = 0;
    idle = 0;
    total = 0;
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end)
            break;
        if (!IsDigit(*p))
            return false;
        uint64_t value = 0;
        while (p < end && IsDigit(*p)) {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Checked before the multiply-add, so an overflowing number rejects the line instead
            // of wrapping.
            if (value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++p;
        }
        // A digit run must end at a blank or at the line end, so "12x" fails.
        if (p < end && !IsSpace(*p))
            return false;
        if (field < kSummedFields) {
            if (total > UINT64_MAX - value)
                return false;
            total += value;
            if (field == kIdleField || field == kIowaitField)
                idle += value;
        }
        ++field;
    }
    // At least four fields are needed, so the idle counter was read: "cpu0 1 2 3" fails.
    return field > kIdleField;
}

}  // namespace

bool ParseProcStat(const char* text, size_t length, ProcStatCounters& out)
{
    out.count = 0;
    if (!text)
        return false;
    const char* p = text;
    const char* const end = text + length;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const size_t lineLength = static_cast<size_t>(lineEnd - p);
        // A non-blank character after "cpu" skips the aggregate "cpu " line and keeps only
        // per-processor lines; every other line is ignored.
        if (lineLength > 3 && p[0] == 'c' && p[1] == 'p' && p[2] == 'u' && !IsSpace(p[3])) {
            // "cpuN": a processor line.
            const char* q = p + 3;
            if (!IsDigit(*q))
                return false;
            while (q < lineEnd && IsDigit(*q))
                ++q;
            // The processor number must be followed by a blank and at least one more character.
            if (q == lineEnd || !IsSpace(*q))
                return false;
            // More processor lines than the array holds fail the whole parse rather than dropping
            // some.
            if (out.count == ProcStatCounters::kMaxProcessors)
                return false;
            if (!ParseCounters(q, lineEnd, out.idle[out.count], out.total[out.count]))
                return false;
            ++out.count;
        }
        // A last line without a newline is still handled.
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    // Text with no processor lines counts as a failed parse.
    return out.count > 0;
}

bool ComputeIdlePercent(const ProcStatCounters& before, const ProcStatCounters& after, double* idlePercent,
                        uint32_t capacity)
{
    // A changed count means processors came or went, so the two snapshots can't be compared.
    if (before.count != after.count || after.count == 0)
        return false;
    for (uint32_t i = 0; i < after.count; ++i) {
        // Every counter is checked before any output is written, so idlePercent is untouched on
        // failure.
        if (after.idle[i] < before.idle[i] || after.total[i] < before.total[i])
            return false;
    }
    // Only the first capacity processors are written; idlePercent must hold at least that many.
    for (uint32_t i = 0; i < after.count && i < capacity; ++i) {
        const uint64_t idle = after.idle[i] - before.idle[i];
        const uint64_t total = after.total[i] - before.total[i];
        // Worked: 30 idle ticks out of 120 give 25.0; a zero total means no ticks passed and
        // counts as fully idle.
        double value = total ? 100.0 * static_cast<double>(idle) / static_cast<double>(total) : 100.0;
        // Idle can only outrun total when the kernel's counters disagree.
        idlePercent[i] = value > 100.0 ? 100.0 : value;
    }
    return true;
}

struct ProcessorIdleMonitor::State {
    mutable std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool started = false;
    bool stopping = false;
    HANDLE event = nullptr;
    DWORD intervalMs = kDefaultIntervalMs;
    ReadFunc reader = nullptr;
    void* user = nullptr;

    bool haveBaseline = false;
    ProcStatCounters baseline;
    ProcStatCounters scratch;
    uint32_t samples = 0;
    uint32_t processors = 0;
    // Stays 0 until two consecutive snapshots have been compared successfully.
    uint32_t valid = 0;  // processors covered by percent
    double percent[ProcStatCounters::kMaxProcessors];
};

ProcessorIdleMonitor::ProcessorIdleMonitor() : m_state(new State) {}

ProcessorIdleMonitor::~ProcessorIdleMonitor()
{
    Stop();
    delete m_state;
}

bool ProcessorIdleMonitor::Start(HANDLE event, DWORD intervalMs, ReadFunc reader, void* user)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->started)
        return false;
    m_state->event = event;
    // An interval of zero means the default.
    m_state->intervalMs = intervalMs ? intervalMs : kDefaultIntervalMs;
    // A null reader means /proc/stat is read directly.
    m_state->reader = reader ? reader : &ReadProcStat;
    m_state->user = user;
    m_state->stopping = false;
    try {
        m_state->thread = std::thread([this] {
            // Allocated once per thread; anything past kReadCapacity is never read.
            std::vector<char> buffer(kReadCapacity);
            std::unique_lock<std::mutex> wait(m_state->lock);
            while (!m_state->stopping) {
                // Reader and user are copied under the lock, and the read and Feed then run
                // unlocked, since Feed takes the same mutex.
                ReadFunc read = m_state->reader;
                void* readUser = m_state->user;
                wait.unlock();
                const long length = read(buffer.data(), buffer.size(), readUser);
                if (length >= 0)
                    Feed(buffer.data(), static_cast<size_t>(length));
                wait.lock();
                // The predicate lets Stop's notify end the wait at once and makes spurious wakeups
                // go back to waiting.
                m_state->wake.wait_for(wait, std::chrono::milliseconds(m_state->intervalMs),
                                       [this] { return m_state->stopping; });
            }
        });
    } catch (...) {
        // A failed thread creation leaves started false, so Start can be tried again.
        return false;
    }
    m_state->started = true;
    return true;
}

void ProcessorIdleMonitor::Stop()
{
    // The thread is moved out under the lock and joined after releasing it, because the worker
    // needs the lock to see stopping and leave its loop.
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->started)
            return;
        m_state->stopping = true;
        // Clearing started here makes a second Stop, or the destructor after Stop, return early.
        m_state->started = false;
        thread = std::move(m_state->thread);
    }
    m_state->wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool ProcessorIdleMonitor::IsStarted() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->started;
}

bool ProcessorIdleMonitor::Feed(const char* text, size_t length)
{
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        State& s = *m_state;
        // Parsing into scratch leaves the baseline untouched when the text is rejected.
        if (!ParseProcStat(text, length, s.scratch))
            return false;
        if (s.haveBaseline) {
            if (!ComputeIdlePercent(s.baseline, s.scratch, s.percent, ProcStatCounters::kMaxProcessors)) {
                // Counters that went backwards (or processors that came or
                // went): this text starts a new baseline.
                s.baseline = s.scratch;
                // With valid reset, GetIdlePercent reports nothing until the next good pair.
                s.valid = 0;
                return false;
            }
            // On the very first call this is skipped: the text only becomes the baseline and
            // counts as a sample.
            s.valid = s.scratch.count;
        }
        s.baseline = s.scratch;
        s.haveBaseline = true;
        s.processors = s.scratch.count;
        ++s.samples;
        // The event is copied here and set after the lock is released, so woken waiters don't
        // block on the mutex.
        event = s.event;
    }
    if (event)
        SetEvent(event);
    return true;
}

uint32_t ProcessorIdleMonitor::GetSampleCount() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->samples;
}

uint32_t ProcessorIdleMonitor::GetProcessorCount() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->processors;
}

uint32_t ProcessorIdleMonitor::GetIdlePercent(double* idlePercent, uint32_t capacity) const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    const uint32_t n = m_state->valid < capacity ? m_state->valid : capacity;
    for (uint32_t i = 0; i < n; ++i)
        idlePercent[i] = m_state->percent[i];
    // Returns the full valid count even when it exceeds capacity, so callers can tell the copy was
    // cut.
    return m_state->valid;
}

long ProcessorIdleMonitor::ReadProcStat(char* buffer, size_t capacity, void*)
{
    const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t length = 0;
    // Keeps reading until the buffer is full or end of file, since the file may arrive in several
    // pieces.
    while (length < capacity) {
        const ssize_t got = read(fd, buffer + length, capacity - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return -1;
        }
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    return static_cast<long>(length);
}

}  // namespace win32
