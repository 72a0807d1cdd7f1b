/*
 * Runs a job that drains one process-wide queue of decompression requests. QueueRequest puts a
 * slab record on a locked linked list and releases the semaphore; ProcessQueue, on the job's
 * thread, waits on that semaphore, pops the head and hands it to Serve. Serve opens and checks all
 * containers of the request first, finds or allocates the output, then decodes each container
 * through DecodeContainer and calls the callback once per container, in order. DecodeContainer
 * spreads the chunks over the job's task set as DecodeChunkTask instances and syncs before it
 * collects their results. A wake that finds the queue empty ends the job; StopAll and Close count
 * those ends through s_numThreads and the finished semaphore.
 */
#include "jobs/qmDecompressJob.h"

#include <atomic>
#include <new>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmSemaphore.h"
#include "base/qmSystem.h"
#include "jobs/qmTaskInstance.h"
#include "jobs/qmTaskSet.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "memory/qmSlabAllocator.h"

// Jobs constructed and not yet finished: the constructor adds one and Finish removes it once, so
// StopAll knows how many wakes to send and how many ends to wait for.
LONG qmDecompressJob::s_numThreads = 0;

namespace {

// The request queue shared by every decompress job, with its own record slab
// in static storage (it exists before the heaps do).
struct DecompressQueue {
    // The slab header is built by placement new inside the storage member, which is sized for the
    // header plus kMaxRequests records.
    DecompressQueue()
        : semaphore(0, 16, 100000), finished(0, 16, 100000), head(nullptr), tail(nullptr),
          slab(new (storage) qmSlabAllocatorBase())
    {
        slab->Init(sizeof(qmDecompressTask), qmDecompressJob::kMaxRequests, "Decompress Tasks");
    }

    qmCriticalSection lock;
    qmSemaphore semaphore;  // counts queued requests and stop wakes
    qmSemaphore finished;   // released once by every job that ends
    // Head and tail of a FIFO of pending records linked through next; both are null when it is
    // empty, and both change only under lock.
    qmDecompressTask* head;
    qmDecompressTask* tail;
    // Set by Close, cleared when a job is made: requests are refused in
    // between (no job would ever serve them, and their owners would wait for
    // callbacks that never come).
    bool stopping = false;
    alignas(64) u8 storage[qmSlabAllocatorBase::kHeaderSize + sizeof(qmDecompressTask) * qmDecompressJob::kMaxRequests];
    qmSlabAllocatorBase* slab;
};

// A function-local static, so the queue is built on first use from whichever thread comes first,
// regardless of static initialization order.
DecompressQueue& Queue()
{
    static DecompressQueue queue;
    return queue;
}

const char* const kNotCompressed = "qmDecompressJob::ProcessQueue(ERROR) Data does not appear to be LZ-compressed.\n";

// Reports a container that cannot be decoded, with the expression that
// names the broken rule.
void ReportDamage(qmLZResult result, const qmLZBlockHeader& header, u32 index, u32 count, bool decoding)
{
    // The expression defaults to the decode or open step; the switch below names the exact broken
    // rule for the results it knows.
    const char* expression = decoding ? "qmLZDecodeChunk( chunk ) == QMLZ_OK" : "qmLZContainer::Open( data ) == QMLZ_OK";
    switch (result) {
    case QMLZ_ERROR_BAD_MAGIC:
        expression = index == 0 ? "IsCompressedData( info.src )" : "IsCompressedData( data )";
        break;
    case QMLZ_ERROR_ZERO_SIZE:
        expression = header.decompressedSize == 0 ? "decompressedSize != 0" : "compressedSize != 0";
        break;
    case QMLZ_ERROR_NO_CHUNK_LIST: expression = "blockIdx < numBlocks"; break;
    case QMLZ_ERROR_DESTINATION_TOO_SMALL: expression = "outputSize <= destinationSize"; break;
    default: break;
    }
    // A bad magic number or a zero decompressed size is reported as input that is not compressed
    // at all, with no index; any other failure names the container, e.g. "Container 2 of 3" with
    // "outputSize <= destinationSize" for QMLZ_ERROR_DESTINATION_TOO_SMALL.
    if (result == QMLZ_ERROR_BAD_MAGIC || (result == QMLZ_ERROR_ZERO_SIZE && header.decompressedSize == 0)) {
        QM_ASSERT_TEXT(false, expression, "%s", kNotCompressed);
        return;
    }
    QM_ASSERT_TEXT(false, expression, "qmDecompressJob::ProcessQueue(ERROR) Container %u of %u: %s.\n", index, count,
                   qmLZResultText(result));
}

// Task body: decodes the chunk of input 0 into output 0 and stores the
// result at output 1. The container was validated as a whole, so the
// chunk's header describes its real extent.
void DecodeChunkTask()
{
    const u8* chunk = static_cast<const u8*>(qmTaskInstance::GetInput(0));
    u8* out = static_cast<u8*>(qmTaskInstance::GetOutput(0));
    qmLZResult* result = static_cast<qmLZResult*>(qmTaskInstance::GetOutput(1));
    // Without a result slot there is nowhere to report the outcome, so the chunk is not decoded.
    if (!result)
        return;
    qmLZBlockHeader header;
    // Only the header bytes are read here; the chunk's block size then bounds the decode.
    if (!qmLZReadHeader(chunk, kLZHeaderSize, header) || !qmLZIsCompressedData(chunk, kLZHeaderSize)) {
        QM_ASSERT_TEXT(false, "decompressedSize != 0", "%s", kNotCompressed);
        *result = QMLZ_ERROR_BAD_MAGIC;
        return;
    }
    *result = qmLZDecodeChunk(chunk, header.GetBlockSize(), out, header.decompressedSize);
}

// Per-chunk record: the task to delete after the sync (null when the chunk was decoded inline) and
// the result the task writes through its second output.
struct ChunkWork {
    qmTaskInstance* task = nullptr;
    qmLZResult result = QMLZ_OK;
};

}  // namespace

