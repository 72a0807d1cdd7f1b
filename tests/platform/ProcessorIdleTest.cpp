#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/Win32.h"

namespace {

// Two readings a second apart. Per processor, idle = idle + iowait and total
// = the first eight fields (guest time is already inside user and nice):
//   cpu0 A: idle 800+50 = 850, total 1000   B: idle 880+60 = 940, total 1150
//        (B's guest fields 77 and 5 are not counted)     -> 90 / 150 = 60 %
//   cpu1 A: idle 500+0 = 500, total 1000    B: idle 520+10 = 530, total 1180
//        (steal 30 is counted)                            -> 30 / 180 = 16.67 %
//   cpu2 (an old kernel's four fields) A: idle 80, total 100
//                                      B: idle 160, total 200 -> 80 / 100 = 80 %
const char kSampleA[] =
    "cpu  500 10 190 2180 50 50 50 0 0 0\n"
    "cpu0 100 0 50 800 50 0 0 0 0 0\n"
    "cpu1 300 10 90 500 0 50 50 0 0 0\n"
    "cpu2 10 0 10 80\n"
    "intr 12345 0 1 2 3\n"
    "ctxt 99\n";
const char kSampleB[] =
    "cpu  ignored line of the aggregate\n"
    "cpu0 150 0 60 880 60 0 0 0 77 5\n"
    "cpu1 400 10 90 520 10 60 60 30 0 0\n"
    "cpu2 20 0 20 160";

long ReadNothing(char*, size_t, void*) { return -1; }

}  // namespace

TEST(ProcessorIdle, TwoSamplesGiveIdleOverTotalPerProcessor)
{
    win32::ProcStatCounters a, b;
    ASSERT_TRUE(win32::ParseProcStat(kSampleA, strlen(kSampleA), a));
    ASSERT_TRUE(win32::ParseProcStat(kSampleB, strlen(kSampleB), b));
    ASSERT_EQ(a.count, 3u);
    EXPECT_EQ(a.idle[0], 850u);
    EXPECT_EQ(a.total[0], 1000u);
    EXPECT_EQ(b.total[0], 1150u);
    EXPECT_EQ(b.total[1], 1180u);
    double idle[3] = {};
    ASSERT_TRUE(win32::ComputeIdlePercent(a, b, idle, 3));
    EXPECT_NEAR(idle[0], 60.0, 1e-9);
    EXPECT_NEAR(idle[1], 100.0 / 6.0, 1e-9);
    EXPECT_NEAR(idle[2], 80.0, 1e-9);
    // No time passed: fully idle rather than a division by zero.
    ASSERT_TRUE(win32::ComputeIdlePercent(b, b, idle, 3));
    EXPECT_EQ(idle[0], 100.0);
}

TEST(ProcessorIdle, MalformedTextIsRefused)
{
    const char* const cases[] = {
        "",
        "intr 1 2 3\nctxt 4\n",                            // no processor lines
        "cpu  1 2 3 4\n",                                  // only the aggregate
        "cpu0 1 2 3\n",                                    // too few counters
        "cpu0 1 2 x 4\n",                                  // not a number
        "cpu0 1 2 3 4-5\n",                                // junk after a number
        "cpuX 1 2 3 4\n",                                  // no processor number
        "cpu0\n",                                          // no counters at all
        "cpu0 99999999999999999999 0 0 0\n",               // past 64 bits
        "cpu0 18446744073709551615 1 0 0\n",               // the sum past 64 bits
        "cpu0 1 2 3 4\ncpu1 1 2\n",                        // one good line, one bad
    };
    for (const char* text : cases) {
        win32::ProcStatCounters counters;
        EXPECT_FALSE(win32::ParseProcStat(text, strlen(text), counters)) << '"' << text << '"';
    }
    win32::ProcStatCounters counters;
    EXPECT_FALSE(win32::ParseProcStat(nullptr, 10, counters));
    // The length bounds the read: the second line lies past it.
    const char cut[] = "cpu0 1 2 3 4\ncpu1 zz";
    EXPECT_TRUE(win32::ParseProcStat(cut, 13, counters));
    EXPECT_EQ(counters.count, 1u);
}

