/*
 * Exercises qmDecompressJob, which takes requests naming a source of concatenated compressed
 * containers, a container count and an optional destination, decodes them on the job's own thread
 * and calls back once per container. Collector::Callback copies each qmDecompressInfo into a
 * Completion under a mutex, and WaitFor blocks until enough have arrived so tests can assert from
 * the main thread. The fixture queues one job before each test and calls StopAll after it,
 * expecting no threads or queued requests left. Without a destination the job allocates one buffer
 * from the request's heap that the caller frees.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/qmDecompressJob.h"
#include "lz/LzEncoder.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/JobTestPool.h"
#include "support/LZTestBlocks.h"

using namespace lztest;

namespace {

// Snapshot of one callback's info, taken while the pointers it carries are still valid.
struct Completion {
    u32 index;
    u32 numContainers;
    const void* src;
    const void* firstSrc;
    u8* dst;
    u8* firstDst;
    qmLZResult result;
    u32 decompressedSize;
    Bytes output;  // copied in the callback
    std::thread::id thread;
    void* userData;
};

// Collects the callbacks of the requests of one test.
class Collector {
public:
    static void Callback(qmDecompressInfo* info)
    {
        // The request's user data carries the Collector that queued it.
        Collector* self = static_cast<Collector*>(info->userData);
        // Only the first callback stops here: it opens GateReached so the test knows the job is
        // inside a callback, then blocks until the test opens m_gate.
        if (self->m_gate && self->m_calls++ == 0) {
            self->m_gateReached.Open();
            self->m_gate->Pass();
        }
        Completion c;
        c.index = info->index;
        c.numContainers = info->numContainers;
        c.src = info->src;
        c.firstSrc = info->firstSrc;
        c.dst = static_cast<u8*>(info->dst);
        c.firstDst = static_cast<u8*>(info->firstDst);
        c.result = info->result;
        c.decompressedSize = info->decompressedSize;
        // Output is copied only for a successful container with a destination; failed ones keep an
        // empty output.
        if (c.dst && c.result == QMLZ_OK)
            c.output.assign(c.dst, c.dst + c.decompressedSize);
        c.thread = std::this_thread::get_id();
        c.userData = info->userData;
        // The lock covers only the push, so the copy above runs outside it.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_done.push_back(c);
        self->m_cv.notify_all();
    }

    // Waits for n callbacks in all.
    const std::vector<Completion>& WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers callbacks that finished before the wait began, and spurious
        // wakes.
        m_cv.wait(lock, [&] { return m_done.size() >= n; });
        return m_done;
    }

    // The first callback blocks on gate (after opening gateReached).
    void HoldFirstCallback(TestGate* gate) { m_gate = gate; }
    TestGate& GateReached() { return m_gateReached; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Completion> m_done;
    TestGate* m_gate = nullptr;
    TestGate m_gateReached;
    int m_calls = 0;
};

class DecompressJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_pool = new JobTestPool(4);
        StartJobs();
    }
    void StartJobs()
    {
        qmJobRef<qmJob> job(QM_NEW(g_engineHeap) qmDecompressJob(4));
        m_pool->Get()->QueueJob(job);
        // One job object is expected to count as one thread.
        EXPECT_EQ(qmDecompressJob::GetNumThreads(), 1u);
    }
    void TearDown() override
    {
        // Every test must let its requests finish: StopAll is expected to leave no threads and an
        // empty queue.
        qmDecompressJob::StopAll();
        EXPECT_EQ(qmDecompressJob::GetNumThreads(), 0u);
        EXPECT_EQ(qmDecompressJob::GetNumQueuedRequests(), 0u);
        delete m_pool;
    }

    static bool Queue(const Bytes& src, u32 count, Collector& collector, void* dst = nullptr, u64 dstSize = 0)
    {
        // Brace order: destination, its size, source, source size, user data, container count; a
        // null destination makes the job allocate from the heap passed here.
        qmDecompressRequest request = {dst, dstSize, src.data(), src.size(), &collector, count};
        return qmDecompressJob::QueueRequest(request, &Collector::Callback, s_miscHeap);
    }

    JobTestPool* m_pool = nullptr;
};

Bytes Pack(const Bytes& data, u32 chunkSize)
{
    bvlz::EncodeOptions options;
    options.chunkSize = chunkSize;
    Bytes out;
    // EXPECT rather than ASSERT because this helper returns a value.
    EXPECT_TRUE(bvlz::CompressContainer(data.data(), data.size(), out, options));
    return out;
}

}  // namespace

TEST_F(DecompressJobTest, ContainersWithoutDestinationShareOneBufferWithACallbackEach)
{
    // At 16384-byte chunks, 300000 bytes make 19 chunks.
    const Bytes first = WordySample(300000, 21);   // many chunks, decoded in parallel
    const Bytes second = RandomBytes(5000, 22);   // one chunk
    Bytes src = Pack(first, 16384);
    // Offset where the second container begins in the concatenated source.
    const size_t secondAt = src.size();
    const Bytes packedSecond = Pack(second, 65536);
    src.insert(src.end(), packedSecond.begin(), packedSecond.end());

    Collector collector;
    ASSERT_TRUE(Queue(src, 2, collector));
    const std::vector<Completion>& done = collector.WaitFor(2);

    ASSERT_EQ(done.size(), 2u);
    // Without a destination both callbacks report the same allocated buffer as firstDst.
    u8* buffer = done[0].firstDst;
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(qmHeap::GetHeader(buffer)->m_name, "Decompression Buffer");
    EXPECT_EQ(qmHeap::GetOwner(buffer), s_miscHeap);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(done[i].index, i);
        EXPECT_EQ(done[i].numContainers, 2u);
        EXPECT_EQ(done[i].result, QMLZ_OK);
        EXPECT_EQ(done[i].firstSrc, src.data());
        EXPECT_EQ(done[i].firstDst, buffer);
        EXPECT_NE(done[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(done[0].thread, done[1].thread);  // the job's own thread
    EXPECT_EQ(done[0].src, src.data());
    EXPECT_EQ(done[1].src, src.data() + secondAt);
    EXPECT_EQ(done[0].dst, buffer);
    // Outputs are laid end to end: the second starts 300000 bytes in.
    EXPECT_EQ(done[1].dst, buffer + first.size());  // consecutive outputs
    EXPECT_TRUE(done[0].output == first);
    EXPECT_TRUE(done[1].output == second);
    qmHeap::Free(buffer);  // the caller's from the callback on
}

TEST_F(DecompressJobTest, AGivenDestinationIsFilledInPlace)
{
    const Bytes parts[3] = {Bytes(70000, 'z'), WordySample(40000, 5), Bytes{1, 2, 3}};
    Bytes src, expected;
    for (const Bytes& part : parts) {
        const Bytes packed = Pack(part, 8192);
        src.insert(src.end(), packed.begin(), packed.end());
        expected.insert(expected.end(), part.begin(), part.end());
    }
    // Exactly 70000 + 40000 + 3 = 110003 bytes, so containers land at offsets 0, 70000 and 110000.
    Bytes dst(expected.size());
    Collector collector;
    ASSERT_TRUE(Queue(src, 3, collector, dst.data(), dst.size()));
    const std::vector<Completion>& done = collector.WaitFor(3);
    size_t offset = 0;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i].result, QMLZ_OK);
        EXPECT_EQ(done[i].dst, dst.data() + offset);
        EXPECT_EQ(done[i].firstDst, dst.data());
        offset += parts[i].size();
    }
    EXPECT_TRUE(dst == expected);
}

TEST_F(DecompressJobTest, DamagedContainersAreReportedAndFailTheirCallbacks)
{
    const Bytes c0 = Container({Chunk("hello", {}, 5)});
    const Bytes c1 = Container({Chunk("abcdefgh", {{8, 4, "XY"}}, 18), Chunk("0123456789", {{10, 1, ""}}, 15)});
    const Bytes c2 = Container({Chunk("tail!", {}, 5)});
    Bytes good = c0;
    good.insert(good.end(), c1.begin(), c1.end());
    good.insert(good.end(), c2.begin(), c2.end());
    const size_t at1 = c0.size();
    const size_t at2 = c0.size() + c1.size();
    const size_t token1 = at1 + GetLE32(c1, 16) + 24;  // the match of c1's first chunk
    // Decoded sizes of the three containers: 5 + (18 + 15) + 5 = 43; the small-destination case
    // gives 42, so the first 38 bytes fit and only container 2 fails.
    const size_t total = 5 + 33 + 5;

    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        size_t srcCut;     // bytes cut off the end of the source
        bool giveDst;
        size_t dstSize;
        // One result per container in callback order.
        qmLZResult expected[3];
        // Text expected among the reports; nullptr means no report at all.
        const char* expression;
    };
    // A bad magic, a missing chunk list or a zero compressed size marks the containers after it
    // NOT_REACHED, while a bad match distance fails only its own container and the next one still
    // decodes.
    const Case cases[] = {
        {"intact", [](Bytes&) {}, 0, false, 0, {QMLZ_OK, QMLZ_OK, QMLZ_OK}, nullptr},
        {"first not compressed", [](Bytes& b) { b[0] = 'P'; }, 0, false, 0,
         {QMLZ_ERROR_BAD_MAGIC, QMLZ_ERROR_NOT_REACHED, QMLZ_ERROR_NOT_REACHED}, "IsCompressedData( info.src )"},
        {"second not compressed", [=](Bytes& b) { b[at1 + 1] = 'P'; }, 0, false, 0,
         {QMLZ_OK, QMLZ_ERROR_BAD_MAGIC, QMLZ_ERROR_NOT_REACHED}, "IsCompressedData( data )"},
        {"chunk magic instead of a container", [=](Bytes& b) { memcpy(&b[at1], "QMLZ", 4); }, 0, false, 0,
         {QMLZ_OK, QMLZ_ERROR_NO_CHUNK_LIST, QMLZ_ERROR_NOT_REACHED}, "blockIdx < numBlocks"},
        {"zero compressed size", [=](Bytes& b) { PutLE32(b, at1 + 4, 0); }, 0, false, 0,
         {QMLZ_OK, QMLZ_ERROR_ZERO_SIZE, QMLZ_ERROR_NOT_REACHED}, "compressedSize != 0"},
        {"zero decompressed size", [=](Bytes& b) { PutLE32(b, at2 + 8, 0); }, 0, false, 0,
         {QMLZ_OK, QMLZ_OK, QMLZ_ERROR_ZERO_SIZE}, "decompressedSize != 0"},
        {"match before the output", [=](Bytes& b) { b[token1] = 9; }, 0, false, 0,
         {QMLZ_OK, QMLZ_ERROR_BAD_DISTANCE, QMLZ_OK}, "qmLZDecodeChunk( chunk ) == QMLZ_OK"},
        {"source cut short", [](Bytes&) {}, 1, false, 0, {QMLZ_OK, QMLZ_OK, QMLZ_ERROR_TRUNCATED},
         "qmLZContainer::Open( data ) == QMLZ_OK"},
        {"destination too small", [](Bytes&) {}, 0, true, total - 1,
         {QMLZ_OK, QMLZ_OK, QMLZ_ERROR_DESTINATION_TOO_SMALL}, "outputSize <= destinationSize"},
    };
    for (const Case& c : cases) {
        Bytes src = good;
        c.mutate(src);
        // For the truncation case one byte comes off the end of the last container.
        src.resize(src.size() - c.srcCut);
        Bytes dst(c.giveDst ? c.dstSize : 0);  // exactly sized: stray writes show under ASan
        Collector collector;
        std::vector<Completion> done;
        {
            AssertRecorder recorder;
            // dst.size() is 0 when no destination is given, matching the null pointer.
            ASSERT_TRUE(Queue(src, 3, collector, c.giveDst ? dst.data() : nullptr, dst.size())) << c.name;
            done = collector.WaitFor(3);
            if (c.expression) {
                EXPECT_TRUE(recorder.Saw(c.expression)) << c.name;
                EXPECT_TRUE(recorder.Saw("qmDecompressJob::ProcessQueue(ERROR)")) << c.name;
            } else {
                EXPECT_EQ(recorder.Count(), 0u) << c.name;
            }
        }
        ASSERT_EQ(done.size(), 3u) << c.name;
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(done[i].index, i) << c.name;
            EXPECT_EQ(done[i].result, c.expected[i]) << c.name << " container " << i;
        }
        if (c.expected[0] != QMLZ_OK) {
            EXPECT_EQ(done[0].firstDst, nullptr) << c.name;  // nothing to allocate for
        }
        if (c.expected[0] == QMLZ_OK) {
            EXPECT_EQ(std::string(done[0].output.begin(), done[0].output.end()), "hello") << c.name;
        }
        if (c.expected[2] == QMLZ_OK) {
            EXPECT_EQ(std::string(done[2].output.begin(), done[2].output.end()), "tail!") << c.name;
        }
        // Only a job-allocated buffer is freed here; the vector owns a given one.
        if (!c.giveDst && done[0].firstDst)
            qmHeap::Free(done[0].firstDst);
    }
}

TEST_F(DecompressJobTest, RequestsAreServedInOrderAndAFullQueueRefusesMore)
{
    // Decodes to six 'x' bytes, as the final check expects.
    const Bytes src = Container({Chunk("x", {{1, 1, ""}}, 6)});
    std::vector<u8> dst(6 * qmDecompressJob::kMaxRequests);

    AssertRecorder recorder;
    // Three refusals, each reported: a null callback, a count of zero, and a null destination with
    // no heap to allocate from.
    EXPECT_FALSE(qmDecompressJob::QueueRequest({dst.data(), 6, src.data(), src.size(), nullptr, 1}, nullptr, nullptr));
    Collector collector;
    EXPECT_FALSE(Queue(src, 0, collector, dst.data(), 6));
    EXPECT_FALSE(qmDecompressJob::QueueRequest({nullptr, 0, src.data(), src.size(), &collector, 1},
                                               &Collector::Callback, nullptr));
    EXPECT_EQ(recorder.Count(), 3u);
    recorder.Clear();

    // The first request's callback holds the job, so its record stays in use
    // while the rest of the records fill up.
    TestGate gate;
    collector.HoldFirstCallback(&gate);
    ASSERT_TRUE(Queue(src, 1, collector, dst.data(), 6));
    // Waits until the job sits inside the first callback, so that request's record cannot be
    // reused.
    collector.GateReached().Pass();
    for (u32 i = 1; i < qmDecompressJob::kMaxRequests; ++i)
        ASSERT_TRUE(Queue(src, 1, collector, dst.data() + 6 * i, 6)) << i;
    // The held request still counts, so all kMaxRequests records are in use.
    EXPECT_EQ(qmDecompressJob::GetNumQueuedRequests(), qmDecompressJob::kMaxRequests);
    EXPECT_FALSE(Queue(src, 1, collector, dst.data(), 6));
    // Records come from a slab heap named 'Decompress Tasks'; the refusal surfaces as its
    // out-of-memory report.
    EXPECT_TRUE(recorder.Saw("qmSlabAllocatorBase::Alloc(ERROR) : OOM [heap : 'Decompress Tasks']"));
    gate.Open();

    const std::vector<Completion>& done = collector.WaitFor(qmDecompressJob::kMaxRequests);
    for (u32 i = 0; i < qmDecompressJob::kMaxRequests; ++i)
        ASSERT_EQ(done[i].dst, dst.data() + 6 * i) << i;  // arrival order
    EXPECT_EQ(std::string(dst.begin(), dst.end()), std::string(dst.size(), 'x'));
}

TEST_F(DecompressJobTest, StopAllServesQueuedRequestsThenEndsTheJobs)
{
    const Bytes src = Container({Chunk("abc", {}, 3)});
    std::vector<u8> dst(3 * 5);
    TestGate gate;
    Collector collector;
    collector.HoldFirstCallback(&gate);
    for (u32 i = 0; i < 5; ++i)
        ASSERT_TRUE(Queue(src, 1, collector, dst.data() + 3 * i, 3));
    collector.GateReached().Pass();
    // StopAll runs on its own thread because it waits for the job, and the job waits on the gate
    // that only this thread opens.
    std::thread stopper([] { qmDecompressJob::StopAll(); });
    gate.Open();
    stopper.join();
    EXPECT_EQ(qmDecompressJob::GetNumThreads(), 0u);
    // All five, including the four still queued when StopAll began, are expected to be served.
    EXPECT_EQ(collector.WaitFor(5).size(), 5u);
    EXPECT_EQ(std::string(dst.begin(), dst.end()), "abcabcabcabcabc");
}

TEST_F(DecompressJobTest, AfterCloseRequestsAreRefusedUntilAJobIsMadeAgain)
{
    const Bytes src = Container({Chunk("abc", {}, 3)});
    std::vector<u8> dst(3);
    Collector collector;
    qmDecompressJob::Close();
    EXPECT_EQ(qmDecompressJob::GetNumThreads(), 0u);
    // Nothing would serve it: refused, not left waiting.
    EXPECT_FALSE(Queue(src, 1, collector, dst.data(), 3));
    EXPECT_EQ(qmDecompressJob::GetNumQueuedRequests(), 0u);
    // A fresh job makes the queue accept requests again.
    StartJobs();
    ASSERT_TRUE(Queue(src, 1, collector, dst.data(), 3));
    EXPECT_EQ(collector.WaitFor(1).size(), 1u);
}