// Clearing stopping re-opens QueueRequest after a Close, because this job will serve what is
// queued from now on.
qmDecompressJob::qmDecompressJob(u32 numWorkers) : m_taskSet(nullptr), m_numWorkers(numWorkers), m_finished(false)
{
    SetName("qmDecompressJob");
    DecompressQueue& queue = Queue();  // the queue exists before the first request
    queue.lock.Enter();
    queue.stopping = false;
    queue.lock.Leave();
    InterlockedIncrement(&s_numThreads);
}

// Finish is guarded by m_finished, so the count drops exactly once whether or not ProcessQueue
// ran.
qmDecompressJob::~qmDecompressJob()
{
    // A job destroyed without having run still leaves the count.
    Finish();
}

void qmDecompressJob::Run() { ProcessQueue(); }

u32 qmDecompressJob::GetNumThreads()
{
    return static_cast<u32>(std::atomic_ref<LONG>(s_numThreads).load(std::memory_order_acquire));
}

// Counts live slab records, which includes a request still being served, because its record is
// freed only after Serve returns.
u32 qmDecompressJob::GetNumQueuedRequests() { return Queue().slab->GetLiveCount(); }

void qmDecompressJob::Finish()
{
    if (m_finished)
        return;
    // Set before the decrement so that a second call, from the destructor after ProcessQueue,
    // returns early.
    m_finished = true;
    InterlockedDecrement(&s_numThreads);
    // One release per finished job; each of StopAll's waits consumes one of these.
    Queue().finished.Release(1);
}

bool qmDecompressJob::QueueRequest(const qmDecompressRequest& request, qmDecompressCallback callback, qmHeap* heap)
{
    QM_ASSERT_MSG(callback, "qmDecompressJob::QueueRequest(ERROR) A request needs a callback.\n");
    QM_ASSERT_MSG(request.numContainers != 0, "qmDecompressJob::QueueRequest(ERROR) A request needs a container.\n");
    QM_ASSERT_MSG(request.dst || heap, "qmDecompressJob::QueueRequest(ERROR) A request without a destination needs a heap.\n");
    // The asserts above only report; this check still refuses a malformed request.
    if (!callback || request.numContainers == 0 || (!request.dst && !heap))
        return false;

    DecompressQueue& queue = Queue();
    queue.lock.Enter();
    // A cheap early refusal before a record is taken; the flag is checked again under the lock
    // because Close may set it in between.
    const bool stopping = queue.stopping;
    queue.lock.Leave();
    if (stopping)
        return false;
    // Taken outside the lock; when the slab is full the request is refused.
    void* slot = queue.slab->Alloc();  // reports when every record is in use
    if (!slot)
        return false;
    qmDecompressTask* task = new (slot) qmDecompressTask();
    task->request = request;
    task->callback = callback;
    task->heap = heap;
    task->next = nullptr;

    queue.lock.Enter();
    // Close won the race, so the record goes back to the slab and the caller gets false instead of
    // waiting for a callback.
    if (queue.stopping) {
        queue.lock.Leave();
        task->~qmDecompressTask();
        queue.slab->Free(task);
        return false;
    }
    if (queue.tail)
        queue.tail->next = task;
    else
        queue.head = task;
    queue.tail = task;
    queue.lock.Leave();
    // One release per queued record, after the lock is left, so the semaphore count never falls
    // behind the queue length.
    queue.semaphore.Release(1);
    return true;
}