TEST(ProcessorIdle, MonitorSkipsBaselineMalformedAndBackwardsSamples)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    win32::ProcessorIdleMonitor monitor;
    ASSERT_TRUE(monitor.Start(event, 60000, &ReadNothing));
    double idle[4] = {};

    // The first reading is only the baseline: signalled, no values yet.
    EXPECT_TRUE(monitor.Feed(kSampleA, strlen(kSampleA)));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(monitor.GetProcessorCount(), 3u);
    EXPECT_EQ(monitor.GetIdlePercent(idle, 4), 0u);

    // Malformed text: skipped, not signalled, the baseline kept.
    EXPECT_FALSE(monitor.Feed("cpu0 garbage\n", 13));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(monitor.Feed(kSampleB, strlen(kSampleB)));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_EQ(monitor.GetIdlePercent(idle, 4), 3u);
    EXPECT_NEAR(idle[0], 60.0, 1e-9);
    EXPECT_NEAR(idle[2], 80.0, 1e-9);
    EXPECT_EQ(monitor.GetSampleCount(), 2u);

    // Counters that went back (a reset): skipped, and the text becomes the
    // new baseline, so the next sample is measured from it.
    const char back[] = "cpu0 10 0 0 90\ncpu1 10 0 0 90\ncpu2 10 0 0 90\n";
    EXPECT_FALSE(monitor.Feed(back, strlen(back)));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(monitor.GetIdlePercent(idle, 4), 0u);
    const char next[] = "cpu0 40 0 0 160\ncpu1 10 0 0 190\ncpu2 110 0 0 90\n";
    EXPECT_TRUE(monitor.Feed(next, strlen(next)));
    ASSERT_EQ(monitor.GetIdlePercent(idle, 4), 3u);
    EXPECT_NEAR(idle[0], 70.0, 1e-9);  // 70 of 100
    EXPECT_NEAR(idle[1], 100.0, 1e-9);
    EXPECT_NEAR(idle[2], 0.0, 1e-9);

    // A processor that disappears is a new baseline too.
    const char fewer[] = "cpu0 50 0 0 170\n";
    EXPECT_FALSE(monitor.Feed(fewer, strlen(fewer)));
    monitor.Stop();
    CloseHandle(event);
}

namespace {

// A reader that hands out fixtures and can be held inside a read.
struct HeldReader {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    bool inside = false;
    std::atomic<int> reads{0};

    static long Read(char* buffer, size_t capacity, void* user)
    {
        HeldReader& self = *static_cast<HeldReader*>(user);
        const int n = self.reads.fetch_add(1);
        {
            std::unique_lock<std::mutex> wait(self.lock);
            self.inside = true;
            self.changed.notify_all();
            self.changed.wait(wait, [&] { return !self.hold; });
            self.inside = false;
        }
        const char* text = (n % 2) ? kSampleB : kSampleA;
        const size_t length = strlen(text);
        if (length > capacity)
            return -1;
        memcpy(buffer, text, length);
        return static_cast<long>(length);
    }
};

}  // namespace

TEST(ProcessorIdle, TimerThreadSamplesAndAStuckReadBlocksNoReader)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HeldReader reader;
    reader.hold = true;
    win32::ProcessorIdleMonitor monitor;
    ASSERT_TRUE(monitor.Start(event, 5, &HeldReader::Read, &reader));
    EXPECT_FALSE(monitor.Start(event, 5, &HeldReader::Read, &reader));
    {
        std::unique_lock<std::mutex> wait(reader.lock);
        reader.changed.wait(wait, [&] { return reader.inside; });
    }
    // The timer thread is stuck inside its read: the game side still gets
    // its answers at once.
    double idle[4];
    EXPECT_EQ(monitor.GetIdlePercent(idle, 4), 0u);
    EXPECT_EQ(monitor.GetProcessorCount(), 0u);
    {
        std::lock_guard<std::mutex> guard(reader.lock);
        reader.hold = false;
    }
    reader.changed.notify_all();
    // Baseline, then a sample: two signals.
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_GE(monitor.GetSampleCount(), 2u);
    EXPECT_EQ(monitor.GetProcessorCount(), 3u);
    monitor.Stop();
    EXPECT_FALSE(monitor.IsStarted());
    CloseHandle(event);
}

TEST(ProcessorIdle, UnreadableSourceNeverSignals)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    win32::ProcessorIdleMonitor monitor;
    ASSERT_TRUE(monitor.Start(event, 1, &ReadNothing));
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    monitor.Stop();
    EXPECT_EQ(monitor.GetSampleCount(), 0u);
    CloseHandle(event);
}

TEST(ProcessorIdle, ThisMachinesProcStatParses)
{
    std::string buffer(64 * 1024, '\0');
    const long length = win32::ProcessorIdleMonitor::ReadProcStat(&buffer[0], buffer.size(), nullptr);
    ASSERT_GT(length, 0);
    win32::ProcStatCounters counters;
    EXPECT_TRUE(win32::ParseProcStat(buffer.data(), static_cast<size_t>(length), counters));
    EXPECT_GE(counters.count, 1u);
}