void qmDecompressJob::StopAll()
{
    DecompressQueue& queue = Queue();
    // The count is read once: one extra wake per running job. After the queued requests are taken,
    // each extra wake pops an empty queue and ends one job.
    const u32 running = GetNumThreads();
    for (u32 i = 0; i < running; ++i)
        queue.semaphore.Release(1);
    for (u32 i = 0; i < running; ++i)
        queue.finished.Wait();
    // Every job counted at the start has ended.
    QM_ASSERT_TEXT(GetNumThreads() == 0, "s_numThreads == 0");
}

void qmDecompressJob::Close()
{
    DecompressQueue& queue = Queue();
    queue.lock.Enter();
    // Set under the lock before the stop wakes, so no request can be queued behind them and be
    // left with no job to serve it.
    queue.stopping = true;
    queue.lock.Leave();
    StopAll();
}

void qmDecompressJob::ProcessQueue()
{
    // 0 means one worker per core; the count is then clamped to qmTaskSet::kMaxParallel and raised
    // to at least 1.
    u32 workers = m_numWorkers ? m_numWorkers : qmSystem::GetNumCores();
    if (workers > qmTaskSet::kMaxParallel)
        workers = qmTaskSet::kMaxParallel;
    if (workers == 0)
        workers = 1;
    // When this allocation fails, m_taskSet stays null and DecodeContainer decodes every chunk on
    // this thread.
    m_taskSet = QM_NEW(g_mcpHeap) qmTaskSet(workers, 0, nullptr);
    if (m_taskSet)
        m_taskSet->Start();

    DecompressQueue& queue = Queue();
    for (;;) {
        queue.semaphore.Wait();
        queue.lock.Enter();
        qmDecompressTask* task = queue.head;
        if (task) {
            queue.head = task->next;
            if (!queue.head)
                queue.tail = nullptr;
        }
        queue.lock.Leave();
        // An empty pop is a stop wake from StopAll.
        if (!task)
            break;
        Serve(task);
        // The record lives until every callback of the request has returned, because each callback
        // receives it as info.request.
        task->~qmDecompressTask();
        queue.slab->Free(task);
    }

    // The task set's workers are joined before Finish, so StopAll returns only after they are
    // gone.
    if (m_taskSet) {
        m_taskSet->Quit();
        m_taskSet->Join();
        QM_DELETE(m_taskSet);
        m_taskSet = nullptr;
    }
    Finish();
}

void qmDecompressJob::Serve(qmDecompressTask* task)
{
    const qmDecompressRequest& request = task->request;
    const u8* const src = static_cast<const u8*>(request.src);
    // A null source counts as zero readable bytes, so the walk fails on the first container
    // instead of reading through null.
    const u64 srcSize = src ? request.srcSize : 0;
    const u32 count = request.numContainers;

    // Find and check every container first: the output size is their sum,
    // and a damaged header hides everything behind it.
    u32 numValid = 0;
    u64 total = 0;
    qmLZResult walkResult = QMLZ_OK;
    qmLZBlockHeader badHeader = qmLZBlockHeader();
    // Stops at the first container that fails to open; numValid is then its index. Example: three
    // containers with the second damaged gives numValid 1, so container 0 is decoded, callback 1
    // carries walkResult and callback 2 gets QMLZ_ERROR_NOT_REACHED.
    for (u64 offset = 0; numValid < count; ++numValid) {
        qmLZContainer container;
        // Once the offset passes srcSize, zero bytes remain and Open fails instead of reading past
        // the source.
        const size_t available = offset < srcSize ? static_cast<size_t>(srcSize - offset) : 0;
        walkResult = container.Open(src ? src + offset : nullptr, available);
        if (walkResult != QMLZ_OK) {
            badHeader = container.GetHeader();
            ReportDamage(walkResult, badHeader, numValid, count, false);
            break;
        }
        total += container.GetDecompressedSize();
        offset += container.GetBlockSize();
    }

    u8* firstDst = static_cast<u8*>(request.dst);
    u64 capacity = firstDst ? request.dstSize : 0;
    if (!firstDst && numValid != 0) {
        // The buffer covers only the valid containers, and is allocated only when their total fits
        // in 32 bits and a heap was given.
        if (total <= 0xFFFFFFFFull && task->heap) {
            firstDst = static_cast<u8*>(task->heap->AllocDebug(static_cast<size_t>(total), __FILE__, __LINE__));
            if (firstDst) {
                qmHeap::SetAllocName(firstDst, "Decompression Buffer");
                capacity = total;
            }
        }
        QM_ASSERT_MSG(firstDst, "qmDecompressJob::ProcessQueue(ERROR) No room for a decompression buffer of %llu bytes.\n",
                      static_cast<unsigned long long>(total));
    }

    qmDecompressInfo info;
    info.userData = request.userData;
    info.firstSrc = request.src;
    info.firstDst = firstDst;
    info.numContainers = count;
    info.taskSet = m_taskSet;
    info.request = task;

    u64 srcOffset = 0;
    u64 dstOffset = 0;
    for (u32 i = 0; i < count; ++i) {
        info.index = i;
        info.src = nullptr;
        info.dst = nullptr;
        info.decompressedSize = 0;
        if (i < numValid) {
            qmLZContainer container;
            // Same bytes and the same bounds as in the walk, so this open succeeds again for every
            // index below numValid.
            container.Open(src + srcOffset, static_cast<size_t>(srcSize - srcOffset));
            info.src = src + srcOffset;
            info.decompressedSize = container.GetDecompressedSize();
            // Example: capacity 100 and two containers of 60 bytes: the first goes to offset 0,
            // and the second fails because 60 + 60 > 100, with info.dst left null.
            if (firstDst && dstOffset + container.GetDecompressedSize() <= capacity) {
                info.dst = firstDst + dstOffset;
                info.result = DecodeContainer(container, firstDst + dstOffset);
                if (info.result != QMLZ_OK)
                    ReportDamage(info.result, container.GetHeader(), i, count, true);
            } else {
                info.result = QMLZ_ERROR_DESTINATION_TOO_SMALL;
                // With no buffer at all the assert above has already reported, so each container
                // is not reported again.
                if (firstDst)
                    ReportDamage(info.result, container.GetHeader(), i, count, false);
            }
            // Offsets advance even when decoding failed, so later containers keep their places in
            // source and output.
            srcOffset += container.GetBlockSize();
            dstOffset += container.GetDecompressedSize();
        } else {
            info.result = i == numValid ? walkResult : QMLZ_ERROR_NOT_REACHED;
            if (i == numValid)
                info.src = src ? src + srcOffset : nullptr;
        }
        // Runs on the job thread for every index, failures included, so each caller sees one
        // callback per container.
        task->callback(&info);
    }
}

qmLZResult qmDecompressJob::DecodeContainer(const qmLZContainer& container, u8* out)
{
    const u32 numBlocks = container.GetNumChunks();
    // Without a task set, or when the array cannot be allocated, all chunks are decoded below on
    // this thread.
    ChunkWork* work = m_taskSet ? QM_NEW_ARRAY(g_mcpHeap, ChunkWork, numBlocks) : nullptr;
    if (!work) {
        // No task set or no memory: decode on this thread.
        u32 offset = 0;
        for (u32 blockIdx = 0; blockIdx < numBlocks; ++blockIdx) {
            const qmLZChunk chunk = container.GetChunk(blockIdx);
            const qmLZResult result = qmLZDecodeChunk(chunk.data, chunk.size, out + offset, chunk.decompressedSize);
            if (result != QMLZ_OK)
                return result;
            offset += chunk.decompressedSize;
        }
        return QMLZ_OK;
    }

    u32 offset = 0;
    for (u32 blockIdx = 0; blockIdx < numBlocks; ++blockIdx) {
        const qmLZChunk chunk = container.GetChunk(blockIdx);
        u8* chunkOut = out + offset;
        // Output offsets are summed in chunk order, so each task writes its own disjoint slice of
        // out.
        offset += chunk.decompressedSize;
        qmTaskInstance* instance = QM_NEW(g_mcpHeap) qmTaskInstance(&DecodeChunkTask, 1, 2);
        if (!instance) {
            // When no task instance can be made, this chunk is decoded inline and its task slot
            // stays null.
            work[blockIdx].result = qmLZDecodeChunk(chunk.data, chunk.size, chunkOut, chunk.decompressedSize);
            continue;
        }
        instance->AddInput(const_cast<u8*>(chunk.data));
        instance->AddOutput(chunkOut);
        instance->AddOutput(&work[blockIdx].result);
        work[blockIdx].task = instance;
        m_taskSet->AddTask(instance);
    }
    // Waits for every added task before the results are read and the output is used.
    m_taskSet->Sync();

    qmLZResult result = QMLZ_OK;
    for (u32 blockIdx = 0; blockIdx < numBlocks; ++blockIdx) {
        // The first failure in chunk order is returned, and every task is deleted either way.
        if (result == QMLZ_OK)
            result = work[blockIdx].result;
        QM_DELETE(work[blockIdx].task);
    }
    QM_DELETE_ARRAY(work);
    return result;
}
